#include "BenchSupport.h"
#include "desktop/PrivateDesktop.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <unistd.h>

namespace
{

/** User plus system time the process has spent, in seconds. */
double cpuSecondsOf (pid_t pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    // The command name may hold spaces; the fields after it do not.
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
    // utime and stime are the 14th and 15th fields; fields[0] here is the 3rd.
    return (double) (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / (double) sysconf (_SC_CLK_TCK);
}

/** The settings file the Standalone reads at start, holding a project at this editor scale with a
    token loaded, as a user's last session leaves it. */
void writeStandaloneSettings (const juce::File& home, float scale)
{
    const auto tone = kx::bench::writeStereoTone ("kestrix-bench-idle-tone.wav", 48000.0, 20, [] (double t)
                                                  {
        const auto value = (float) (0.5 * std::exp (-0.1 * t) * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t));
        return std::pair { value, 0.8f * value }; });

    kx::KestrixProcessor processor;
    if (const auto loaded = processor.loadSampleFile (tone); loaded.failed())
        throw std::runtime_error (loaded.getErrorMessage().toStdString());
    processor.guiScale = scale;

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    juce::PropertiesFile settings (home.getChildFile (".config/Kestrix.settings"), {});
    settings.setValue ("filterState", state.toBase64Encoding());
    settings.saveIfNeeded();
}

// The built Standalone with a token loaded, left alone on a private X server once its window is up
// and the screen has powered on: what it costs a core to show an unchanging cabinet.
void standaloneIdleCpu (benchmark::State& state)
{
    static const kx::bench::BenchEnvironment environment;
    const auto scale = (float) state.range (0) / 100.0f;

    const struct Home
    {
        Home() { folder.createDirectory(); }
        ~Home() { folder.deleteRecursively(); }
        const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kestrix-bench-idle-home", "");
    } scratch;
    const auto& home = scratch.folder;
    writeStandaloneSettings (home, scale);

    const kx::test::PrivateDisplay server ("2400x1800");
    const auto& display = server.getName();
    if (display.isEmpty())
        return state.SkipWithError ("Xvfb did not start");

    juce::StringPairArray variables;
    variables.set ("DISPLAY", display);
    variables.set ("HOME", home.getFullPathName());
    variables.set ("KESTRIX_CONTENT_DIR", home.getChildFile ("content").getFullPathName());
    variables.set ("KESTRIX_LIBRARY_FILE", home.getChildFile ("content/library.xml").getFullPathName());
    variables.set ("KESTRIX_VAULT_DIR", home.getChildFile ("vault").getFullPathName());
    variables.set ("KESTRIX_COLLECT_DIR", home.getChildFile ("collect").getFullPathName());
    const kx::test::SpawnedProgram app ({ KESTRIX_STANDALONE_PATH }, variables);
    if (! app.hasStarted())
        return state.SkipWithError ("the Standalone did not start");

    juce::String window;
    for (auto attempt = 0; attempt < 600 && window.isEmpty(); ++attempt)
    {
        window = kx::test::runOnDisplay ({ "xdotool", "search", "--onlyvisible", "--name", "Kestrix" }, display).upToFirstOccurrenceOf ("\n", false, false);
        if (window.isEmpty())
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    if (window.isEmpty())
        return state.SkipWithError ("no Kestrix window appeared");

    // The power-on sequence takes nine ticks, a third of a second; three seconds leave the window
    // mapped, painted and settled.
    std::this_thread::sleep_for (std::chrono::seconds (3));

    for (auto _ : state)
    {
        const auto cpuBefore = cpuSecondsOf (app.getPid());
        const auto wallBefore = std::chrono::steady_clock::now();
        std::this_thread::sleep_for (std::chrono::seconds (10));
        const auto cpu = cpuSecondsOf (app.getPid()) - cpuBefore;
        const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallBefore).count();

        state.SetIterationTime (wall);
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
    }

    for (const auto& line : juce::StringArray::fromLines (kx::test::runOnDisplay ({ "xdotool", "getwindowgeometry", "--shell", window }, display)))
        for (const auto* key : { "WIDTH", "HEIGHT" })
            if (line.startsWith (juce::String (key) + "="))
                state.counters[juce::String (key).toLowerCase().toStdString()] = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
}

BENCHMARK (standaloneIdleCpu)->ArgName ("scale_percent")->Arg (100)->Arg (150)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);

} // namespace
