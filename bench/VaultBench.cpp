/*
 * Measures the vault's printing and recording work inside a scratch temp folder, with environment
 * variables pointing the content, library and vault locations into it. It times printing a
 * half-second decaying tone to a WAV file, printing a kit from a factory preset's token, and
 * pushing blocks into the recorder. The framework's threaded writer, fed the same way, serves as a
 * baseline. Each benchmark builds its own BenchEnvironment, which wipes and recreates the folder
 * and keeps the GUI framework up while it lives.
 */
#include "library/FactoryContent.h"
#include "plugin/PluginProcessor.h"
#include "vault/Printer.h"
#include "vault/Recorder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
const juce::File& benchFolder()
{
    // A fixed child name, not a fresh one, so every benchmark and every run reuse the same folder.
    static const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrix-vault-bench");
    return folder;
}

struct BenchEnvironment
{
    BenchEnvironment()
    {
        // Deleting first clears whatever an earlier run left behind; setenv's last argument of 1
        // replaces any values already set.
        benchFolder().deleteRecursively();
        benchFolder().createDirectory();
        setenv ("KESTRIX_CONTENT_DIR", benchFolder().getChildFile ("content").getFullPathName().toRawUTF8(), 1);
        setenv ("KESTRIX_LIBRARY_FILE", benchFolder().getChildFile ("library.xml").getFullPathName().toRawUTF8(), 1);
        setenv ("KESTRIX_VAULT_DIR", benchFolder().getChildFile ("vault").getFullPathName().toRawUTF8(), 1);
        unsetenv ("KESTRIX_AUTOLOAD");
    }

    ~BenchEnvironment()
    {
        benchFolder().deleteRecursively();
    }

    // Members are built before the constructor body and destroyed after the destructor body, so
    // the folder is deleted while the framework is still initialised.
    juce::ScopedJuceInitialiser_GUI juce;
};

kx::vault::Token oneShotToken()
{
    auto sample = std::make_shared<kx::SampleData>();
    sample->sampleRate = 48000.0;
    sample->name = "Bench Hit";
    // 24,000 frames at 48 kHz is 0.5 s; the 110 Hz tone decays as exp(-6t) from 0.8, down to about
    // 0.04 at the end.
    sample->buffer.setSize (1, 24000);

    for (int i = 0; i < sample->buffer.getNumSamples(); ++i)
    {
        const auto t = i / sample->sampleRate;
        sample->buffer.setSample (0, i, (float) (0.8 * std::exp (-6.0 * t) * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t)));
    }

    kx::vault::Token token;
    token.sample = std::move (sample);
    token.name = "Bench Hit";
    token.engine.oneShot = true;
    return token;
}

// Target: 50 ms for a 0.5 s one-shot.
void printOneShotHalfSecond (benchmark::State& state)
{
    const BenchEnvironment environment;
    const auto token = oneShotToken();
    const auto dest = benchFolder().getChildFile ("one shot.wav");

    for (auto _ : state)
    {
        const auto printed = kx::vault::printOne (token, 60, dest, {});

        if (! printed.wasOk())
            state.SkipWithError (printed.error.toRawUTF8());
    }
}
BENCHMARK (printOneShotHalfSecond)->Unit (benchmark::kMillisecond)->UseRealTime();

juce::Result applyFactoryPreset (kx::KestrixProcessor& processor, const juce::String& name)
{
    // The content folder starts empty in every BenchEnvironment, so factory content is put in
    // place before presets are listed.
    kx::FactoryContent::ensure (kx::Locations::fromEnvironment().contentDir, processor.parameters.copyState());

    for (const auto& preset : kx::PresetBrowser (kx::Locations::fromEnvironment().contentDir).list())
    {
        if (preset.name != name)
            continue;

        const auto xml = juce::XmlDocument::parse (preset.file);

        // The first preset of that name that parses and applies wins; one that fails falls through
        // to the next of the same name, and if none is left the call fails.
        if (xml != nullptr && processor.applyStateTree (juce::ValueTree::fromXml (*xml), false))
            return juce::Result::ok();
    }

    return juce::Result::fail ("no usable preset " + name);
}

