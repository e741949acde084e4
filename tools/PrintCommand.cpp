#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "tools/Command.h"
#include "tools/Progress.h"
#include "vault/Printer.h"

#include <cstdlib>
#include <memory>
#include <optional>

namespace kx::tool
{
namespace
{
    const juce::String usage = "print (--sample FILE | --preset NAME) [--note N | --kit minor|major|chromatic] [--vault DIR] [--mono] [--bits 24]";

    struct PrintOptions
    {
        juce::File sample;
        juce::String preset;
        std::optional<int> note;
        std::optional<int> kitScale;
        juce::File vault;
        vault::Settings settings;
    };

    juce::File fileArgument (const juce::String& text)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (text);
    }

    std::optional<int> parseScale (const juce::String& text)
    {
        for (int scale = 0; scale < vault::numKitScales; ++scale)
            if (text.equalsIgnoreCase (vault::kitScaleName (scale)))
                return scale;

        return std::nullopt;
    }

    juce::Result parseOption (const juce::String& option, const juce::String& value, PrintOptions& options)
    {
        if (option == "--sample")
            options.sample = fileArgument (value);
        else if (option == "--preset")
            options.preset = value;
        else if (option == "--vault")
            options.vault = fileArgument (value);
        else if (option == "--note")
            options.note = parseNote (value);
        else if (option == "--kit")
            options.kitScale = parseScale (value);
        else if (option == "--bits" && (value == "16" || value == "24"))
            options.settings.bits = value.getIntValue();
        else
            return juce::Result::fail ("unknown option " + option + " " + value);

        if ((option == "--note" && ! options.note.has_value()) || (option == "--kit" && ! options.kitScale.has_value()))
            return juce::Result::fail ("bad value for " + option + ": " + value);

        return juce::Result::ok();
    }

    juce::Result parseOptions (const juce::StringArray& args, PrintOptions& options)
    {
        for (int i = 0; i < args.size(); ++i)
        {
            if (args[i] == "--mono")
            {
                options.settings.stereo = false;
                continue;
            }

            if (i + 1 >= args.size())
                return juce::Result::fail (args[i] + " needs a value");

            if (const auto parsed = parseOption (args[i], args[i + 1], options); parsed.failed())
                return parsed;

            ++i;
        }

        if (options.sample.getFullPathName().isEmpty() == options.preset.isEmpty())
            return juce::Result::fail ("give one of --sample and --preset");

        if (options.note.has_value() && options.kitScale.has_value())
            return juce::Result::fail ("give --note or --kit, not both");

        return juce::Result::ok();
    }

    juce::Result applyPreset (KestrixProcessor& processor, const juce::String& nameOrPath)
    {
        auto file = PresetBrowser (Locations::fromEnvironment().contentDir).find (nameOrPath);

        if (file == juce::File() && fileArgument (nameOrPath).existsAsFile())
            file = fileArgument (nameOrPath);

        if (file == juce::File())
            return juce::Result::fail ("no preset named \"" + nameOrPath + "\" (kestrix presets lists them)");

        juce::ValueTree tree;

        if (const auto read = PresetBrowser::read (file, tree); read.failed())
            return read;

        processor.applyStateTree (tree, false);
        return juce::Result::ok();
    }

    juce::Result loadToken (KestrixProcessor& processor, const PrintOptions& options)
    {
        const auto loaded = options.preset.isNotEmpty() ? applyPreset (processor, options.preset)
                                                        : processor.loadSampleFile (options.sample);

        if (loaded.failed())
            return loaded;

        const auto token = processor.token.view();

        if (token.status != SampleStatus::loaded)
            return juce::Result::fail ("the token is missing: " + token.path);

        return juce::Result::ok();
    }

    int runPrint (const juce::StringArray& args)
    {
        PrintOptions options;

        if (const auto parsed = parseOptions (args, options); parsed.failed())
            return fail (parsed.getErrorMessage() + " (kestrix print --help shows the usage)");

        auto locations = Locations::fromEnvironment();

        if (options.vault != juce::File())
            locations.vaultDir = options.vault;

        const auto processor = std::make_unique<KestrixProcessor> (locations);

        if (const auto loaded = loadToken (*processor, options); loaded.failed())
            return fail (loaded.getErrorMessage());

        const auto token = processor->vaultToken();
        const auto before = locations.vaultDir.findChildFiles (juce::File::findFilesAndDirectories, true, "*");
        vault::Store store (locations.vaultDir);

        Progress progress ("printing pads");
        const auto printed = options.kitScale.has_value()
            ? vault::printKit (token, *options.kitScale, store, options.settings, [&progress] (int done, int total)
                               { progress.count (done, total); })
            : vault::printNote (token, options.note.value_or (token.rootNote), store, options.settings);
        progress.finish();

        if (printed.result.failed())
            return fail (printed.statusText);

        say (printed.statusText);

        auto after = locations.vaultDir.findChildFiles (juce::File::findFilesAndDirectories, true, "*");
        after.sort();

        for (const auto& written : after)
            if (! before.contains (written))
                say ("  " + written.getFullPathName());

        return 0;
    }

    const CommandRegistration registration { { "print",
                                               usage + "\n      (prints the token at its root, at a note or as a kit of eight pads into the vault, $KESTRIX_VAULT_DIR unless --vault)",
                                               runPrint } };
} // namespace
} // namespace kx::tool
