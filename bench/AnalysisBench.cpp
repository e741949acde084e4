#include "engine/LoopFinder.h"
#include "engine/RootNoteDetector.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

// Ten seconds of a decaying 220 Hz tone at 44.1 kHz, mono: the size of a typical pad or bass sample.
kx::SampleData makeTenSecondTone()
{
    constexpr double rate = 44100.0;
    kx::SampleData sample;
    sample.sampleRate = rate;
    sample.buffer.setSize (1, (int) (10.0 * rate));

    for (int frame = 0; frame < sample.buffer.getNumSamples(); ++frame)
    {
        const auto t = frame / rate;
        sample.buffer.setSample (0, frame, (float) (0.5 * std::exp (-0.2 * t) * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)));
    }

    return sample;
}

const kx::SampleData& tenSecondTone()
{
    static const auto sample = makeTenSecondTone();
    return sample;
}

void analyseTenSeconds (benchmark::State& state)
{
    const auto& sample = tenSecondTone();

    for (auto _ : state)
        benchmark::DoNotOptimize (kx::RootNoteDetector::analyse (sample, -1, -1));
}

void findSustainLoopTenSeconds (benchmark::State& state)
{
    const auto& sample = tenSecondTone();

    for (auto _ : state)
        benchmark::DoNotOptimize (kx::LoopFinder::findSustainLoop (sample));
}

} // namespace

BENCHMARK (analyseTenSeconds)->Unit (benchmark::kMillisecond);
BENCHMARK (findSustainLoopTenSeconds)->Unit (benchmark::kMillisecond);
