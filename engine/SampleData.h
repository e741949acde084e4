#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace kx
{

/** True only for a plain file: opening a named pipe, a socket or a device to read it as audio
    or XML would wait forever or read without end. */
bool isRegularFile (const juce::File& file);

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

/** Owns the format manager that decodes samples and answers cheaply whether a file could load. */
class SampleLoader
{
public:
    /** WAV, AIFF, FLAC and Ogg Vorbis, in that order. */
    void registerBasicFormats();

    /** The basic formats, then the system's decoders for whatever they do not read. */
    void registerAllFormats();

    bool canLoad (const juce::File& file) const;

    /** Decodes a file into a fresh record: at most maxFrames frames of the first two channels,
        non-finite values silenced, peaks computed. The failure texts are the ones users see. */
    juce::Result decode (const juce::File& file, SampleData& sample);

    static constexpr juce::int64 maxFrames = 23'040'000;

    juce::AudioFormatManager formatManager;
};

} // namespace kx
