#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

namespace
{
constexpr double fileRate = 48000.0;
constexpr int fileSeconds = 60;

const juce::File& longTone()
{
    static const juce::File file = []
    {
        const auto target = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrix-bench-long-tone.wav");
        juce::AudioBuffer<float> audio (2, (int) fileRate * fileSeconds);

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto t = i / fileRate;
            audio.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * t));
            audio.setSample (1, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 330.0 * t));
        }

        target.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (target);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), fileRate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return target;
    }();
    return file;
}

// A memory figure of this process from /proc/self/status (Linux), in bytes.
long long statusBytes (const std::string& field)
{
    std::ifstream status ("/proc/self/status");
    std::string key;
    while (status >> key)
    {
        long long kilobytes = 0;
        if (key == field && status >> kilobytes)
            return kilobytes * 1024;
    }
    return 0;
}

void resetResidentPeak()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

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
    }

    juce::ScopedJuceInitialiser_GUI juce;
};

void BM_LoadSampleFileSixtySecondsStereo (benchmark::State& state)
{
    const BenchEnvironment environment;
    const auto& file = longTone();
    kx::KestrixProcessor processor;
    const auto decodedBytes = (double) fileRate * fileSeconds * 2 * sizeof (float);
    double worstMemoryRatio = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        {
            const juce::ScopedLock lock (processor.token.lock);
            processor.token.sourceSample.reset();
            processor.token.activeSample.reset();
            processor.engine.setSample ({});
            processor.engine.setSample ({});
        }
        const auto baseline = statusBytes ("VmRSS:");
        resetResidentPeak();
        state.ResumeTiming();

        const auto result = processor.loadSampleFile (file);
        processor.token.setSustainLoop (true);

        state.PauseTiming();
        if (result.failed())
            state.SkipWithError (result.getErrorMessage().toRawUTF8());
        worstMemoryRatio = std::max (worstMemoryRatio, (double) (statusBytes ("VmHWM:") - baseline) / decodedBytes);
        state.ResumeTiming();
    }

    state.counters["peak_extra_memory_x_decoded"] = worstMemoryRatio;
}
BENCHMARK (BM_LoadSampleFileSixtySecondsStereo)->Unit (benchmark::kMillisecond)->Iterations (5);

void BM_RebuildAfterAnEdit (benchmark::State& state)
{
    const BenchEnvironment environment;
    kx::KestrixProcessor processor;
    if (processor.loadSampleFile (longTone()).failed())
        state.SkipWithError ("load failed");
    processor.token.setSustainLoop (true);

    float fade = 1.0f;
    for (auto _ : state)
    {
        processor.token.setFadeIn (fade, 1);
        fade = fade > 100.0f ? 1.0f : fade + 3.0f;
    }
}
BENCHMARK (BM_RebuildAfterAnEdit)->Unit (benchmark::kMillisecond);
} // namespace
