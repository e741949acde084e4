/*
 * Tests the processor's audition player, which plays a file through processor.audition. The file
 * must sound in the host's blocks on both channels, scaled by Audition::gain, at its own pitch
 * despite the sample-rate mismatch. Playback must not allocate on the audio thread and must stop
 * when a token is loaded. A file that cannot be read must leave a failure message to be taken.
 * Because the file is read on another thread, the checks first poll blocks or the failure message
 * against a five-second deadline.
 */
#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kx
{
namespace
{
    // A mono buffer with every frame at the level. A constant stays constant however it is
    // resampled, so any sounding output frame should read level times Audition::gain.
    juce::AudioBuffer<float> constant (int numFrames, float level)
    {
        juce::AudioBuffer<float> audio (1, numFrames);
        juce::FloatVectorOperations::fill (audio.getWritePointer (0), level, numFrames);
        return audio;
    }

    /** Runs blocks as a host does until the output's peak passes the level, for at most 5 s: the
        file is read on a thread of its own. */
    float peakOnceAuditioned (KestrixProcessor& processor, juce::AudioBuffer<float>& block, float level)
    {
        juce::MidiBuffer midi;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

        // The do-while processes at least one block even if the deadline has already passed.
        do
        {
            // Clearing first keeps the measured peak to what this call produced rather than
            // leftovers from the block before.
            block.clear();
            processor.processBlock (block, midi);

            if (block.getMagnitude (0, block.getNumSamples()) > level)
                break;

            // Sleeping between blocks gives the reading thread time to deliver the file.
            juce::Thread::sleep (1);
        } while (std::chrono::steady_clock::now() < deadline);

        // If the deadline passes, this returns the last block's peak, still at or below the level,
        // so the caller's assertion fails with its message.
        return block.getMagnitude (0, block.getNumSamples());
    }
} // namespace

TEST (Audition, AFilePlaysAtItsOwnPitchAtTheAuditionLevelWithoutTheAudioThreadAllocatingAndALoadStopsIt)
{
    test::ScratchFolder scratch;
    // 88,200 frames (2 s) at 44.1 kHz, played at a 48 kHz host rate.
    const auto file = test::writeWav (scratch / "pad.wav", constant (44100 * 2, 0.8f), 44100.0);
    // Twelve seconds of a 1 kHz sine at amplitude 0.5, long enough to keep playing through the
    // waits and the measured stretch.
    const auto sine = test::writeWav (scratch / "tone.wav", test::makeSine (1, 48000 * 12, 48000.0, 1000.0, 0.5f), 48000.0);

    KestrixProcessor processor;
    processor.prepareToPlay (48000.0, 480);
    juce::AudioBuffer<float> block (2, 480);
    juce::MidiBuffer midi;

    processor.audition.play (file, 48000.0);
    ASSERT_GT (peakOnceAuditioned (processor, block, 0.1f), 0.1f) << "the audition never sounded";
    // One more block after the level is reached, so frame 100 lies inside steady sound.
    processor.processBlock (block, midi);
    EXPECT_NEAR (block.getSample (0, 100), 0.8f * Audition::gain, 1.0e-3f);
    EXPECT_NEAR (block.getSample (1, 100), 0.8f * Audition::gain, 1.0e-3f);

    {
        const test::ScopedAllocationCounter counter;

        // 50 blocks of 480 frames at 48 kHz is half a second of playback under the allocation
        // counter.
        for (int i = 0; i < 50; ++i)
            processor.processBlock (block, midi);

        EXPECT_EQ (counter.getAllocations() + counter.getDeallocations(), 0u);
    }

    // A 1 kHz tone keeps its pitch: 48 zero crossings up each 2,400-frame stretch at 48 kHz.
    processor.audition.play (sine, 48000.0);
    // The blocks that pass while waiting for the tone are discarded.
    peakOnceAuditioned (processor, block, 0.1f);
    juce::AudioBuffer<float> stretch (1, 2400);

    // Five 480-frame blocks fill the 2,400-frame stretch. That is 50 ms, so a 1 kHz tone gives 50
    // cycles.
    for (int offset = 0; offset < 2400; offset += 480)
    {
        block.clear();
        processor.processBlock (block, midi);
        stretch.copyFrom (0, offset, block, 0, 0, 480);
    }

    auto upward = 0;
    // An upward crossing is a negative frame followed by a non-negative one.
    for (int i = 1; i < 2400; ++i)
        upward += stretch.getSample (0, i - 1) < 0.0f && stretch.getSample (0, i) >= 0.0f ? 1 : 0;

    // The tolerance of one allows for the stretch starting or ending partway through a cycle.
    EXPECT_NEAR (upward, 50, 1);

    ASSERT_TRUE (processor.loadSampleFile (file).wasOk());
    block.clear();
    processor.processBlock (block, midi);
    // The magnitude must be exactly zero, not merely quiet.
    EXPECT_EQ (block.getMagnitude (0, 480), 0.0f) << "loading a token stops the audition";
}

TEST (Audition, AFileThatCannotBeReadSaysSo)
{
    test::ScratchFolder scratch;
    const auto notAudio = scratch / "notes.wav";
    // A text file with a .wav name, so the failure comes from decoding rather than from a missing
    // file.
    ASSERT_TRUE (notAudio.replaceWithText ("not audio"));

    KestrixProcessor processor;
    processor.prepareToPlay (48000.0, 480);
    processor.audition.play (notAudio, 48000.0);

    juce::String failure;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

    // The assignment inside the condition keeps the last message taken, so the check after the
    // deadline sees it.
    while ((failure = processor.audition.takeFailure()).isEmpty() && std::chrono::steady_clock::now() < deadline)
        juce::Thread::sleep (1);

    // The message names only the file's name, not its full path.
    EXPECT_EQ (failure, "Cannot play notes.wav");
}

} // namespace kx
