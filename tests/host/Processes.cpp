/*
 * Starts child programs with posix_spawnp, with stdin taken from /dev/null or a pipe and stdout
 * and stderr sent into files, then polls them with waitpid until they exit or a deadline passes.
 * runCommand spawns into a fresh temporary folder, waits, kills the child on timeout, reads both
 * files back and deletes the folder. BackgroundProcess keeps the child's pid and the write end of
 * its stdin pipe, so a test can feed it input while it runs. Its stop closes that input, sends
 * SIGTERM, and sends SIGKILL if the child is still alive after five seconds.
 */
#include "Processes.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kx::test
{
namespace
{
    // Returns the child's pid, or -1 when posix_spawnp reports failure; argv points into the
    // strings vector, so that vector must outlive the spawn call.
    pid_t spawn (const juce::StringArray& command, const juce::File& out, const juce::File& err, int stdinSource = -1)
    {
        std::vector<std::string> strings;
        for (const auto& part : command)
            strings.push_back (part.toStdString());

        std::vector<char*> argv;
        for (auto& s : strings)
            argv.push_back (s.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        if (stdinSource >= 0)
            posix_spawn_file_actions_adddup2 (&actions, stdinSource, STDIN_FILENO);
        else
            posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, out.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // When stdout and stderr share one file, stderr is opened with O_APPEND instead of a
        // second truncation, so both descriptors write at the file's end rather than overwriting
        // each other from offset 0.
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, err.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | (out == err ? O_APPEND : O_TRUNC), 0644);

        pid_t pid = -1;
        const auto failed = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        return failed == 0 ? pid : -1;
    }

    // Polls rather than blocks so a hung child cannot hang the test; 10 ms is far below any
    // command's run time, so it decides nothing about the outcome.
    bool waitFor (pid_t pid, int timeoutMs, int& status)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        for (;;)
        {
            if (waitpid (pid, &status, WNOHANG) == pid)
                return true;
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            juce::Thread::sleep (10);
        }
    }
} // namespace

CommandRun runCommand (const juce::StringArray& command, int timeoutMs)
{
    const auto folder = juce::File::createTempFile ("run");
    folder.createDirectory();
    const auto out = folder.getChildFile ("out"), err = folder.getChildFile ("err");

    CommandRun run;
    const auto pid = spawn (command, out, err);

    if (pid <= 0)
    {
        run.err = "could not start " + command[0];
        folder.deleteRecursively();
        return run;
    }

    int status = 0;

    // A timed-out child is killed and then reaped; exitCode stays -1 in that case, and also when
    // the child ended by a signal rather than exiting.
    if (! waitFor (pid, timeoutMs, status))
    {
        ::kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
    }
    else if (WIFEXITED (status))
    {
        run.exitCode = WEXITSTATUS (status);
    }

    run.out = out.loadFileAsString();
    run.err = err.loadFileAsString();
    folder.deleteRecursively();
    return run;
}

bool isOnPath (const juce::String& program)
{
    // Only checks that a file of that name exists in some PATH folder, not that it can be
    // executed.
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (juce::File (folder).getChildFile (program).existsAsFile())
            return true;

    return false;
}

BackgroundProcess::BackgroundProcess (const juce::StringArray& command, const juce::File& log)
    : logFile (log)
{
    int ends[2];

    // If pipe2 fails the constructor returns with pid still -1, so started() reports false and
    // send() returns false.
    if (pipe2 (ends, O_CLOEXEC) != 0)
        return;

    // The read end is duplicated onto the child's stdin, and dup2 leaves that copy without
    // close-on-exec, so it survives into the program even though both pipe ends were made with
    // O_CLOEXEC.
    pid = spawn (command, log, log, ends[0]);
    // The parent drops its copy of the read end, so closing the write end in closeInput is what
    // gives the child end-of-file.
    close (ends[0]);
    stdinPipe = ends[1];
}

bool BackgroundProcess::send (const juce::String& text)
{
    const auto* data = text.toRawUTF8();
    const auto size = (ssize_t) text.getNumBytesAsUTF8();
    // A short or failed write counts as failure; a large write can block while the pipe is full.
    return stdinPipe >= 0 && write (stdinPipe, data, (size_t) size) == size;
}

BackgroundProcess::~BackgroundProcess()
{
    stop();
}

bool BackgroundProcess::isRunning()
{
    int status = 0;

    // Reports true while the child has not yet been reaped; once waitpid collects it, pid is
    // cleared so later calls and stop() never signal a reaped pid.
    if (pid <= 0 || waitpid (pid, &status, WNOHANG) != pid)
        return pid > 0;

    pid = -1;
    return false;
}

void BackgroundProcess::closeInput()
{
    if (stdinPipe >= 0)
        close (stdinPipe);

    stdinPipe = -1;
}

void BackgroundProcess::stop()
{
    closeInput();

    // isRunning reaps a child that has already exited, so SIGTERM goes only to a pid that is still
    // ours.
    if (! isRunning())
        return;

    ::kill (pid, SIGTERM);
    int status = 0;

    if (! waitFor (pid, 5000, status))
    {
        ::kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
    }

    pid = -1;
}

} // namespace kx::test
