/*
 * Finds a sustain loop by measuring the RMS level of the channel sum in half-overlapping blocks
 * and taking the end of the last block that still reaches a fifth of the loudest. From there it
 * steps back up to 0.15 s for the start. Both ends are moved onto rising zero crossings of the
 * channel sum.
 */
#include "engine/LoopFinder.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kx
{

namespace
{

    // Blocks of 2048 frames start every 1024, so neighbours overlap by half.
    constexpr int blockSize = 2048;
    constexpr int blockHop = 1024;

    float channelSum (const juce::AudioBuffer<float>& buffer, int frame)
    {
        auto sum = 0.0f;

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            sum += buffer.getSample (channel, frame);

        return sum;
    }

    // frame is the first positive sample after a sum that was zero or below.
    bool isRisingZero (const juce::AudioBuffer<float>& buffer, int frame)
    {
        return frame > 0 && frame < buffer.getNumSamples()
            && channelSum (buffer, frame - 1) <= 0.0f
            && channelSum (buffer, frame) > 0.0f;
    }

    int floorOf (double value)
    {
        return (int) std::floor (value);
    }

    // Frames past the end read the last frame, so the final block is as long as the others.
    double blockLevel (const juce::AudioBuffer<float>& buffer, int firstFrame)
    {
        const auto numFrames = buffer.getNumSamples();
        const auto scale = 1.0f / (float) buffer.getNumChannels();
        const auto end = juce::jmin (firstFrame + blockSize, numFrames);
        auto sum = 0.0;

        for (int frame = firstFrame; frame < end; ++frame)
        {
            const auto value = (double) (channelSum (buffer, frame) * scale);
            sum += value * value;
        }

        const auto last = (double) (channelSum (buffer, numFrames - 1) * scale);
        sum += (double) (firstFrame + blockSize - end) * last * last;

        return std::sqrt (sum / blockSize);
    }

    std::vector<double> blockLevels (const juce::AudioBuffer<float>& buffer)
    {
        // At least one block: 10000 frames give (10000 - 2048) / 1024 = 7 blocks starting at 0 to
        // 6144, so frames from 8192 on are not measured.
        const auto count = juce::jmax ((buffer.getNumSamples() - blockSize) / blockHop, 1);
        std::vector<double> levels ((size_t) count);

        for (int block = 0; block < count; ++block)
            levels[(size_t) block] = blockLevel (buffer, block * blockHop);

        return levels;
    }

} // namespace

std::optional<int> LoopFinder::nextZeroCrossing (const SampleData& sample, double position, int direction)
{
    const auto& buffer = sample.buffer;
    const auto isCrossing = [&buffer] (int frame)
    {
        const auto before = channelSum (buffer, frame - 1), after = channelSum (buffer, frame);
        return (before <= 0.0f && after > 0.0f) || (before >= 0.0f && after < 0.0f);
    };

    const auto step = direction < 0 ? -1 : 1;
    // Going backwards, the search starts at ceil(position) - 1; going forwards, at floor(position)
    // + 1. Position 10.5 gives 10 and 11. Frame 0 is never tested, since it has no predecessor.
    const auto first = direction < 0 ? (int) std::ceil (position) - 1 : juce::jmax (1, floorOf (position) + 1);

    for (auto frame = first; frame >= 1 && frame < buffer.getNumSamples(); frame += step)
        if (isCrossing (frame))
            return frame;

    return std::nullopt;
}

int LoopFinder::alignToRisingZero (const SampleData& sample, int position, int radius)
{
    const auto& buffer = sample.buffer;
    // Clamped so that both frame - 1 and frame stay inside the buffer.
    const auto clamped = juce::jlimit (1, juce::jmax (1, buffer.getNumSamples() - 2), position);

    // Searches outwards, the later side first at each distance. A radius of 0 returns the clamped
    // position untested.
    for (int distance = 0; distance < radius; ++distance)
    {
        if (isRisingZero (buffer, clamped + distance))
            return clamped + distance;

        if (isRisingZero (buffer, clamped - distance))
            return clamped - distance;
    }

    return clamped;
}

std::optional<std::pair<int, int>> LoopFinder::findSustainLoop (const SampleData& sample)
{
    return searchSustainLoop (sample).loop;
}

LoopFinder::Search LoopFinder::searchSustainLoop (const SampleData& sample)
{
    const auto& buffer = sample.buffer;
    const auto numFrames = buffer.getNumSamples();
    const auto rate = sample.sampleRate;

    // Refuses fewer than 3 frames or less than a quarter second.
    if (buffer.getNumChannels() <= 0 || numFrames < 3 || numFrames < floorOf (0.25 * rate))
        return { {}, Miss::tooShort };

    const auto levels = blockLevels (buffer);
    const auto top = *std::max_element (levels.begin(), levels.end());

    if (top < 0.00001)
        return { {}, Miss::tooQuiet };

    const auto lastLoud = std::find_if (levels.rbegin(), levels.rend(), [top] (double level)
                                        { return level >= 0.2 * top; });
    // Index of the last block at or above 20% of the peak. The peak block always qualifies, so the
    // index is never -1.
    const auto lastLoudBlock = (int) std::distance (levels.begin(), lastLoud.base()) - 1;

    const auto radius = floorOf (0.05 * rate);
    // The loop ends where that block ends, capped at 92% of the sample, then aligned within 50 ms.
    const auto end = alignToRisingZero (sample, juce::jmin (lastLoudBlock * blockHop + blockSize, floorOf (0.92 * numFrames)), radius);
    // The loop spans up to 150 ms, but never more than half the end position.
    const auto backwards = juce::jmin (end / 2, floorOf (0.15 * rate));
    // The start is kept past the first 5% of the sample, even if that takes it off a zero
    // crossing.
    const auto start = juce::jmax (alignToRisingZero (sample, end - backwards, radius), floorOf (0.05 * numFrames));

    // Refuses a loop shorter than 40 ms, or shorter than one frame at very low rates.
    if (end - start < juce::jmax (1, floorOf (0.04 * rate)))
        return { {}, Miss::tooBrief };

    return { std::make_pair (start, end), Miss::none };
}

} // namespace kx
