/*
 * Runs two anti-alias filters, designed for ratios 1.3 and 2.1, over one long random source in
 * 256-frame runs. It covers each combination of path, mono or stereo, and side-by-side or
 * sequential processing. Each iteration builds one job per filter at the current position, with
 * the second job 977 frames further on, and then advances the position by one run.
 */
#include "engine/AntiAliasFilter.h"

#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

namespace
{
constexpr int runFrames = 256;
// 65,536 source frames.
constexpr int sourceFrames = 1 << 16;

/** Two filters through one path, run after run over a long source, side by side as two repitching
    voices use them or one after the other as a lone voice does; reports the time per filter and
    source frame. */
void antiAliasTwoFilters (benchmark::State& state)
{
    const auto path = (kx::AntiAliasFilter::Path) state.range (0);
    const auto stereo = state.range (1) != 0;
    const auto sideBySide = state.range (2) != 0;

    // A path whose instructions the CPU lacks is skipped rather than run.
    if (! kx::AntiAliasFilter::runsOnThisMachine (path))
    {
        state.SkipWithError ("this machine lacks the instructions");
        return;
    }

    // A fixed seed keeps the noise the same from run to run.
    juce::Random random (3);
    std::vector<float> left (sourceFrames), right (sourceFrames);

    for (int i = 0; i < sourceFrames; ++i)
    {
        left[(size_t) i] = random.nextFloat() - 0.5f;
        right[(size_t) i] = random.nextFloat() - 0.5f;
    }

    kx::AntiAliasFilter first, second;
    first.design (1.3, 44100.0);
    second.design (2.1, 44100.0);
    std::vector<kx::AntiAliasFilter::Frame> firstOut (runFrames), secondOut (runFrames);
    auto at = 0;

    for (auto _ : state)
    {
        const auto job = [&] (std::vector<kx::AntiAliasFilter::Frame>& out, int offset) -> kx::AntiAliasFilter::Job
        {
            // Starts wrap modulo 65,280, so the last frame (start + 255) never passes 65,534,
            // inside lastSourceFrame 65,535. For example, at = 65,280 gives start 0.
            return { left.data(), stereo ? right.data() : nullptr, sourceFrames - 1, (at + offset) % (sourceFrames - runFrames),
                     (at + offset) % (sourceFrames - runFrames) + runFrames - 1, out.data() };
        };

        const auto firstJob = job (firstOut, 0);
        const auto secondJob = job (secondOut, 977);

        if (sideBySide)
        {
            kx::AntiAliasFilter::processSideBySideThrough (path, first, firstJob, second, secondJob);
        }
        else
        {
            for (auto [filter, alone] : { std::pair { &first, firstJob }, std::pair { &second, secondJob } })
                filter->processThrough (path, alone.left, alone.right, alone.lastSourceFrame, alone.first, alone.last, alone.output);
        }

        benchmark::DoNotOptimize (firstOut.data());
        benchmark::DoNotOptimize (secondOut.data());
        at += runFrames;
    }

    // Each iteration filters 2 × 256 = 512 frames; the inverted rate reads as seconds per filter
    // frame.
    state.counters["time_per_filter_frame"] =
        benchmark::Counter (2.0 * runFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (antiAliasTwoFilters)
    ->ArgNames ({ "path", "stereo", "side_by_side" })
    ->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 }, { 0, 1 } });
