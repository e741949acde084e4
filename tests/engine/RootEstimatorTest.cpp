/*
 * Covers the estimator in three ways: naming a root from a list of partials, naming one from
 * rendered audio, and merging its opinion with the detector's through analyseRoot and
 * combineRootOpinions. Helpers build partial lists as harmonic series, optionally stretched. They
 * turn those lists into signals for makeSignalSample, or sort them into parallel frequency and
 * amplitude arrays for pitchOfPartials. A last check scores every third synthetic tone against
 * accuracy thresholds.
 */
#include "engine/RootEstimator.h"
#include "engine/RootNoteDetector.h"
#include "support/SyntheticTones.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

namespace kx
{
namespace
{

    using test::makeSignalSample;
    using test::Signal;

    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    double noteFrequency (double note)
    {
        // Equal-tempered frequency with note 69 at 440 Hz, so note 57 is 220 Hz and note 45 is 110
        // Hz.
        return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
    }

    struct Partial
    {
        double frequency, amplitude;
    };

    // Harmonic h sits at h times the fundamental, raised by sqrt (1 + stretch h²), with amplitude
    // 1/h. With stretch 0.002, harmonic 12 is multiplied by sqrt (1.288), about 1.135.
    std::vector<Partial> harmonics (double fundamental, std::initializer_list<int> numbers, double stretch = 0.0)
    {
        std::vector<Partial> partials;

        for (const auto h : numbers)
            partials.push_back ({ fundamental * h * std::sqrt (1.0 + stretch * h * h), 1.0 / h });

        return partials;
    }

    // Sorting before the split hands pitchOfPartials ascending frequencies with their amplitudes
    // kept in step. A fractional pitch is rounded to the nearest note, and no pitch stays nullopt.
    std::optional<int> noteOfPartials (std::vector<Partial> partials)
    {
        std::sort (partials.begin(), partials.end(), [] (const Partial& a, const Partial& b)
                   { return a.frequency < b.frequency; });

        std::vector<double> frequencies, amplitudes;

        for (const auto& partial : partials)
        {
            frequencies.push_back (partial.frequency);
            amplitudes.push_back (partial.amplitude);
        }

        const auto pitch = RootEstimator::pitchOfPartials (frequencies, amplitudes);
        return pitch.has_value() ? std::optional<int> ((int) std::lround (*pitch)) : std::nullopt;
    }

    // The lambda captures the partials by value, so the signal outlives the vector it was built
    // from. Each partial is scaled by 0.2 before summing.
    Signal additive (const std::vector<Partial>& partials)
    {
        return [=] (double t)
        {
            auto value = 0.0;

            for (const auto& partial : partials)
                value += 0.2 * partial.amplitude * std::sin (twoPi * partial.frequency * t);

            return value;
        };
    }

    // A fold expression appends each tone's partials in argument order and leaves them unsorted;
    // noteOfPartials sorts them later.
    template <typename... Tones>
    std::vector<Partial> together (const Tones&... tones)
    {
        std::vector<Partial> all;
        (all.insert (all.end(), tones.begin(), tones.end()), ...);
        return all;
    }

    TEST (RootEstimatorPartials, TheHighestFundamentalThatExplainsThePartialsIsTaken)
    {
        const auto a2 = noteFrequency (57);

        struct Case
        {
            const char* name;
            std::vector<Partial> partials;
            std::optional<int> expected;
        };

        // The chords and the drum membrane's inharmonic partials have no single fundamental that
        // explains them, so they must give nothing, as must an empty list.
        const Case cases[] = {
            { "full series", harmonics (a2, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }), 57 },
            { "no fundamental", harmonics (a2, { 2, 3, 4, 5, 6, 7, 8, 9, 10 }), 57 },
            { "odd harmonics only", harmonics (a2, { 1, 3, 5, 7, 9 }), 57 },
            { "a lone partial", harmonics (a2, { 1 }), 57 },
            // Partial 12 lies 2.2 semitones above twelve times the fundamental.
            { "piano-like stretch", harmonics (noteFrequency (33), { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }, 0.002), 33 },
            { "the bass's own range", harmonics (noteFrequency (23), { 2, 3, 4, 5, 6, 7, 8 }), 23 },
            { "major triad", together (harmonics (noteFrequency (60), { 1, 2, 3, 4 }), harmonics (noteFrequency (64), { 1, 2, 3, 4 }), harmonics (noteFrequency (67), { 1, 2, 3, 4 })), std::nullopt },
            { "drum membrane", { { 100.0, 1.0 }, { 159.3, 0.8 }, { 213.6, 0.7 }, { 229.5, 0.6 }, { 265.3, 0.5 }, { 291.7, 0.5 } }, std::nullopt },
            { "nothing", {}, std::nullopt },
        };

