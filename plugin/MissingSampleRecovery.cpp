/*
 * Re-points a missing token at a file with the same name, found either by a recursive folder
 * search or in the library, holding the token's lock for the whole search.
 */
#include "plugin/MissingSampleRecovery.h"

namespace kx
{

juce::Result recoverFromFolder (ActiveSampleSlot& token, const juce::File& folder)
{
    const juce::ScopedLock held (token.lock);

    const auto name = juce::File (token.samplePath).getFileName();
    if (name.isEmpty())
        return juce::Result::fail ("No missing sample to locate.");

    // Every file below folder whose name matches is listed; only the first is tried.
    const auto matches = folder.findChildFiles (juce::File::findFiles, true, name);
    if (matches.isEmpty())
        return juce::Result::fail ("'" + name + "' not found under " + folder.getFileName());

    return token.locateMissingFile (matches.getFirst());
}

bool recoverFromLibrary (ActiveSampleSlot& token, const FileBackedLibraryStore& library)
{
    const juce::ScopedLock held (token.lock);

    const auto name = juce::File (token.samplePath).getFileName();
    if (name.isEmpty())
        return false;

    const auto path = library.findPathByFileName (name);
    // A library entry whose file is gone counts as no match.
    if (! path.has_value() || ! juce::File (*path).existsAsFile())
        return false;

    return token.locateMissingFile (juce::File (*path)).wasOk();
}

} // namespace kx
