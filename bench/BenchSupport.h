#pragma once

#include "core/LibraryIds.h"
#include "library/SampleMetadata.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>
#include <utility>

namespace kx::bench
{

/** Writes a stereo 24-bit WAV of the given length into the temporary folder, one frame at a time
    from frameAt (seconds → left, right), replacing any earlier file of that name. */
inline juce::File writeStereoTone (const juce::String& fileName, double rate, int seconds,
                                   const std::function<std::pair<float, float> (double)>& frameAt)
{
    const auto target = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (fileName);
    juce::AudioBuffer<float> audio (2, (int) rate * seconds);

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto [left, right] = frameAt (i / rate);
        audio.setSample (0, i, left);
        audio.setSample (1, i, right);
    }

    target.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (target), rate, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return target;
}

/** A library tree of numSamples entries under samplesRoot, named Kick, snare and Hat in turn, in the
    category categoryOf gives each index; every 25th is a favourite with stored settings, as a
    long-used library holds them. */
inline juce::ValueTree generatedLibrary (const juce::File& samplesRoot, int numSamples,
                                         const std::function<juce::String (int)>& categoryOf)
{
    juce::ValueTree tree (kx::lib::kLibrary);
    tree.appendChild (juce::ValueTree (kx::lib::kRootDir).setProperty (kx::lib::kPath, samplesRoot.getFullPathName(), nullptr), nullptr);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto category = categoryOf (i);
        const auto name = juce::String (i % 3 == 0 ? "Kick " : (i % 3 == 1 ? "snare " : "Hat ")) + juce::String (i);

        juce::ValueTree sample (kx::lib::kSample);
        sample.setProperty (kx::lib::kPath, samplesRoot.getChildFile (category).getChildFile (name + ".wav").getFullPathName(), nullptr)
            .setProperty (kx::lib::kName, name, nullptr)
            .setProperty (kx::lib::kCategory, category, nullptr)
            .setProperty (kx::lib::kUuid, juce::Uuid().toString(), nullptr)
            .setProperty (kx::lib::kMissing, false, nullptr);

        if (i % 25 == 0)
        {
            kx::SampleMetadata metadata;
            metadata.rootNote = 36 + i % 48;
            metadata.favorite = true;
            kx::writeMetaToEntry (sample, metadata);
        }

        tree.appendChild (sample, nullptr);
    }

    return tree;
}

/** Keeps benchmarks out of the user's library, presets and vault, and gives them the framework's
    message thread. */
struct BenchEnvironment
{
    BenchEnvironment()
    {
        const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrix-bench-content");
        scratch.createDirectory();
        setenv ("KESTRIX_CONTENT_DIR", scratch.getFullPathName().toRawUTF8(), 1);
        setenv ("KESTRIX_LIBRARY_FILE", scratch.getChildFile ("library.xml").getFullPathName().toRawUTF8(), 1);
        setenv ("KESTRIX_VAULT_DIR", scratch.getChildFile ("vault").getFullPathName().toRawUTF8(), 1);
        unsetenv ("KESTRIX_AUTOLOAD");

        // The framework's list of objects deleted at shutdown must be created before this object is
        // complete, so that it outlives this static and is still there when shutdown walks it.
        juce::Desktop::getInstance();
    }

    juce::ScopedJuceInitialiser_GUI juce;
};

} // namespace kx::bench
