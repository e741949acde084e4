#include "engine/SampleLoader.h"

#include "engine/SystemDecoderFormat.h"

#include <cmath>
#include <sys/stat.h>

namespace kx
{

void SampleLoader::registerBasicFormats()
{
    formatManager.registerFormat (new juce::WavAudioFormat(), true);
    formatManager.registerFormat (new juce::AiffAudioFormat(), false);
    formatManager.registerFormat (new juce::FlacAudioFormat(), false);
    formatManager.registerFormat (new juce::OggVorbisAudioFormat(), false);
}

void SampleLoader::registerAllFormats()
{
    registerBasicFormats();
    formatManager.registerFormat (createSystemDecoderFormat().release(), false);
}

bool SampleLoader::canLoad (const juce::File& file) const
{
    if (file.getFullPathName().isEmpty() || ! file.exists())
        return false;

    if (file.isDirectory())
        return false;

    return formatManager.getWildcardForAllFormats().containsIgnoreCase (file.getFileExtension());
}

bool isRegularFile (const juce::File& file)
{
    struct stat info
    {
    };

    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

namespace
{
/** Reads into the whole buffer, or less when the header promised more audio than the file holds:
    past the real end readers fill with silence, which a lying header could make gigabytes of.
    A block read after the file was used up that holds nothing but zeros ends the audio; a reader
    may still hand out audio it decoded earlier, so such a block is kept unless it is all silence.
    Returns the frames kept, or -1. */
int readUntilTheAudioEnds (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, bool stereo)
{
    constexpr int blockFrames = 1 << 18;
    const auto frames = buffer.getNumSamples();
    int decoded = 0;

    while (decoded < frames)
    {
        const auto count = juce::jmin (blockFrames, frames - decoded);
        const auto fileUsedUp = reader.input != nullptr && reader.input->isExhausted();

        if (! reader.read (&buffer, decoded, count, decoded, true, stereo))
            return -1;

        if (fileUsedUp && decoded > 0 && buffer.getMagnitude (decoded, count) == 0.0f)
            break;

        decoded += count;
    }

    return decoded;
}
} // namespace

juce::Result SampleLoader::decode (const juce::File& file, SampleData& sample)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("File not found: " + file.getFullPathName());

    if (! isRegularFile (file))
        return juce::Result::fail ("Unsupported or unreadable audio file: " + file.getFileName());

    const std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));

    if (reader == nullptr)
        return juce::Result::fail ("Unsupported or unreadable audio file: " + file.getFileName());

    const auto frames = (int) juce::jmin (reader->lengthInSamples, maxFrames);

    if (frames <= 0 || reader->numChannels == 0)
        return juce::Result::fail ("Empty audio file: " + file.getFileName());

    const auto stereo = reader->numChannels > 1;
    sample.buffer.setSize (stereo ? 2 : 1, frames);

    const auto decoded = readUntilTheAudioEnds (*reader, sample.buffer, stereo);

    if (decoded < 0)
        return juce::Result::fail ("Failed reading audio data from: " + file.getFileName());

    sample.buffer.setSize (sample.buffer.getNumChannels(), decoded, true);

    for (int channel = 0; channel < sample.buffer.getNumChannels(); ++channel)
    {
        auto* values = sample.buffer.getWritePointer (channel);

        for (int frame = 0; frame < decoded; ++frame)
            if (! std::isfinite (values[frame]))
                values[frame] = 0.0f;
    }

    sample.sampleRate = reader->sampleRate > 0.0 ? reader->sampleRate : 44100.0;
    sample.bitsPerSample = reader->bitsPerSample;
    sample.name = file.getFileNameWithoutExtension();
    sample.sourcePath = file.getFullPathName();
    sample.computePeaks();
    return juce::Result::ok();
}

} // namespace kx
