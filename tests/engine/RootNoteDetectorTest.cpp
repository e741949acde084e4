/*
 * Covers the detector's two ways to a root. The first parses note names from file names and from
 * typed text, with C3 as 60, A3 as 69 and sharps in printed names. The second finds pitch in audio
 * by a difference function over windows, whose per-window estimates are voted into one note.
 * Signal helpers build sines, sawtooths, squares and a harmonic tone with a time-varying
 * fundamental, all rendered by makeSignalSample.
 */
#include "engine/RootNoteDetector.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <random>

namespace kx
{
namespace
{

    using test::makeSignalSample;
    using test::Signal;

    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    Signal sine (double frequency, double amplitude = 0.5)
    {
        return [=] (double t)
        { return amplitude * std::sin (twoPi * frequency * t); };
    }

    Signal sawtooth (double frequency)
    {
        return [=] (double t)
        {
            const auto phase = frequency * t;
            // A ramp rising from -0.4 to just under 0.4 once per period, carrying every harmonic.
            return 0.8 * (phase - std::floor (phase)) - 0.4;
        };
    }

    Signal square (double frequency)
    {
        return [=] (double t)
        { return std::sin (twoPi * frequency * t) >= 0.0 ? 0.4 : -0.4; };
    }

    // Harmonics 2..6 at 1/h, the fundamental at fundamentalAmplitude (t).
    Signal harmonicTone (double frequency, std::function<double (double)> fundamentalAmplitude)
    {
        return [=] (double t)
        {
            // Because the fundamental's level is a function of time, a case can make it nearly
            // absent for part of the tone only.
            auto value = fundamentalAmplitude (t) * std::sin (twoPi * frequency * t);

            for (int h = 2; h <= 6; ++h)
                value += std::sin (twoPi * frequency * h * t) / h;

            return 0.3 * value;
        };
    }

    TEST (RootNoteDetectorNames, TokensAndNamesGiveTheLastValidNote)
    {
        struct Case
        {
            const char* name;
            std::optional<int> expected;
        };

        // The last token that parses as a note wins, as when "C3 kick b" gives B3, 71. A bare
        // letter takes octave 3, and lower case counts. A second letter must be lower-case b or #,
        // so "EB" is refused. Tokens split at spaces and underscores, but accented and Cyrillic
        // letters stay inside a token.
        const Case cases[] = {
            { "C3", 60 },
            { "A3", 69 },
            { "C#3", 61 },
            { "Eb", 63 },
            { "a4", 81 },
            { "Cb0", 23 },
            { "G8", 127 },
            { "G#9", std::nullopt },
            { "A10", std::nullopt },
            { "Kick", std::nullopt },
            { "B", 71 },
            { "EB", std::nullopt },
            { "Bass_E1_soft", 40 },
            { "Pad Eb", 63 },
            { "C3 kick b", 71 },
            { "Piano_C#3_soft", 61 },
            { "808 kick", std::nullopt },
            { "loop A b", 71 },
            { "Lead Bb2 Take3", 58 },
            { "", std::nullopt },
            { "Flûte A2", 57 },
            { "Bébé", std::nullopt }, // one four-letter token, not the notes "B" and "b"
            { "Скрипка C#2", 49 },
            { "Dé 808", std::nullopt },
        };

        for (const auto& c : cases)
            EXPECT_EQ (RootNoteDetector::noteFromName (juce::CharPointer_UTF8 (c.name)), c.expected) << c.name;
    }

    TEST (RootNoteDetectorNames, TokenParserLeavesTheUpperLimitToTheNameRule)
    {
        // The token parser skips the 0..127 check: G#9 comes back as 140, that is 12 × 11 + 8. Cb0
        // wraps down to 23, one below C0 at 24.
        EXPECT_EQ (RootNoteDetector::parseNoteToken ("G#9"), 140);
        EXPECT_EQ (RootNoteDetector::parseNoteToken ("Cb0"), 23);
        EXPECT_EQ (RootNoteDetector::parseNoteToken ("H3"), std::nullopt);
        EXPECT_EQ (RootNoteDetector::parseNoteToken ("C3x"), std::nullopt);
        EXPECT_EQ (RootNoteDetector::parseNoteToken (""), std::nullopt);
    }

