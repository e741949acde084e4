#include "engine/ModernPitchShifter.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

constexpr int blockSize = 512;

void pitchShifterStereoVoice (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    kx::ModernPitchShifter shifter;
    shifter.prepare (48000.0);
    shifter.resetForNote (1.5f);

    std::mt19937 generator (1);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    std::vector<float> left (blockSize), right (blockSize);

    for (int i = 0; i < blockSize; ++i)
    {
        left[(size_t) i] = distribution (generator);
        right[(size_t) i] = distribution (generator);
    }

    for (auto _ : state)
    {
        float sum = 0.0f;

        for (size_t i = 0; i < (size_t) blockSize; ++i)
        {
            const auto ratio = shifter.nextRatio();
            shifter.advancePhase (ratio);
            sum += shifter.processSample (0, left[i], ratio);
            sum += shifter.processSample (1, right[i], ratio);
        }

        benchmark::DoNotOptimize (sum);
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["time_per_frame"] = benchmark::Counter ((double) blockSize,
                                                           benchmark::Counter::kIsIterationInvariantRate
                                                               | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK (pitchShifterStereoVoice);
