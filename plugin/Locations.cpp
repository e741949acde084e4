/*
 * Builds an instance's Locations from environment variables, taking the content, library and vault
 * folders from their own helpers.
 */
#include "plugin/Locations.h"

#include "library/LibraryStore.h"
#include "vault/VaultStore.h"

namespace kx
{

namespace
{
    juce::String variable (const char* name)
    {
        return juce::SystemStats::getEnvironmentVariable (name, {});
    }

    juce::File absoluteFileOrNone (const juce::String& path)
    {
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }
} // namespace

Locations Locations::fromEnvironment()
{
    Locations locations;
    locations.contentDir = kestrixContentDir();
    locations.libraryFile = libraryFileFromEnvironment();
    locations.vaultDir = vault::Store::folderFromEnvironment();

    const auto collect = variable ("KESTRIX_COLLECT_DIR");
    // A set but relative KESTRIX_COLLECT_DIR gives no folder rather than falling back to the Music
    // default.
    locations.collectDir = collect.isNotEmpty() ? absoluteFileOrNone (collect)
                                                : juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Kestrix Library");

    // A relative autoload path is ignored.
    locations.autoload = absoluteFileOrNone (variable ("KESTRIX_AUTOLOAD"));
    // Only the exact text 1 switches the loop on.
    locations.autoloop = variable ("KESTRIX_AUTOLOOP") == "1";
    return locations;
}

} // namespace kx
