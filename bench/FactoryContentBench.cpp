/*
 * Times installing factory content into an empty folder, and the same call when the install marker
 * already exists. Both pass a parameter state holding every parameter id at value 1.0.
 */
#include "library/FactoryContent.h"
#include "plugin/Parameters.h"

#include <benchmark/benchmark.h>

namespace
{

juce::ValueTree makeParameterState()
{
    juce::ValueTree state ("PARAMS");

    for (const auto* id : kx::params::ids)
        state.appendChild (juce::ValueTree ("PARAM").setProperty ("id", id, nullptr).setProperty ("value", 1.0, nullptr), nullptr);

    return state;
}

juce::File freshFolder()
{
    // Each call returns a name not yet on disk, so every first-install iteration starts from a
    // folder that does not exist.
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kestrix-factory-bench", {});
}

// Target: 400 ms for all eight samples and presets.
void factoryContentFirstInstall (benchmark::State& state)
{
    const auto parameters = makeParameterState();

    for (auto _ : state)
    {
        // Picking and deleting the folder stay outside the timing.
        state.PauseTiming();
        const auto folder = freshFolder();
        state.ResumeTiming();

        benchmark::DoNotOptimize (kx::FactoryContent::ensure (folder, parameters));

        state.PauseTiming();
        folder.deleteRecursively();
        state.ResumeTiming();
    }
}
// Wall-clock time, so time spent waiting on the disk counts.
BENCHMARK (factoryContentFirstInstall)->Unit (benchmark::kMillisecond)->UseRealTime();

// Target: 2 ms when the marker is present.
void factoryContentAlreadyInstalled (benchmark::State& state)
{
    const auto parameters = makeParameterState();
    const auto folder = freshFolder();
    // The marker is created up front, so every timed call finds it present.
    kx::FactoryContent::markerFile (folder).create();

    for (auto _ : state)
        benchmark::DoNotOptimize (kx::FactoryContent::ensure (folder, parameters));

    folder.deleteRecursively();
}
BENCHMARK (factoryContentAlreadyInstalled)->Unit (benchmark::kMicrosecond)->UseRealTime();

} // namespace
