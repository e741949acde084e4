/*
 * Tests the vault's printing: how long a token renders, trimming and fading the tail, kit note
 * choice, file and folder names, and the settings texts. renderNote produces the audio and
 * printOne turns it into a WAV. printNote and printKit add naming and the Store entry on top. The
 * PrintTest fixture gives each test a scratch vault, with a Store built on it after the vault
 * (declaration order).
 */
#include "vault/Printer.h"
#include "support/TestSignals.h"
#include "vault/VaultTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace kx::vault
{
namespace
{
    using test::readWav;

    // A tolerance of two steps of 24-bit PCM, where one step is 1 / 8388608 of full scale.
    constexpr float quantisation24 = 2.0f / 8388608.0f;

    Token makeToken (SampleDataPtr sample, const juce::String& name = "Hit")
    {
        Token token;
        token.sample = std::move (sample);
        token.name = name;
        token.rootNote = 60;
        return token;
    }

    // Scans backwards from the last rendered frame for any channel at or above 0.0001 (-80 dB).
    // Returns -1 when nothing reaches it.
    int lastAudibleFrame (const juce::AudioBuffer<float>& audio, int numFrames)
    {
        for (int i = numFrames; --i >= 0;)
            for (int channel = 0; channel < audio.getNumChannels(); ++channel)
                if (std::abs (audio.getSample (channel, i)) >= 0.0001f)
                    return i;

        return -1;
    }

    class PrintTest : public ::testing::Test
    {
    protected:
        juce::File dest (const juce::String& name) const
        {
            return vault.dir.getChildFile (name);
        }

        test::ScratchVault vault;
        Store store { vault.dir };
    };

    TEST_F (PrintTest, OneShotStopsAfterItDiesAwayAndEndsOnAFadedTail)
    {
        auto token = makeToken (test::makeSineSample (1, 24000, 48000.0, 440.0, 0.5f));
        token.engine.oneShot = true;
        token.engine.release = 200.0f;

        // 24000 frames at 48 kHz make 0.5 s. The fixed extra 0.02 s also shows in every unlooped
        // PrintLength case.
        EXPECT_NEAR (expectedSeconds (*token.sample, token.engine, 60, 60), 0.52, 1e-12);

        const auto render = renderNote (token, 60);
        const auto lastAudible = lastAudibleFrame (render.audio, render.framesRendered);
        ASSERT_GT (lastAudible, 23000);
        ASSERT_LT (lastAudible, 24000);
        // 24064 is 47 blocks of 512, the first to cover 24000 frames. Ten more silent blocks add
        // 5120 frames, about 107 ms.
        EXPECT_EQ (render.framesRendered, 24064 + 10 * 512) << "stops after the first 100 ms of silent blocks";

        ASSERT_TRUE (Store::ensureDir (vault.dir).wasOk());
        const auto printed = printOne (token, 60, dest ("one shot.wav"), { true, 24 });
        ASSERT_TRUE (printed.wasOk()) << printed.error;

        const auto file = readWav (dest ("one shot.wav"));
        EXPECT_EQ (file.sampleRate, 48000.0);
        // The file keeps up to the last audible frame plus 480 frames, which is 10 ms at 48 kHz.
        ASSERT_EQ (file.audio.getNumSamples(), lastAudible + 481);

        // The last 96 frames are left out of the comparison because the fade changes them.
        for (int i = 0; i < file.audio.getNumSamples() - 96; ++i)
            ASSERT_NEAR (file.audio.getSample (0, i), render.audio.getSample (0, i), quantisation24) << "frame " << i;

        EXPECT_EQ (file.audio.getSample (0, lastAudible + 480), 0.0f);
        EXPECT_EQ (file.audio.getSample (1, lastAudible + 480), 0.0f);
    }

    TEST_F (PrintTest, LoopedTokenIsHeldTwoSecondsThenReleased)
    {
        // At 480 Hz one cycle is 100 frames, and the loop 100..23900 spans 238 whole cycles, so
        // the seam joins in phase.
        auto token = makeToken (test::withLoop (test::makeSineSample (1, 24000, 48000.0, 480.0, 0.5f), 100, 23900));
        token.engine.release = 200.0f;

        EXPECT_EQ (expectedSeconds (*token.sample, token.engine, 72, 60), 2.0);

        ASSERT_TRUE (Store::ensureDir (vault.dir).wasOk());
        const auto printed = printOne (token, 60, dest ("held.wav"), { true, 24 });
        ASSERT_TRUE (printed.wasOk()) << printed.error;

        const auto file = readWav (dest ("held.wav"));
        // 96000 frames is the two-second hold at 48 kHz, and the 200 ms release is 9600 frames.
        constexpr int noteOff = 96000;
        constexpr int releaseEnd = noteOff + 9600;

        EXPECT_NEAR (file.audio.getMagnitude (0, 90000, 5000), 0.5f, 0.02f) << "still sustaining before the note-off";
        // A window centred 4800 frames after the note-off sits halfway through the release, where
        // the 0.5 peak should have fallen to about 0.25.
        EXPECT_NEAR (file.audio.getMagnitude (0, noteOff + 4750, 100), 0.25f, 0.02f) << "half way through the release";
        // After the release come 480 kept frames. The lower bound allows the audible end to fall
        // up to 100 frames early.
        EXPECT_GT (file.audio.getNumSamples(), releaseEnd + 480 - 100);
        EXPECT_LE (file.audio.getNumSamples(), releaseEnd + 481);
        EXPECT_EQ (file.audio.getSample (0, file.audio.getNumSamples() - 1), 0.0f);
    }

    TEST_F (PrintTest, NothingAudibleMeansNoFile)
    {
        auto silent = makeToken (test::makeSineSample (1, 24000, 48000.0, 440.0, 0.5f));
        // At -100 dB the render stays below the audibility threshold, so nothing is printed.
        silent.outputGainDb = -100.0f;

        auto empty = makeToken (test::makeSineSample (1, 0, 48000.0, 440.0, 0.5f));
        auto none = makeToken (nullptr);

        const std::pair<Token, juce::String> cases[] = {
            { silent, "The token rendered silent - nothing printed." },
            { empty, "The token rendered silent - nothing printed." },
            { none, "No sample loaded." },
        };

        ASSERT_TRUE (Store::ensureDir (vault.dir).wasOk());

        for (const auto& [token, text] : cases)
        {
            EXPECT_EQ (printOne (token, 60, dest ("nothing.wav"), {}).error, text);
            EXPECT_FALSE (dest ("nothing.wav").exists()) << text;
        }
    }

    TEST (PrintLength, FollowsPitchModeTuneAndLoop)
    {
        const auto halfSecond = test::makeSineSample (1, 24000, 48000.0, 440.0, 0.5f);
        const auto looped = test::withLoop (test::makeSineSample (1, 24000, 48000.0, 440.0, 0.5f), 0, 23000);
        // A 40-second sample is expected to print only 30 seconds.
        const auto fortySeconds = test::makeSineSample (1, 40 * 48000, 48000.0, 440.0, 0.5f);

        SamplerEngine::Params repitch;
        SamplerEngine::Params stretch;
        stretch.stretchMode = true;
        SamplerEngine::Params tunedDown;
        tunedDown.tuneCoarse = -12;
        SamplerEngine::Params tunedUpFine;
        tunedUpFine.tuneFine = 100.0f;

        struct Case
        {
            const SampleData& sample;
            const SamplerEngine::Params& params;
            int note;
            double expected;
        };

        // Note 72 with repitch plays an octave up: 0.25 + 0.02. Stretch keeps 0.5 + 0.02, and
        // tuneCoarse -12 doubles the length to 1.0 + 0.02. Note 48 with tuneFine 100 is 11
        // semitones below the root, hence 0.5 * 2^(11/12) + 0.02. A looped sample gives 2.0 at any
        // note, and the 40 s sample gives 30.0.
        const Case cases[] = {
            { *halfSecond, repitch, 60, 0.52 },
            { *halfSecond, repitch, 72, 0.27 },
            { *halfSecond, stretch, 72, 0.52 },
            { *halfSecond, tunedDown, 60, 1.02 },
            { *halfSecond, tunedUpFine, 48, 0.5 * std::pow (2.0, 11.0 / 12.0) + 0.02 },
            { *looped, repitch, 30, 2.0 },
            { *fortySeconds, repitch, 60, 30.0 },
        };

        for (const auto& c : cases)
            EXPECT_NEAR (expectedSeconds (c.sample, c.params, c.note, 60), c.expected, 1e-9) << "note " << c.note << ", expected " << c.expected;
    }

    TEST (TrimAndFade, KeepsTenMillisecondsAfterTheLastAudibleFrame)
    {
        struct Case
        {
            const char* name;
            int loudFrames;
            float quietLevel;
            int rendered;
            bool quietOnTheRight;
            int expectedLength;
        };

        // Loud frames 0..1000 end at frame 1000, and 480 more frames make 1481. The quiet level
        // 0.00001 is below the threshold, and 0.00009 is just under 0.0001, so "nothing audible"
        // gives 0. A sound still loud at the last rendered frame has no room for a tail, so the
        // length equals the 500 frames rendered.
        const Case cases[] = {
            { "quiet tail after the sound", 1001, 0.00001f, 3000, false, 1481 },
            { "sound only on the right", 1001, 0.00001f, 3000, true, 1481 },
            { "still sounding at the end", 500, 0.0f, 500, false, 500 },
            { "nothing audible", 0, 0.00009f, 3000, false, 0 },
        };

        for (const auto& c : cases)
        {
            juce::AudioBuffer<float> audio (2, c.rendered + 512);
            audio.clear();
            const auto loudChannel = c.quietOnTheRight ? 1 : 0;

            for (int i = 0; i < c.rendered; ++i)
                audio.setSample (loudChannel, i, i < c.loudFrames ? 0.3f : c.quietLevel);

            const auto original = audio;
            const auto length = trimAndFade (audio, c.rendered);
            ASSERT_EQ (length, c.expectedLength) << c.name;

            for (int i = 0; i < length; ++i)
            {
                const auto fromEnd = length - 1 - i;
                // The last 96 frames fall linearly to zero at the final frame. For example, 48
                // frames from the end the gain is 0.5.
                const auto gain = fromEnd < 96 ? (float) fromEnd / 96.0f : 1.0f;
                ASSERT_FLOAT_EQ (audio.getSample (loudChannel, i), original.getSample (loudChannel, i) * gain) << c.name << ", frame " << i;
            }
        }
    }

    TEST (KitNotes, FollowTheScaleAndStayInTheMidiRange)
    {
        using Notes = std::array<int, padsPerKit>;

        // Scale 0 gives minor steps, 1 major and 2 chromatic, from the root. Notes past 127 are
        // clamped: 120 major would reach 127, 129, 131, 132, and all of those become 127.
        EXPECT_EQ (kitNotes (60, 0), (Notes { 60, 62, 63, 65, 67, 68, 70, 72 }));
        EXPECT_EQ (kitNotes (120, 1), (Notes { 120, 122, 124, 125, 127, 127, 127, 127 }));
        EXPECT_EQ (kitNotes (0, 2), (Notes { 0, 1, 2, 3, 4, 5, 6, 7 }));
    }

    TEST_F (PrintTest, ChromaticKitFromC3)
    {
        const auto token = makeToken (test::makeSineSample (1, 24000, 48000.0, 440.0, 0.5f), "Organ Hit");

        // Scale 2 is chromatic, so the pads are notes 60..67, named C3..G3. The last pad should
        // measure 440 * 2^(7/12), about 659.3 Hz.
        const auto kit = printKit (token, 2, store, {});
        EXPECT_TRUE (kit.result.wasOk());
        EXPECT_EQ (kit.statusText, "KIT PRINTED / ORGAN HIT KIT CHROMATIC C3 / 8 PADS");

        const auto folder = vault.dir.getChildFile ("Organ Hit KIT CHROMATIC C3");
        EXPECT_EQ (test::childNames (folder).joinIntoString (" | "),
                   "01 Organ Hit C3.wav | 02 Organ Hit C#3.wav | 03 Organ Hit D3.wav | 04 Organ Hit D#3.wav | "
                   "05 Organ Hit E3.wav | 06 Organ Hit F3.wav | 07 Organ Hit F#3.wav | 08 Organ Hit G3.wav");

        const auto first = readWav (folder.getChildFile ("01 Organ Hit C3.wav"));
        const auto last = readWav (folder.getChildFile ("08 Organ Hit G3.wav"));
        EXPECT_NEAR (test::measureFrequency (first.audio.getReadPointer (0, 1000), 10000, 48000.0), 440.0, 0.5);
        EXPECT_NEAR (test::measureFrequency (last.audio.getReadPointer (0, 1000), 10000, 48000.0), 440.0 * std::pow (2.0, 7.0 / 12.0), 0.5);

        // The whole kit is a single Store item with a fileCount of 8.
        ASSERT_EQ (store.items.size(), 1u);
        EXPECT_TRUE (store.items[0].isKit);
        EXPECT_EQ (store.items[0].fileCount, 8);
    }

    TEST_F (PrintTest, AFailedPadDeletesTheWholeKit)
    {
        // A quiet 16 kHz tone: the engine's anti-alias filter lets it through up to ten semitones
        // above the root, and silences it an octave up, so the last MINOR pad fails after seven.
        auto sample = std::make_shared<SampleData>();
        sample->sampleRate = 48000.0;
        sample->buffer = test::makeSine (1, 24000, 48000.0, 16000.0, 0.15f);

        for (int i = 0; i < 2400; ++i)
        {
            // Soft edges: a hard start would splash energy below the filter's cutoff.
            const auto edge = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) i / 2400.0f);
            // A raised-cosine fade over 2400 frames (50 ms) at each end.
            sample->buffer.applyGain (i, 1, edge);
            sample->buffer.applyGain (23999 - i, 1, edge);
        }

        auto token = makeToken (sample, "Fizz");

        ASSERT_TRUE (Store::ensureDir (vault.dir).wasOk());
        // Note 70, ten semitones above the root, still prints. Note 72 renders silent, and note 72
        // is the eighth pad of a minor kit from 60.
        ASSERT_TRUE (printOne (token, 70, dest ("pad 7.wav"), {}).wasOk());
        ASSERT_EQ (printOne (token, 72, dest ("pad 8.wav"), {}).error, "The token rendered silent - nothing printed.");
        // The probe file is removed, so the empty-folder check below sees only what the failed kit
        // left.
        dest ("pad 7.wav").deleteFile();

        const auto kit = printKit (token, 0, store, {});
        EXPECT_EQ (kit.statusText, "The token rendered silent - nothing printed.");
        EXPECT_EQ (kit.result.getErrorMessage(), "The token rendered silent - nothing printed.");
        EXPECT_TRUE (test::childNames (vault.dir).isEmpty()) << test::childNames (vault.dir).joinIntoString (", ");
    }

    TEST_F (PrintTest, PrintingTwiceGetsANumberedSibling)
    {
        // The colon is dropped from the name. Root 37 is named C#1, matching 60 as C3 in the kit
        // test.
        auto token = makeToken (test::makeSineSample (1, 4800, 48000.0, 440.0, 0.5f), "Kick: Hard");
        token.rootNote = 37;

        EXPECT_EQ (printNote (token, 37, store, {}).statusText, "PRINTED / KICK HARD C#1.WAV");
        const auto second = printNote (token, 37, store, {});
        EXPECT_EQ (second.statusText, "PRINTED / KICK HARD C#1(2).WAV");
        EXPECT_TRUE (second.result.wasOk());
        EXPECT_EQ (test::childNames (vault.dir).joinIntoString (" | "), "Kick Hard C#1(2).wav | Kick Hard C#1.wav");
        EXPECT_EQ (store.items.size(), 2u);
    }

    TEST_F (PrintTest, PrintWithoutATokenSaysSo)
    {
        const auto printed = printNote (makeToken (nullptr), 60, store, {});
        EXPECT_EQ (printed.statusText, "No sample loaded.");
        EXPECT_TRUE (printed.result.failed());
        EXPECT_TRUE (test::childNames (vault.dir).isEmpty());
    }

    TEST (VaultButtons, SettingsCycleWithTheirTexts)
    {
        auto scale = 0;
        juce::StringArray scaleTexts;

        for (int press = 0; press < 3; ++press)
        {
            // Three presses visit MAJOR, CHROMATIC and MINOR and come back to 0.
            scale = nextKitScale (scale);
            scaleTexts.add (kitScaleText (scale));
        }

        EXPECT_EQ (scale, 0);
        EXPECT_EQ (scaleTexts.joinIntoString (" | "),
                   "KIT PADS FOLLOW MAJOR FROM THE ROOT | KIT PADS FOLLOW CHROMATIC FROM THE ROOT | KIT PADS FOLLOW MINOR FROM THE ROOT");

        EXPECT_EQ (stereoText (false), "VAULT CUTS MONO (L+R)");
        EXPECT_EQ (stereoText (true), "VAULT CUTS STEREO");

        const std::pair<int, int> bitSteps[] = { { 16, 24 }, { 20, 24 }, { 24, 16 } };

        for (const auto& [before, after] : bitSteps)
            EXPECT_EQ (nextBitDepth (before), after) << before;

        EXPECT_EQ (bitDepthText (24), "VAULT CUTS 24-BIT");
        EXPECT_EQ (bitDepthText (16), "VAULT CUTS 16-BIT (S2400 NATIVE)");
    }

    TEST (PrintSound, GlideIsIgnoredWhileDropTuneChainAndGainApply)
    {
        const auto plainToken = makeToken (test::makeSineSample (1, 48000, 48000.0, 440.0, 0.5f));
        const auto plain = renderNote (plainToken, 60);
        // A reference peak from frames 2000..22000 of the unchanged render.
        const auto plainLevel = plain.audio.getMagnitude (0, 2000, 20000);

        const auto frequency = [] (const Render& render)
        { return test::measureFrequency (render.audio.getReadPointer (0, 4800), 15000, 48000.0); };

        struct Case
        {
            const char* name;
            std::function<void (Token&)> change;
            std::function<void (const Render&)> check;
        };

        // A 12-semitone drop halves 440 Hz to 220 Hz, and tuneCoarse 12 doubles it to 880 Hz.
        // -6.0206 dB is a gain of 0.5, and 200 Hz sits well below the 440 Hz tone. Glide must
        // leave the render identical frame by frame.
        const Case cases[] = {
            { "glide", [] (Token& t)
              { t.engine.glideMode = 2; t.engine.glideTime = 2000.0f; },
              [&] (const Render& r)
              {
                  ASSERT_EQ (r.framesRendered, plain.framesRendered);
                  for (int i = 0; i < r.framesRendered; ++i)
                      ASSERT_EQ (r.audio.getSample (0, i), plain.audio.getSample (0, i)) << "frame " << i;
              } },
            { "drop", [] (Token& t)
              { t.engine.dropOn = true; t.engine.dropSemis = 12; t.engine.dropTime = 10.0f; },
              [&] (const Render& r)
              { EXPECT_NEAR (frequency (r), 220.0, 0.5); } },
            { "tune", [] (Token& t)
              { t.engine.tuneCoarse = 12; },
              [&] (const Render& r)
              { EXPECT_NEAR (frequency (r), 880.0, 1.0); } },
            { "low-pass", [] (Token& t)
              { t.chain.filterLP = 200.0f; },
              [&] (const Render& r)
              { EXPECT_LT (r.audio.getMagnitude (0, 2000, 20000), 0.35f * plainLevel); } },
            { "output gain", [] (Token& t)
              { t.outputGainDb = -6.0206f; },
              [&] (const Render& r)
              { EXPECT_NEAR (r.audio.getMagnitude (0, 2000, 20000), 0.5f * plainLevel, 0.001f); } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // Each case changes a fresh copy of the plain token, so earlier changes do not carry
            // into later cases.
            auto token = plainToken;
            c.change (token);
            c.check (renderNote (token, 60));
        }
    }
} // namespace
} // namespace kx::vault
