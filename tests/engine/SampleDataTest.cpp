/*
 * Covers SampleData's waveform peaks, copying and defaults. computePeaks must fill 1024 min and
 * max pairs over the channel average, matching referencePeaks, which applies the bin rule
 * literally. A short buffer repeats frames across bins. A copy must own its samples and keep every
 * field.
 */
#include "engine/SampleData.h"

#include <gtest/gtest.h>

namespace
{
using kx::SampleData;

// Straight from the bin rule: bin k covers [k n / 1024, max((k + 1) n / 1024, k n / 1024 + 1)) clipped to n.
std::vector<float> referencePeaks (const juce::AudioBuffer<float>& buffer)
{
    const auto n = (juce::int64) buffer.getNumSamples();
    std::vector<float> peaks;

    for (juce::int64 k = 0; k < 1024; ++k)
    {
        const auto first = k * n / 1024;
        // The max with first + 1 gives every bin at least one frame when n is below 1024, and the
        // min with n keeps that frame inside the buffer. For n = 5, bin 1023 starts at 5115 / 1024
        // = 4 and covers frame 4 only.
        const auto end = std::min (std::max ((k + 1) * n / 1024, first + 1), n);
        // Because both extremes start at zero, minima stay at or below zero and maxima at or above
        // it, which the sign checks below rely on.
        float low = 0.0f, high = 0.0f;

        for (auto frame = first; frame < end; ++frame)
        {
            float sum = 0.0f;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                sum += buffer.getSample (c, (int) frame);
            // The comparison is exact, so the average is formed as a float sum divided by the
            // channel count.
            low = std::min (low, sum / (float) buffer.getNumChannels());
            high = std::max (high, sum / (float) buffer.getNumChannels());
        }

        peaks.push_back (low);
        peaks.push_back (high);
    }

    return peaks;
}

juce::AudioBuffer<float> rampBuffer (int channels, int frames)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, std::sin ((float) i * 0.37f + (float) c) * (c == 0 ? 0.9f : -0.4f));
    return buffer;
}

TEST (SampleDataPeaks, BinsFollowTheBinRuleForShortAndLongBuffers)
{
    // The frame counts give bins that repeat one frame, bins of exactly one frame, and bins of
    // several frames.
    for (const auto frames : { 1, 5, 1000, 1024, 1025, 48000 })
    {
        SCOPED_TRACE (frames);
        SampleData data;
        data.buffer = rampBuffer (2, frames);
        data.computePeaks();

        ASSERT_EQ (data.peaks.size(), 2048u);
        EXPECT_EQ (data.peaks, referencePeaks (data.buffer));

        for (size_t i = 0; i < data.peaks.size(); i += 2)
        {
            EXPECT_LE (data.peaks[i], 0.0f);
            EXPECT_GE (data.peaks[i + 1], 0.0f);
        }
    }
}

TEST (SampleDataPeaks, ShortBufferRepeatsFramesAcrossBins)
{
    SampleData data;
    data.buffer.setSize (1, 2);
    data.buffer.setSample (0, 0, -0.5f);
    data.buffer.setSample (0, 1, 0.25f);
    data.computePeaks();

    // With 2 frames, bins 0..511 hold frame 0 and bins 512..1023 hold frame 1. The zero-started
    // extremes give -0.5 and 0 for the first bin, and 0 and 0.25 for the last.
    EXPECT_FLOAT_EQ (data.peaks[0], -0.5f);
    EXPECT_FLOAT_EQ (data.peaks[1], 0.0f);
    EXPECT_FLOAT_EQ (data.peaks[2046], 0.0f);
    EXPECT_FLOAT_EQ (data.peaks[2047], 0.25f);
}

TEST (SampleDataCopy, IsDeepAndKeepsEveryField)
{
    SampleData original;
    original.buffer = rampBuffer (2, 300);
    original.sampleRate = 96000.0;
    original.name = "Pad Eb";
    original.sourcePath = "/tmp/Pad Eb.wav";
    original.bitsPerSample = 24;
    original.hasLoop = true;
    original.loopStart = 10;
    original.loopEnd = 200;
    original.computePeaks();

    SampleData copy (original);
    // Writing to the original after copying would show up in the copy if the two shared samples.
    original.buffer.setSample (0, 5, 0.123f);

    EXPECT_NE (copy.buffer.getReadPointer (0), original.buffer.getReadPointer (0));
    EXPECT_NE (copy.buffer.getSample (0, 5), 0.123f);
    EXPECT_EQ (copy.buffer.getNumChannels(), 2);
    EXPECT_EQ (copy.buffer.getNumSamples(), 300);
    EXPECT_EQ (copy.sampleRate, 96000.0);
    EXPECT_EQ (copy.name, "Pad Eb");
    EXPECT_EQ (copy.sourcePath, "/tmp/Pad Eb.wav");
    EXPECT_EQ (copy.bitsPerSample, 24u);
    EXPECT_TRUE (copy.hasLoop);
    EXPECT_EQ (copy.loopStart, 10);
    EXPECT_EQ (copy.loopEnd, 200);
    EXPECT_EQ (copy.peaks, original.peaks);
}

TEST (SampleDataCopy, ClearBufferStaysClear)
{
    SampleData original;
    original.buffer.setSize (2, 64);
    original.buffer.clear();

    const SampleData copy (original);
    // The copy must keep the buffer's cleared flag, not just zeroed data.
    EXPECT_TRUE (copy.buffer.hasBeenCleared());
    EXPECT_EQ (copy.buffer.getMagnitude (0, 64), 0.0f);
}

TEST (SampleDataDefaults, FreshRecord)
{
    const SampleData data;
    EXPECT_EQ (data.buffer.getNumSamples(), 0);
    // A fresh record defaults to 44100 Hz and 0 bits per sample.
    EXPECT_EQ (data.sampleRate, 44100.0);
    EXPECT_EQ (data.bitsPerSample, 0u);
    EXPECT_FALSE (data.hasLoop);
    EXPECT_TRUE (data.peaks.empty());
}

} // namespace
