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
    RatelessFormat()
        : juce::AudioFormat ("Rateless", ".rateless")
    {
    }

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return { 16 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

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
                usesFloatingPointData = true;
            }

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

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override { return nullptr; }
};
} // namespace

TEST (SampleLoaderCanLoad, DecidesFromTheFileSystemAndExtensionOnly)
{
    kx::SampleLoader loader;
    loader.registerBasicFormats();

    ASSERT_EQ (loader.formatManager.getNumKnownFormats(), 4);
    EXPECT_EQ (loader.formatManager.getKnownFormat (0)->getFormatName(), juce::WavAudioFormat().getFormatName());
    EXPECT_EQ (loader.formatManager.getKnownFormat (3)->getFormatName(), juce::OggVorbisAudioFormat().getFormatName());

    const juce::TemporaryFile folder;
    const auto root = folder.getFile();
    ASSERT_TRUE (root.createDirectory());

    const auto write = [&root] (const char* name)
    {
        const auto file = root.getChildFile (name);
        file.replaceWithText ("not audio at all");
        return file;
    };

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

    for (const auto& c : cases)
        EXPECT_EQ (loader.canLoad (c.file), c.expected) << c.file.getFullPathName();

    root.deleteRecursively();
}

TEST (SampleLoaderDecode, ARateOfZeroBecomes44100)
{
    kx::SampleLoader loader;
    loader.formatManager.registerFormat (new RatelessFormat(), true);

    const juce::TemporaryFile file (".rateless");
    ASSERT_TRUE (file.getFile().replaceWithText ("anything"));

    kx::SampleData sample;
    ASSERT_TRUE (loader.decode (file.getFile(), sample).wasOk());
    EXPECT_EQ (sample.sampleRate, 44100.0);
    EXPECT_EQ (sample.buffer.getNumChannels(), 1);
    EXPECT_EQ (sample.buffer.getNumSamples(), 100);
    EXPECT_FLOAT_EQ (sample.buffer.getSample (0, 99), 0.25f);
}

namespace
{
juce::MemoryBlock wavBytes (int frames, float lastValue)
{
    juce::AudioBuffer<float> audio (1, frames);
    for (int i = 0; i < frames; ++i)
        audio.setSample (0, i, 0.5f * std::sin ((float) i * 0.01f));
    audio.setSample (0, frames - 1, lastValue);

    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    }
    return bytes;
}
} // namespace

// A header may promise far more audio than its file holds; the loader keeps what is there instead
// of decoding the promise as silence, while a long honest file keeps every frame.
TEST (SampleLoaderDecode, AHeaderPromisingMoreThanTheFileHoldsLoadsWhatIsThere)
{
    kx::SampleLoader loader;
    loader.registerBasicFormats();
    const juce::TemporaryFile honestFile (".wav"), lyingFile (".wav");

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
    const auto data = (int) (std::search (bytes, bytes + 256, "data", "data" + 4) - bytes);
    ASSERT_LT (data, 256);
    const juce::uint32 promised = 0x7ffffff0;
    std::memcpy (bytes + data + 4, &promised, 4);
    std::memcpy (bytes + 4, &promised, 4);
    ASSERT_TRUE (lyingFile.getFile().replaceWithData (lying.getData(), lying.getSize()));

    kx::SampleData lied;
    ASSERT_TRUE (loader.decode (lyingFile.getFile(), lied).wasOk());
    EXPECT_GE (lied.buffer.getNumSamples(), 1000);
    EXPECT_LE (lied.buffer.getNumSamples(), 1 << 18) << "decoded the header's promise instead of the file";
    EXPECT_NEAR (lied.buffer.getSample (0, 999), 0.25f, 1.0e-4f);
}
