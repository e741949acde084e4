/*
 * Checks kx::FfmpegAudioFormat end to end against real encoded files. The suite first writes two
 * 24-bit WAV sources. It then runs the ffmpeg program found on PATH to encode them into lossy,
 * lossless and malformed fixtures, and keeps the source, as read back, as the reference. Each test
 * opens fixtures through openFile or createReaderFor. It checks rate, channel count, bit depth,
 * length and samples, either within one 24-bit step of the reference or by measuring tone
 * amplitudes. SetUpTestSuite must run before any test, and if fixture making failed, SetUp stops
 * every test with the recorded message.
 */
#include "engine/FfmpegAudioFormat.h"
#include "engine/SystemDecoderFormat.h"

#include "support/TestAudio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double sourceRate = 44100.0;
// 22050 frames at sourceRate is half a second, and lossy and lossless lengths are both checked
// against this count.
constexpr int sourceFrames = 22050;
// Indexed by channel: the lossy test expects each channel to hold its own frequency and almost
// none of the other's.
constexpr double channelHz[] = { 440.0, 660.0 };
constexpr float toneLevel = 0.5f;
// One step of 24-bit quantisation in float scale, 2^-23, used as the tolerance wherever decoding
// must be sample-exact.
constexpr float lsb24 = 1.0f / 8388608.0f;

// Returns null if the file gives no stream; otherwise the stream goes to createReaderFor with
// delete-on-failure set, so the format frees it on refusal and the reader owns it on success.
std::unique_ptr<juce::AudioFormatReader> openWith (juce::AudioFormat& format, const juce::File& file)
{
    auto stream = file.createInputStream();
    return std::unique_ptr<juce::AudioFormatReader> (stream != nullptr ? format.createReaderFor (stream.release(), true) : nullptr);
}

// A fresh format per call carries the frame limit, so a test can cap the length a reader reports
// without affecting other readers.
std::unique_ptr<juce::AudioFormatReader> openFile (const juce::File& file, juce::int64 maxFrames = kx::kDefaultMaxDecodedFrames)
{
    kx::FfmpegAudioFormat format (maxFrames);
    return openWith (format, file);
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    // Sized from the reader's own channel count and length, so the buffer holds exactly what the
    // reader claims to have.
    juce::AudioBuffer<float> audio ((int) reader.numChannels, (int) reader.lengthInSamples);
    // A failed read is recorded as a test failure, but the buffer is still returned so the
    // caller's checks can run.
    EXPECT_TRUE (reader.read (&audio, 0, audio.getNumSamples(), 0, true, true));
    return audio;
}

/** The amplitude of the hz component over the middle 80 % of a channel, so codec edges do not count. */
double amplitudeAt (const juce::AudioBuffer<float>& audio, int channel, double sampleRate, double hz)
{
    // A tenth is skipped at each end: with 22050 frames, first is 2205 and count is 17640.
    const auto first = audio.getNumSamples() / 10;
    const auto count = audio.getNumSamples() - 2 * first;
    double re = 0.0, im = 0.0;

    for (int i = first; i < first + count; ++i)
    {
        // Correlating with a cosine and a sine at hz is a single-bin Fourier transform, so other
        // frequencies mostly cancel out over the window.
        const auto phase = juce::MathConstants<double>::twoPi * hz * i / sampleRate;
        re += audio.getSample (channel, i) * std::cos (phase);
        im += audio.getSample (channel, i) * std::sin (phase);
    }

    // A sine of amplitude A correlates to about A times count over two, so scaling by 2 / count
    // gives back A, about 0.5 for the test tone.
    return 2.0 * std::sqrt (re * re + im * im) / count;
}

juce::File findOnPath (const juce::String& program)
{
    // Splits PATH on ':' and returns the first existing file of that name; the empty File returned
    // when none is found is what makeFixtures tests for.
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (const auto candidate = juce::File::createFileWithoutCheckingPath (folder).getChildFile (program); candidate.existsAsFile())
            return candidate;

    return {};
}

