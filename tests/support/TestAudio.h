#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace kx::test
{

/** Writes a PCM WAV file (replacing any file of that name); fails the calling test if it cannot. */
juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample = 24);

/** Moves a parameter to a value in its own range, notifying listeners as a host would. */
void setPlainValue (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plainValue);

struct WavContents
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
};

/** Reads a whole WAV file; fails the calling test when it cannot. */
WavContents readWav (const juce::File& file);

/** Frequency of a steady tone, from the spacing of its rising zero crossings. */
double measureFrequency (const float* samples, int numSamples, double sampleRate);

/** The same from frame begin to end, each crossing placed between its two samples: exact enough
    to tell tones a fraction of a hertz apart. */
double measureFrequencyInterpolated (const float* samples, int begin, int end, double sampleRate);

/** A new, empty folder in the temporary directory whose name no other test process can pick,
    even when tests run in parallel. */
juce::File createUniqueTemporaryFolder (const juce::String& prefix);

/** A fresh folder in the temporary directory, removed when this goes away. */
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();

    const juce::File& get() const noexcept { return folder; }
    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }
    juce::File file (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

    /** Creates an empty file (and its folders) below this one. */
    juce::File touch (const juce::String& relativePath) const;

private:
    juce::File folder;
};

/** Sets (or, given nullptr, clears) an environment variable for the lifetime of this object,
    then restores it. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* name, const char* value);
    ScopedEnvironment (const char* name, const juce::String& value);
    ~ScopedEnvironment();

private:
    const char* name;
    bool hadValue;
    juce::String previous;
};

/** A library file written directly: samples "/generated/Pack/s<i>.wav" in category "Pack", then
    the extra children. Fails the calling test if it cannot be written. */
void writeGeneratedLibrary (const juce::File& file, int numSamples, const juce::String& extraChildren = {});

struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

/** Runs the built kestrix tool with the given arguments and waits for it. The output holds
    stdout, and stderr too unless only stdout is asked for. */
ToolRun runTool (const juce::StringArray& arguments, bool includeErrors = true);

} // namespace kx::test
