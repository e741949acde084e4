/*
 * Lists the presets found in the environment's content folder, either as a JSON array of name,
 * kind and path, or as one aligned line per preset, with a note when there are none.
 */
#include "plugin/PluginProcessor.h"
#include "tools/Arguments.h"
#include "tools/Command.h"

namespace kx::tool
{
namespace
{
    juce::String toJson (const juce::Array<PresetBrowser::PresetInfo>& presets)
    {
        juce::Array<juce::var> list;

        for (const auto& preset : presets)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("name", preset.name);
            // isFactory alone decides the kind; every other preset is reported as user.
            entry->setProperty ("kind", preset.isFactory ? "factory" : "user");
            entry->setProperty ("path", preset.file.getFullPathName());
            list.add (juce::var (entry));
        }

        return juce::JSON::toString (list, true);
    }

    const Syntax syntax { {
        Option::flag ("--json"),
    } };

    int runPresets (const juce::StringArray& args)
    {
        Arguments parsed;

        if (Arguments::parse (args, syntax, parsed).failed())
            return fail ("usage: kestrix presets [--json]");

        const auto json = parsed.has ("--json");

        const auto contentDir = Locations::fromEnvironment().contentDir;
        const auto presets = PresetBrowser (contentDir).list();

        // JSON output is printed even for an empty list, in which case it is an empty array and
        // the no-presets line is not printed.
        if (json)
        {
            say (toJson (presets));
            return 0;
        }

        if (presets.isEmpty())
            say ("no presets in " + contentDir.getFullPathName());

        for (const auto& preset : presets)
            say ((preset.isFactory ? "factory  " : "user     ") + preset.name + "  (" + preset.file.getFullPathName() + ")");

        return 0;
    }

    const CommandRegistration registration { { "presets", "presets [--json]             lists factory and user presets", runPresets } };
} // namespace
} // namespace kx::tool
