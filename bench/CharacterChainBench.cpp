/*
 * Times one 512-frame stereo block through the character chain at 48 kHz with drive, lo-fi and
 * both filters engaged. It reports items per second and, inverted, the time per frame.
 */
#include "engine/CharacterChain.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{

constexpr int blockSize = 512;

kx::CharacterChain::Params mostExpensiveSettings()
{
    kx::CharacterChain::Params params;
    params.drive = 100.0f;
    params.lofiOn = true;
    params.lofiBits = 12;
    params.lofiRate = 26040.0f;
    params.lofiHardBits = false;
    params.filterHP = 200.0f;
    params.filterLP = 5000.0f;
    return params;
}

void characterChainStereoBlock (benchmark::State& state)
{
    // Flushing denormals keeps near-zero values from slowing the timed loop.
    juce::ScopedNoDenormals noDenormals;
    kx::CharacterChain chain;
    chain.prepare (48000.0, blockSize, 2);
    const auto params = mostExpensiveSettings();

    // Seed 1 gives the same noise block on every run.
    std::mt19937 generator (1);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    juce::AudioBuffer<float> source (2, blockSize);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            source.setSample (channel, i, distribution (generator));

    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        // The chain processes in place, so the same input is restored before each pass.
        buffer.makeCopyOf (source, true);
        chain.process (buffer, params);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    // 512 frames per iteration; kInvert turns frames per second into seconds per frame.
    state.counters["time_per_frame"] = benchmark::Counter ((double) blockSize,
                                                           benchmark::Counter::kIsIterationInvariantRate
                                                               | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK (characterChainStereoBlock);
