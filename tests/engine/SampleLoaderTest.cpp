/*
 * Tests SampleLoader's file acceptance and decoding. canLoad must judge only by whether a path is
 * an existing file with a known or absent extension. decode must replace a zero rate with 44100,
 * keep only the audio a lying WAV header really holds, and refuse frames the framework's PCM
 * readers cannot step through. It must also refuse AIFF comment or marker counts that overrun
 * their chunk and extensible WAVs with more channels than the reader can name. Damaged files are
 * built byte by byte with small helpers and written to temporary files; each case checks either
 * the decoded buffer or the exact error message.
 */
#include "engine/SampleLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
// Stands in for a decoder that cannot tell its file's rate.
class RatelessFormat : public juce::AudioFormat
{
public:
    // The ".rateless" extension lets a temporary file with that suffix be matched to this format
    // by the format manager.
    RatelessFormat()
        : juce::AudioFormat ("Rateless", ".rateless")
    {
    }

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return { 16 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    // Ignores the stream's content: every reader reports 100 mono frames at a rate of 0 and fills
    // whatever range is asked for with 0.25.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool) override
    {
        struct Reader : juce::AudioFormatReader
        {
            explicit Reader (juce::InputStream* s)
                : juce::AudioFormatReader (s, "Rateless")
            {
                sampleRate = 0.0;
                numChannels = 1;
                lengthInSamples = 100;
                bitsPerSample = 16;
                // With floating-point data declared, the int destination buffers hold floats,
                // which is why readSamples writes through a reinterpret_cast.
                usesFloatingPointData = true;
            }

            // Only the start offset and count matter; the file position argument is ignored
            // because every frame has the same value.
            bool readSamples (int* const* destChannels, int numDestChannels, int startOffset, juce::int64, int numSamples) override
            {
                for (int channel = 0; channel < numDestChannels; ++channel)
                    if (destChannels[channel] != nullptr)
                        juce::FloatVectorOperations::fill (reinterpret_cast<float*> (destChannels[channel]) + startOffset, 0.25f, numSamples);
                return true;
            }
        };

        return new Reader (stream);
    }

    // Writing is never needed by these tests, so no writer is offered.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override { return nullptr; }
};
} // namespace

TEST (SampleLoaderCanLoad, DecidesFromTheFileSystemAndExtensionOnly)
{
    kx::SampleLoader loader;
    loader.registerBasicFormats();

    // The test fixes both the count of four and the order, with WAV first and Ogg Vorbis fourth.
    ASSERT_EQ (loader.formatManager.getNumKnownFormats(), 4);
    EXPECT_EQ (loader.formatManager.getKnownFormat (0)->getFormatName(), juce::WavAudioFormat().getFormatName());
    EXPECT_EQ (loader.formatManager.getKnownFormat (3)->getFormatName(), juce::OggVorbisAudioFormat().getFormatName());

    const juce::TemporaryFile folder;
    const auto root = folder.getFile();
    ASSERT_TRUE (root.createDirectory());

    // Every file holds plain text, so canLoad must accept or refuse without decoding anything.
    const auto write = [&root] (const char* name)
    {
        const auto file = root.getChildFile (name);
        file.replaceWithText ("not audio at all");
        return file;
    };

    // A directory whose name ends in a known audio extension must still be refused.
    const auto directoryNamedLikeAudio = root.getChildFile ("x.wav");
    ASSERT_TRUE (directoryNamedLikeAudio.createDirectory());

    const struct
    {
        juce::File file;
        bool expected;
    } cases[] = {
        { write ("kick.wav"), true },
        { write ("KICK.WAV"), true },
        { write ("loop.Aif"), true },
        { write ("pad.flac"), true },
        { write ("noextension"), true },
        { write ("notes.txt"), false },
        { directoryNamedLikeAudio, false },
        { root.getChildFile ("missing.wav"), false },
        { juce::File(), false },
    };

    // Upper-case and mixed-case extensions load, a file with no extension loads, an unknown
    // extension, a missing file and a default-constructed File do not.
    for (const auto& c : cases)
        EXPECT_EQ (loader.canLoad (c.file), c.expected) << c.file.getFullPathName();

    // Removes the folder together with every file and subfolder written into it.
    root.deleteRecursively();
}

