/*
 * Tests for the processor's active sample slot, the `token`. It is driven through loading,
 * trimming, fading, looping, root-note choice and metadata save and restore, and each test reads
 * back what the slot and the audio engine then hold. `KestrixProcessor` gets its library file from
 * `KESTRIX_LIBRARY_FILE`, so the fixture sets that variable to a scratch `library.xml` before it
 * builds each processor. The free functions `fadeCurve`, `loopInSourceFrames`, `sourceFrameOf` and
 * `deriveActiveSample` are also tested directly on hand-built `SampleData`.
 */
#include "plugin/PluginProcessor.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <sys/stat.h>

namespace
{
using kx::KestrixProcessor;
using kx::RootSource;
using kx::SampleStatus;
using kx::test::ScratchFolder;
using kx::test::writeWav;

// One silent mono channel; with zero frames it yields the file the loader reports as empty.
juce::AudioBuffer<float> silence (int numFrames)
{
    juce::AudioBuffer<float> buffer (1, numFrames);
    // A freshly sized `juce::AudioBuffer` holds uninitialised memory, so `clear()` is what makes
    // the result silent.
    buffer.clear();
    return buffer;
}

// Harmonics 2 to 8 of A1 (110 Hz): the detector finds no fundamental, the estimator finds A1.
juce::AudioBuffer<float> toneWithoutFundamental (int numFrames)
{
    juce::AudioBuffer<float> buffer (1, numFrames);

    for (int i = 0; i < numFrames; ++i)
    {
        auto value = 0.0;

        // Amplitudes of 0.2 / h (0.1 for h = 2, 0.025 for h = 8) sum to about 0.34, so the tone
        // never clips. The 44100 in the phase must match the rate its callers pass to `writeWav`.
        for (int h = 2; h <= 8; ++h)
            value += 0.2 / h * std::sin (juce::MathConstants<double>::twoPi * 110.0 * h * i / 44100.0);

        buffer.setSample (0, i, (float) value);
    }

    return buffer;
}

// Every frame holds a distinct nonzero value, (i + 1) / numFrames, positive on channel 0 and
// negated on the others; for 1000 frames, frame 0 is 0.001 and frame 999 is 1.0. Tests use this to
// tell which source frame ended up where.
juce::AudioBuffer<float> rampBuffer (int numChannels, int numFrames)
{
    juce::AudioBuffer<float> buffer (numChannels, numFrames);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numFrames; ++i)
            buffer.setSample (channel, i, (float) (i + 1) / (float) numFrames * (channel == 0 ? 1.0f : -1.0f));
    return buffer;
}

class ActiveSample : public ::testing::Test
{
protected:
    // `library` is declared after `scratch` and before `processor`, so the environment variable
    // already names the scratch library when the processor is constructed; reordering these
    // members would point the processor at another library file.
    ActiveSample()
        : library ("KESTRIX_LIBRARY_FILE", (scratch / "library.xml").getFullPathName())
    {
    }

    // Mono sine of (int) (rate * seconds) frames, written at that rate.
    juce::File sine (const juce::String& name, double frequency, double seconds = 1.0, double rate = 44100.0)
    {
        return writeWav (scratch / name, kx::test::makeSine (1, (int) (rate * seconds), rate, frequency), rate);
    }

    /** An A3 sine whose library entry says its root is storedRoot. */
    juce::File sineWithStoredRoot (const juce::String& name, int storedRoot)
    {
        const auto file = sine (name, 440.0);
        kx::SampleMetadata stored;
        stored.rootNote = storedRoot;
        // Saving through the processor's own library makes the next load of this path take the
        // stored-metadata route.
        processor->library.save (file.getFullPathName(), stored);
        return file;
    }

    ScratchFolder scratch;
    kx::test::ScopedEnvironment library;
    // A fresh processor per test, so no token state carries between tests.
    std::unique_ptr<KestrixProcessor> processor = std::make_unique<KestrixProcessor>();
};

