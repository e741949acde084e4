#pragma once

#include "library/LibraryStore.h"
#include "plugin/PresetBrowser.h"

namespace kx
{

class KestrixProcessor;

/** The library buttons' work, kept apart from the panel so that the tool runs exactly the same
    code. Each returns what happened and the status line's text. */

/** Banks the token's file in the collect folder's "Collected" folder (a file already below the
    collect folder stays where it is), stores the token's settings for it, lists the collect
    folder in the library and makes the banked file the token. */
ActionOutcome collectToken (KestrixProcessor& processor);

/** Flips the favourite mark stored for the file; a file without stored settings gets the
    defaults with the mark. */
juce::Result toggleFavorite (MetadataStore& library, const juce::String& path);

/** The same for the token's file; nothing happens without a token. */
juce::Result toggleTokenFavorite (KestrixProcessor& processor);

ActionOutcome importLibraryFolder (KestrixProcessor& processor, const juce::File& folder);
ActionOutcome rescanLibrary (KestrixProcessor& processor);
ActionOutcome clearLibrary (KestrixProcessor& processor);

/** Takes the entry out of the library; the file stays on disk. */
ActionOutcome removeFromLibrary (KestrixProcessor& processor, const juce::String& path);

} // namespace kx
