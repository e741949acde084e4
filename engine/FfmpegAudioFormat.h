#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace kx
{

/** Reads what the basic formats miss through FFmpeg's libraries. Each reader decodes its whole stream
    into memory when it is created, at most maxFramesToDecode frames, and never writes. */
class FfmpegAudioFormat final : public juce::AudioFormat
{
public:
    explicit FfmpegAudioFormat (juce::int64 maxFramesToDecode);

    bool canHandleFile (const juce::File& file) override;
    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

private:
    juce::int64 maxFrames;
};

} // namespace kx
