/*
 * Synthesises the factory samples and writes the factory presets into a content folder, once per
 * content version. ensure checks for the version's marker file, takes a lock file so that only one
 * thread or process installs, and checks the marker again. It then renders each recipe's generator
 * into a WAV file and writes each preset as XML that points at its sample. The marker is written
 * last, so an install cut short is done again on the next call. Each generator is a stateful
 * callable rebuilt for every render with fixed seeds, so every install produces the same audio.
 */
#include "library/FactoryContent.h"

#include "core/StateIds.h"
#include "library/FileLock.h"
#include "library/SampleMetadata.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cmath>
#include <memory>

namespace kx
{
namespace
{
    using Generator = std::function<float (double, int)>;

    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    // 132 samples is about 3 ms at 44.1 kHz; render fades both ends over it.
    constexpr int fadeLength = 132;

    struct Oscillator
    {
        // The phase is never wrapped: pluck reads whole cycles from it, and sin takes it
        // unwrapped.
        double phase = 0.0;

        double advance (double frequency) noexcept
        {
            phase += twoPi * frequency / FactoryContent::sampleRate;
            return phase;
        }

        double next (double frequency) noexcept { return std::sin (advance (frequency)); }
    };

    class Noise
    {
    public:
        float next() noexcept
        {
            // A linear congruential step from a fixed seed, so the noise is the same on every
            // install.
            seed = seed * 1664525u + 1013904223u;
            // The 32 bits read as signed and scaled by 2^-31 give a value in [-1, 1).
            return (float) static_cast<juce::int32> (seed) * (1.0f / 2147483648.0f);
        }

    private:
        juce::uint32 seed = 0x1234ABCDu;
    };

    Generator bass808()
    {
        return [osc = Oscillator {}] (double t, int) mutable
        {
            // The pitch starts at 3.5 × 65.41 ≈ 229 Hz and falls towards 65.41 Hz; tanh then
            // saturates the decaying tone.
            const auto sine = osc.next (65.41 * (1.0 + 2.5 * std::exp (-28.0 * t)));
            return 0.9f * (float) std::tanh (1.6 * std::exp (-2.2 * t) * sine);
        };
    }

    Generator kick()
    {
        return [osc = Oscillator {}, noise = Noise {}] (double t, int) mutable
        {
            // The body's pitch falls from 178 Hz to 48 Hz, and the noise click has died away
            // within about 10 ms.
            const auto body = std::exp (-9.0 * t) * osc.next (48.0 + 130.0 * std::exp (-55.0 * t));
            const auto click = std::exp (-400.0 * t) * noise.next() * 0.5;
            return 0.9f * (float) std::tanh (1.5 * (click + body));
        };
    }

    Generator snare()
    {
        return [osc = Oscillator {}, noise = Noise {}, lp = 0.0f] (double t, int) mutable
        {
            const auto tone = osc.next (192.0);
            const auto white = noise.next();
            // A one-pole low-pass of the noise; subtracting it from the noise leaves the
            // high-passed part.
            lp = lp + (white - lp) * 0.25f;
            const auto hp = white - lp;
            return 0.9f * (float) (0.5 * tone * std::exp (-30.0 * t) + 0.8 * hp * std::exp (-16.0 * t));
        };
    }

    Generator hat()
    {
        static constexpr std::array<double, 6> frequencies { 5137.0, 6203.0, 7411.0, 8677.0, 9931.0, 11251.0 };

        return [partials = std::array<Oscillator, 6> {}, noise = Noise {}, lp = 0.0f] (double t, int) mutable
        {
            auto metal = 0.0;

            for (size_t i = 0; i < partials.size(); ++i)
                metal += partials[i].next (frequencies[i]) > 0.0 ? 1.0 / 6.0 : -1.0 / 6.0;

            const auto white = noise.next();
            lp = lp + (white - lp) * 0.4f;
            const auto hp = white - lp;
            return 0.8f * (float) (std::exp (-34.0 * t) * (0.5 * metal + 0.6 * hp));
        };
    }

