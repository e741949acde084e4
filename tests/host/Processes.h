#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace kx::test
{

struct CommandRun
{
    int exitCode = -1;
    juce::String out;
    juce::String err;
};

/** Runs a program (found on PATH) with stdout and stderr kept apart, neither of them a terminal,
    and waits for it. A run past the timeout is killed and reported as exit code -1. */
CommandRun runCommand (const juce::StringArray& command, int timeoutMs = 240000);

/** Whether a program of that name is on PATH. */
bool isOnPath (const juce::String& program);

/** A program started in the background with its output in a log file and its stdin a pipe that
    stays open until it stops; stopped (SIGTERM, then SIGKILL) when this goes away. */
class BackgroundProcess
{
public:
    BackgroundProcess (const juce::StringArray& command, const juce::File& log);
    ~BackgroundProcess();

    bool started() const noexcept { return pid > 0; }
    bool isRunning();
    void stop();
    juce::String log() const { return logFile.loadFileAsString(); }

    /** Writes to the program's stdin. */
    bool send (const juce::String& text);

    /** Ends the program's input, as at the end of a file. */
    void closeInput();

private:
    pid_t pid = -1;
    int stdinPipe = -1;
    juce::File logFile;

    JUCE_DECLARE_NON_COPYABLE (BackgroundProcess)
};

} // namespace kx::test
