#include "BenchSupport.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{

/** A program started with some environment variables replaced; passedFd, when given, becomes its
    descriptor 3. Stopped when this goes away. */
class Program
{
public:
    Program (const juce::StringArray& arguments, const juce::StringPairArray& replaced, int passedFd = -1)
    {
        std::vector<std::string> environment;
        for (auto** entry = environ; *entry != nullptr; ++entry)
            if (! replaced.containsKey (juce::String (*entry).upToFirstOccurrenceOf ("=", false, false)))
                environment.emplace_back (*entry);
        for (const auto& key : replaced.getAllKeys())
            environment.push_back ((key + "=" + replaced[key]).toStdString());

        std::vector<std::string> argumentStrings;
        for (const auto& argument : arguments)
            argumentStrings.push_back (argument.toStdString());

        std::vector<char*> argv, envp;
        for (auto& argument : argumentStrings)
            argv.push_back (argument.data());
        argv.push_back (nullptr);
        for (auto& entry : environment)
            envp.push_back (entry.data());
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        if (passedFd >= 0)
            posix_spawn_file_actions_adddup2 (&actions, passedFd, 3);
        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy (&actions);
    }

    ~Program()
    {
        if (pid <= 0)
            return;
        kill (pid, SIGTERM);
        int status = 0;
        waitpid (pid, &status, 0);
    }

    pid_t pid = 0;
};

juce::String run (const juce::StringArray& command, const juce::String& display)
{
    juce::ChildProcess child;
    if (! child.start ("env DISPLAY=" + display + " " + command.joinIntoString (" ")))
        return {};
    auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (10000);
    return output.trim();
}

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

    int displayPipe[2];
    if (pipe (displayPipe) != 0)
        return state.SkipWithError ("no pipe for the display number");
    Program server ({ "/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "2400x1800x24", "-nolisten", "tcp" }, {}, displayPipe[1]);
    close (displayPipe[1]);

    juce::String display;
    {
        pollfd ready { displayPipe[0], POLLIN, 0 };
        char number[32] = {};
        if (poll (&ready, 1, 30000) == 1 && read (displayPipe[0], number, sizeof (number) - 1) > 0)
            display = ":" + juce::String (number).trim();
        close (displayPipe[0]);
    }
    if (display.length() < 2)
        return state.SkipWithError ("Xvfb did not start");

    juce::StringPairArray variables;
    variables.set ("DISPLAY", display);
    variables.set ("HOME", home.getFullPathName());
    variables.set ("KESTRIX_CONTENT_DIR", home.getChildFile ("content").getFullPathName());
    variables.set ("KESTRIX_LIBRARY_FILE", home.getChildFile ("content/library.xml").getFullPathName());
    variables.set ("KESTRIX_VAULT_DIR", home.getChildFile ("vault").getFullPathName());
    variables.set ("KESTRIX_COLLECT_DIR", home.getChildFile ("collect").getFullPathName());
    Program app ({ KESTRIX_STANDALONE_PATH }, variables);
    if (app.pid <= 0)
        return state.SkipWithError ("the Standalone did not start");

    juce::String window;
    for (auto attempt = 0; attempt < 600 && window.isEmpty(); ++attempt)
    {
        window = run ({ "xdotool", "search", "--onlyvisible", "--name", "Kestrix" }, display).upToFirstOccurrenceOf ("\n", false, false);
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
        const auto cpuBefore = cpuSecondsOf (app.pid);
        const auto wallBefore = std::chrono::steady_clock::now();
        std::this_thread::sleep_for (std::chrono::seconds (10));
        const auto cpu = cpuSecondsOf (app.pid) - cpuBefore;
        const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallBefore).count();

        state.SetIterationTime (wall);
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
    }

    for (const auto& line : juce::StringArray::fromLines (run ({ "xdotool", "getwindowgeometry", "--shell", window }, display)))
        for (const auto* key : { "WIDTH", "HEIGHT" })
            if (line.startsWith (juce::String (key) + "="))
                state.counters[juce::String (key).toLowerCase().toStdString()] = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
}

BENCHMARK (standaloneIdleCpu)->ArgName ("scale_percent")->Arg (100)->Arg (150)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);

} // namespace
