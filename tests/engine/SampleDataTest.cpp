#include "engine/SampleData.h"

#include <gtest/gtest.h>

namespace
{
using kx::SampleData;

// Straight from the bin rule: bin k covers [k n / 1024, max((k + 1) n / 1024, k n / 1024 + 1)) clipped to n.
std::vector<float> referencePeaks (const juce::AudioBuffer<float>& buffer)
{
    const auto n = (juce::int64) buffer.getNumSamples();
    std::vector<float> peaks;

    for (juce::int64 k = 0; k < 1024; ++k)
    {
        const auto first = k * n / 1024;
        const auto end = std::min (std::max ((k + 1) * n / 1024, first + 1), n);
        float low = 0.0f, high = 0.0f;

        for (auto frame = first; frame < end; ++frame)
        {
            float sum = 0.0f;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                sum += buffer.getSample (c, (int) frame);
            low = std::min (low, sum / (float) buffer.getNumChannels());
            high = std::max (high, sum / (float) buffer.getNumChannels());
        }

        peaks.push_back (low);
        peaks.push_back (high);
    }

    return peaks;
}

juce::AudioBuffer<float> rampBuffer (int channels, int frames)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, std::sin ((float) i * 0.37f + (float) c) * (c == 0 ? 0.9f : -0.4f));
    return buffer;
}

TEST (SampleDataPeaks, BinsFollowTheBinRuleForShortAndLongBuffers)
{
    for (const auto frames : { 1, 5, 1000, 1024, 1025, 48000 })
    {
        SCOPED_TRACE (frames);
        SampleData data;
        data.buffer = rampBuffer (2, frames);
        data.computePeaks();

        ASSERT_EQ (data.peaks.size(), 2048u);
        EXPECT_EQ (data.peaks, referencePeaks (data.buffer));

        for (size_t i = 0; i < data.peaks.size(); i += 2)
        {
            EXPECT_LE (data.peaks[i], 0.0f);
            EXPECT_GE (data.peaks[i + 1], 0.0f);
        }
    }
}

TEST (SampleDataPeaks, ShortBufferRepeatsFramesAcrossBins)
{
    SampleData data;
    data.buffer.setSize (1, 2);
    data.buffer.setSample (0, 0, -0.5f);
    data.buffer.setSample (0, 1, 0.25f);
    data.computePeaks();

    EXPECT_FLOAT_EQ (data.peaks[0], -0.5f);
    EXPECT_FLOAT_EQ (data.peaks[1], 0.0f);
    EXPECT_FLOAT_EQ (data.peaks[2046], 0.0f);
    EXPECT_FLOAT_EQ (data.peaks[2047], 0.25f);
}

TEST (SampleDataCopy, IsDeepAndKeepsEveryField)
{
    SampleData original;
    original.buffer = rampBuffer (2, 300);
    original.sampleRate = 96000.0;
    original.name = "Pad Eb";
    original.sourcePath = "/tmp/Pad Eb.wav";
    original.bitsPerSample = 24;
    original.hasLoop = true;
    original.loopStart = 10;
    original.loopEnd = 200;
    original.computePeaks();

    SampleData copy (original);
    original.buffer.setSample (0, 5, 0.123f);

    EXPECT_NE (copy.buffer.getReadPointer (0), original.buffer.getReadPointer (0));
    EXPECT_NE (copy.buffer.getSample (0, 5), 0.123f);
    EXPECT_EQ (copy.buffer.getNumChannels(), 2);
    EXPECT_EQ (copy.buffer.getNumSamples(), 300);
    EXPECT_EQ (copy.sampleRate, 96000.0);
    EXPECT_EQ (copy.name, "Pad Eb");
    EXPECT_EQ (copy.sourcePath, "/tmp/Pad Eb.wav");
    EXPECT_EQ (copy.bitsPerSample, 24u);
    EXPECT_TRUE (copy.hasLoop);
    EXPECT_EQ (copy.loopStart, 10);
    EXPECT_EQ (copy.loopEnd, 200);
    EXPECT_EQ (copy.peaks, original.peaks);
}

TEST (SampleDataCopy, ClearBufferStaysClear)
{
    SampleData original;
    original.buffer.setSize (2, 64);
    original.buffer.clear();

    const SampleData copy (original);
    EXPECT_TRUE (copy.buffer.hasBeenCleared());
    EXPECT_EQ (copy.buffer.getMagnitude (0, 64), 0.0f);
}

TEST (SampleDataDefaults, FreshRecord)
{
    const SampleData data;
    EXPECT_EQ (data.buffer.getNumSamples(), 0);
    EXPECT_EQ (data.sampleRate, 44100.0);
    EXPECT_EQ (data.bitsPerSample, 0u);
    EXPECT_FALSE (data.hasLoop);
    EXPECT_TRUE (data.peaks.empty());
}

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

} // namespace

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