        for (const auto& c : cases)
            EXPECT_EQ (noteOfPartials (c.partials), c.expected) << c.name;
    }

    // In every case the detector declines; the estimator alone must name the note, and analyseRoot
    // must flag the answer as estimated.
    TEST (RootEstimatorAnalysis, AnswersWhereTheDetectorGivesUp)
    {
        // 50 cents either way, 6 times a second: the phase in cycles of f0 (1 + d sin (2 pi r t)).
        const auto vibrato = [] (double t)
        {
            // Depth is the frequency ratio of 50 cents minus one, about 0.0293. Integrating f0 (1
            // + d sin) over time yields the cosine term divided by 2 pi times the 6 Hz rate.
            const auto depth = std::pow (2.0, 50.0 / 1200.0) - 1.0;
            const auto phase = noteFrequency (74) * (t - depth / (twoPi * 6.0) * std::cos (twoPi * 6.0 * t));
            auto value = 0.0;

            for (int h = 1; h <= 5; ++h)
                value += 0.3 / h * std::sin (twoPi * h * phase);

            return value;
        };

        auto weakFundamental = harmonics (noteFrequency (28), { 1, 2, 3, 4, 5, 6, 7, 8 });
        // The fundamental drops from 1 to 0.1, five times below the second harmonic's 0.5.
        weakFundamental.front().amplitude = 0.1;

        struct Case
        {
            const char* name;
            SampleData sample;
            int expected;
        };

        const Case cases[] = {
            { "no fundamental", makeSignalSample (44100.0, 1.0, additive (harmonics (noteFrequency (45), { 2, 3, 4, 5, 6, 7, 8 }))), 45 },
            { "weak fundamental at 11,025 Hz", makeSignalSample (11025.0, 1.0, additive (weakFundamental)), 28 },
            { "50 cents of vibrato", makeSignalSample (48000.0, 2.0, vibrato), 74 },
        };

        for (const auto& c : cases)
        {
            EXPECT_EQ (RootNoteDetector::analyse (c.sample, -1, -1), std::nullopt) << c.name;
            EXPECT_EQ (RootEstimator::estimate (c.sample, -1, -1), c.expected) << c.name;

            const auto root = analyseRoot (c.sample, -1, -1);
            ASSERT_TRUE (root.has_value()) << c.name;
            EXPECT_EQ (root->note, c.expected) << c.name;
            EXPECT_TRUE (root->estimated) << c.name;
        }
    }

    TEST (RootEstimatorAnalysis, CorrectsADetectorThatLandsAnOctaveHigh)
    {
        // The second harmonic dwarfs seven odd ones 26 dB below it: at half the period the
        // difference nearly vanishes, yet the odd partials hold a quarter of the amplitude, which
        // the octave above leaves unexplained.
        std::vector<Partial> partials { { 2.0 * noteFrequency (45), 1.0 } };

        for (const auto h : { 3, 5, 7, 9, 11, 13, 15 })
            partials.push_back ({ h * noteFrequency (45), 0.05 });

        const auto sample = makeSignalSample (44100.0, 1.0, additive (partials));

        // This is an assertion rather than an expectation because the correction below means
        // nothing unless the detector really lands on 57, an octave above 45.
        ASSERT_EQ (RootNoteDetector::analyse (sample, -1, -1), 57);
        const auto root = analyseRoot (sample, -1, -1);
        ASSERT_TRUE (root.has_value());
        EXPECT_EQ (root->note, 45);
        EXPECT_TRUE (root->estimated);
    }

    TEST (RootEstimatorAnalysis, NoiseChordsAndTooLittleSoundGiveNothing)
    {
        // A fixed seed keeps the noise, and so the outcome, the same on every run.
        std::mt19937 random (11);
        std::uniform_real_distribution<double> uniform (-0.5, 0.5);
        const auto triad = together (harmonics (noteFrequency (60), { 1, 2, 3, 4, 5, 6 }), harmonics (noteFrequency (64), { 1, 2, 3, 4, 5, 6 }),
                                     harmonics (noteFrequency (67), { 1, 2, 3, 4, 5, 6 }));
        const auto minorTriad = together (harmonics (noteFrequency (57), { 1, 2, 3, 4, 5, 6 }), harmonics (noteFrequency (60), { 1, 2, 3, 4, 5, 6 }),
                                          harmonics (noteFrequency (64), { 1, 2, 3, 4, 5, 6 }));

        struct Case
        {
            const char* name;
            SampleData sample;
        };

        // The 50 ms case is too little sound. The terahertz case renders 10,000 frames of a
        // gigahertz tone, so a rate far outside audio must give nothing rather than a note.
        const Case cases[] = {
            { "white noise", makeSignalSample (44100.0, 2.0, [&] (double)
                                               { return uniform (random); }) },
            { "major triad", makeSignalSample (44100.0, 2.0, additive (triad)) },
            { "minor triad", makeSignalSample (48000.0, 2.0, additive (minorTriad)) },
            { "silence", makeSignalSample (44100.0, 1.0, [] (double)
                                           { return 0.0; }) },
            { "50 ms", makeSignalSample (44100.0, 0.05, additive (harmonics (440.0, { 1, 2, 3 }))) },
            { "a rate of a terahertz", makeSignalSample (1.0e12, 1.0e-8, additive (harmonics (1.0e9, { 1, 2, 3 }))) },
        };

        for (const auto& c : cases)
            EXPECT_EQ (RootEstimator::estimate (c.sample, -1, -1), std::nullopt) << c.name;
    }