/** Left 440 Hz, right 660 Hz: swapped or smeared channels show. */
juce::AudioBuffer<float> makeTone()
{
    // Half-scale stereo sines at sourceRate, with frequencies taken from channelHz by channel
    // index.
    juce::AudioBuffer<float> tone (2, sourceFrames);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < sourceFrames; ++i)
            tone.setSample (channel, i, toneLevel * (float) std::sin (juce::MathConstants<double>::twoPi * channelHz[channel] * i / sourceRate));

    return tone;
}

/** Channel c holds the constant (c + 1) / 10, so each channel can be told from every other. */
juce::AudioBuffer<float> makeLevels (int numChannels)
{
    // 4410 frames is a tenth of a second at sourceRate; for six channels the constants run from
    // 0.1 on channel 0 to 0.6 on channel 5.
    juce::AudioBuffer<float> levels (numChannels, 4410);

    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::fill (levels.getWritePointer (channel), (float) (channel + 1) * 0.1f, levels.getNumSamples());

    return levels;
}

bool writeWav24 (const juce::File& file, const juce::AudioBuffer<float>& signal)
{
    juce::WavAudioFormat wav;
    // Always writes at sourceRate and 24 bits whatever the buffer, which is why the lossless tests
    // expect 44100 Hz and a bit depth of 24.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), sourceRate,
                                                                          (unsigned int) signal.getNumChannels(), 24, {}, 0));
    // False when either the writer could not be made or the samples could not be written.
    return writer != nullptr && writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
}

class FfmpegAudioFormatTest : public ::testing::Test
{
protected:
    // The folder must exist before makeFixtures writes into it. The returned message is stored
    // rather than asserted, so SetUp can fail every test with it.
    static void SetUpTestSuite()
    {
        folder = kx::test::createUniqueTemporaryFolder ("kestrix-decoders");
        setupError = makeFixtures();
    }

    static void TearDownTestSuite()
    {
        // Removes every fixture, including the derived malformed ones.
        folder.deleteRecursively();
        // Empties the static reference so its samples are released once the suite is done.
        reference = {};
    }

    void SetUp() override
    {
        // An empty setupError means every fixture was made.
        ASSERT_TRUE (setupError.isEmpty()) << setupError;
    }

    static juce::File fixture (const char* name) { return folder.getChildFile (name); }

