#include "tools/Command.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace kx::tool
{

static void printUsage()
{
    std::cerr << "usage: kestrix <command> [options]\n\ncommands:\n";
    for (const auto& command : commandRegistry())
        std::cerr << "  " << command.usage << "\n";
}

} // namespace kx::tool

int main (int argc, char* argv[])
{
    using namespace kx::tool;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h")
    {
        printUsage();
        return args.isEmpty() ? 2 : 0;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    for (const auto& command : commandRegistry())
    {
        if (command.name == args[0])
        {
            args.remove (0);
            return command.run (args);
        }
    }

    printUsage();
    return fail ("unknown command \"" + args[0] + "\"");
}
