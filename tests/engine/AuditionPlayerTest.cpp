/*
 * Checks that AuditionPlayer adds an offered clip once, from its start, onto whatever the block
 * already holds. A new offer replaces the playing clip, a mono clip feeds both channels, and stop
 * silences it. renderBlock fills each block with 1.0 and counts heap traffic during render. Any
 * allocation or free on the audio thread therefore fails the test.
 */
#include "engine/AuditionPlayer.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace kx
{
namespace
{
    // Sample i is scale·(i+1), and it is negated on channel 1, so every frame and channel gives a
    // distinct, predictable value.
    std::unique_ptr<AuditionPlayer::Clip> rampClip (int numChannels, int numFrames, float scale)
    {
        auto clip = std::make_unique<AuditionPlayer::Clip> (numChannels, numFrames);

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < numFrames; ++i)
                clip->setSample (channel, i, scale * (float) (i + 1) * (channel == 0 ? 1.0f : -1.0f));

        return clip;
    }

    /** Renders one block over a constant floor, as if the instrument played 1.0 everywhere. */
    juce::AudioBuffer<float> renderBlock (AuditionPlayer& player, int numFrames)
    {
        juce::AudioBuffer<float> block (2, numFrames);

        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (block.getWritePointer (channel), 1.0f, numFrames);

        // Only render is counted; building the block before it may allocate.
        const test::ScopedAllocationCounter counter;
        player.render (block);
        EXPECT_EQ (counter.getAllocations() + counter.getDeallocations(), 0u) << "the audio thread allocated or freed";
        return block;
    }
} // namespace

TEST (AuditionPlayer, PlaysAnOfferedClipOnceFromItsStartAddedToTheOutput)
{
    AuditionPlayer player;
    player.offer (rampClip (2, 100, 0.01f));

    const auto first = renderBlock (player, 64);
    // Frame 0 carries 1.0 + 0.01·1. On channel 1, frame 63 carries 1.0 − 0.01·64.
    EXPECT_FLOAT_EQ (first.getSample (0, 0), 1.01f);
    EXPECT_FLOAT_EQ (first.getSample (1, 63), 1.0f - 0.64f);
    EXPECT_TRUE (player.isPlaying());

    const auto second = renderBlock (player, 64);
    // Block two's frame 35 is clip frame 99, the last one, giving 1.0 + 0.01·100. Frame 36 gets
    // only the floor.
    EXPECT_FLOAT_EQ (second.getSample (0, 35), 2.0f);
    EXPECT_FLOAT_EQ (second.getSample (0, 36), 1.0f) << "the clip plays once";
    EXPECT_FALSE (player.isPlaying());

    const auto after = renderBlock (player, 64);
    EXPECT_FLOAT_EQ (after.getMagnitude (0, 64), 1.0f);
}

TEST (AuditionPlayer, ANewClipStartsOverAMonoClipFillsBothSidesAndStopSilences)
{
    AuditionPlayer player;
    player.offer (rampClip (2, 1000, 0.001f));
    renderBlock (player, 32);

    player.offer (rampClip (1, 1000, 0.002f));
    const auto replaced = renderBlock (player, 32);
    // The replacing clip starts at its own frame 0 (1.0 + 0.002), and its single channel is copied
    // to both sides.
    EXPECT_FLOAT_EQ (replaced.getSample (0, 0), 1.002f);
    EXPECT_FLOAT_EQ (replaced.getSample (1, 0), 1.002f);

    player.stop();
    const auto stopped = renderBlock (player, 32);
    EXPECT_FLOAT_EQ (stopped.getMagnitude (0, 32), 1.0f);
    EXPECT_FALSE (player.isPlaying());

    // Many clips offered without a free in between: the audio thread never frees one itself.
    for (int i = 0; i < 20; ++i)
    {
        player.offer (rampClip (2, 1000, 0.001f));
        renderBlock (player, 16);
    }

    // Frees the clips that were displaced, off the audio thread. The last clip has played only 16
    // of its 1000 frames, so it keeps playing.
    player.freeFinished();
    EXPECT_TRUE (player.isPlaying());
}

} // namespace kx
