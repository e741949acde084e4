/*
 * Reduces a decoded buffer to a fixed-size waveform overview: each of numPeakBins bins stores the
 * lowest and highest value of the channel average over its frames, as a (min, max) pair, and
 * computePeaks stores the result in the record's peaks.
 */
#include "engine/SampleData.h"

namespace kx
{

std::vector<float> computePeakOverview (const juce::AudioBuffer<float>& buffer)
{
    const auto numFrames = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    std::vector<float> peaks ((size_t) SampleData::numPeakBins * 2, 0.0f);

    // An empty buffer still yields the full array, all zeros.
    if (numFrames <= 0 || numChannels <= 0)
        return peaks;

    const auto channelScale = 1.0f / (float) numChannels;

    for (int bin = 0; bin < SampleData::numPeakBins; ++bin)
    {
        const auto first = (int) ((juce::int64) bin * numFrames / SampleData::numPeakBins);
        const auto next = (int) ((juce::int64) (bin + 1) * numFrames / SampleData::numPeakBins);
        // A buffer shorter than the bin count still gives each bin a frame: with 512 frames, bin 0
        // gets first 0, next 0, end 1, and bin 1 gets first 0, next 1, end 1.
        const auto end = juce::jmin (juce::jmax (next, first + 1), numFrames);

        // Starting at zero makes every pair include zero, even for a bin that is all positive.
        auto low = 0.0f;
        auto high = 0.0f;

        for (int frame = first; frame < end; ++frame)
        {
            auto sum = 0.0f;
            for (int channel = 0; channel < numChannels; ++channel)
                sum += buffer.getSample (channel, frame);

            const auto value = sum * channelScale;
            low = juce::jmin (low, value);
            high = juce::jmax (high, value);
        }

        peaks[(size_t) bin * 2] = low;
        peaks[(size_t) bin * 2 + 1] = high;
    }

    return peaks;
}

void SampleData::computePeaks()
{
    peaks = computePeakOverview (buffer);
}

} // namespace kx
