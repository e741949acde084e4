#include "plugin/PluginProcessor.h"
#include "tools/Command.h"

namespace kx::tool
{
namespace
{
    int runPresets (const juce::StringArray& args)
    {
        if (! args.isEmpty())
            return fail ("presets takes no arguments");

        const auto contentDir = Locations::fromEnvironment().contentDir;
        const auto presets = PresetBrowser (contentDir).list();

        if (presets.isEmpty())
            say ("no presets in " + contentDir.getFullPathName());

        for (const auto& preset : presets)
            say ((preset.isFactory ? "factory  " : "user     ") + preset.name + "  (" + preset.file.getFullPathName() + ")");

        return 0;
    }

    const CommandRegistration registration { { "presets", "presets                      lists factory and user presets", runPresets } };
} // namespace
} // namespace kx::tool