TEST (SampleLoaderDecode, ARateOfZeroBecomes44100)
{
    kx::SampleLoader loader;
    // Only this format is registered, and the loader's format manager is handed the new object;
    // true makes it the default format.
    loader.formatManager.registerFormat (new RatelessFormat(), true);

    const juce::TemporaryFile file (".rateless");
    // The content is never read, but the file must exist for decode to open it.
    ASSERT_TRUE (file.getFile().replaceWithText ("anything"));

    kx::SampleData sample;
    ASSERT_TRUE (loader.decode (file.getFile(), sample).wasOk());
    // The reader reported a rate of 0, and the loader substitutes 44100 while keeping all 100
    // frames of 0.25.
    EXPECT_EQ (sample.sampleRate, 44100.0);
    EXPECT_EQ (sample.buffer.getNumChannels(), 1);
    EXPECT_EQ (sample.buffer.getNumSamples(), 100);
    EXPECT_FLOAT_EQ (sample.buffer.getSample (0, 99), 0.25f);
}

namespace
{
// Builds an in-memory 16-bit mono 44.1 kHz WAV of a quiet sine whose final frame is set to
// lastValue, so a test can check the very last frame survives decoding.
juce::MemoryBlock wavBytes (int frames, float lastValue)
{
    juce::AudioBuffer<float> audio (1, frames);
    for (int i = 0; i < frames; ++i)
        audio.setSample (0, i, 0.5f * std::sin ((float) i * 0.01f));
    audio.setSample (0, frames - 1, lastValue);

    juce::MemoryBlock bytes;
    {
        // The writer lives in its own scope so that its destructor finishes the header before
        // bytes is returned.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    }
    return bytes;
}
} // namespace

// A header may promise far more audio than its file holds; the loader keeps what is there instead
// of decoding the promise, or any of it, as silence, while a long honest file keeps every frame.
TEST (SampleLoaderDecode, AHeaderPromisingMoreThanTheFileHoldsLoadsWhatIsThere)
{
    kx::SampleLoader loader;
    loader.registerBasicFormats();
    const juce::TemporaryFile honestFile (".wav"), lyingFile (".wav");

    // 700,000 frames come to 1.4 million bytes of 16-bit data, all of which must load.
    constexpr int longFrames = 700'000;
    const auto honest = wavBytes (longFrames, -0.75f);
    ASSERT_TRUE (honestFile.getFile().replaceWithData (honest.getData(), honest.getSize()));

    kx::SampleData sample;
    const auto honestResult = loader.decode (honestFile.getFile(), sample);
    ASSERT_TRUE (honestResult.wasOk()) << honestResult.getErrorMessage();
    EXPECT_EQ (sample.buffer.getNumSamples(), longFrames);
    EXPECT_NEAR (sample.buffer.getSample (0, longFrames - 1), -0.75f, 1.0e-4f);

    auto lying = wavBytes (1000, 0.25f);
    auto* bytes = static_cast<char*> (lying.getData());
    // Finds the "data" chunk id within the first 256 bytes; the four bytes right after it hold the
    // chunk's size.
    const auto data = (int) (std::search (bytes, bytes + 256, "data", "data" + 4) - bytes);
    ASSERT_LT (data, 256);
    // Both the data chunk size and the RIFF size at offset 4 are overwritten with a size far
    // larger than the few kilobytes the file holds.
    const juce::uint32 promised = 0x7ffffff0;
    std::memcpy (bytes + data + 4, &promised, 4);
    std::memcpy (bytes + 4, &promised, 4);
    ASSERT_TRUE (lyingFile.getFile().replaceWithData (lying.getData(), lying.getSize()));

    kx::SampleData lied;
    ASSERT_TRUE (loader.decode (lyingFile.getFile(), lied).wasOk());
    EXPECT_GE (lied.buffer.getNumSamples(), 1000);
    // Each 16-bit mono frame takes 2 bytes, so a buffer longer than half the file size would have
    // to contain invented frames.
    EXPECT_LE (lied.buffer.getNumSamples(), (int) lying.getSize() / 2) << "decoded silence past the end of the file";
    EXPECT_NEAR (lied.buffer.getSample (0, 999), 0.25f, 1.0e-4f);
}

namespace
{
// Writes the low bytes of value, most significant first; for value 0x1000 and bytes 2 it writes
// 0x10 and then 0x00.
void appendBigEndian (juce::MemoryOutputStream& out, juce::uint32 value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.writeByte ((char) ((value >> shift) & 0xff));
}

/** PCM of this many channels and frames, every sample the 16 bits 0x1000 whatever the header says,
    written by hand because the framework's writers refuse what a damaged or hostile header can claim. */
juce::MemoryBlock pcmFileBytes (bool aiff, int channels, int frames, int bits = 16)
{
    // The data size assumes 2 bytes per sample whatever bits says, so bits changes only what the
    // header claims.
    const auto dataBytes = (juce::uint32) (channels * frames * 2);
    juce::MemoryOutputStream out;

    if (aiff)
    {
        out.write ("FORM", 4);
        // The FORM size covers "AIFF" (4 bytes), the COMM chunk with its id and size (8 + 18 =
        // 26), the SSND header with offset and block size (16), and then the data.
        appendBigEndian (out, 4 + 26 + 16 + dataBytes, 4);
        out.write ("AIFFCOMM", 8);
        appendBigEndian (out, 18, 4);
        appendBigEndian (out, (juce::uint32) channels, 2);
        appendBigEndian (out, (juce::uint32) frames, 4);
        appendBigEndian (out, (juce::uint32) bits, 2);
        const unsigned char rate44100[] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        out.write (rate44100, sizeof (rate44100));
        out.write ("SSND", 4);
        // The SSND size counts its 8 bytes of offset and block size before the samples.
        appendBigEndian (out, 8 + dataBytes, 4);
        appendBigEndian (out, 0, 4);
        appendBigEndian (out, 0, 4);

        for (juce::uint32 i = 0; i < dataBytes / 2; ++i)
            appendBigEndian (out, 0x1000, 2);
    }
    else
    {
        out.write ("RIFF", 4);
        // 36 is "WAVE" (4) plus the fmt chunk with its header (8 + 16) plus the data chunk header
        // (8).
        out.writeInt ((int) (36 + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt (44100);
        // Byte rate and block align follow from 2 bytes per sample, so 3000 channels claim
        // 6000-byte frames.
        out.writeInt (44100 * channels * 2);
        out.writeShort ((short) (channels * 2));
        out.writeShort ((short) bits);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);

        for (juce::uint32 i = 0; i < dataBytes / 2; ++i)
            out.writeShort (0x1000);
    }

    return out.getMemoryBlock();
}
} // namespace

// The framework's PCM readers step through a file a few kilobytes at a time, dividing by the frame's
// size: a frame wider than the step hung the load, and one of no bytes divided by zero (both found
// by the audio fuzzer).
TEST (SampleLoaderDecode, PcmFramesTheReadersCannotStepThroughAreRefused)
{
    struct Case
    {
        bool aiff;
        int channels;
        int bits;
        bool loads;
    };

    // Six channels load in either container; 3000 channels give frames wider than the readers'
    // step; 0 bits gives a frame of zero bytes; and 65535 channels of 65535 bits are refused as
    // well.
    const Case cases[] = { { false, 6, 16, true }, { true, 6, 16, true }, { false, 3000, 16, false }, { true, 3000, 16, false }, { true, 2, 0, false }, { true, 65535, 0xffff, false } };

    kx::SampleLoader loader;
    loader.registerBasicFormats();

    for (const auto& c : cases)
    {
        const juce::TemporaryFile file (c.aiff ? ".aif" : ".wav");
        const auto bytes = pcmFileBytes (c.aiff, c.channels, 8, c.bits);
        ASSERT_TRUE (file.getFile().replaceWithData (bytes.getData(), bytes.getSize()));

        kx::SampleData sample;
        const auto result = loader.decode (file.getFile(), sample);
        const auto label = juce::String (c.aiff ? "aiff" : "wav") + " of " + juce::String (c.channels) + " channels of " + juce::String (c.bits) + " bits";

        if (c.loads)
        {
            ASSERT_TRUE (result.wasOk()) << label << ": " << result.getErrorMessage();
            // A six-channel file decodes into two channels of all eight frames.
            EXPECT_EQ (sample.buffer.getNumChannels(), 2) << label;
            EXPECT_EQ (sample.buffer.getNumSamples(), 8) << label;
            // Every source sample is 0x1000, so the expected value is 4096 / 32768 = 0.125.
            EXPECT_NEAR (sample.buffer.getSample (1, 7), 0x1000 / 32768.0f, 1.0e-6f) << label;
        }
        else
        {
            // A refused file must produce exactly this message ending in its file name.
            EXPECT_EQ (result.getErrorMessage(), "Unsupported or unreadable audio file: " + file.getFile().getFileName()) << label;
        }
    }
}

// A COMT or MARK count the chunk cannot hold made the framework's AIFF reader spend a second on a
// file of 63 bytes, filling its metadata past the end of the file (found by the audio fuzzer).
TEST (SampleLoaderDecode, AiffNoteAndMarkerCountsMustFitTheirChunks)
{
    // Appends a COMT or MARK chunk after a one-channel PCM AIFF: the id, a size of 2 plus the
    // entry bytes, a 16-bit count and then the entries.
    const auto withChunk = [] (const char* id, juce::uint32 count, const std::string& entries)
    {
        auto bytes = pcmFileBytes (true, 1, 8);
        juce::MemoryOutputStream out;
        out.write (bytes.getData(), bytes.getSize());
        out.write (id, 4);
        appendBigEndian (out, (juce::uint32) (2 + entries.size()), 4);
        appendBigEndian (out, count, 2);
        out.write (entries.data(), entries.size());

        auto file = out.getMemoryBlock();
        // The FORM size excludes the 8 bytes of "FORM" and the size field itself, and is rewritten
        // big-endian at offset 4 to cover the appended chunk.
        const auto formSize = (juce::uint32) file.getSize() - 8;
        const unsigned char size[] = { (unsigned char) (formSize >> 24), (unsigned char) (formSize >> 16), (unsigned char) (formSize >> 8), (unsigned char) formSize };
        file.copyFrom (size, 4, 4);
        return file;
    };

    // A note: time stamp, marker id, text length 2, "hi"; a marker: id, position, the text "hi" as a padded Pascal string.
    const std::string note ("\0\0\0\0\0\1\0\2hi", 10);
    const std::string marker ("\0\1\0\0\0\0\2hi\0", 10);

    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool loads;
    } cases[] = {
        { "one note", withChunk ("COMT", 1, note), true },
        { "one marker", withChunk ("MARK", 1, marker), true },
        { "65535 notes in one note's bytes", withChunk ("COMT", 65535, note), false },
        { "65535 markers in one marker's bytes", withChunk ("MARK", 65535, marker), false },
    };