    Generator pluck()
    {
        return [osc = Oscillator {}] (double t, int) mutable
        {
            const auto cycles = osc.advance (261.63) / twoPi;
            // position is the fraction of the current cycle; the pulse is high while it is below
            // duty, which widens from 0.3 at the start to 0.5.
            const auto position = cycles - std::floor (cycles);
            const auto duty = 0.5 - 0.2 * std::exp (-10.0 * t);
            const auto envelope = std::exp (-7.0 * t);
            return 0.55f * (float) (position < duty ? envelope : -envelope);
        };
    }

    Generator organ()
    {
        static constexpr std::array<double, 6> harmonics { 1.0, 2.0, 3.0, 4.0, 6.0, 8.0 };
        static constexpr std::array<double, 6> weights { 1.0, 1.0 / 2.0, 1.0 / 3.0, 1.0 / 4.0, 1.0 / 5.0, 1.0 / 6.0 };

        return [partials = std::array<Oscillator, 6> {}] (double t, int) mutable
        {
            // A vibrato of ±0.4% at 5.2 Hz, shared by all partials so that they stay harmonic.
            const auto vibrato = 1.0 + 0.004 * std::sin (twoPi * 5.2 * t);
            auto sum = 0.0;

            for (size_t i = 0; i < partials.size(); ++i)
                sum += weights[i] * partials[i].next (261.63 * harmonics[i] * vibrato);

            // min (1, 40 t) fades the tone in over the first 25 ms.
            return 0.35f * (float) (std::min (1.0, 40.0 * t) * sum);
        };
    }

    Generator bell()
    {
        return [modulator = Oscillator {}, carrier = Oscillator {}] (double t, int) mutable
        {
            // The modulator, at 3.5 times the carrier's frequency, shifts the carrier's phase by
            // up to 2.8 radians, and this depth decays faster than the output does.
            const auto modulation = modulator.next (523.25 * 3.5);
            const auto carrierPhase = carrier.advance (523.25);
            return 0.7f * (float) (std::exp (-2.8 * t) * std::sin (carrierPhase + 2.8 * std::exp (-3.5 * t) * modulation));
        };
    }

    class Vox
    {
    public:
        Vox()
        {
            for (size_t i = 0; i < numHarmonics; ++i)
            {
                const auto harmonic = (double) (i + 1);
                const auto f = 261.63 * harmonic;
                baseFrequencies[i] = f;
                // Each harmonic is weighted by three Gaussian bumps centred at 800, 1150 and 2900
                // Hz plus a floor of 0.02; the 40th harmonic sits at 40 × 261.63 ≈ 10465 Hz.
                weights[i] = formant (f, 800.0, 220.0) + 0.6 * formant (f, 1150.0, 260.0) + 0.25 * formant (f, 2900.0, 400.0) + 0.02;
            }
        }

        float operator() (double t, int) noexcept
        {
            const auto vibrato = 1.0 + 0.006 * std::sin (twoPi * 5.0 * t);
            auto sum = 0.0;

            for (size_t i = 0; i < numHarmonics; ++i)
                sum += weights[i] * partials[i].next (baseFrequencies[i] * vibrato) / (double) (i + 1);

            return 0.5f * (float) (std::min (1.0, 25.0 * t) * sum);
        }

    private:
        static constexpr size_t numHarmonics = 40;

        static double formant (double frequency, double centre, double width)
        {
            const auto distance = (frequency - centre) / width;
            return std::exp (-(distance * distance));
        }

        std::array<Oscillator, numHarmonics> partials {};
        std::array<double, numHarmonics> baseFrequencies {};
        std::array<double, numHarmonics> weights {};
    };

    // The std::function holds its own Vox, oscillators and weights included.
    Generator vox() { return Vox {}; }

    struct Recipe
    {
        const char* fileName;
        double seconds;
        // Called afresh for each render, so every sample starts from zero phases and the initial
        // noise seed.
        Generator (*makeGenerator)();
    };

    const std::array<Recipe, 8> recipes { {
        { "KX 808 C1.wav", 1.8, bass808 },
        { "KX Kick SP.wav", 0.5, kick },
        { "KX Snare Linn.wav", 0.4, snare },
        { "KX Hat Closed.wav", 0.22, hat },
        { "KX ChipPluck C3.wav", 0.6, pluck },
        { "KX ArcadeOrgan C3.wav", 2.0, organ },
        { "KX Bell C4.wav", 2.2, bell },
        { "KX Vox C3.wav", 1.8, vox },
    } };

