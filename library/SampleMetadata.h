#pragma once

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

/** The property names under which a SampleMetadata lives in a library entry or a state tree. */
struct ValueTreeMetadataStore
{
    static inline const juce::Identifier kStoreType { "SampleMetadataStore" };
    static inline const juce::Identifier kEntryType { "Sample" };
    static inline const juce::Identifier kPath { "path" };
    static inline const juce::Identifier kUuid { "uuid" };
    static inline const juce::Identifier kRootNote { "rootNote" };
    static inline const juce::Identifier kSustainLoop { "sustainLoop" };
    static inline const juce::Identifier kLoopStart { "loopStart" };
    static inline const juce::Identifier kLoopEnd { "loopEnd" };
    static inline const juce::Identifier kFavorite { "favorite" };
    static inline const juce::Identifier kCollections { "collections" };
    static inline const juce::Identifier kAnalysis { "analysis" };
    static inline const juce::Identifier kTrimStart { "trimStart" };
    static inline const juce::Identifier kTrimEnd { "trimEnd" };
    static inline const juce::Identifier kFadeInMs { "fadeInMs" };
    static inline const juce::Identifier kFadeOutMs { "fadeOutMs" };
    static inline const juce::Identifier kFadeInCurve { "fadeInCurve" };
    static inline const juce::Identifier kFadeOutCurve { "fadeOutCurve" };
};

/** The record stored in a library entry; nothing when the entry is invalid or carries neither
    a root note nor a favourite mark (an entry that was only imported has no settings). */
std::optional<SampleMetadata> metaFromEntry (const juce::ValueTree& entry);

/** Writes every field of the record into the entry, in a fixed order, defaults included.
    An empty uuid keeps the entry's identifier, or gives it a fresh one when it has none.
    The entry is a handle: the properties land in the tree it belongs to. */
void writeMetaToEntry (juce::ValueTree entry, const SampleMetadata& metadata);

} // namespace kx
