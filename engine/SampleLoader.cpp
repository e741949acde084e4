#include "engine/SampleLoader.h"

#include "engine/SystemDecoderFormat.h"

#include <cmath>
#include <cstring>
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
    bool isPcm (juce::AudioFormatManager& formats, const juce::AudioFormatReader& reader)
    {
        for (auto* format : formats)
            if (format->getFormatName() == reader.getFormatName())
                return dynamic_cast<juce::WavAudioFormat*> (format) != nullptr || dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr;

        return false;
    }

    juce::uint64 pcmFrameBytes (const juce::AudioFormatReader& reader)
    {
        return (juce::uint64) reader.numChannels * reader.bitsPerSample / 8;
    }

    // The framework's PCM readers step through a file a few kilobytes at a time, dividing the step by the
    // frame's size: a frame of no bytes divides by zero, and one wider than the step never moves on and
    // hangs the load. No real sample comes near the upper bound: a thousand channels of 32-bit audio.
    bool pcmFramesAreReadable (const juce::AudioFormatReader& reader)
    {
        constexpr juce::uint64 widestFrameBytes = 4096;
        return pcmFrameBytes (reader) >= 1 && pcmFrameBytes (reader) <= widestFrameBytes;
    }

    // The framework's AIFF reader believes the counts of a file's COMT and MARK chunks and fills its
    // metadata with an entry per note or marker even past the end of the file: a second of work for a
    // file of 63 bytes. A count the bytes of its chunk cannot hold (every entry takes at least 8) marks
    // a damaged file, which is refused before the reader sees it.
    bool aiffCountsFitTheirChunks (const juce::File& file)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return true;

        char form[12] = {};

        if (in.read (form, 12) != 12 || std::memcmp (form, "FORM", 4) != 0
            || (std::memcmp (form + 8, "AIFF", 4) != 0 && std::memcmp (form + 8, "AIFC", 4) != 0))
            return true;

        while (in.getNumBytesRemaining() >= 8)
        {
            char id[4] = {};
            in.read (id, 4);
            const auto length = (juce::int64) (juce::uint32) in.readIntBigEndian();
            const auto start = in.getPosition();
            const auto present = juce::jmin (length, in.getNumBytesRemaining());

            if (std::memcmp (id, "COMT", 4) == 0 || std::memcmp (id, "MARK", 4) == 0)
            {
                const auto count = (juce::int64) (juce::uint16) in.readShortBigEndian();

                if (present < 2 || count * 8 > present - 2)
                    return false;
            }

            in.setPosition (start + length + (length & 1));
        }

        return true;
    }

    // The framework's WAV reader names the channels of an extensible file from its channel mask and
    // numbers the rest upwards from its first discrete channel; past 128 of those the number leaves the
    // channel type's range, which is undefined behaviour. No real sample has more than 128 channels, so
    // an extensible file that claims more is refused.
    bool wavChannelsFitTheReader (const juce::File& file)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return true;

        char riff[12] = {};

        if (in.read (riff, 12) != 12 || (std::memcmp (riff, "RIFF", 4) != 0 && std::memcmp (riff, "RF64", 4) != 0)
            || std::memcmp (riff + 8, "WAVE", 4) != 0)
            return true;

        while (in.getNumBytesRemaining() >= 8)
        {
            char id[4] = {};
            in.read (id, 4);
            const auto length = (juce::int64) (juce::uint32) in.readInt();
            const auto start = in.getPosition();

            if (std::memcmp (id, "fmt ", 4) == 0)
            {
                constexpr auto extensible = 0xfffe;
                constexpr auto mostUnnamedChannels = 128;
                const auto format = (juce::uint16) in.readShort();
                const auto channels = (juce::uint16) in.readShort();
                return format != extensible || channels <= mostUnnamedChannels;
            }

            in.setPosition (start + length + (length & 1));
        }

        return true;
    }

    /** Reads up to the frames the header promises, or less when the file holds less: past the real end
        readers fill with silence, which a lying header could make gigabytes of. A block read after the
        file was used up that holds nothing but zeros ends the audio; a reader may still hand out audio it
        decoded earlier, so such a block is kept unless it is all silence.
        Room is made as the audio comes, starting from the file's size in frames: an honest header fits
        in one allocation and a lying one never gets its promise reserved. Returns the frames kept, or -1. */
    int readUntilTheAudioEnds (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer,
                               int channels, int promisedFrames, juce::int64 fileBytes)
    {
        constexpr int blockFrames = 1 << 18;
        const auto stereo = channels > 1;
        auto capacity = (int) juce::jmin ((juce::int64) promisedFrames, juce::jmax ((juce::int64) blockFrames, fileBytes));
        buffer.setSize (channels, capacity);
        int decoded = 0;

        while (decoded < promisedFrames)
        {
            const auto count = juce::jmin (blockFrames, promisedFrames - decoded);
            const auto fileUsedUp = reader.input != nullptr && reader.input->isExhausted();

            if (decoded + count > capacity)
            {
                capacity = juce::jmin (promisedFrames, juce::jmax (decoded + count, 2 * capacity));
                buffer.setSize (channels, capacity, true, false, true);
            }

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

    if (! aiffCountsFitTheirChunks (file) || ! wavChannelsFitTheReader (file))
        return juce::Result::fail ("Unsupported or unreadable audio file: " + file.getFileName());

    const std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));

    const auto pcm = reader != nullptr && isPcm (formatManager, *reader);

    if (reader == nullptr || (pcm && ! pcmFramesAreReadable (*reader)))
        return juce::Result::fail ("Unsupported or unreadable audio file: " + file.getFileName());

    // A header can promise any length, but a PCM file cannot hold more frames than its bytes: past
    // the real end a reader would only hand out silence the file never had.
    const auto fileBytes = file.getSize();
    const auto framesTheFileCanHold = pcm ? fileBytes / (juce::int64) pcmFrameBytes (*reader) : reader->lengthInSamples;
    const auto frames = (int) juce::jmin (reader->lengthInSamples, maxFrames, framesTheFileCanHold);

    if (frames <= 0 || reader->numChannels == 0)
        return juce::Result::fail ("Empty audio file: " + file.getFileName());

    const auto channels = reader->numChannels > 1 ? 2 : 1;
    const auto decoded = readUntilTheAudioEnds (*reader, sample.buffer, channels, frames, fileBytes);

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