    struct ParameterValue
    {
        const char* id;
        double value;
    };

    struct Preset
    {
        const char* name;
        const char* sampleFile;
        int rootNote;
        bool loopOn;
        std::vector<ParameterValue> parameters;
    };

    const std::vector<Preset>& presets()
    {
        // Built on first use; the parameter ids and values are written into the preset's parameter
        // tree as given.
        static const std::vector<Preset> table {
            { "808 Bass", "KX 808 C1.wav", 36, true, { { "glideMode", 1 }, { "glideTime", 80 }, { "drive", 12 }, { "release", 350 } } },
            { "Dead Drop 808", "KX 808 C1.wav", 36, false, { { "dropOn", 1 }, { "dropSemis", 12 }, { "dropTime", 320 }, { "trigMode", 1 }, { "drive", 18 } } },
            { "SP1200 Kick Bass", "KX Kick SP.wav", 60, true, { { "lofiOn", 1 }, { "lofiBits", 12 }, { "lofiRate", 26040 }, { "lofiHardBits", 1 }, { "drive", 20 }, { "release", 250 } } },
            { "Linn Snare Lead", "KX Snare Linn.wav", 60, false, { { "pitchMode", 1 }, { "drive", 22 }, { "release", 120 } } },
            { "Chip Pluck", "KX ChipPluck C3.wav", 60, false, { { "lofiOn", 1 }, { "lofiBits", 8 }, { "lofiRate", 22050 }, { "release", 90 } } },
            { "Arcade Organ", "KX ArcadeOrgan C3.wav", 60, true, { { "attack", 6 }, { "release", 280 }, { "drive", 8 } } },
            { "Fairlight Vox", "KX Vox C3.wav", 60, true, { { "pitchMode", 1 }, { "lofiOn", 1 }, { "lofiBits", 10 }, { "lofiRate", 30000 }, { "attack", 12 }, { "release", 400 } } },
            { "First Crush Bell", "KX Bell C4.wav", 72, false, { { "lofiOn", 1 }, { "lofiBits", 10 }, { "release", 600 }, { "filterLP", 9000 } } },
        };

        return table;
    }

    juce::ValueTree findOrAppendParameter (juce::ValueTree& parameters, const juce::String& id)
    {
        // Returns the existing parameter child with this id or appends a new one, so a preset can
        // set ids that the copied state lacks.
        for (auto child : parameters)
            if (child.hasType (state::kParameter) && child[state::kParameterId].toString() == id)
                return child;

        juce::ValueTree added (state::kParameter);
        added.setProperty (state::kParameterId, id, nullptr);
        parameters.appendChild (added, nullptr);
        return added;
    }

