#pragma once

#include "support/TestAudio.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kx::test
{

struct WavContents
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
};

inline WavContents readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    WavContents contents;

    if (reader == nullptr)
    {
        ADD_FAILURE() << "not a readable WAV file: " << file.getFullPathName();
        return contents;
    }

    const auto numFrames = (int) reader->lengthInSamples;
    contents.audio.setSize ((int) reader->numChannels, numFrames);
    reader->read (&contents.audio, 0, numFrames, 0, true, true);
    contents.sampleRate = reader->sampleRate;
    contents.bitsPerSample = reader->bitsPerSample;
    return contents;
}

/** Names of the folder's direct children, hidden ones included, sorted. */
inline juce::StringArray childNames (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (child.getFileName());

    names.sort (false);
    return names;
}

/** A scratch folder whose "vault" child is the vault for as long as this lives. */
struct ScratchVault
{
    ScratchFolder scratch;
    juce::File dir = scratch / "vault";
    ScopedEnvironment environment { "KESTRIX_VAULT_DIR", dir.getFullPathName() };
};

} // namespace kx::test
