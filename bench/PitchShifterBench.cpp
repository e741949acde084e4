#include "engine/ModernPitchShifter.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

constexpr int blockSize = 512;

/** Feeds noise through a shifter at ratio 1.5, the way a Stretch-mode voice drives it, and
    reports the time per frame. */
template <bool stereo>
void shiftVoice (benchmark::State& state)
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

            if constexpr (stereo)
            {
                auto frameLeft = left[i];
                auto frameRight = right[i];
                shifter.processStereo (frameLeft, frameRight, ratio);
                sum += frameLeft + frameRight;
            }
            else
            {
                sum += shifter.processSample (0, left[i], ratio);
            }
        }

        benchmark::DoNotOptimize (sum);
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["time_per_frame"] = benchmark::Counter ((double) blockSize,
                                                           benchmark::Counter::kIsIterationInvariantRate
                                                               | benchmark::Counter::kInvert);
}

void pitchShifterStereoVoice (benchmark::State& state)
{
    shiftVoice<true> (state);
}

void pitchShifterMonoVoice (benchmark::State& state)
{
    shiftVoice<false> (state);
}

} // namespace

BENCHMARK (pitchShifterStereoVoice);
BENCHMARK (pitchShifterMonoVoice);
