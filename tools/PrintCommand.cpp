/*
 * Renders the loaded token into the vault. runPrint checks the options, builds a KestrixProcessor
 * whose vault folder --vault may override, and loads the token from a preset or a sample. It then
 * has vault::printNote or vault::printKit write into a vault::Store. The vault folder is listed
 * before and after printing, so only paths that are new are reported.
 */
#include "plugin/PluginProcessor.h"
#include "tools/Arguments.h"
#include "tools/Command.h"
#include "tools/Progress.h"
#include "vault/Printer.h"

#include <array>
#include <memory>
#include <optional>

namespace kx::tool
{
namespace
{
    const juce::String usage = "print (--sample FILE | --preset NAME) [--note N | --kit minor|major|chromatic] [--vault DIR] [--mono] [--bits 24]";

    juce::StringArray kitScales()
    {
        juce::StringArray names;

        for (int scale = 0; scale < vault::numKitScales; ++scale)
            names.add (vault::kitScaleName (scale).toLowerCase());

        return names;
    }

    // The --bits choice selects by its position, so this order must follow the choices "16", "24".
    constexpr std::array<int, 2> bitDepths { 16, 24 };

    const Syntax syntax { {
        Option::file ("--sample"),
        Option::text ("--preset"),
        Option::note ("--note"),
        Option::choice ("--kit", kitScales(), kitScales().joinIntoString ("|")),
        Option::file ("--vault"),
        Option::flag ("--mono"),
        Option::choice ("--bits", { "16", "24" }, "16 or 24"),
    } };

    juce::Result parseOptions (const juce::StringArray& args, Arguments& parsed)
    {
        if (const auto read = Arguments::parse (args, syntax, parsed); read.failed())
            return read;

        // Exactly one source is required: giving both or neither makes the two booleans equal and
        // fails. An empty --preset counts as absent.
        if (parsed.has ("--sample") == parsed.text ("--preset").isNotEmpty())
            return juce::Result::fail ("give one of --sample and --preset");

        if (parsed.has ("--note") && parsed.has ("--kit"))
            return juce::Result::fail ("give --note or --kit, not both");

        return juce::Result::ok();
    }

    vault::Settings settingsFrom (const Arguments& parsed)
    {
        vault::Settings settings;
        // Output is stereo unless --mono is given; without --bits the depth stays at the Settings
        // default.
        settings.stereo = ! parsed.has ("--mono");

        if (const auto bits = parsed.wholeNumber ("--bits"))
            settings.bits = bitDepths[(size_t) *bits];

        return settings;
    }

    juce::Result applyPreset (KestrixProcessor& processor, const juce::String& nameOrPath)
    {
        juce::ValueTree tree;

        if (const auto read = readPreset (nameOrPath, tree); read.failed())
            return read;

        processor.applyStateTree (tree, false);
        return juce::Result::ok();
    }

    juce::Result loadToken (KestrixProcessor& processor, const Arguments& parsed)
    {
        const auto loaded = parsed.text ("--preset").isNotEmpty() ? applyPreset (processor, parsed.text ("--preset"))
                                                                  : processor.loadSampleFile (parsed.file ("--sample"));

        if (loaded.failed())
            return loaded;

        const auto token = processor.token.view();

        // A preset can apply without error while its token is not loaded, so the token's status is
        // checked on its own and its path reported.
        if (token.status != SampleStatus::loaded)
            return juce::Result::fail ("the token is missing: " + token.path);

        return juce::Result::ok();
    }

    int runPrint (const juce::StringArray& args)
    {
        Arguments parsed;

        if (const auto read = parseOptions (args, parsed); read.failed())
            return fail (read.getErrorMessage() + " (kestrix print --help shows the usage)");

        auto locations = Locations::fromEnvironment();

        if (parsed.has ("--vault"))
            locations.vaultDir = parsed.file ("--vault");

        const auto processor = std::make_unique<KestrixProcessor> (locations);

        if (const auto loaded = loadToken (*processor, parsed); loaded.failed())
            return fail (loaded.getErrorMessage());

        const auto token = processor->vaultToken();
        // Snapshot of every file and folder already in the vault, taken before anything is
        // printed.
        const auto before = locations.vaultDir.findChildFiles (juce::File::findFilesAndDirectories, true, "*");
        vault::Store store (locations.vaultDir);

        const auto settings = settingsFrom (parsed);
        Progress progress ("printing pads");
        // A kit reports progress pad by pad. A single note prints without progress, at --note if
        // given, else at the token's root note.
        const auto printed = parsed.has ("--kit")
            ? vault::printKit (token, *parsed.wholeNumber ("--kit"), store, settings, [&progress] (int done, int total)
                               { progress.count (done, total); })
            : vault::printNote (token, parsed.wholeNumber ("--note").value_or (token.rootNote), store, settings);
        progress.finish();

        if (printed.result.failed())
            return fail (printed.statusText);

        say (printed.statusText);

        auto after = locations.vaultDir.findChildFiles (juce::File::findFilesAndDirectories, true, "*");
        after.sort();

        // Only paths absent from the first snapshot are listed, in sorted order, so files
        // overwritten in place are not shown.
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
