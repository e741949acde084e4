/*
 * Drives the sampler engine through EngineDriver with glide turned on and checks each voice's
 * pitch against straight-line arithmetic. Pitch is in semitones from the root note. Mode 1 glides
 * only on legato: a note played while another is held, or within 40 ms of that note's release,
 * retargets the same voice. Releasing the sounding note returns the voice to the latest note still
 * held. Mode 2 glides from the last played note even after every voice has finished, and the drop
 * is checked as a linear fall that restarts on each legato retarget.
 */
#include "engine/SamplerEngine.h"
#include "support/TestSignals.h"
#include "tests/engine/EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kx::test
{

TEST (SamplerGlide, LegatoGlidesToTheNewNoteAndBackOnRelease)
{
    EngineDriver driver;
    driver.engine->params.glideMode = 1;
    driver.engine->params.glideTime = 100.0f; // 4800 samples
    driver.engine->setSample (longDcSample());

    driver.noteOn (60);
    driver.run (480);
    const auto* voice = driver.voiceFor (60);
    ASSERT_NE (voice, nullptr);

    driver.noteOn (64);
    // At 4 semitones over 4800 samples the step is 4/4800 per frame, so 2400 frames put the glide
    // exactly halfway, at 2.0.
    driver.run (2400);
    EXPECT_EQ (driver.voiceFor (64), voice);
    EXPECT_EQ (driver.countSounding(), 1);
    EXPECT_NEAR (voice->getPitch(), 2.0, 1.0e-9);

    // 2400 + 2464 frames pass the end of the 4800-frame glide, which then holds exactly at the
    // target rather than overshooting.
    driver.run (2464);
    EXPECT_DOUBLE_EQ (voice->getPitch(), 4.0);

    driver.noteOff (64);
    // Releasing 64 while 60 is still held glides the same voice back down and relabels it as note
    // 60 instead of releasing it; halfway again reads 2.0.
    driver.run (2400);
    EXPECT_EQ (voice->getNote(), 60);
    EXPECT_NEAR (voice->getPitch(), 2.0, 1.0e-9);
    EXPECT_FALSE (voice->isReleased());
    EXPECT_EQ (driver.engine->lastPlayedNote.load(), 60);

    driver.run (2464);
    EXPECT_DOUBLE_EQ (voice->getPitch(), 0.0);

    // Only the release of the last held note starts the envelope release, and the voice stays
    // active through its release tail.
    driver.noteOff (60);
    driver.run (64);
    EXPECT_TRUE (voice->isReleased());
    EXPECT_TRUE (voice->isActive());
}

TEST (SamplerGlide, ReleasingTheSoundingNoteReturnsToTheLatestHeldOne)
{
    EngineDriver driver;
    driver.engine->params.glideMode = 1;
    // A zero glide time reaches the target in a single frame, so the pitch reads the held note's
    // offset directly.
    driver.engine->params.glideTime = 0.0f;
    driver.engine->setSample (longDcSample());

    // The notes are held in the order 60, 64, 67, 62, so 62 is the one sounding.
    for (const auto note : { 60, 64, 67, 62 })
        driver.noteOn (note);

    driver.noteOff (64); // not sounding: only leaves the stack
    // Releasing the sounding 62 returns to the latest note still held, which is 67, because 64 has
    // already left the stack.
    driver.noteOff (62);
    driver.run (64);

    const auto* voice = driver.voiceFor (67);
    ASSERT_NE (voice, nullptr);
    EXPECT_DOUBLE_EQ (voice->getPitch(), 7.0);

    // With 67 gone only 60 remains, so the voice returns to pitch 0 without being released.
    driver.noteOff (67);
    driver.run (64);
    EXPECT_EQ (voice->getNote(), 60);
    EXPECT_DOUBLE_EQ (voice->getPitch(), 0.0);
    EXPECT_FALSE (voice->isReleased());
}

TEST (SamplerGlide, LegatoReopensAReleasedVoiceOnlyWithin40ms)
{
    struct Case
    {
        int gapMs;
        bool continues;
    };

    // The window is exclusive: a 39 ms gap (1872 frames) still continues the voice, while 40 ms
    // (1920 frames) starts a fresh one.
    for (const auto& c : { Case { 30, true }, Case { 39, true }, Case { 40, false }, Case { 60, false } })
    {
        SCOPED_TRACE (c.gapMs);
        EngineDriver driver (engineRate, 48); // 1 ms blocks
        driver.engine->params.glideMode = 1;
        driver.engine->params.glideTime = 100.0f;
        driver.engine->setSample (longDcSample());

        driver.noteOn (60);
        driver.run (480);
        const auto* first = driver.voiceFor (60);
        ASSERT_NE (first, nullptr);
        driver.noteOff (60);
        driver.run (48 * c.gapMs);
        ASSERT_TRUE (first->isActive());

        driver.noteOn (64);
        driver.run (48);

        const auto* voice = driver.voiceFor (64);
        ASSERT_NE (voice, nullptr);
        EXPECT_EQ (voice == first, c.continues);
        EXPECT_FALSE (voice->isReleased());
        EXPECT_EQ (driver.countSounding(), 1);

        // A continued voice glides up from 0 and has covered 48 of its 4800 frames; a fresh voice
        // starts straight at its target.
        if (c.continues)
            EXPECT_NEAR (voice->getPitch(), 4.0 * 48.0 / 4800.0, 1.0e-9);
        else
            EXPECT_DOUBLE_EQ (voice->getPitch(), 4.0);
    }
}

TEST (SamplerGlide, LegatoWindowIsMeasuredBetweenTheEventsWhateverTheBlockSize)
{
    constexpr double rate = 44100.0;
    // floor(0.04 × 44100) = 1764 frames.
    const auto window = (int) std::floor (0.04 * rate);
    // Not on a block boundary for any of the sizes below.
    constexpr int releaseAt = 10007;

    for (const auto blockSize : { 1, 64, 512, 2048, 4096 })
    {
        for (const auto inside : { true, false })
        {
            // A note-on one frame inside the window (1763 frames after the release) must continue
            // the voice; one at exactly 1764 frames must not.
            const auto noteOnAt = releaseAt + (inside ? window - 1 : window);
            SCOPED_TRACE (juce::String (blockSize) + "-frame blocks, note-on " + juce::String (noteOnAt - releaseAt) + " frames after the release");

            EngineDriver driver (rate, blockSize);
            driver.engine->params.glideMode = 1;
            driver.engine->params.glideTime = 100.0f;
            driver.engine->setSample (makeConstantSample (5 * (int) rate, rate));

            auto elapsed = 0;
            // Renders whole blocks up to the block that holds time, then queues the message at its
            // offset in that block. For example, with 512-frame blocks and time 10007 it renders
            // up to 9728 and queues the message at 279. Calls must come in nondecreasing time
            // order.
            const auto sendAt = [&] (int time, const juce::MidiMessage& message)
            {
                const auto blockStart = time / blockSize * blockSize;
                driver.run (blockStart - elapsed);
                elapsed = blockStart;
                driver.send (message, time - blockStart);
            };

            sendAt (0, juce::MidiMessage::noteOn (1, 60, 1.0f));
            sendAt (releaseAt, juce::MidiMessage::noteOff (1, 60));
            const auto* first = driver.voiceFor (60);
            ASSERT_NE (first, nullptr);

            // With 4096-frame blocks the release and this note-on both land in the block that
            // starts at 8192, so the window has to be measured from the event offsets, not from
            // block starts.
            sendAt (noteOnAt, juce::MidiMessage::noteOn (1, 64, 1.0f));
            driver.run (blockSize);

            const auto* voice = driver.voiceFor (64);
            ASSERT_NE (voice, nullptr);
            EXPECT_EQ (voice == first, inside);
            EXPECT_FALSE (voice->isReleased());
            EXPECT_EQ (driver.countSounding(), 1);
        }
    }
}

TEST (SamplerGlide, AlwaysGlidesFromTheLastNote)
{
    EngineDriver driver;
    driver.engine->params.glideMode = 2;
    driver.engine->params.glideTime = 100.0f;
    driver.engine->params.release = 10.0f;
    driver.engine->setSample (longDcSample());

    driver.noteOn (60);
    driver.run (480);
    driver.noteOff (60);
    driver.run (4800);
    // The 10 ms release has finished, so no voice is left to glide.
    EXPECT_EQ (driver.engine->activeVoiceCount.load(), 0);

    driver.noteOn (67);
    driver.run (48);
    const auto* voice = driver.voiceFor (67);
    ASSERT_NE (voice, nullptr);
    EXPECT_DOUBLE_EQ (voice->getTargetPitch(), 7.0);
    // Mode 2 still starts from the last note's pitch, 0, and moves 7/4800 per frame.
    EXPECT_NEAR (voice->getPitch(), 7.0 * 48.0 / 4800.0, 1.0e-9);

    driver.run (4800);
    EXPECT_DOUBLE_EQ (voice->getPitch(), 7.0);
}

TEST (SamplerGlide, DropFallsLinearlyByItsDepthAndRestartsOnLegato)
{
    EngineDriver driver;
    driver.engine->params.glideMode = 1;
    driver.engine->params.glideTime = 0.0f;
    driver.engine->params.dropOn = true;
    driver.engine->params.dropSemis = 12;
    driver.engine->params.dropTime = 300.0f; // 14400 samples
    driver.engine->setSample (longDcSample());

    driver.noteOn (60);

    // A fall of 12 semitones over 14400 frames loses 3 semitones every 3600 frames.
    for (int quarter = 1; quarter <= 3; ++quarter)
    {
        driver.run (3600);
        EXPECT_NEAR (driver.voiceFor (60)->getDropOffset(), -3.0 * quarter, 1.0e-9);
    }

    // The extra 64 frames pass the end of the fall, which then holds at exactly −12.
    driver.run (3600 + 64);
    EXPECT_EQ (driver.voiceFor (60)->getDropOffset(), -12.0);
    driver.run (4800);
    EXPECT_EQ (driver.voiceFor (60)->getDropOffset(), -12.0);

    // The drop shows in the reading speed: an octave down reads half as fast.
    const auto before = driver.voiceFor (60)->getPosition();
    driver.run (480);
    EXPECT_NEAR (driver.voiceFor (60)->getPosition() - before, 240.0, 1.0e-6);

    // With zero glide time the pitch jumps to 4 at once, while the drop restarts from 0 and again
    // loses 3 semitones per 3600 frames.
    driver.noteOn (64);
    driver.run (3600);
    const auto* voice = driver.voiceFor (64);
    ASSERT_NE (voice, nullptr);
    EXPECT_DOUBLE_EQ (voice->getPitch(), 4.0);
    EXPECT_NEAR (voice->getDropOffset(), -3.0, 1.0e-9);
    driver.run (10800 + 64);
    EXPECT_EQ (voice->getDropOffset(), -12.0);
}

} // namespace kx::test
