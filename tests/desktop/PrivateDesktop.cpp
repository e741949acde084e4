/*
 * Starts helper programs for desktop tests with an environment built from the test process's own,
 * optionally handing one descriptor to the child as descriptor 3, and on destruction stops them
 * with SIGTERM and reaps them. It also runs one-off commands against a given X display and
 * collects what they print. PrivateDisplay combines these: it launches Xvfb through SpawnedProgram
 * with the write end of a pipe as descriptor 3, then reads the display number the server writes
 * there once it accepts clients, and keeps it as ":N".
 */
#include "desktop/PrivateDesktop.h"

#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kx::test
{

SpawnedProgram::SpawnedProgram (const juce::StringArray& arguments, const juce::StringPairArray& replaced, int passedFd)
{
    std::vector<std::string> environment;
    // Parent variables whose name, the text before the first '=', is a key of replaced are
    // dropped, and the replacements are appended afterwards, so each replaced variable appears
    // once. For example, DISPLAY=:0 in the parent with replaced {DISPLAY: ":5"} yields only
    // DISPLAY=:5.
    for (auto** entry = environ; *entry != nullptr; ++entry)
        if (! replaced.containsKey (juce::String (*entry).upToFirstOccurrenceOf ("=", false, false)))
            environment.emplace_back (*entry);
    for (const auto& key : replaced.getAllKeys())
        environment.push_back ((key + "=" + replaced[key]).toStdString());

    std::vector<std::string> argumentStrings;
    for (const auto& argument : arguments)
        argumentStrings.push_back (argument.toStdString());

    // argv and envp point into the buffers of argumentStrings and environment, so those vectors
    // must stay unchanged until posix_spawn returns; both arrays end with nullptr, as exec
    // requires.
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
    // posix_spawn does not search PATH, so argv[0] must be a full path. On failure pid is set back
    // to 0, which hasStarted and the destructor treat as never started.
    if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = 0;
    posix_spawn_file_actions_destroy (&actions);
}

SpawnedProgram::~SpawnedProgram()
{
    if (pid <= 0)
        return;
    kill (pid, SIGTERM);
    int status = 0;
    // The blocking wait reaps the terminated child, so it does not linger as a zombie.
    waitpid (pid, &status, 0);
}

bool SpawnedProgram::isRunning() const
{
    int status = 0;
    // WNOHANG returns 0 while the child still runs. Once it has exited, this call reaps it and
    // returns its pid, and later calls fail; both cases give false.
    return pid > 0 && waitpid (pid, &status, WNOHANG) == 0;
}

juce::String runOnDisplay (const juce::StringArray& command, const juce::String& display)
{
    juce::ChildProcess child;
    // Prefixing the command with env sets DISPLAY for this command alone. An empty string comes
    // back when the command cannot be started.
    juce::StringArray line { "env", "DISPLAY=" + display };
    line.addArray (command);
    if (! child.start (line))
        return {};
    auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (10000);
    return output.trim();
}

PrivateDisplay::PrivateDisplay (const juce::String& screenSize)
{
    // The server picks a free display itself and writes its number to descriptor 3 once it
    // accepts clients.
    int displayPipe[2];
    if (pipe (displayPipe) != 0)
        return;

    server = std::make_unique<SpawnedProgram> (juce::StringArray { "/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", screenSize + "x24", "-nolisten", "tcp" },
                                               juce::StringPairArray(), displayPipe[1]);
    // The parent closes its copy of the write end so that only the server holds it. If the server
    // dies, the read sees end of file and name stays empty.
    close (displayPipe[1]);

    pollfd ready { displayPipe[0], POLLIN, 0 };
    // The buffer is zeroed and the read leaves its last byte untouched, so the number is always
    // terminated.
    char number[32] = {};
    if (server->hasStarted() && poll (&ready, 1, 30000) == 1 && read (displayPipe[0], number, sizeof (number) - 1) > 0)
        name = ":" + juce::String (number).trim();
    close (displayPipe[0]);
}

} // namespace kx::test