    kx::SampleLoader loader;
    loader.registerBasicFormats();

    for (const auto& c : cases)
    {
        // Labels any failure with the case's description.
        SCOPED_TRACE (c.what);
        const juce::TemporaryFile file (".aif");
        ASSERT_TRUE (file.getFile().replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        kx::SampleData sample;
        const auto result = loader.decode (file.getFile(), sample);
        EXPECT_EQ (result.wasOk(), c.loads) << result.getErrorMessage();

        // An accepted file must still yield all eight PCM frames despite its extra chunk.
        if (c.loads)
            EXPECT_EQ (sample.buffer.getNumSamples(), 8);
    }
}

// Past 128 channels beyond its mask, the framework's WAV reader numbers channels outside the range
// of its channel type, which is undefined behaviour (found by the audio fuzzer).
TEST (SampleLoaderDecode, ExtensibleWavWithMoreChannelsThanTheReaderNamesIsRefused)
{
    kx::SampleLoader loader;
    loader.registerBasicFormats();

    // WAVE_FORMAT_EXTENSIBLE, 16-bit PCM, left and right named by the mask, eight silent frames.
    const auto extensibleWav = [] (int channels)
    {
        juce::MemoryOutputStream out;
        // Eight frames of 2 bytes per channel; for 200 channels that is 3200 bytes of zeros.
        const auto dataBytes = channels * 2 * 8;
        out.write ("RIFF", 4);
        // 4 for "WAVE", 48 for the 40-byte fmt chunk with its 8-byte header, and 8 for the data
        // chunk header.
        out.writeInt (4 + 48 + 8 + dataBytes);
        out.write ("WAVEfmt ", 8);
        out.writeInt (40);
        out.writeShort ((short) 0xfffe);
        out.writeShort ((short) channels);
        out.writeInt (44100);
        out.writeInt (44100 * channels * 2);
        out.writeShort ((short) (channels * 2));
        out.writeShort (16);
        // 22 extra fmt bytes follow: the valid bits, the channel mask and the 16-byte subformat
        // id.
        out.writeShort (22);
        out.writeShort (16);
        out.writeInt (0x3);
        const unsigned char pcm[] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        out.write (pcm, sizeof (pcm));
        out.write ("data", 4);
        out.writeInt (dataBytes);
        out.writeRepeatedByte (0, (size_t) dataBytes);
        return out.getMemoryBlock();
    };

    // 6 and 128 channels must load; 200 channels must be refused.
    for (const auto [channels, loads] : { std::pair { 6, true }, std::pair { 128, true }, std::pair { 200, false } })
    {
        SCOPED_TRACE (juce::String (channels) + " channels");
        const juce::TemporaryFile file (".wav");
        const auto bytes = extensibleWav (channels);
        ASSERT_TRUE (file.getFile().replaceWithData (bytes.getData(), bytes.getSize()));

        kx::SampleData sample;
        const auto result = loader.decode (file.getFile(), sample);
        EXPECT_EQ (result.wasOk(), loads) << result.getErrorMessage();
    }
}
