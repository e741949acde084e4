#include "core/Locations.h"
#include "tools/Command.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace kx::tool
{

static bool isHelpFlag (const juce::String& arg)
{
    return arg == "--help" || arg == "-h";
}

static void printUsage (std::ostream& out)
{
    out << "usage: kestrix <command> [options]\n\ncommands:\n";
    for (const auto& command : commandRegistry())
        out << "  " << command.usage << "\n";
    out << "\nkestrix <command> --help shows one command's usage; kestrix --version the version\n";
}

} // namespace kx::tool

int main (int argc, char* argv[])
{
    using namespace kx::tool;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    if (args.isEmpty())
    {
        printUsage (std::cerr);
        return 2;
    }

    if (isHelpFlag (args[0]))
    {
        printUsage (std::cout);
        return 0;
    }

    if (args[0] == "--version")
    {
        std::cout << "kestrix " << KESTRIX_VERSION_STRING << "\n";
        return 0;
    }

    for (const auto& command : commandRegistry())
    {
        if (command.name != args[0])
            continue;

        args.remove (0);

        if (std::any_of (args.begin(), args.end(), isHelpFlag))
        {
            std::cout << "usage: kestrix " << command.usage << "\n";
            return 0;
        }

        // A folder the environment names but the tool cannot use would otherwise be swapped for the
        // default without a word.
        for (const auto& problem : kx::Locations::fromEnvironment().problems)
            std::cerr << "kestrix: warning: " << problem << "\n";

        // The hosted plug-in's message thread connects to whatever X server the environment names,
        // which costs a render some 45 ms. Only the snapshot draws; the other commands name a local
        // display that cannot be there, which fails at once.
        if (command.name != "snapshot")
            setenv ("DISPLAY", "unix:65535", 1);

        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        return command.run (args);
    }

    return fail ("unknown command \"" + args[0] + "\" (kestrix --help lists the commands)");
}
