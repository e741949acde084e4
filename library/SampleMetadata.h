#pragma once

#include "library/LibraryIds.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace kx
{

/** The stored settings of one sample file. Positions are in frames of the source file. */
struct SampleMetadata
{
    juce::String uuid;
    int rootNote = 60;
    bool sustainLoop = false;
    double loopStart = -1.0;
    double loopEnd = -1.0;
    double trimStart = -1.0;
    double trimEnd = -1.0;
    float fadeInMs = 0.0f;
    float fadeOutMs = 0.0f;
    int fadeInCurve = 0;
    int fadeOutCurve = 0;
    bool favorite = false;
    juce::StringArray collections;
    juce::String analysis;
};

// The library store reads these keys under this name.
struct ValueTreeMetadataStore
{
    static inline const juce::Identifier& kStoreType = state::kMetadataStore;
    static inline const juce::Identifier& kRootNote = lib::kRootNote;
    static inline const juce::Identifier& kFavorite = lib::kFavorite;
};

/** The record stored in a library entry; nothing when the entry is invalid or carries neither
    a root note nor a favourite mark (an entry that was only imported has no settings). */
std::optional<SampleMetadata> metaFromEntry (const juce::ValueTree& entry);

/** Writes every field of the record into the entry, in a fixed order, defaults included.
    An empty uuid keeps the entry's identifier, or gives it a fresh one when it has none.
    The entry is a handle: the properties land in the tree it belongs to. */
void writeMetaToEntry (juce::ValueTree entry, const SampleMetadata& metadata);

} // namespace kx