    static juce::String makeFixtures()
    {
        const auto ffmpeg = findOnPath ("ffmpeg");

        if (ffmpeg == juce::File())
            return "These tests make their fixtures with the ffmpeg program, which is not on PATH: apt-get install ffmpeg";

        // The tone feeds the stereo fixtures and the six constant channels feed six.caf, which
        // checks channel order.
        if (! writeWav24 (fixture ("source.wav"), makeTone()) || ! writeWav24 (fixture ("six.wav"), makeLevels (6)))
            return "Could not write the source WAV files";

        // The reference is the source as 24-bit quantisation left it.
        juce::WavAudioFormat wav;
        // Read back through the WAV reader, so the reference holds exactly the 24-bit values the
        // lossless fixtures must reproduce.
        const auto sourceReader = openWith (wav, fixture ("source.wav"));

        if (sourceReader == nullptr)
            return "Could not read back the source WAV file";

        // Stored in the static reference that the lossless, offset and frame-limit tests compare
        // against frame by frame.
        reference = readAll (*sourceReader);

        struct Encoding
        {
            juce::StringArray input;
            juce::StringArray codec;
            const char* output;
        };

        const auto source = fixture ("source.wav").getFullPathName();
        // Each entry holds ffmpeg's input arguments, codec arguments and output name. The lavfi
        // inputs generate a video-only clip, a zero-length audio stream, and ten seconds of a 441
        // Hz sine for the storage-growth test.
        const Encoding encodings[] = {
            { { "-i", source }, { "-c:a", "libmp3lame", "-b:a", "192k" }, "tone.mp3" },
            { { "-i", source }, { "-c:a", "aac", "-b:a", "192k" }, "tone-aac.m4a" },
            { { "-i", source }, { "-c:a", "alac" }, "tone-alac.m4a" },
            { { "-i", source }, { "-c:a", "libopus", "-b:a", "128k" }, "tone.opus" },
            { { "-i", source }, { "-c:a", "pcm_s24be" }, "tone.caf" },
            { { "-i", fixture ("six.wav").getFullPathName() }, { "-c:a", "pcm_s24le" }, "six.caf" },
            { { "-f", "lavfi", "-i", "color=c=black:s=32x32:r=10" }, { "-t", "0.5", "-c:v", "mpeg4" }, "video-only.mp4" },
            { { "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo" }, { "-t", "0", "-c:a", "pcm_s24be" }, "no-frames.caf" },
            { { "-f", "lavfi", "-i", "sine=frequency=441:sample_rate=44100:duration=10" }, { "-c:a", "pcm_s16be" }, "ten-seconds.caf" },
        };

        for (const auto& encoding : encodings)
        {
            // -nostdin keeps ffmpeg from reading the terminal, -loglevel error limits stderr to
            // failures, and -y overwrites an existing output.
            juce::StringArray arguments { ffmpeg.getFullPathName(), "-nostdin", "-loglevel", "error", "-y" };
            arguments.addArray (encoding.input);
            arguments.addArray (encoding.codec);
            arguments.add (fixture (encoding.output).getFullPathName());

            juce::ChildProcess process;

            // Stderr is captured so that a failed encoding reports ffmpeg's own message.
            if (! process.start (arguments, juce::ChildProcess::wantStdErr))
                return "Could not start " + ffmpeg.getFullPathName();

            // Output is drained before the exit code is checked, and it is kept for the failure
            // message.
            const auto output = process.readAllProcessOutput();

            // An encoding counts only if it finishes within 60 seconds, exits with 0 and leaves
            // its output file; the first failure stops fixture making.
            if (! process.waitForProcessToFinish (60000) || process.getExitCode() != 0 || ! fixture (encoding.output).existsAsFile())
                return "ffmpeg failed: " + arguments.joinIntoString (" ") + "\n" + output;
        }

        // The malformed fixtures are built from good ones: the AAC file's first 200 bytes, an MP3
        // under a .wav name, the AAC file with no extension, and a text file and an empty file
        // under .mp3 names.
        juce::MemoryBlock aac;
        fixture ("tone-aac.m4a").loadFileAsData (aac);
        // Copies only the first 200 bytes of the AAC data, so that file must be at least that
        // long.
        fixture ("truncated.m4a").replaceWithData (aac.getData(), 200);
        fixture ("tone.mp3").copyFileTo (fixture ("mislabelled.wav"));
        fixture ("tone-aac.m4a").copyFileTo (fixture ("no-extension"));
        fixture ("text.mp3").replaceWithText ("This is a text file wearing an audio file's name.\n");
        fixture ("empty.mp3").create();
        return {};
    }

    // Static so the fixtures are made once for the whole suite rather than once per test.
    static inline juce::File folder;
    static inline juce::String setupError;
    static inline juce::AudioBuffer<float> reference;
};

