#include "library/FactoryContent.h"
#include "plugin/Parameters.h"
#include "tools/Arguments.h"
#include "tools/Command.h"

namespace kx::tool
{
namespace
{
    /** The parameter state of a freshly created plug-in: every parameter at its default. A graph is
        simply the smallest concrete processor that can own the parameters. */
    juce::ValueTree defaultParameterState()
    {
        juce::AudioProcessorGraph owner;
        juce::AudioProcessorValueTreeState parameters (owner, nullptr, "PARAMS", params::createParameterLayout());
        return parameters.copyState();
    }

    // For the multi-process test: each child announces itself with a ready file next to the start
    // file, then waits for the start file, so that all of them reach ensure() together.
    bool waitForStart (const juce::File& startFile)
    {
        startFile.getSiblingFile (startFile.getFileName() + "." + juce::Uuid().toString() + ".ready").create();

        for (const auto giveUpAt = juce::Time::getMillisecondCounter() + 60000; ! startFile.exists();)
        {
            if (juce::Time::getMillisecondCounter() > giveUpAt)
                return false;

            juce::Thread::sleep (1);
        }

        return true;
    }

    void listFiles (const juce::File& folder)
    {
        auto files = folder.findChildFiles (juce::File::findFiles, false);
        files.sort();

        for (const auto& file : files)
            say ("  " + file.getFullPathName());
    }

    int ensure (const juce::File& contentDir)
    {
        const auto state = defaultParameterState();

        const auto install = FactoryContent::ensure (contentDir, state);

        if (install == FactoryContent::Install::failed)
            return fail ("Could not lock the content folder to install the factory content: " + contentDir.getFullPathName());

        if (install == FactoryContent::Install::alreadyPresent)
        {
            say ("FACTORY CONTENT PRESENT / " + FactoryContent::markerFile (contentDir).getFullPathName());
            return 0;
        }

        say ("FACTORY CONTENT INSTALLED / " + contentDir.getFullPathName());
        listFiles (FactoryContent::samplesFolder (contentDir));
        listFiles (FactoryContent::factoryPresetsFolder (contentDir));
        say ("  " + FactoryContent::markerFile (contentDir).getFullPathName());
        return 0;
    }

    const Syntax syntax { { Option::file ("--wait-for") }, 2 };

    int runFactory (const juce::StringArray& args)
    {
        Arguments parsed;

        if (Arguments::parse (args, syntax, parsed).failed() || parsed.positionals().size() != 2 || parsed.positionals()[0] != "ensure")
            return fail ("usage: kestrix factory ensure DIR");

        if (parsed.has ("--wait-for") && ! waitForStart (parsed.file ("--wait-for")))
            return fail ("no start signal");

        return ensure (fileFrom (parsed.positionals()[1]));
    }

    const CommandRegistration registration { { "factory",
                                               "factory ensure DIR   (installs the factory samples and presets into DIR unless its marker is there)",
                                               runFactory } };
} // namespace
} // namespace kx::tool