    TEST (RootEstimatorAnalysis, RegionSelectsTheFramesThatAreAnalysed)
    {
        // Two tones only the estimator names, so that every answer below is its own.
        const auto a1 = additive (harmonics (noteFrequency (45), { 2, 3, 4, 5, 6 }));
        const auto e2 = additive (harmonics (noteFrequency (52), { 2, 3, 4, 5, 6 }));
        const auto sample = makeSignalSample (44100.0, 2.0, [&] (double t)
                                              { return t < 1.0 ? a1 (t) : e2 (t); });

        // Frame 44100 is the one-second boundary between the tones. An end of -1 or 0 runs to the
        // buffer's end, and a first of -5 behaves like 0. A first of 100000 lies past the 88200
        // frames and gives nothing.
        const std::tuple<int, int, std::optional<int>> cases[] = {
            { 0, 44100, 45 },
            { -5, 44100, 45 },
            { 44100, -1, 52 },
            { 44100, 0, 52 },
            { 44100, 100, std::nullopt }, // an end before the start leaves nothing
            { 100000, 200000, std::nullopt },
        };

        for (const auto& [first, end, expected] : cases)
        {
            const auto root = analyseRoot (sample, first, end);
            EXPECT_EQ (root.has_value() ? std::optional<int> (root->note) : std::nullopt, expected) << first << ".." << end;
            // Any root that is found must be flagged as estimated, since the detector names
            // neither tone.
            EXPECT_TRUE (! root.has_value() || root->estimated) << first << ".." << end;
        }
    }

    TEST (RootOpinions, TheDetectorStandsUnlessTheEstimatorFindsItAnOctaveOff)
    {
        struct Case
        {
            std::optional<int> detected, estimated;
            std::optional<int> note;
            bool estimatedWins;
        };

        // The estimator overrides a detected note only when it sits one octave, 12 semitones,
        // above or below it. A fifth or two octaves leaves the detector standing, and when the
        // detector gives nothing the estimate is taken outright.
        const Case cases[] = {
            { 60, std::nullopt, 60, false },
            { 60, 60, 60, false },
            { 60, 72, 72, true },
            { 60, 48, 48, true },
            { 60, 67, 60, false },
            { 60, 84, 60, false }, // two octaves is no octave error the estimator can vouch for
            { std::nullopt, 67, 67, true },
            { std::nullopt, std::nullopt, std::nullopt, false },
        };

        for (const auto& c : cases)
        {
            const auto root = combineRootOpinions (c.detected, c.estimated);
            ASSERT_EQ (root.has_value(), c.note.has_value());

            if (root.has_value())
            {
                EXPECT_EQ (root->note, *c.note);
                EXPECT_EQ (root->estimated, c.estimatedWins);
            }
        }
    }

    // Every third tone of the synthetic set, so that a change that costs accuracy shows here; the
    // whole set, stage by stage, is scored by the kestrix_root_evaluation program.
    TEST (RootAnalysisQuality, SyntheticTonesMeetTheTargets)
    {
        // Each answer is sorted against the recipe's note into exact, octave off or otherwise
        // wrong.
        test::RootTally tally;
        const auto recipes = test::syntheticToneSet();

        for (size_t i = 0; i < recipes.size(); i += 3)
        {
            const auto root = analyseRoot (test::renderTone (recipes[i]), -1, -1);
            tally.add (root.has_value() ? std::optional<int> (root->note) : std::nullopt, recipes[i].note);
        }

        // The tones must be at least 92% exact, at most 3% wrong of any kind, and at least 100 in
        // number, so a shrunken set cannot pass by being small.
        EXPECT_GE (tally.share (tally.exact), 0.92);
        EXPECT_LE (tally.share (tally.octaveOff + tally.otherWrong), 0.03);
        EXPECT_GE (tally.total(), 100);
    }

} // namespace
} // namespace kx