TEST_F (FfmpegAudioFormatTest, LossyFilesDecodeAtTheirOwnRateAndResembleTheSource)
{
    struct Case
    {
        const char* file;
        double sampleRate;
    };

    // Opus always decodes at 48 kHz, its own rate, whatever the source had.
    const Case cases[] = {
        { "tone.mp3", 44100.0 },
        { "tone-aac.m4a", 44100.0 },
        { "tone.opus", 48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto reader = openFile (fixture (c.file));
        ASSERT_NE (reader, nullptr);

        // Each lossy file is expected at its own decoding rate rather than at the source's rate.
        EXPECT_EQ (reader->sampleRate, c.sampleRate);
        EXPECT_EQ (reader->numChannels, 2u);
        // Lossy decodes report no native bit depth and deliver floating-point samples.
        EXPECT_EQ (reader->bitsPerSample, 0u);
        EXPECT_TRUE (reader->usesFloatingPointData);
        // Each of these containers records the encoder's delay and padding, so nothing of either remains.
        EXPECT_EQ (reader->lengthInSamples, juce::roundToInt (sourceFrames * c.sampleRate / sourceRate));

        const auto audio = readAll (*reader);

        for (int channel = 0; channel < 2; ++channel)
        {
            // Each channel must carry its own tone within 0.05 of 0.5 and under 0.01 of the other
            // channel's, which catches swapped or mixed channels.
            EXPECT_NEAR (amplitudeAt (audio, channel, c.sampleRate, channelHz[channel]), toneLevel, 0.05) << "channel " << channel;
            EXPECT_LT (amplitudeAt (audio, channel, c.sampleRate, channelHz[1 - channel]), 0.01) << "channel " << channel;
        }
    }
}

TEST_F (FfmpegAudioFormatTest, LosslessFilesDecodeSampleExactWithTheirBitDepth)
{
    for (const auto* file : { "tone-alac.m4a", "tone.caf" })
    {
        SCOPED_TRACE (file);
        const auto reader = openFile (fixture (file));
        ASSERT_NE (reader, nullptr);

        EXPECT_EQ (reader->sampleRate, sourceRate);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_TRUE (reader->usesFloatingPointData);
        // Asserted so that the per-frame comparison below never reads past what was decoded.
        ASSERT_EQ (reader->lengthInSamples, sourceFrames);

        // Read past the end on purpose: what lies beyond the file must come back as silence.
        juce::AudioBuffer<float> audio (2, sourceFrames + 100);
        audio.clear();
        // A marker placed beyond the file's end must be overwritten with zero by the read, not
        // left untouched.
        audio.setSample (0, sourceFrames + 50, 1.0f);
        ASSERT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));

        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = 0; i < sourceFrames; ++i)
                ASSERT_NEAR (audio.getSample (channel, i), reference.getSample (channel, i), lsb24) << "channel " << channel << ", frame " << i;

            // An empty Range has both minimum and maximum at zero, so all 100 tail frames must be
            // silent.
            EXPECT_EQ (audio.findMinMax (channel, sourceFrames, 100), juce::Range<float>()) << "channel " << channel;
        }
    }
}

TEST_F (FfmpegAudioFormatTest, ReadsFromAnOffsetAndKeepsEveryChannelInOrder)
{
    const auto tone = openFile (fixture ("tone.caf"));
    ASSERT_NE (tone, nullptr);

    juce::AudioBuffer<float> part (2, 500);
    // Starting at frame 12345 checks that a read from the middle returns the reference samples at
    // that same offset.
    ASSERT_TRUE (tone->read (&part, 0, 500, 12345, true, true));

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 500; ++i)
            ASSERT_NEAR (part.getSample (channel, i), reference.getSample (channel, 12345 + i), lsb24) << "channel " << channel << ", frame " << i;

    const auto six = openFile (fixture ("six.caf"));
    ASSERT_NE (six, nullptr);
    ASSERT_EQ (six->numChannels, 6u);
    const auto audio = readAll (*six);

    for (int channel = 0; channel < 6; ++channel)
    {
        const auto range = audio.findMinMax (channel, 0, audio.getNumSamples());
        // Both extremes must equal the channel's constant, so every channel arrives in order and
        // unmixed.
        EXPECT_NEAR (range.getStart(), (float) (channel + 1) * 0.1f, lsb24) << "channel " << channel;
        EXPECT_NEAR (range.getEnd(), (float) (channel + 1) * 0.1f, lsb24) << "channel " << channel;
    }
}

