#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <sys/types.h>

namespace kx::test
{

/** A program started with some environment variables set; passedFd, when given, becomes its
    descriptor 3. Stopped when this goes away. */
class SpawnedProgram
{
public:
    SpawnedProgram (const juce::StringArray& arguments, const juce::StringPairArray& environment, int passedFd = -1);
    ~SpawnedProgram();

    SpawnedProgram (const SpawnedProgram&) = delete;
    SpawnedProgram& operator= (const SpawnedProgram&) = delete;

    bool hasStarted() const noexcept { return pid > 0; }
    bool isRunning() const;
    pid_t getPid() const noexcept { return pid; }

private:
    pid_t pid = 0;
};

/** Runs a command against an X display and returns what it printed, trimmed. */
juce::String runOnDisplay (const juce::StringArray& command, const juce::String& display);

/** An X server of its own, so that no other window is in the way: it picks a free display and
    reports its name once it accepts clients. */
class PrivateDisplay
{
public:
    /** screenSize as "WIDTHxHEIGHT". */
    explicit PrivateDisplay (const juce::String& screenSize);

    /** ":N", or empty when the server did not come up. */
    const juce::String& getName() const noexcept { return name; }

private:
    std::unique_ptr<SpawnedProgram> server;
    juce::String name;
};

} // namespace kx::test