    juce::ValueTree buildPreset (const Preset& preset, const juce::File& samples, const juce::ValueTree& parameterState)
    {
        // Works on a copy, so the caller's tree is untouched and no preset sees another's changes;
        // without a valid state, only the preset's own parameters are written.
        auto parameters = parameterState.isValid() ? parameterState.createCopy() : juce::ValueTree (state::kParameters);

        for (const auto& parameter : preset.parameters)
            findOrAppendParameter (parameters, parameter.id).setProperty (state::kParameterValue, parameter.value, nullptr);

        // The preset stores the sample's full path below the samples folder, and its name without
        // the extension.
        const auto sampleFile = samples.getChildFile (preset.sampleFile);
        juce::ValueTree sample (state::kSample);
        sample.setProperty (state::kPath, sampleFile.getFullPathName(), nullptr)
            .setProperty (state::kName, sampleFile.getFileNameWithoutExtension(), nullptr);

        SampleSettings settings;
        settings.rootNote = preset.rootNote;
        settings.sustainLoop = preset.loopOn;
        writeRootAndLoop (sample, settings, SettingsTree::token);

        juce::ValueTree root (state::kRoot);
        root.setProperty (state::kVersion, "factory", nullptr)
            .setProperty (state::kPresetName, preset.name, nullptr);
        root.appendChild (parameters, nullptr);
        root.appendChild (sample, nullptr);
        return root;
    }
} // namespace

FactoryContent::Install FactoryContent::ensure (const juce::File& contentDir, const juce::ValueTree& parameterState)
{
    const auto marker = markerFile (contentDir);
    // Created before the marker check, so the user folder exists even when the content is already
    // installed.
    userPresetsFolder (contentDir).createDirectory();

    if (marker.existsAsFile())
        return Install::alreadyPresent;

    FileLock installLock (contentDir, "KestrixFactoryContent");
    const ScopedFileLock installing (installLock, lockTimeoutMs);

    if (! installing.isLocked())
        return Install::failed;

    // Checked again under the lock, because another thread or process may have finished installing
    // while this one waited.
    if (marker.existsAsFile())
        return Install::alreadyPresent;

    samplesFolder (contentDir).createDirectory();
    factoryPresetsFolder (contentDir).createDirectory();
    synthesizeSamples (samplesFolder (contentDir));
    writePresets (contentDir, parameterState);
    // Written last, so an install interrupted before this point leaves no marker and runs again.
    marker.replaceWithText ("Kestrix factory content v" + juce::String (version) + "\n", false, false, "\r\n");
    return Install::installed;
}

juce::File FactoryContent::markerFile (const juce::File& contentDir)
{
    return contentDir.getChildFile ("factory_version_" + juce::String (version) + ".txt");
}

juce::File FactoryContent::samplesFolder (const juce::File& contentDir)
{
    return contentDir.getChildFile ("Factory Samples");
}

juce::File FactoryContent::factoryPresetsFolder (const juce::File& contentDir)
{
    return contentDir.getChildFile ("Factory Presets");
}

juce::File FactoryContent::userPresetsFolder (const juce::File& contentDir)
{
    return contentDir.getChildFile ("User Presets");
}

std::vector<float> FactoryContent::render (double seconds, const std::function<float (double, int)>& generator)
{
    // Truncates: 0.22 s gives 9702 samples, and a negative length gives an empty buffer.
    const auto numSamples = (int) (seconds * sampleRate);
    std::vector<float> samples ((size_t) juce::jmax (0, numSamples), 0.0f);

    for (int i = 0; i < numSamples; ++i)
        samples[(size_t) i] = juce::jlimit (-1.0f, 1.0f, generator ((double) i / sampleRate, i));

    // The gain runs from 0 to 131/132, so the first and last samples become 0; in buffers shorter
    // than 264 samples the fades overlap and their middle samples are scaled twice.
    for (int j = 0; j < juce::jmin (numSamples, fadeLength); ++j)
    {
        const auto gain = (float) j / (float) fadeLength;
        samples[(size_t) j] *= gain;
        samples[(size_t) (numSamples - 1 - j)] *= gain;
    }

    return samples;
}

void FactoryContent::writeWav (const juce::File& file, const std::vector<float>& samples)
{
    // FileOutputStream writes after any existing content, so the old file is deleted first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);

    if (! stream->openedOk())
        return;

    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 1, 24, {}, 0));

    if (writer == nullptr)
        return;

    // Once the writer exists it owns the stream and deletes it; if creating the writer fails, the
    // unique_ptr still frees the stream. The writer finishes the file when it is destroyed at the
    // end of the scope.
    stream.release();
    const float* channels[] = { samples.data() };
    writer->writeFromFloatArrays (channels, 1, (int) samples.size());
}

void FactoryContent::synthesizeSamples (const juce::File& folder)
{
    for (const auto& recipe : recipes)
        writeWav (folder.getChildFile (recipe.fileName), render (recipe.seconds, recipe.makeGenerator()));
}

void FactoryContent::writePresets (const juce::File& contentDir, const juce::ValueTree& parameterState)
{
    const auto folder = factoryPresetsFolder (contentDir);

    for (const auto& preset : presets())
        if (const auto xml = buildPreset (preset, samplesFolder (contentDir), parameterState).createXml())
            xml->writeTo (folder.getChildFile (preset.name + state::kPresetExtension));
}

} // namespace kx