TEST_F (FfmpegAudioFormatTest, DecodingStopsAtTheFrameLimit)
{
    const auto caf = openFile (fixture ("tone.caf"), 1000);
    ASSERT_NE (caf, nullptr);
    // The limit of 1000 caps the reported length even though the file holds 22050 frames.
    ASSERT_EQ (caf->lengthInSamples, 1000);

    const auto audio = readAll (*caf);

    for (int i = 0; i < 1000; ++i)
        ASSERT_NEAR (audio.getSample (1, i), reference.getSample (1, i), lsb24) << "frame " << i;

    const auto mp3 = openFile (fixture ("tone.mp3"), 1000);
    ASSERT_NE (mp3, nullptr);
    EXPECT_EQ (mp3->lengthInSamples, 1000);
}

// Storage is reserved for a few seconds whatever the container claims, so a longer stream must grow it.
TEST_F (FfmpegAudioFormatTest, AStreamLongerThanItsFirstReservationKeepsEveryFrame)
{
    // Ten seconds at 44100 Hz.
    constexpr int frames = 441000;
    const auto reader = openFile (fixture ("ten-seconds.caf"));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, frames);

    const auto audio = readAll (*reader);
    // The 441 Hz sine has a period of exactly 100 frames at 44100 Hz, so a quarter period is 25
    // frames.
    const auto quarterPeriod = 25;

    // Probes the start, the stretch around frame 262144 and the end; for example, start 262094
    // rounds down to the period beginning at 262000.
    for (const auto start : { 0, 262144 - 50, frames - 100 })
    {
        const auto period = 100 * (start / 100);
        // A quarter period in must equal the peak of the first 200 frames, and the period start
        // must be near zero, so no frames were dropped or repeated while storage grew.
        EXPECT_NEAR (audio.getSample (0, period + quarterPeriod), audio.getMagnitude (0, 0, 200), 1.0e-3f) << "frame " << start;
        EXPECT_NEAR (audio.getSample (0, period), 0.0f, 1.0e-3f) << "frame " << start;
    }
}

TEST_F (FfmpegAudioFormatTest, RefusesWhatItCannotDecodeQuietly)
{
    for (const auto* file : { "text.mp3", "truncated.m4a", "empty.mp3", "video-only.mp4", "no-frames.caf" })
    {
        SCOPED_TRACE (file);
        // Stderr is captured around opening, so anything the decoder prints fails the test even
        // when it correctly refuses.
        testing::internal::CaptureStderr();
        const auto reader = openFile (fixture (file));
        const auto logged = testing::internal::GetCapturedStderr();

        EXPECT_EQ (reader, nullptr);
        EXPECT_EQ (logged, "");
    }
}

TEST_F (FfmpegAudioFormatTest, FilesCutAnywhereNeverYieldMoreThanTheWhole)
{
    for (const auto* file : { "tone.mp3", "tone-aac.m4a", "tone-alac.m4a", "tone.opus", "tone.caf" })
    {
        juce::MemoryBlock whole;
        fixture (file).loadFileAsData (whole);
        const auto wholeReader = openFile (fixture (file));
        ASSERT_NE (wholeReader, nullptr) << file;

        for (int part = 1; part < 16; ++part)
        {
            // Cuts fall at sixteenths of the file: for 16000 bytes, part 1 keeps 1000 bytes and
            // part 15 keeps 15000.
            const auto size = whole.getSize() * (size_t) part / 16;
            SCOPED_TRACE (juce::String (file) + " cut to " + juce::String ((juce::int64) size) + " bytes");
            kx::FfmpegAudioFormat format (kx::kDefaultMaxDecodedFrames);
            // The memory stream reads the block in place over the first size bytes;
            // delete-on-failure frees it if the format refuses.
            const std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (whole.getData(), size, false), true));

            // A cut file may be refused; if it opens, it must still be stereo, non-empty and never
            // longer than the whole file.
            if (reader != nullptr)
            {
                EXPECT_EQ (reader->numChannels, 2u);
                EXPECT_GT (reader->lengthInSamples, 0);
                EXPECT_LE (reader->lengthInSamples, wholeReader->lengthInSamples);
            }
        }
    }
}

