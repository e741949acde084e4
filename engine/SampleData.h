#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace kx
{

/** One decoded audio file. Immutable once published through a SampleDataPtr. */
struct SampleData
{
    static constexpr int numPeakBins = 1024;

    juce::AudioBuffer<float> buffer;
    double sampleRate = 44100.0;
    juce::String name;
    juce::String sourcePath;
    juce::uint32 bitsPerSample = 0;
    bool hasLoop = false;
    juce::int32 loopStart = 0;
    juce::int32 loopEnd = 0;
    std::vector<float> peaks;

    /** Fills peaks with (min, max) pairs of the channel average for numPeakBins bins. */
    void computePeaks();
};

using SampleDataPtr = std::shared_ptr<const SampleData>;

std::vector<float> computePeakOverview (const juce::AudioBuffer<float>& buffer);

} // namespace kx
