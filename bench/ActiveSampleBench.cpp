/*
 * Times loading a minute-long stereo file into a processor, and separately the work that one
 * fade-in edit on the loaded token triggers. Both benchmarks share one WAV, which longTone writes
 * on first use. The load benchmark keeps untimed the clearing of the previous sample and the
 * memory readings around each load. It reports the worst rise of the resident-set high-water mark
 * above the pre-load baseline, as a multiple of the file's decoded float size.
 */
#include "BenchSupport.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

namespace
{
constexpr double fileRate = 48000.0;
// With fileRate, this sets decodedBytes to 48000 × 60 × 2 channels × 4 bytes = 23,040,000.
constexpr int fileSeconds = 60;

const juce::File& longTone()
{
    // The function-local static means the file is written only on the first call, and both
    // benchmarks then reuse it.
    static const juce::File file = kx::bench::writeStereoTone ("kestrix-bench-long-tone.wav", fileRate, fileSeconds, [] (double t)
                                                               { return std::pair { 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * t),
                                                                                    0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 330.0 * t) }; });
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
        // Tokens are read one at a time, and the number after the matching label is in kilobytes,
        // hence the 1024. A field that is never found, or a file that cannot be opened, gives 0.
        if (key == field && status >> kilobytes)
            return kilobytes * 1024;
    }
    return 0;
}

void resetResidentPeak()
{
    // On Linux, writing 5 here resets VmHWM to the current resident size, so the peak read after
    // the load reflects that load alone.
    std::ofstream ("/proc/self/clear_refs") << "5";
}

using kx::bench::BenchEnvironment;

void loadSampleFileSixtySecondsStereo (benchmark::State& state)
{
    const BenchEnvironment environment;
    const auto& file = longTone();
    kx::KestrixProcessor processor;
    const auto decodedBytes = (double) fileRate * fileSeconds * 2 * sizeof (float);
    double worstMemoryRatio = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        // Clearing the token hands the engine no sample; a second hand-over frees the one it retired.
        processor.token.restoreFromStateTree ({});
        processor.engine.setSample ({});
        // The baseline is taken after the old sample has been released, so the next reading counts
        // only what the load adds.
        const auto baseline = statusBytes ("VmRSS:");
        resetResidentPeak();
        state.ResumeTiming();

        const auto result = processor.loadSampleFile (file);
        processor.token.setSustainLoop (true);

        state.PauseTiming();
        if (result.failed())
            state.SkipWithError (result.getErrorMessage().toRawUTF8());
        // For example, a peak 46,080,000 bytes above the baseline gives a ratio of 2.0.
        worstMemoryRatio = std::max (worstMemoryRatio, (double) (statusBytes ("VmHWM:") - baseline) / decodedBytes);
        state.ResumeTiming();
    }

    state.counters["peak_extra_memory_x_decoded"] = worstMemoryRatio;
}
BENCHMARK (loadSampleFileSixtySecondsStereo)->Unit (benchmark::kMillisecond)->Iterations (5);

void rebuildAfterAnEdit (benchmark::State& state)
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
        // The fade steps 1, 4, … 100, 103 and then wraps to 1, so consecutive edits always differ.
        fade = fade > 100.0f ? 1.0f : fade + 3.0f;
    }
}
BENCHMARK (rebuildAfterAnEdit)->Unit (benchmark::kMillisecond);
} // namespace