    TEST (RootNoteDetectorNames, TypedRootsTakeNumbersNamesAndTheEditorsOwnText)
    {
        // A name may be followed by its own number only when the two agree, as in "D3 62". Bare
        // integers 0..127 pass. Fractions, a number before the name, extra tokens, upper-case
        // flats and names outside 0..127, such as G#8 at 128 or Cb-2 at -1, give nothing.
        const struct
        {
            const char* typed;
            std::optional<int> expected;
        } cases[] = {
            { "A2", 57 },
            { "D#3", 63 },
            { "Eb3", 63 },
            { "A3", 69 },
            { "C-2", 0 },
            { "C#-2", 1 },
            { "B-1", 23 },
            { "G8", 127 },
            { "D3 62", 62 },
            { "  C3   60 ", 60 },
            { "0", 0 },
            { "127", 127 },
            { " 64 ", 64 },
            { "D3 61", std::nullopt },
            { "G#8", std::nullopt },
            { "Cb-2", std::nullopt },
            { "C-3", std::nullopt },
            { "C9", std::nullopt },
            { "128", std::nullopt },
            { "-1", std::nullopt },
            { "60.5", std::nullopt },
            { "EB3", std::nullopt },
            { "xyz", std::nullopt },
            { "62 D3", std::nullopt },
            { "C3 60 60", std::nullopt },
            { "", std::nullopt },
        };

        for (const auto& c : cases)
            EXPECT_EQ (RootNoteDetector::parseTypedNote (c.typed), c.expected) << c.typed;
    }

    TEST (RootNoteDetectorNames, NoteNamesUseSharpsWithMiddleCAsC3)
    {
        EXPECT_EQ (RootNoteDetector::noteName (60), "C3");
        EXPECT_EQ (RootNoteDetector::noteName (61), "C#3");
        EXPECT_EQ (RootNoteDetector::noteName (69), "A3");
        EXPECT_EQ (RootNoteDetector::noteName (0), "C-2");
        EXPECT_EQ (RootNoteDetector::noteName (127), "G8");
        // A note number past 127 prints as empty text.
        EXPECT_EQ (RootNoteDetector::noteName (128), "");
    }

    TEST (RootNoteDetectorAnalysis, SinesLandOnTheirNote)
    {
        struct Case
        {
            double frequency;
            double rate;
            std::optional<int> expected;
        };

        // At 8000 Hz a 440 Hz period is only about 18.2 frames, so the note depends on resolving a
        // fraction of a lag.
        const Case cases[] = {
            { 440.0, 44100.0, 69 },
            { 261.63, 44100.0, 60 },
            { 82.41, 44100.0, 40 },
            { 440.0, 8000.0, 69 },
            { 110.0, 48000.0, 45 },
            { 2000.0, 48000.0, 95 },
            { 2273.0, 44100.0, 97 }, // a period of 19.4 frames: lag 19 alone would give 98
        };

        for (const auto& c : cases)
            EXPECT_EQ (RootNoteDetector::analyse (makeSignalSample (c.rate, 1.0, sine (c.frequency)), -1, -1), c.expected)
                << c.frequency << " Hz at " << c.rate;
    }

    TEST (RootNoteDetectorAnalysis, HarmonicallyRichTonesAreNotAnOctaveOff)
    {
        // The sawtooth at 65.41 Hz is C2, 36, and the square at 220 Hz is A2, 57.
        EXPECT_EQ (RootNoteDetector::analyse (makeSignalSample (44100.0, 1.0, sawtooth (110.0)), -1, -1), 45);
        EXPECT_EQ (RootNoteDetector::analyse (makeSignalSample (44100.0, 1.0, sawtooth (65.41)), -1, -1), 36);
        EXPECT_EQ (RootNoteDetector::analyse (makeSignalSample (44100.0, 1.0, square (220.0)), -1, -1), 57);
    }

