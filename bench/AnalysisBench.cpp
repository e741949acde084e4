#include "engine/LoopFinder.h"
#include "engine/RootEstimator.h"
#include "engine/RootNoteDetector.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

// Ten seconds of a decaying 220 Hz tone of the given number of harmonics at 44.1 kHz, mono: the
// size of a typical pad or bass sample.
kx::SampleData makeTenSecondTone (int numHarmonics)
{
    constexpr double rate = 44100.0;
    kx::SampleData sample;
    sample.sampleRate = rate;
    sample.buffer.setSize (1, (int) (10.0 * rate));

    for (int frame = 0; frame < sample.buffer.getNumSamples(); ++frame)
    {
        const auto t = frame / rate;
        auto value = 0.0;

        for (int h = 1; h <= numHarmonics; ++h)
            value += std::sin (juce::MathConstants<double>::twoPi * 220.0 * h * t) / h;

        sample.buffer.setSample (0, frame, (float) (0.5 * std::exp (-0.2 * t) * value));
    }

    return sample;
}

const kx::SampleData& tenSecondTone()
{
    static const auto sample = makeTenSecondTone (1);
    return sample;
}

// Twenty harmonics up to 4.4 kHz give the estimator as many partials to explain as real samples do.
const kx::SampleData& tenSecondRichTone()
{
    static const auto sample = makeTenSecondTone (20);
    return sample;
}

void analyseTenSeconds (benchmark::State& state)
{
    const auto& sample = tenSecondTone();

    for (auto _ : state)
        benchmark::DoNotOptimize (kx::RootNoteDetector::analyse (sample, -1, -1));
}

void estimateRootTenSeconds (benchmark::State& state)
{
    const auto& sample = tenSecondRichTone();

    for (auto _ : state)
        benchmark::DoNotOptimize (kx::RootEstimator::estimate (sample, -1, -1));
}

void findSustainLoopTenSeconds (benchmark::State& state)
{
    const auto& sample = tenSecondTone();

    for (auto _ : state)
        benchmark::DoNotOptimize (kx::LoopFinder::findSustainLoop (sample));
}

} // namespace

BENCHMARK (analyseTenSeconds)->Unit (benchmark::kMillisecond);
BENCHMARK (estimateRootTenSeconds)->Unit (benchmark::kMillisecond);
BENCHMARK (findSustainLoopTenSeconds)->Unit (benchmark::kMillisecond);
