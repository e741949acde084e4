#include "engine/SampleLoader.h"

#include <gtest/gtest.h>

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