TEST_F (ActiveSample, FailedLoadsReportTheirTextAndKeepTheCurrentToken)
{
    const auto good = sine ("good.wav", 440.0);
    ASSERT_TRUE (processor->loadSampleFile (good).wasOk());
    // Captured after a good load so each failing load below can be shown to leave the slot as it
    // was.
    const auto tokenBefore = processor->token.activeSample;

    const auto folder = scratch / "folder.wav";
    folder.createDirectory();
    const auto garbage = scratch / "garbage.wav";
    garbage.replaceWithText ("RIFF but not really");
    const auto empty = writeWav (scratch / "empty.wav", silence (0), 44100.0);
    const auto pipe = scratch / "pipe.wav";
    // A named pipe is neither missing nor a directory, so it must reach the decoder and be
    // rejected as unreadable; zero from `mkfifo` means it was created.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);

    const struct
    {
        juce::File file;
        juce::String message;
    } cases[] = {
        { scratch / "missing.wav", "File not found: " + (scratch / "missing.wav").getFullPathName() },
        { folder, "File not found: " + folder.getFullPathName() },
        { garbage, "Unsupported or unreadable audio file: garbage.wav" },
        { empty, "Empty audio file: empty.wav" },
        { pipe, "Unsupported or unreadable audio file: pipe.wav" },
    };

    for (const auto& c : cases)
    {
        const auto result = processor->loadSampleFile (c.file);
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), c.message);
        // A failed load must not replace the active sample, path or loaded status of the earlier
        // good file.
        EXPECT_EQ (processor->token.activeSample, tokenBefore);
        EXPECT_EQ (processor->token.samplePath, good.getFullPathName());
        EXPECT_EQ (processor->token.sampleStatus, SampleStatus::loaded);
    }
}

TEST_F (ActiveSample, DecodingKeepsTwoChannelsScrubsNonFiniteValuesAndDefaultsTheRate)
{
    juce::AudioBuffer<float> sixChannels (6, 1000);
    // Channel c is filled with 0.1 * (c + 1), so the kept channels can be identified as the first
    // two by their values, 0.1 and 0.2.
    for (int channel = 0; channel < 6; ++channel)
        juce::FloatVectorOperations::fill (sixChannels.getWritePointer (channel), 0.1f * (float) (channel + 1), 1000);
    sixChannels.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    sixChannels.setSample (1, 20, std::numeric_limits<float>::infinity());

    // The 32 passed here is expected to come back as `bitsPerSample` below.
    const auto file = writeWav (scratch / "six.wav", sixChannels, 48000.0, 32);
    ASSERT_TRUE (processor->loadSampleFile (file).wasOk());

    const auto& source = *processor->token.sourceSample;
    ASSERT_EQ (source.buffer.getNumChannels(), 2);
    EXPECT_FLOAT_EQ (source.buffer.getSample (0, 0), 0.1f);
    EXPECT_FLOAT_EQ (source.buffer.getSample (1, 0), 0.2f);
    EXPECT_EQ (source.buffer.getSample (0, 10), 0.0f);
    EXPECT_EQ (source.buffer.getSample (1, 20), 0.0f);
    EXPECT_EQ (source.sampleRate, 48000.0);
    EXPECT_EQ (source.bitsPerSample, 32u);
    // The peak overview has 2048 entries even though the file has only 1000 frames.
    EXPECT_EQ (source.peaks.size(), 2048u);
}

