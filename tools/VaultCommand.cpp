#include "tools/Command.h"
#include "vault/VaultStore.h"

#include <cstdlib>

namespace kx::tool
{
namespace
{
    juce::String describe (const vault::Item& item)
    {
        if (item.isKit)
            return "KIT  " + item.name + "/  (" + juce::String (item.fileCount) + " WAV)";

        return "     " + item.file.getFileName() + "  " + juce::String (item.lengthSeconds, 3) + " s";
    }

    int runVault (const juce::StringArray& args)
    {
        auto folder = vault::Store::folderFromEnvironment();

        if (args.size() == 2 && args[0] == "--vault")
            folder = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);
        else if (! args.isEmpty())
            return fail ("usage: kestrix vault [--vault DIR]");

        vault::Store store (folder);
        store.rescan();

        say ("VAULT / " + folder.getFullPathName());

        for (const auto& item : store.items)
            say (describe (item));

        say (juce::String ((int) store.items.size()) + " ITEM(S), NEWEST FIRST");
        return 0;
    }

    const CommandRegistration registration { { "vault",
                                               "vault [--vault DIR]          lists the vault newest first, with lengths ($KESTRIX_VAULT_DIR unless --vault)",
                                               runVault } };
} // namespace
} // namespace kx::tool
