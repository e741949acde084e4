/*
 * Measures a pitch shifter on a fixed block of random noise, once with a right channel and once
 * left-only. Each round copies the noise into the output buffers, which are then shifted in place
 * in 64-frame runs, and the run reports frames processed plus an inverted rate that reads as time
 * per frame.
 */
#include "engine/ModernPitchShifter.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

constexpr int blockSize = 512;
constexpr int chunkSize = 64; // the longest run a voice hands over at once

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

    std::vector<float> outLeft (blockSize), outRight (blockSize);

    for (auto _ : state)
    {
        // Restoring the input each round feeds the shifter the same noise again rather than its
        // own output from the last round.
        outLeft = left;
        outRight = right;

        // 512 / 64 gives eight calls per round; in the mono case the right pointer is nullptr, so
        // only the left buffer is processed.
        for (int start = 0; start < blockSize; start += chunkSize)
            shifter.processBlock (outLeft.data() + start, stereo ? outRight.data() + start : nullptr, chunkSize);

        benchmark::DoNotOptimize (outLeft.data());
        benchmark::DoNotOptimize (outRight.data());
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    // 512 frames per round, turned into a rate over the run's time and then inverted: a round
    // taking 51.2 us gives 1e7 frames/s, shown as 100 ns per frame.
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
