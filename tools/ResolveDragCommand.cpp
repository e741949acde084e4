/*
 * Implements resolve-drag, which prints the file that a drag's text resolves to and, when there is
 * one, its trim in source frames. The text comes from the single argument or, for "-", from all of
 * stdin. It goes through resolveSessionDrag with the sample loader, the library file and the
 * content folder taken from the environment.
 */
#include "core/Locations.h"
#include "engine/SampleLoader.h"
#include "library/LibraryStore.h"
#include "plugin/SessionDragAction.h"
#include "tools/Arguments.h"
#include "tools/Command.h"

#include <cmath>
#include <iostream>
#include <iterator>
#include <string>

namespace kx::tool
{
namespace
{
    const juce::String usage ("resolve-drag TEXT | -   (the file a drag's text resolves to, then trim START..END in source frames, -1 unset; - reads the text from stdin)");

    const Syntax syntax { {}, 1 };

    juce::String readStandardInput()
    {
        // Reads until end of input, so a text spanning several lines arrives whole.
        const std::string text ((std::istreambuf_iterator<char> (std::cin)), std::istreambuf_iterator<char>());
        // Kept byte for byte, malformed or not, as a drag hands it over: the resolver cleans it.
        return juce::String (juce::CharPointer_UTF8 (text.data()), juce::CharPointer_UTF8 (text.data() + text.size()));
    }

    juce::String frames (double position)
    {
        // Whole positions print without a fraction: 4800.0 gives "4800", while 4800.5 stays
        // "4800.5".
        return position == std::floor (position) ? juce::String ((juce::int64) position) : juce::String (position);
    }

    int runResolveDrag (const juce::StringArray& args)
    {
        Arguments parsed;

        // A parse error and a wrong count of arguments both print the same usage.
        if (Arguments::parse (args, syntax, parsed).failed() || parsed.positionals().size() != 1)
            return fail ("usage: kestrix " + usage);

        const auto argument = parsed.positionals()[0];
        const auto text = argument == "-" ? readStandardInput() : argument;

        SampleLoader loader;
        loader.registerAllFormats();
        const auto locations = Locations::fromEnvironment();
        const FileBackedLibraryStore library (locations.libraryFile);

        // Every failed write the resolver reports goes to stderr, alongside the printed result.
        const auto outcome = resolveSessionDrag (loader, library, locations.contentDir, text, [] (const juce::Result& written)
                                                 { std::cerr << "kestrix: " << written.getErrorMessage() << std::endl; });

        // An unresolved drag prints the resolver's status and exits with 1, and nothing is written
        // to stdout.
        if (! outcome.resolved())
        {
            std::cerr << "kestrix: " << outcome.status.text << std::endl;
            return 1;
        }

        say (outcome.file.getFullPathName());

        if (outcome.trim.has_value())
            say ("trim " + frames (outcome.trim->start) + ".." + frames (outcome.trim->end));

        return 0;
    }

    const CommandRegistration registration { { "resolve-drag", usage, runResolveDrag } };
} // namespace
} // namespace kx::tool
