#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace kx::tool
{

/** One subcommand of the kestrix tool. run() gets the arguments after the subcommand's name and
    returns the process exit code; it reports its own errors on stderr. */
struct Command
{
    juce::String name;
    juce::String usage;
    std::function<int (const juce::StringArray&)> run;
};

std::vector<Command>& commandRegistry();

/** Subcommands register themselves from their own source file with a static instance of this. */
struct CommandRegistration
{
    explicit CommandRegistration (Command command);
};

/** Writes the message to stderr as one line, prefixed with the tool's name. Returns the exit code for bad input. */
int fail (const juce::String& message);

/** Writes one line to stdout. */
void say (const juce::String& message);

} // namespace kx::tool
