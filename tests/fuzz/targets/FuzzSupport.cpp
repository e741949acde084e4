/*
 * Holds what the fuzz targets share: a per-process scratch folder and one long-lived prepared
 * processor that freshProcessor resets before each input. It also provides a one-block playback
 * check, the abort that turns a failed result into a fuzzer crash, and a token sine file shared by
 * all runs. The scratch folder sits in /dev/shm when that is a writable folder, otherwise in the
 * system temp folder. The processor is built on first use and lives until releaseSharedProcessor
 * deletes it.
 */
#include "fuzz/targets/FuzzSupport.h"

#include "fuzz/targets/FuzzTargets.h"
#include "library/FactoryContent.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace kx::fuzz
{

namespace
{
    juce::File memoryBackedTemp()
    {
        const juce::File shared ("/dev/shm");
        return shared.isDirectory() && shared.hasWriteAccess() ? shared : juce::File::getSpecialLocation (juce::File::tempDirectory);
    }

    struct Scratch
    {
        // The folder name carries the process id, so parallel fuzzing processes do not share
        // scratch files. It is deleted with its contents when the static is destroyed at exit.
        Scratch()
            : folder (memoryBackedTemp().getChildFile ("kestrix-fuzz-" + juce::String (getpid())))
        {
            folder.createDirectory();
        }

        ~Scratch() { folder.deleteRecursively(); }

        const juce::File folder;
    };

    struct PreparedProcessor
    {
        PreparedProcessor()
        {
            // Content, library, vault and collect folders all live under the scratch folder, so
            // each process's library files are its own and go when it exits.
            const auto folder = scratchFolder().getChildFile ("plugin");
            Locations locations;
            locations.contentDir = folder.getChildFile ("content");
            locations.libraryFile = locations.contentDir.getChildFile ("library.xml");
            locations.vaultDir = folder.getChildFile ("vault");
            locations.collectDir = folder.getChildFile ("collect");

            processor = std::make_unique<KestrixProcessor> (locations);
            // No inputs and two outputs, at 48 kHz with 256-frame blocks, the same block size
            // playOneBlock uses.
            processor->setPlayConfigDetails (0, 2, sampleRate, blockSize);
            processor->prepareToPlay (sampleRate, blockSize);
            // The state right after preparation is kept, and freshProcessor reapplies it before
            // every input.
            initialState = processor->buildStateTree (true);
        }

        static constexpr double sampleRate = 48000.0;
        static constexpr int blockSize = 256;

        // The framework stays up until the process ends, whoever else starts and stops it.
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        std::unique_ptr<KestrixProcessor> processor;
        juce::ValueTree initialState;
    };

    // Never destroyed by a fuzzer: the framework it needs may already be gone when statics are
    // torn down. A program that shuts the framework down itself releases it first.
    PreparedProcessor* prepared = nullptr;
} // namespace

juce::File scratchFolder()
{
    // Made on first call, after which every call returns the same folder.
    static const Scratch scratch;
    return scratch.folder;
}

bool writeFile (const juce::File& file, const std::uint8_t* data, std::size_t size)
{
    file.getParentDirectory().createDirectory();

    // replaceWithData deletes the file for no bytes, but an empty file is an input too.
    if (size == 0)
        return file.deleteFile() && file.create().wasOk();

    return file.replaceWithData (data, size);
}

KestrixProcessor& freshProcessor()
{
    if (prepared == nullptr)
        prepared = new PreparedProcessor();

    auto& processor = *prepared->processor;

    // Reapplying the kept tree undoes whatever the last input set.
    processor.applyStateTree (prepared->initialState, true);

    // The library is cleared only when it holds samples.
    if (processor.library.getTotalSampleCount() > 0)
        processor.library.clearLibrary();

    return processor;
}

juce::Result playOneBlock (KestrixProcessor& processor)
{
    juce::AudioBuffer<float> buffer (2, PreparedProcessor::blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    // Note 60 at velocity 100 on MIDI channel 1, at the first frame of a silent 256-frame stereo
    // block.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

    processor.processBlock (buffer, midi);

    // Every sample of both channels is checked, and the first non-finite one is reported by its
    // frame.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int frame = 0; frame < buffer.getNumSamples(); ++frame)
            if (! std::isfinite (buffer.getSample (channel, frame)))
                return juce::Result::fail ("the block played is not finite at frame " + juce::String (frame));

    return juce::Result::ok();
}

void releaseSharedProcessor()
{
    // Deleting null does nothing, so this also works before any processor exists. The next
    // freshProcessor call builds a new one.
    delete prepared;
    prepared = nullptr;
}

void abortOnFailure (const juce::Result& result)
{
    if (result.wasOk())
        return;

    // The message reaches stderr before the abort, so the log names the broken promise.
    std::fprintf (stderr, "fuzz finding: %s\n", result.getErrorMessage().toRawUTF8());
    std::abort();
}

juce::File tokenSampleFile()
{
    // A fixed path shared by every process and run, unlike the per-process scratch folder. It is
    // written only when the file is absent.
    const auto file = memoryBackedTemp().getChildFile ("kestrix-fuzz-token").getChildFile ("Token C3.wav");

    if (! file.existsAsFile())
    {
        // Written beside and renamed, so a run starting at the same moment never reads half a file.
        const auto partial = file.getSiblingFile ("partial-" + juce::String (getpid()) + ".wav");
        file.getParentDirectory().createDirectory();
        // A 261.63 Hz sine at half scale, rendered with 0.5 passed as the length the lambda's
        // seconds run over.
        FactoryContent::writeWav (partial, FactoryContent::render (0.5, [] (double seconds, int)
                                                                   { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 261.63 * seconds); }));
        partial.moveFileTo (file);
    }

    return file;
}

} // namespace kx::fuzz