    TEST (RootNoteDetectorAnalysis, WindowsWithAFarWeakerFundamentalAreSkipped)
    {
        struct Case
        {
            double weakUntil; // seconds of a 1 s tone in which the fundamental is nearly absent
            std::optional<int> expected;
        };

        // While weak, the fundamental sits at 0.05 against a second harmonic at 1/2. The vote test
        // below shows that a single surviving estimate is never enough.
        const Case cases[] = {
            { 0.0, 45 },
            { 0.52, 45 },           // the three windows after 0.58 remain
            { 0.76, std::nullopt }, // only the window at 0.82 remains
            { 1.0, std::nullopt },
        };

        for (const auto& c : cases)
        {
            const auto tone = harmonicTone (110.0, [&c] (double t)
                                            { return t < c.weakUntil ? 0.05 : 1.0; });
            EXPECT_EQ (RootNoteDetector::analyse (makeSignalSample (44100.0, 1.0, tone), -1, -1), c.expected)
                << "weak until " << c.weakUntil;
        }
    }

    TEST (RootNoteDetectorAnalysis, SilentShortOrEarlyOnlyMaterialGivesNothing)
    {
        const auto silent = makeSignalSample (44100.0, 1.0, [] (double)
                                              { return 0.0; });
        // 4095 frames, the same length the region case 0..4095 refuses.
        const auto tooShort = makeSignalSample (44100.0, 4095.0 / 44100.0, sine (440.0));
        // Only the first 0.09 s carries sound; the rest is silence.
        const auto earlyOnly = makeSignalSample (44100.0, 1.0, [] (double t)
                                                 { return t < 0.09 ? std::sin (twoPi * 440.0 * t) : 0.0; });

        auto cancelling = makeSignalSample (44100.0, 1.0, sine (440.0));
        // Passing true keeps the existing mono samples while a second channel is added, which the
        // copy then fills.
        cancelling.buffer.setSize (2, cancelling.buffer.getNumSamples(), true);
        cancelling.buffer.copyFrom (1, 0, cancelling.buffer, 0, 0, cancelling.buffer.getNumSamples());
        cancelling.buffer.applyGain (1, 0, cancelling.buffer.getNumSamples(), -1.0f);

        EXPECT_EQ (RootNoteDetector::analyse (silent, -1, -1), std::nullopt);
        EXPECT_EQ (RootNoteDetector::analyse (tooShort, -1, -1), std::nullopt);
        EXPECT_EQ (RootNoteDetector::analyse (earlyOnly, -1, -1), std::nullopt);
        EXPECT_EQ (RootNoteDetector::analyse (cancelling, -1, -1), std::nullopt); // the channel average is silent
    }

    TEST (RootNoteDetectorAnalysis, RegionSelectsTheFramesThatAreAnalysed)
    {
        const auto sample = makeSignalSample (44100.0, 2.0, [] (double t)
                                              { return t < 1.0 ? 0.5 * std::sin (twoPi * 440.0 * t)
                                                               : 0.5 * std::sin (twoPi * 261.63 * t); });

        struct Case
        {
            int first;
            int end;
            std::optional<int> expected;
        };

        // A first of -5 behaves like frame 0, and an end of -1 or 0 means the buffer's end. The
        // span 0..4095 is too short to analyse.
        const Case cases[] = {
            { 0, 44100, 69 },
            { -5, 44100, 69 },
            { 44100, -1, 60 },
            { 80000, 0, 60 },             // 8200 frames up to the end of the buffer
            { 44100, 100, std::nullopt }, // an end before the start leaves nothing
            { 0, 4095, std::nullopt },
            { 100000, 200000, std::nullopt },
        };

        for (const auto& c : cases)
            EXPECT_EQ (RootNoteDetector::analyse (sample, c.first, c.end), c.expected) << c.first << ".." << c.end;
    }

