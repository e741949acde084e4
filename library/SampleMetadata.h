#pragma once

#include "core/LibraryIds.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace kx
{

/** The part of the source file that plays, and how it fades in and out. */
struct TrimAndFades
{
    double trimStart = -1.0;
    double trimEnd = -1.0;
    float fadeInMs = 0.0f;
    float fadeOutMs = 0.0f;
    int fadeInCurve = 0;
    int fadeOutCurve = 0;
};

/** A sample's settings as a project, a preset or the library keeps them. Positions are in frames
    of the source file; -1 means not set. */
struct SampleSettings : TrimAndFades
{
    int rootNote = 60;
    bool sustainLoop = false;
    double loopStart = -1.0;
    double loopEnd = -1.0;

    bool hasStoredLoop() const noexcept { return loopStart >= 0.0 && loopStart < loopEnd; }
};

/** The stored settings of one sample file, with the library's marks. */
struct SampleMetadata : SampleSettings
{
    juce::String uuid;
    bool favorite = false;
    juce::StringArray collections;
    juce::String analysis;
};

/** The trees that hold SampleSettings. They differ only in the loop: the state's token names its
    switch "loopOn" and stores whole frames, 0 and 0 for no loop; a library entry names it
    "sustainLoop" and stores the positions as they are. */
enum class SettingsTree
{
    token,
    libraryEntry
};

/** A number from a tree that may come from outside: the fallback when it is absent or not
    finite, else clamped to the range, so that no later conversion can overflow. */
double readNumber (const juce::ValueTree& tree, const juce::Identifier& key, double fallback, double minimum, double maximum);
int readInteger (const juce::ValueTree& tree, const juce::Identifier& key, int fallback);

/** Missing keys read as the record's defaults; values that are not finite too. Positions are
    kept within int and fades within 10^7 ms. */
SampleSettings readSettings (const juce::ValueTree& tree, SettingsTree kind);

/** Writes the root note and the loop: the first run of keys. A library entry keeps its marks
    after it, and a factory preset's token stops there. The tree is a handle. */
void writeRootAndLoop (juce::ValueTree tree, const SampleSettings& settings, SettingsTree kind);

/** Writes the trim and the fades, the keys after the first run, in both trees. */
void writeTrimAndFades (juce::ValueTree tree, const TrimAndFades& settings);

/** The record stored in a library entry; nothing when the entry is invalid or carries neither
    a root note nor a favourite mark (an entry that was only imported has no settings). */
std::optional<SampleMetadata> metaFromEntry (const juce::ValueTree& entry);

/** Writes every field of the record into the entry, in a fixed order, defaults included.
    An empty uuid keeps the entry's identifier, or gives it a fresh one when it has none.
    The entry is a handle: the properties land in the tree it belongs to. */
void writeMetaToEntry (juce::ValueTree entry, const SampleMetadata& metadata);

} // namespace kx