TEST_F (ActiveSample, RootNoteComesFromLibraryNameAnalysisOrFallback)
{
    // The file name spells C1, but the stored root 50 (D2) is expected to win, so library metadata
    // outranks the name.
    const auto known = sineWithStoredRoot ("Known C1.wav", 50);

    const struct
    {
        juce::File file;
        int note;
        RootSource source;
        juce::String text;
    } cases[] = {
        { known, 50, RootSource::stored, "saved metadata: D2" },
        { sine ("Lead Bb2 Take3.wav", 440.0), 58, RootSource::fileName, "from filename: A#2" },
        { sine ("808.wav", 440.0), 69, RootSource::detected, "detected: A3" },
        { writeWav (scratch / "hollow 808.wav", toneWithoutFundamental (44100), 44100.0), 45, RootSource::estimated, "estimated: A1" },
        { writeWav (scratch / "quiet 808.wav", silence (44100), 44100.0), 60, RootSource::fallback, "no stable pitch info - default C3" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        ASSERT_TRUE (processor->loadSampleFile (c.file).wasOk());
        EXPECT_EQ (processor->token.rootDecision.note, c.note);
        EXPECT_EQ (processor->token.rootDecision.source, c.source);
        EXPECT_EQ (processor->token.rootText, c.text);
        // The engine's atomic root must equal the decision, showing that each load pushes its root
        // to the engine.
        EXPECT_EQ (processor->engine.rootNote.load(), c.note);
    }
}

TEST_F (ActiveSample, TheAutomaticLoadTakesAGivenRootInsteadOfTheStoredOrAnalysedOne)
{
    const auto known = sineWithStoredRoot ("Known C1.wav", 50);

    const struct
    {
        juce::File file;
        const char* givenRoot;
        int note;
        RootSource source;
        juce::String text;
    } cases[] = {
        { sine ("808.wav", 440.0), "48", 48, RootSource::manual, "given: C2" },
        { known, "72", 72, RootSource::manual, "given: C4" },
        { sine ("808.wav", 440.0), nullptr, 69, RootSource::detected, "detected: A3" },
        { known, nullptr, 50, RootSource::stored, "saved metadata: D2" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName() + " " + (c.givenRoot != nullptr ? c.givenRoot : "without a root"));
        // Both variables must be in place before the processor below is constructed, because the
        // automatic load runs during construction with no `loadSampleFile` call.
        const kx::test::ScopedEnvironment autoload ("KESTRIX_AUTOLOAD", c.file.getFullPathName());
        const kx::test::ScopedEnvironment root ("KESTRIX_AUTOLOAD_ROOT", c.givenRoot);
        const auto loaded = std::make_unique<KestrixProcessor>();
        ASSERT_EQ (loaded->token.sampleStatus, SampleStatus::loaded);
        EXPECT_EQ (loaded->token.rootDecision.note, c.note);
        EXPECT_EQ (loaded->token.rootDecision.source, c.source);
        EXPECT_EQ (loaded->token.rootText, c.text);
        EXPECT_EQ (loaded->engine.rootNote.load(), c.note);
    }
}

TEST_F (ActiveSample, TrimSelectsTheRegion)
{
    ASSERT_TRUE (processor->loadSampleFile (writeWav (scratch / "ramp.wav", rampBuffer (1, 1000), 44100.0)).wasOk());

    const struct
    {
        double start, end;
        int expectedFirst, expectedLength;
    } cases[] = {
        { -1.0, -1.0, 0, 1000 },
        { 100.0, 0.0, 100, 900 },
        { 100.0, -1.0, 100, 900 },
        { 100.0, 300.0, 100, 200 },
        { 300.0, 300.0, 300, 1 },
        { 300.0, 120.0, 300, 1 },
        { 5000.0, -1.0, 999, 1 },
        { 900.0, 5000.0, 900, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.start) + " .. " + juce::String (c.end));
        processor->token.setTrim (c.start, c.end);
        const auto& active = processor->token.activeSample->buffer;
        ASSERT_EQ (active.getNumSamples(), c.expectedLength);
        // Because the ramp values are distinct, matching the first active frame against source
        // frame `expectedFirst` proves where the region starts.
        EXPECT_FLOAT_EQ (active.getSample (0, 0), processor->token.sourceSample->buffer.getSample (0, c.expectedFirst));
    }
}

TEST_F (ActiveSample, FadeInShapesWhatIsHeardFirstAlsoWhenReversed)
{
    ASSERT_TRUE (processor->loadSampleFile (writeWav (scratch / "ramp.wav", rampBuffer (2, 44100), 44100.0)).wasOk());
    // Reverse is switched on before the fade is set, so the fade-in must shape the start of the
    // reversed audio, which is the end of the file.
    processor->parameters.getParameter ("reverseOn")->setValueNotifyingHost (1.0f);
    processor->token.setFadeIn (10.0f, 1);

    const auto& source = processor->token.sourceSample->buffer;
    const auto& active = processor->token.activeSample->buffer;
    // 10 ms at 44.1 kHz is 441 frames.
    const auto fadeLength = 441;

    for (const auto j : { 0, 100, 220, 440 })
    {
        const auto gain = kx::fadeCurve (1, (float) j / (float) fadeLength);
        // Reversed, active frame j was copied from source frame 44099 - j, and it is scaled by
        // curve 1 at j / 441.
        EXPECT_FLOAT_EQ (active.getSample (0, j), source.getSample (0, 44099 - j) * gain) << j;
        EXPECT_FLOAT_EQ (active.getSample (1, j), source.getSample (1, 44099 - j) * gain) << j;
    }

    // Frame 441 lies just past the fade and keeps its source value unscaled.
    EXPECT_FLOAT_EQ (active.getSample (0, 441), source.getSample (0, 44099 - 441));

    processor->token.setFadeOut (5.0f, 0);
    // The last frame of a fade-out gets the curve's value at 0, which is 0 for every curve checked
    // in `FadeCurves`.
    EXPECT_EQ (processor->token.activeSample->buffer.getSample (0, 44099), 0.0f);
}

