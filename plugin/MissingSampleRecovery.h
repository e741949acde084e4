#pragma once

#include "library/LibraryStore.h"
#include "plugin/ActiveSampleSlot.h"

namespace kx
{

/** Looks for the missing token's file name anywhere below folder and recovers the token from the
    first match, keeping the project's edits. Fails with the text the status line shows. */
juce::Result recoverFromFolder (ActiveSampleSlot& token, const juce::File& folder);

/** Recovers the missing token from the first library entry with its file name; false when there is
    none, it is not a file, or it does not load. */
bool recoverFromLibrary (ActiveSampleSlot& token, const FileBackedLibraryStore& library);

} // namespace kx
