/*
 * Implements the vault command: it parses --vault and --json, rescans the vault folder through
 * vault::Store, and prints its items either as one indented JSON document or as one text line per
 * item followed by a count.
 */
#include "core/Locations.h"
#include "tools/Arguments.h"
#include "tools/Command.h"
#include "vault/VaultStore.h"

namespace kx::tool
{
namespace
{
    juce::String describe (const vault::Item& item)
    {
        // Kits show their name with a trailing slash and their WAV count; single files are
        // indented under the KIT label and show the file name and length to three decimals.
        if (item.isKit)
            return "KIT  " + item.name + "/  (" + juce::String (item.fileCount) + " WAV)";

        return "     " + item.file.getFileName() + "  " + juce::String (item.lengthSeconds, 3) + " s";
    }

    juce::String toJson (const juce::File& folder, const std::vector<vault::Item>& items)
    {
        juce::Array<juce::var> list;

        for (const auto& item : items)
        {
            // Each object is owned by the var that wraps it, so nothing here deletes it.
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("name", item.name);
            entry->setProperty ("path", item.file.getFullPathName());
            entry->setProperty ("kit", item.isKit);
            entry->setProperty ("files", item.fileCount);
            entry->setProperty ("seconds", item.lengthSeconds);
            entry->setProperty ("modifiedMs", item.modifiedMs);
            list.add (juce::var (entry));
        }

        auto* object = new juce::DynamicObject();
        object->setProperty ("vault", folder.getFullPathName());
        object->setProperty ("items", list);
        return juce::JSON::toString (juce::var (object), true);
    }

    const Syntax syntax { {
        Option::file ("--vault"),
        Option::flag ("--json"),
    } };

    int runVault (const juce::StringArray& args)
    {
        Arguments parsed;

        if (Arguments::parse (args, syntax, parsed).failed())
            return fail ("usage: kestrix vault [--vault DIR] [--json]");

        // Falls back to the vault directory from the environment's locations when --vault is
        // absent.
        const auto folder = parsed.has ("--vault") ? parsed.file ("--vault") : Locations::fromEnvironment().vaultDir;
        const auto json = parsed.has ("--json");

        vault::Store store (folder);
        // Items are read only after rescan has filled them from the folder.
        store.rescan();

        if (json)
        {
            say (toJson (folder, store.items));
            return 0;
        }

        say ("VAULT / " + folder.getFullPathName());

        for (const auto& item : store.items)
            say (describe (item));

        say (juce::String ((int) store.items.size()) + " ITEM(S), NEWEST FIRST");
        return 0;
    }

    // Built at namespace scope, so the command's name, help line and runVault reach
    // CommandRegistration during static initialisation.
    const CommandRegistration registration { { "vault",
                                               "vault [--vault DIR] [--json] lists the vault newest first, with lengths ($KESTRIX_VAULT_DIR unless --vault)",
                                               runVault } };
} // namespace
} // namespace kx::tool