TEST_F (ActiveSample, ARegionShorterThanAFadeShortensWhatIsHeardButNotWhatIsStored)
{
    ASSERT_TRUE (processor->loadSampleFile (writeWav (scratch / "ramp.wav", rampBuffer (1, 44100), 44100.0)).wasOk());
    processor->token.setFadeIn (500.0f, 0);
    processor->token.setFadeOut (250.0f, 0);

    const struct
    {
        const char* name;
        double trimEnd;
        float inMs, outMs;
        int inFrames;
    } cases[] = {
        { "the whole sample", -1.0, 500.0f, 250.0f, 22050 },
        { "a region of 441 frames", 441.0, 10.0f, 10.0f, 441 },
        { "a region of 0.3 s", 13230.0, 300.0f, 250.0f, 13230 },
        { "the whole sample again", -1.0, 500.0f, 250.0f, 22050 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor->token.setTrim (-1.0, c.trimEnd);
        const auto view = processor->token.view();
        const auto fades = view.fades();

        EXPECT_NEAR (fades.in.ms, c.inMs, 1.0e-3f);
        EXPECT_NEAR (fades.out.ms, c.outMs, 1.0e-3f);
        EXPECT_EQ (fades.in.shortened, c.inMs < 500.0f);
        EXPECT_EQ (fades.out.shortened, c.outMs < 250.0f);
        // What is stored in the edits stays at 500 and 250 ms; only the view reports the shortened
        // lengths and flags them.
        EXPECT_FLOAT_EQ (view.edits.fadeInMs, 500.0f);
        EXPECT_FLOAT_EQ (view.edits.fadeOutMs, 250.0f);
        EXPECT_EQ (fades.in.frames, c.inFrames);
    }
}

TEST (FadeCurves, ShapesAtAFewPoints)
{
    const struct
    {
        int curve;
        float x, expected;
    } cases[] = {
        { 0, 0.25f, 0.25f },
        { 1, 0.5f, 0.25f },
        { 2, 0.25f, 0.5f },
        { 3, 0.5f, 0.5f },
        { 3, 0.25f, 0.15625f },
        { 4, 0.5f, 0.70710678f },
        { 7, 0.3f, 0.3f },
        { 1, -1.0f, 0.0f },
        { 2, 2.0f, 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (kx::fadeCurve (c.curve, c.x), c.expected, 1.0e-6f) << "curve " << c.curve << " at " << c.x;

    // Each of the five curves 0 to 4 must run from exactly 0 to 1.
    for (int curve = 0; curve < 5; ++curve)
    {
        EXPECT_EQ (kx::fadeCurve (curve, 0.0f), 0.0f);
        EXPECT_NEAR (kx::fadeCurve (curve, 1.0f), 1.0f, 1.0e-6f);
    }
}

TEST_F (ActiveSample, SustainLoopNeedsEnoughSound)
{
    // With nothing loaded, the request fails with a message and no loop is set.
    EXPECT_EQ (processor->token.setSustainLoop (true).getErrorMessage(), "No sample loaded.");

    // A 0.2 s tone and a second of silence are both refused, and the loop stays off in both the
    // edits and the active sample.
    for (const auto& file : { sine ("short.wav", 440.0, 0.2), writeWav (scratch / "silent.wav", silence (44100), 44100.0) })
    {
        SCOPED_TRACE (file.getFileName());
        ASSERT_TRUE (processor->loadSampleFile (file).wasOk());
        EXPECT_EQ (processor->token.setSustainLoop (true).getErrorMessage(), "Sample too short or quiet to sustain-loop.");
        EXPECT_FALSE (processor->token.view().edits.loopOn);
        EXPECT_FALSE (processor->token.activeSample->hasLoop);
    }

    ASSERT_TRUE (processor->loadSampleFile (sine ("long.wav", 220.0, 1.0)).wasOk());
    ASSERT_TRUE (processor->token.setSustainLoop (true).wasOk());
    EXPECT_TRUE (processor->token.activeSample->hasLoop);
    EXPECT_EQ (processor->token.activeSample->loopStart, processor->token.loopPoints.start);
    // A one-second 220 Hz tone is accepted, and its loop is at least 40 ms long (1764 frames).
    EXPECT_GE (processor->token.loopPoints.end - processor->token.loopPoints.start, (int) (0.04 * 44100));
}

// A loop saved in source frames must come back where it was, whatever the trim and direction,
// including trims that reach past either end of the sample.
TEST (LoopInSourceFrames, ALoopSurvivesTheTripThroughSourceFrames)
{
    // The samples are all silent because only frame positions are checked here, not sound.
    kx::SampleData source;
    source.sampleRate = 44100.0;
    source.buffer.setSize (1, 1000);
    source.buffer.clear();

    const struct
    {
        double trimStart, trimEnd;
    } trims[] = { { -1.0, -1.0 }, { -1.0, 1100.0 }, { 50.0, 1100.0 }, { 100.0, 900.0 }, { -1.0, 700.0 } };

    for (const auto& trim : trims)
    {
        for (const auto reversed : { false, true })
        {
            SCOPED_TRACE (juce::String (trim.trimStart) + ".." + juce::String (trim.trimEnd) + (reversed ? " reversed" : ""));
            kx::SampleEdits edits;
            edits.trimStart = trim.trimStart;
            edits.trimEnd = trim.trimEnd;
            edits.loopOn = true;

            // The pair 200..600 is given in active-sample frames and mapped to source frames
            // through the trim and direction. Storing the result and deriving again must yield
            // 200..600 once more, including for trims that run past frame 1000.
            const auto [start, end] = kx::loopInSourceFrames ({ 200, 600 }, edits, 1000, reversed);
            edits.storedLoop = kx::LoopPoints { (int) start, (int) end };
            const auto derived = kx::deriveActiveSample (source, edits, reversed);

            ASSERT_TRUE (derived.loopOn);
            EXPECT_EQ (derived.loopPoints.start, 200);
            EXPECT_EQ (derived.loopPoints.end, 600);
        }
    }
}

// A playhead on the screen sits over the source frame the voice is reading from the derived sample.
TEST (SourceFrameOf, ADerivedFrameLandsOnTheSourceFrameItWasCopiedFrom)
{
    kx::SampleData source;
    // Source frame i holds the value i, so any value in the derived sample names the source frame
    // it came from.
    source.sampleRate = 44100.0;
    source.buffer.setSize (1, 1000);
    for (int i = 0; i < 1000; ++i)
        source.buffer.setSample (0, i, (float) i);

    const struct
    {
        double trimStart, trimEnd;
    } trims[] = { { -1.0, -1.0 }, { 100.0, 900.0 }, { 50.0, 1100.0 } };

    for (const auto& trim : trims)
    {
        for (const auto reversed : { false, true })
        {
            SCOPED_TRACE (juce::String (trim.trimStart) + ".." + juce::String (trim.trimEnd) + (reversed ? " reversed" : ""));
            kx::SampleEdits edits;
            edits.trimStart = trim.trimStart;
            edits.trimEnd = trim.trimEnd;
            const auto derived = kx::deriveActiveSample (source, edits, reversed);

            // The first, second, middle and last derived frames cover both edges of each trimmed
            // region.
            for (const auto frame : { 0, 1, derived.sample->buffer.getNumSamples() / 2, derived.sample->buffer.getNumSamples() - 1 })
            {
                // The middle of the derived frame, so that either direction rounds down onto its source.
                const auto at = kx::sourceFrameOf (frame + 0.5, edits, 1000, reversed);
                EXPECT_EQ ((int) std::floor (at), (int) derived.sample->buffer.getSample (0, frame)) << "frame " << frame;
            }
        }
    }
}

TEST_F (ActiveSample, StoredLoopIsUsedWhenLongEnoughAndTheSeamIsSmoothed)
{
    ASSERT_TRUE (processor->loadSampleFile (sine ("tone.wav", 220.0, 1.0)).wasOk());

    // A stored loop of only 200 frames is expected to be ignored in favour of the automatic loop
    // search.
    processor->token.setLoopFromHandles (10000.0, 10200.0);
    EXPECT_NE (processor->token.loopPoints.start, 10000) << "a 200-frame stored loop must give way to the search";

    processor->token.setLoopFromHandles (10000.0, 30000.0);
    ASSERT_EQ (processor->token.loopPoints.start, 10000);
    ASSERT_EQ (processor->token.loopPoints.end, 30000);

    const auto& source = processor->token.sourceSample->buffer;
    const auto& active = processor->token.activeSample->buffer;
    const auto fade = 882; // min (20000 / 4, 20 ms at 44.1 kHz, 10000)

    // Over the 882 frames before the loop end, frame 30000 - 882 + k is blended as (k / 882) of
    // the audio before the loop start plus the rest of the original. Reading the active sample up
    // to 30000 and then jumping back to 10000 therefore continues from material that leads into
    // the start.
    for (const auto k : { 0, 1, 441, 881 })
    {
        const auto weight = (float) k / (float) fade;
        const auto expected = source.getSample (0, 10000 - fade + k) * weight + source.getSample (0, 30000 - fade + k) * (1.0f - weight);
        EXPECT_NEAR (active.getSample (0, 30000 - fade + k), expected, 1.0e-6f) << k;
    }

    // The loop-end frame itself and the frame just before the crossfade keep their source values,
    // so only the 882 frames in between are changed.
    EXPECT_FLOAT_EQ (active.getSample (0, 30000), source.getSample (0, 30000));
    EXPECT_FLOAT_EQ (active.getSample (0, 30000 - fade - 1), source.getSample (0, 30000 - fade - 1));
}

TEST_F (ActiveSample, ALoopSetByItsHandlesIsStoredInSourceFramesAndSurvivesALaterTrim)
{
    ASSERT_TRUE (processor->loadSampleFile (sine ("tone.wav", 220.0, 1.0)).wasOk());

    // The handles come in reversed order and with fractions; they are stored sorted, with 30000.6
    // becoming 30000 and 10000.4 becoming 10000.
    processor->token.setLoopFromHandles (30000.6, 10000.4);
    auto shown = processor->token.view();
    ASSERT_TRUE (shown.edits.storedLoop.has_value());
    EXPECT_EQ (shown.edits.storedLoop->start, 10000);
    EXPECT_EQ (shown.edits.storedLoop->end, 30000);
    EXPECT_TRUE (shown.edits.loopOn);

    processor->token.setTrim (4000.0, -1.0);
    shown = processor->token.view();
    EXPECT_TRUE (shown.edits.loopOn);
    // After trimming 4000 frames off the start, the shown loop moves to 6000..26000 in active
    // frames, while the saved settings keep the source frames 10000..30000.
    EXPECT_EQ (shown.loopPoints.start, 6000);
    EXPECT_EQ (shown.loopPoints.end, 26000);
    EXPECT_DOUBLE_EQ (processor->token.currentSettings().loopStart, 10000.0);
    EXPECT_DOUBLE_EQ (processor->token.currentSettings().loopEnd, 30000.0);
}

TEST_F (ActiveSample, FadeCurvesStepRoundTheFiveShapesAndFadeLengthsKeepTheirCurves)
{
    ASSERT_TRUE (processor->loadSampleFile (sine ("tone.wav", 220.0, 1.0)).wasOk());
    processor->token.setFadeIn (100.0f, 3);
    processor->token.setFadeOut (50.0f, 0);

    // Starting from curve 3, each step moves to the next of the five curves and wraps: 4, then 0,
    // then 1. The fade lengths and the other fade's curve stay untouched.
    for (const auto expected : { 4, 0, 1 })
    {
        processor->token.stepFadeInCurve();
        const auto edits = processor->token.view().edits;
        EXPECT_EQ (edits.fadeInCurve, expected);
        EXPECT_FLOAT_EQ (edits.fadeInMs, 100.0f);
        EXPECT_EQ (edits.fadeOutCurve, 0);
    }

    processor->token.setFadeOutLength (75.0f);
    processor->token.stepFadeOutCurve();
    // A negative length is expected to clamp to 0 ms, and the curve already chosen stays.
    processor->token.setFadeInLength (-5.0f);

    const auto edits = processor->token.view().edits;
    EXPECT_FLOAT_EQ (edits.fadeOutMs, 75.0f);
    EXPECT_EQ (edits.fadeOutCurve, 1);
    EXPECT_FLOAT_EQ (edits.fadeInMs, 0.0f);
    EXPECT_EQ (edits.fadeInCurve, 1);
}

TEST_F (ActiveSample, EditsByHandLeaveAMissingTokensEditsAsTheProjectSavedThem)
{
    const auto file = sine ("tone.wav", 220.0, 1.0);
    ASSERT_TRUE (processor->loadSampleFile (file).wasOk());
    processor->token.setTrim (1000.0, 40000.0);
    processor->token.setFadeIn (20.0f, 2);
    processor->token.setFadeOut (30.0f, 3);
    processor->token.setLoopFromHandles (10000.0, 30000.0);
    const auto saved = processor->token.toStateTree();
    // The file is deleted so that restoring the saved tree leaves a token in the missing state,
    // which still holds the saved edits.
    ASSERT_TRUE (file.deleteFile());
    processor->token.restoreFromStateTree (saved);
    ASSERT_EQ (processor->token.view().status, SampleStatus::missing);

    using kx::ActiveSampleSlot;
    // The edits run one after another on the same token, so each comparison also shows that none
    // of the earlier edits changed the saved tree.
    const std::pair<const char*, std::function<void (ActiveSampleSlot&)>> edits[] = {
        { "trim", [] (ActiveSampleSlot& token)
          { token.setTrimFromHandles (5000.0, 20000.0); } },
        { "loop", [] (ActiveSampleSlot& token)
          { token.setLoopFromHandles (2000.0, 9000.0); } },
        { "fade-in length", [] (ActiveSampleSlot& token)
          { token.setFadeInLength (500.0f); } },
        { "fade-out length", [] (ActiveSampleSlot& token)
          { token.setFadeOutLength (500.0f); } },
        { "fade-in curve", [] (ActiveSampleSlot& token)
          { token.stepFadeInCurve(); } },
        { "fade-out curve", [] (ActiveSampleSlot& token)
          { token.stepFadeOutCurve(); } },
        { "loop switch", [] (ActiveSampleSlot& token)
          { EXPECT_EQ (token.toggleSustainLoop().getErrorMessage(), "No sample loaded."); } },
    };

    for (const auto& [name, edit] : edits)
    {
        SCOPED_TRACE (name);
        edit (processor->token);
        EXPECT_TRUE (processor->token.toStateTree().isEquivalentTo (saved)) << processor->token.toStateTree().toXmlString();
    }
}

TEST_F (ActiveSample, AClipRangeTrimsOnlyTheLoadedTokenOfItsFile)
{
    const auto clip = sine ("clip.wav", 440.0, 2.0);
    ASSERT_TRUE (processor->loadSampleFile (clip).wasOk());

    // A range for a path other than the loaded file is refused and leaves the trim unset.
    EXPECT_FALSE (processor->token.applyClipRange (scratch / "other.wav", { 100.0, 200.0 }));
    EXPECT_DOUBLE_EQ (processor->token.view().edits.trimStart, -1.0);

    // An end of -1 keeps the rest of the file, so a start at 44100 in a two-second file leaves
    // 44100 frames.
    EXPECT_TRUE (processor->token.applyClipRange (clip, { 44100.0, -1.0 }));
    EXPECT_DOUBLE_EQ (processor->token.view().edits.trimStart, 44100.0);
    EXPECT_EQ (processor->token.view().active->buffer.getNumSamples(), 44100);

    const auto saved = processor->token.toStateTree();
    ASSERT_TRUE (clip.deleteFile());
    processor->token.restoreFromStateTree (saved);
    // After the file is deleted and the tree restored, the token is missing, so the range is
    // refused and the restored trim of 44100 stays.
    EXPECT_FALSE (processor->token.applyClipRange (clip, { 0.0, 1000.0 })) << "a missing token is not loaded";
    EXPECT_DOUBLE_EQ (processor->token.view().edits.trimStart, 44100.0);
}

TEST_F (ActiveSample, TrimRedetectsOnlyDetectedOrFallbackRoots)
{
    // One second at 220 Hz followed by one second at 329.63 Hz, which is note 64 (E3 in this
    // naming).
    juce::AudioBuffer<float> twoTones (1, 88200);
    const auto a3 = kx::test::makeSine (1, 44100, 44100.0, 220.0);
    const auto e4 = kx::test::makeSine (1, 44100, 44100.0, 329.63);
    twoTones.copyFrom (0, 0, a3, 0, 0, 44100);
    twoTones.copyFrom (0, 44100, e4, 0, 0, 44100);
    const auto file = writeWav (scratch / "two tones.wav", twoTones, 44100.0);

    // Two tones split the vote over the whole file; each half alone is clear.
    ASSERT_TRUE (processor->loadSampleFile (file).wasOk());
    ASSERT_EQ (processor->token.rootDecision.source, RootSource::fallback);

    processor->token.setTrim (44100.0, -1.0);
    // Trimming to the second half re-runs detection on the region alone, and the text says so.
    EXPECT_EQ (processor->token.rootDecision.note, 64);
    EXPECT_EQ (processor->token.rootText, "detected in region: E3");

    // A manual root is kept through later trims, both in the token and in the engine.
    processor->token.overrideRootNote (48);
    EXPECT_EQ (processor->token.rootDecision.source, RootSource::manual);
    EXPECT_EQ (processor->token.rootText, "manual override (SAVE META to keep)");
    processor->token.setTrim (0.0, 44100.0);
    EXPECT_EQ (processor->token.rootDecision.note, 48);
    EXPECT_EQ (processor->engine.rootNote.load(), 48);
}

TEST_F (ActiveSample, TrimReanalysesEstimatedRootsWithBothStages)
{
    juce::AudioBuffer<float> twoTones (1, 88200);
    const auto e3 = kx::test::makeSine (1, 44100, 44100.0, 329.63);
    // The first half has no fundamental and can only be estimated, at A1 (45); the second half is
    // a plain E3 sine that can be detected.
    twoTones.copyFrom (0, 0, toneWithoutFundamental (44100), 0, 0, 44100);
    twoTones.copyFrom (0, 44100, e3, 0, 0, 44100);
    const auto file = writeWav (scratch / "hollow then sine.wav", twoTones, 44100.0);

    ASSERT_TRUE (processor->loadSampleFile (file).wasOk());
    // Over the whole file the plain sine is enough for detection.
    ASSERT_EQ (processor->token.rootDecision.source, RootSource::detected);

    processor->token.setTrim (0.0, 44100.0);
    // The first half alone goes through detection, which fails, and then estimation; the result is
    // an estimated root marked as found in the region.
    EXPECT_EQ (processor->token.rootDecision.note, 45);
    EXPECT_EQ (processor->token.rootDecision.source, RootSource::estimated);
    EXPECT_EQ (processor->token.rootText, "estimated in region: A1");
    EXPECT_EQ (processor->engine.rootNote.load(), 45);

    processor->token.setTrim (44100.0, -1.0);
    EXPECT_EQ (processor->token.rootDecision.note, 64);
    EXPECT_EQ (processor->token.rootDecision.source, RootSource::detected);
    EXPECT_EQ (processor->token.rootText, "detected in region: E3");
}

TEST_F (ActiveSample, SavedMetadataRestoresEditsWithoutAnalysis)
{
    const auto file = sine ("Pad.wav", 440.0, 1.0);
    ASSERT_TRUE (processor->loadSampleFile (file).wasOk());
    processor->token.overrideRootNote (62);
    processor->token.setTrim (1000.0, 40000.0);
    processor->token.setFadeIn (12.5f, 3);
    processor->token.setFadeOut (40.0f, 4);
    ASSERT_TRUE (processor->token.setSustainLoop (true).wasOk());
    const auto loopBefore = processor->token.loopPoints;
    // Saving writes the root, trim, fades and loop to the shared library and switches the root
    // text to the stored form, with 62 shown as D3.
    ASSERT_TRUE (processor->token.saveMetadata().wasOk());
    EXPECT_EQ (processor->token.rootText, "saved metadata: D3");

    // The second processor is built while the fixture's variable is still set, so it reads the
    // same library file and finds what was just saved.
    auto other = std::make_unique<KestrixProcessor>();
    ASSERT_TRUE (other->loadSampleFile (file).wasOk());
    EXPECT_EQ (other->token.rootDecision.source, RootSource::stored);
    EXPECT_EQ (other->engine.rootNote.load(), 62);
    EXPECT_EQ (other->token.view().edits.trimStart, 1000.0);
    EXPECT_EQ (other->token.view().edits.trimEnd, 40000.0);
    EXPECT_FLOAT_EQ (other->token.view().edits.fadeInMs, 12.5f);
    EXPECT_EQ (other->token.view().edits.fadeInCurve, 3);
    EXPECT_EQ (other->token.view().edits.fadeOutCurve, 4);
    EXPECT_TRUE (other->token.view().edits.loopOn);
    EXPECT_EQ (other->token.loopPoints.start, loopBefore.start);
    EXPECT_EQ (other->token.loopPoints.end, loopBefore.end);
    // The saved trim runs from 1000 to 40000, which leaves 39000 active frames.
    EXPECT_EQ (other->token.activeSample->buffer.getNumSamples(), 39000);
}

TEST_F (ActiveSample, SaveMetadataNeedsALoadedToken)
{
    const auto before = processor->library.getTotalSampleCount();
    // With nothing loaded the save fails, and the library's sample count must not change; on a
    // mismatch the library file's text is printed.
    EXPECT_TRUE (processor->token.saveMetadata().failed());
    EXPECT_EQ (processor->library.getTotalSampleCount(), before) << processor->library.getLibraryFile().loadFileAsString();
}

TEST_F (ActiveSample, SystemDecodersLoadCompressedFiles)
{
    // Half a second at 48 kHz is 24000 frames of A3 (440 Hz).
    const auto wav = sine ("source.wav", 440.0, 0.5, 48000.0);

    const auto encode = [&] (const juce::String& name)
    {
        const auto target = scratch / name;
        juce::ChildProcess ffmpeg;
        // The muxer is chosen by the target name: "ipod" for .m4a, and MP3 for everything else,
        // including the file that only pretends to be a WAV.
        EXPECT_TRUE (ffmpeg.start (juce::StringArray { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", wav.getFullPathName(), "-f",
                                                       name.endsWith (".m4a") ? "ipod" : "mp3", target.getFullPathName() }))
            << "the ffmpeg program is needed for this test (scripts/setup.sh installs it)";
        // The wait is capped at 30 seconds, after which the exit code is checked.
        ffmpeg.waitForProcessToFinish (30000);
        EXPECT_EQ (ffmpeg.getExitCode(), 0u) << name;
        return target;
    };

    // The last file has a .wav name but holds MP3 data, so the loader must go by the content and
    // not the extension.
    for (const auto& file : { encode ("tone.mp3"), encode ("tone.m4a"), encode ("really an mp3.wav") })
    {
        SCOPED_TRACE (file.getFileName());
        ASSERT_TRUE (processor->loadSampleFile (file).wasOk());
        EXPECT_EQ (processor->token.sourceSample->sampleRate, 48000.0);
        // MP3 and AAC encoders add or drop frames at the edges, so the decoded length is only
        // checked to within 1200 frames of 24000.
        EXPECT_NEAR (processor->token.sourceSample->buffer.getNumSamples(), 24000, 1200);
        EXPECT_EQ (processor->token.rootDecision.note, 69);
    }
}

} // namespace