// Target: 1.5 s for eight pads of a looped token.
void printKitArcadeOrgan (benchmark::State& state)
{
    const BenchEnvironment environment;
    kx::KestrixProcessor processor;

    if (const auto applied = applyFactoryPreset (processor, "Arcade Organ"); applied.failed())
    {
        state.SkipWithError (applied.getErrorMessage().toRawUTF8());
        return;
    }

    // The token is read only after the preset has been applied, so it carries that preset's
    // sample.
    const auto token = processor.vaultToken();

    if (token.sample == nullptr || ! token.sample->hasLoop)
    {
        state.SkipWithError ("the preset's token did not load with its loop");
        return;
    }

    kx::vault::Store store (kx::Locations::fromEnvironment().vaultDir);

    for (auto _ : state)
    {
        const auto printed = kx::vault::printKit (token, 1, store, {});

        state.PauseTiming();
        if (printed.result.failed())
            state.SkipWithError (printed.statusText.toRawUTF8());
        // Clearing the vault folder untimed makes each print start from an empty store.
        store.getFolder().deleteRecursively();
        state.ResumeTiming();
    }
}
BENCHMARK (printKitArcadeOrgan)->Unit (benchmark::kMillisecond)->UseRealTime();

// Target: 1 us per 512-frame block outside the fades. Takes are restarted well before the writer's
// queue could fill, so every measured push hands its block to the queue.
void recorderPushOutsideFades (benchmark::State& state)
{
    const BenchEnvironment environment;
    constexpr int blockFrames = 512;
    // 3,000 blocks of 512 frames is 1,536,000 frames, 32 s at 48 kHz, per take.
    constexpr int blocksPerTake = 3000;

    juce::TimeSliceThread thread ("Kestrix Vault IO");
    thread.startThread();
    kx::vault::Recorder recorder;
    recorder.prepare (48000.0, thread);

    juce::AudioBuffer<float> block (2, blockFrames);
    juce::Random random (7);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockFrames; ++i)
            block.setSample (channel, i, random.nextFloat() - 0.5f);

    const auto* left = block.getReadPointer (0);
    const auto* right = block.getReadPointer (1);
    auto blocksInTake = 0;

    // Abandons the current take and starts another, pushing its first block here so the timed
    // pushes never include a take's first block.
    const auto startTake = [&]
    {
        recorder.abandon();

        if (recorder.start (kx::Locations::fromEnvironment().vaultDir).failed())
            state.SkipWithError ("the take did not start");

        recorder.push (left, right, blockFrames);
        blocksInTake = 1;
    };

    startTake();

    for (auto _ : state)
    {
        recorder.push (left, right, blockFrames);

        // The restart happens with timing paused, so only plain pushes are measured.
        if (++blocksInTake == blocksPerTake)
        {
            state.PauseTiming();
            startTake();
            state.ResumeTiming();
        }
    }

    // The take is dropped while the writer thread still runs, before the thread is stopped.
    recorder.abandon();
    thread.stopThread (2000);
}
BENCHMARK (recorderPushOutsideFades)->Unit (benchmark::kNanosecond);

// The framework's threaded writer alone, fed the same way: what push costs beyond it is the recorder's own.
void threadedWriterAlone (benchmark::State& state)
{
    const BenchEnvironment environment;
    constexpr int blockFrames = 512;
    constexpr int blocksPerFile = 3000;

    juce::TimeSliceThread thread ("Kestrix Vault IO");
    thread.startThread();
    juce::AudioBuffer<float> block (2, blockFrames);
    block.clear();
    const auto file = benchFolder().getChildFile ("threaded.wav");
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer;
    auto blocksInFile = 0;

    const auto openFile = [&]
    {
        // The old writer is released before its file is deleted and reopened.
        writer.reset();
        file.deleteFile();
        juce::WavAudioFormat wav;
        // 48 kHz stereo at 24 bits through a 32 KB stream buffer.
        auto* fileWriter = wav.createWriterFor (new juce::FileOutputStream (file, 32768), 48000.0, juce::AudioChannelSet::stereo(), 24, {}, 0);
        // Sizing the queue with the recorder's queueFrames gives both benchmarks the same
        // buffering, so the comparison is like for like.
        writer = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (fileWriter, thread, kx::vault::Recorder::queueFrames);
        blocksInFile = 0;
    };

    openFile();

    for (auto _ : state)
    {
        writer->write (block.getArrayOfReadPointers(), blockFrames);

        if (++blocksInFile == blocksPerFile)
        {
            state.PauseTiming();
            openFile();
            state.ResumeTiming();
        }
    }

    // The writer goes before the thread it was queued on is stopped.
    writer.reset();
    thread.stopThread (2000);
}
BENCHMARK (threadedWriterAlone)->Unit (benchmark::kNanosecond);
} // namespace
