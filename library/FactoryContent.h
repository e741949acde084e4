#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

namespace kx
{

/** The eight synthesised samples and eight presets that a first run installs into the content folder. */
class FactoryContent
{
public:
    FactoryContent() = delete;

    static constexpr const char* version = "1";
    static constexpr double sampleRate = 44100.0;
    static constexpr int lockTimeoutMs = 60000;

    enum class Install
    {
        installed,
        alreadyPresent,
        failed ///< the content folder's lock could not be had
    };

    /** Installs this version's content below contentDir unless its marker file exists, and creates
        the "User Presets" folder either way. parameterState is a copy of the processor's "PARAMS"
        tree; each preset changes only its own parameters in it. Safe to call from several threads
        and processes at once: they queue on a lock file in contentDir. */
    static Install ensure (const juce::File& contentDir, const juce::ValueTree& parameterState);

    static juce::File markerFile (const juce::File& contentDir);
    static juce::File samplesFolder (const juce::File& contentDir);
    static juce::File factoryPresetsFolder (const juce::File& contentDir);
    static juce::File userPresetsFolder (const juce::File& contentDir);

    /** Runs the generator (time in seconds, sample index) for each sample, clamps the results to
        ±1 and fades the first and last 132 samples in and out. */
    static std::vector<float> render (double seconds, const std::function<float (double, int)>& generator);

    /** Writes a 44.1 kHz, 24-bit mono WAV file without metadata, replacing the file; does nothing
        when the file cannot be opened. */
    static void writeWav (const juce::File& file, const std::vector<float>& samples);

private:
    static void synthesizeSamples (const juce::File& folder);
    static void writePresets (const juce::File& contentDir, const juce::ValueTree& parameterState);
};

} // namespace kx