    TEST (RootNoteDetectorAnalysis, LagRangeCoversTwentyFiveToTwentyFiveHundredHertz)
    {
        struct Case
        {
            double rate;
            int minLag;
            int maxLag;
        };

        // minLag is the rate over 2500 Hz rounded down, and maxLag is the rate over 25 Hz, capped
        // at 2046. At 192000 Hz the division gives 7680, but the cap stops it at 2046.
        const Case cases[] = { { 8000.0, 3, 320 }, { 44100.0, 17, 1764 }, { 192000.0, 76, 2046 } };

        for (const auto& c : cases)
        {
            const auto range = RootNoteDetector::lagRange (c.rate);
            EXPECT_EQ (range.minLag, c.minLag) << c.rate;
            EXPECT_EQ (range.maxLag, c.maxLag) << c.rate;
        }
    }

    TEST (RootNoteDetectorAnalysis, DifferenceFunctionMatchesThePlainSum)
    {
        constexpr int length = 67;
        constexpr int maxLag = 23;

        std::mt19937 random (7);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        std::vector<double> window;

        for (int i = 0; i < length; ++i)
            window.push_back ((double) uniform (random));

        // Every entry starts at -1, so a lag the function fails to write would show, and d[0] must
        // become exactly 0.
        std::vector<double> d ((size_t) maxLag + 1, -1.0);
        RootNoteDetector::differenceFunction (window.data(), length, maxLag, d.data());

        EXPECT_EQ (d[0], 0.0);

        for (size_t tau = 1; tau <= (size_t) maxLag; ++tau)
        {
            auto expected = 0.0;

            // The reference sums over the same first length - maxLag samples for every lag, 44
            // here, instead of shrinking the span as the lag grows.
            for (size_t i = 0; i < (size_t) (length - maxLag); ++i)
                expected += (window[i] - window[i + tau]) * (window[i] - window[i + tau]);

            EXPECT_DOUBLE_EQ (d[tau], expected) << "lag " << tau;
        }
    }

    TEST (RootNoteDetectorAnalysis, VoteNeedsAClearMajorityInsideTheNoteRange)
    {
        struct Case
        {
            std::vector<double> estimates;
            std::optional<int> expected;
        };

        // Two of three agreeing estimates are not enough, but three of four are. The cluster's
        // middle member, rounded half to even, gives the note. Notes as far out as 11 or 110 are
        // refused while 108 passes.
        const Case cases[] = {
            { { 60.1, 60.2, 72.0 }, std::nullopt },
            { { 59.9, 60.0, 60.3, 72.0 }, 60 },
            { { 72.0, 60.3, 59.9, 60.0 }, 60 },
            { { 60.4 }, std::nullopt },
            { { 60.0, 60.4, 60.8 }, std::nullopt }, // 60.8 is within 0.5 of 60.4 but not of 60.0
            { { 59.0, 59.6, 59.7, 59.8 }, 60 },
            { { 59.45, 59.55, 59.9 }, 60 }, // the middle member of the cluster decides
            { { 59.1, 59.45, 59.55 }, 59 },
            { { 60.5, 60.5 }, 60 }, // halves round to even
            { { 61.5, 61.5 }, 62 },
            { { 110.0, 110.2 }, std::nullopt },
            { { 11.0, 11.3 }, std::nullopt },
            { { 108.2, 108.4 }, 108 },
        };

        for (const auto& c : cases)
            EXPECT_EQ (RootNoteDetector::vote (c.estimates), c.expected) << ::testing::PrintToString (c.estimates);
    }

} // namespace
} // namespace kx
