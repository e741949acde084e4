/*
 * Helpers shared by the tests: they write and read WAV files, move plugin parameters, measure a
 * tone's frequency, make scratch folders, swap environment variables and run the command-line
 * tool. Problems are reported through gtest's non-fatal checks, so the caller carries on with an
 * empty or partial result instead of stopping. ScratchFolder uses createUniqueTemporaryFolder and
 * deletes its folder when destroyed. ScopedEnvironment saves a variable's earlier state when it is
 * built and restores it when destroyed, so two instances on one variable must end in reverse
 * order, as nested scopes do.
 */
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace kx::test
{

juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    file.getParentDirectory().createDirectory();
    // FileOutputStream writes after the end of an existing file, so without this delete an older,
    // longer file would keep its bytes and the result would not be a clean WAV.
    file.deleteFile();

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    EXPECT_TRUE (stream->openedOk()) << file.getFullPathName();

    juce::WavAudioFormat wav;
    // On success the writer takes ownership of the stream and closes it when the writer is
    // destroyed. If this returns nullptr, the stream stays with the unique_ptr and is closed when
    // the function returns.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, 0));
    EXPECT_NE (writer, nullptr);

    if (writer != nullptr)
    {
        // The writer now owns the stream. Releasing it here stops a second delete. The writer is
        // destroyed at the end of this function, which flushes the header, so the file is complete
        // only once writeWav returns.
        stream.release();
        EXPECT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    return file;
}

void setPlainValue (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plainValue)
{
    auto* parameter = state.getParameter (id);
    EXPECT_NE (parameter, nullptr) << id;

    if (parameter != nullptr)
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

WavContents readWav (const juce::File& file)
{
    WavContents contents;
    auto stream = file.createInputStream();
    juce::WavAudioFormat wav;
    // Passing true hands the stream to the reader even when opening fails, which is why it is
    // released rather than kept.
    const std::unique_ptr<juce::AudioFormatReader> reader (stream != nullptr ? wav.createReaderFor (stream.release(), true) : nullptr);

    if (reader == nullptr)
    {
        ADD_FAILURE() << "not a readable WAV file: " << file.getFullPathName();
        return contents;
    }

    const auto numFrames = (int) reader->lengthInSamples;
    contents.audio.setSize ((int) reader->numChannels, numFrames);
    // Both "use channel" flags are true, so a stereo file fills both channels of the buffer. The
    // buffer has exactly as many channels and frames as the file.
    reader->read (&contents.audio, 0, numFrames, 0, true, true);
    contents.sampleRate = reader->sampleRate;
    contents.bitsPerSample = reader->bitsPerSample;
    return contents;
}

double measureFrequency (const float* samples, int numSamples, double sampleRate)
{
    int first = -1;
    int last = -1;
    int crossings = 0;

    for (int i = 1; i < numSamples; ++i)
    {
        if (samples[i - 1] <= 0.0f && samples[i] > 0.0f)
        {
            if (first < 0)
                first = i;
            last = i;
            ++crossings;
        }
    }

    if (crossings < 2)
        return 0.0;

    return (crossings - 1) * sampleRate / (last - first);
}

double measureFrequencyInterpolated (const float* samples, int begin, int end, double sampleRate)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;

    for (int i = begin + 1; i < end; ++i)
    {
        const auto before = samples[i - 1];
        const auto after = samples[i];

        if (before < 0.0f && after >= 0.0f)
        {
            // Linear interpolation between the two samples. With before = -0.2 and after = 0.6,
            // the crossing sits 0.2 / 0.8 = 0.25 of a frame past i - 1. The strict before < 0
            // keeps the divisor away from zero.
            const auto position = (double) (i - 1) + (double) before / (double) (before - after);

            if (crossings == 0)
                first = position;

            last = position;
            ++crossings;
        }
    }

    return crossings < 2 ? 0.0 : (crossings - 1) * sampleRate / (last - first);
}

juce::File createUniqueTemporaryFolder (const juce::String& prefix)
{
    // The process id keeps parallel test processes apart, and the atomic counter keeps threads
    // within one process apart. getNonexistentChildFile still adds a suffix if the name happens to
    // exist.
    static std::atomic<int> counter { 0 };
    const auto name = prefix + "-" + juce::String (getpid()) + "-" + juce::String (++counter);
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, {}, false);
    folder.createDirectory();
    return folder;
}

ScratchFolder::ScratchFolder()
    : folder (createUniqueTemporaryFolder ("kestrix-test"))
{
}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}

juce::File ScratchFolder::touch (const juce::String& relativePath) const
{
    const auto created = folder.getChildFile (relativePath);
    created.create();
    return created;
}

// hadValue comes from getenv because getEnvironmentVariable with an empty default cannot tell an
// unset variable from one set to empty text. Only the name pointer is stored, so the caller's
// string must outlive this object.
ScopedEnvironment::ScopedEnvironment (const char* variableName, const char* value)
    : name (variableName),
      hadValue (std::getenv (variableName) != nullptr),
      previous (juce::SystemStats::getEnvironmentVariable (variableName, {}))
{
    if (value != nullptr)
        setenv (name, value, 1);
    else
        unsetenv (name);
}

ScopedEnvironment::ScopedEnvironment (const char* variableName, const juce::String& value)
    : ScopedEnvironment (variableName, value.toRawUTF8())
{
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (hadValue)
        setenv (name, previous.toRawUTF8(), 1);
    else
        unsetenv (name);
}

void writeGeneratedLibrary (const juce::File& file, int numSamples, const juce::String& extraChildren)
{
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KestrixLibrary>\r\n";

    for (int i = 0; i < numSamples; ++i)
        text << "  <Sample path=\"/generated/Pack/s" << i << ".wav\" name=\"s" << i << "\" category=\"Pack\" uuid=\"" << juce::Uuid().toString() << "\" missing=\"0\"/>\r\n";

    text << extraChildren << "</KestrixLibrary>\r\n";
    file.getParentDirectory().createDirectory();
    // ASSERT_TRUE returns from this function only, so the caller carries on after a failed write
    // unless it checks for fatal failures.
    ASSERT_TRUE (file.replaceWithData (text.getData(), text.getDataSize()));
}

ToolRun runTool (const juce::StringArray& arguments, bool includeErrors)
{
    juce::StringArray command { KESTRIX_TOOL_PATH };
    command.addArray (arguments);

    juce::ChildProcess process;
    const auto streams = includeErrors ? juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr : juce::ChildProcess::wantStdOut;

    if (! process.start (command, streams))
        return { -1, "could not start " + command[0] };

    ToolRun run;
    run.output = process.readAllProcessOutput();
    // readAllProcessOutput reads until the tool closes its output. After that, the wait is capped
    // at 120 seconds before the exit code is read.
    process.waitForProcessToFinish (120000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

} // namespace kx::test