// Sets the caller's flag when destroyed, so a test can see whether the format or the reader
// deleted the stream; the flag and the memory block must outlive it.
class TrackedStream final : public juce::MemoryInputStream
{
public:
    TrackedStream (const juce::MemoryBlock& contents, bool& deletedFlag)
        : juce::MemoryInputStream (contents, false),
          deleted (deletedFlag)
    {
    }

    ~TrackedStream() override { deleted = true; }

private:
    bool& deleted;
};

TEST_F (FfmpegAudioFormatTest, ReadsAnyStreamAndOwnsItOnlyAsAsked)
{
    juce::MemoryBlock m4a, text, otherDataThenM4a;
    fixture ("tone-alac.m4a").loadFileAsData (m4a);
    fixture ("text.mp3").loadFileAsData (text);
    // A thousand zero bytes, zeroed by setSize's second argument, go ahead of the ALAC data.
    otherDataThenM4a.setSize (1000, true);
    otherDataThenM4a.append (m4a.getData(), m4a.getSize());

    struct Case
    {
        const char* name;
        const juce::MemoryBlock& data;
        juce::int64 startPosition;
        bool deleteIfOpeningFails;
        bool opens;
    };

    // The container's own offsets count from where the stream stood when it was handed over; the file is
    // larger than FFmpeg's read buffer, so its seeks reach the stream.
    const Case cases[] = {
        { "m4a", m4a, 0, false, true },
        { "m4a after other data", otherDataThenM4a, 1000, false, true },
        { "text, stream kept", text, 0, false, false },
        { "text, stream deleted", text, 0, true, false },
    };

    // One format serves every case, so a refusal in one case must not affect the next.
    kx::FfmpegAudioFormat format (kx::kDefaultMaxDecodedFrames);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto deleted = false;
        auto* stream = new TrackedStream (c.data, deleted);
        // Positioned before handover: the prefixed case starts at 1000, so the reader must treat
        // that position as the file's start.
        stream->setPosition (c.startPosition);
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream, c.deleteIfOpeningFails));
        ASSERT_EQ (reader != nullptr, c.opens);

        if (reader != nullptr)
        {
            EXPECT_EQ (reader->lengthInSamples, sourceFrames);
            // Destroying the reader must delete the stream it took over.
            reader.reset();
            EXPECT_TRUE (deleted) << "the reader owns the stream";
        }
        else
        {
            EXPECT_EQ (deleted, c.deleteIfOpeningFails);

            // When opening failed without delete-on-failure, the caller still owns the stream and
            // frees it here.
            if (! deleted)
                delete stream;
        }
    }
}

TEST_F (FfmpegAudioFormatTest, AManagerReachesItAfterTheBasicFormats)
{
    juce::AudioFormatManager manager;
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new juce::FlacAudioFormat(), false);
    manager.registerFormat (new juce::OggVorbisAudioFormat(), false);
    // Registered last, so it is the format at index getNumKnownFormats() - 1, and its name
    // identifies the readers it makes.
    manager.registerFormat (kx::createSystemDecoderFormat().release(), false);
    const auto ourName = manager.getKnownFormat (manager.getNumKnownFormats() - 1)->getFormatName();

    // The manager's wildcard must include the system decoder format's extensions, m4a among them.
    EXPECT_THAT (manager.getWildcardForAllFormats().toStdString(), testing::HasSubstr ("*.m4a"));

    // An MP3, an MP3 named .wav, and an AAC file without an extension must all end up with the
    // last-registered format.
    for (const auto* file : { "tone.mp3", "mislabelled.wav", "no-extension" })
    {
        SCOPED_TRACE (file);
        const std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (fixture (file)));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), ourName);
        EXPECT_EQ (reader->lengthInSamples, sourceFrames);
    }

    // The stream overload has no file name to go by, so the content alone must select the format.
    const std::unique_ptr<juce::AudioFormatReader> fromStream (manager.createReaderFor (fixture ("tone.mp3").createInputStream()));
    ASSERT_NE (fromStream, nullptr);
    EXPECT_EQ (fromStream->getFormatName(), ourName);
}

} // namespace
