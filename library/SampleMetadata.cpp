/*
 * Moves per-sample settings between SampleSettings or SampleMetadata and ValueTree properties.
 * readNumber and readInteger turn a property into a bounded number with a fallback. readSettings
 * uses them for either a library entry or a token tree, whose loop switch keys differ and whose
 * loop points are read by different rules, and the write functions set the same properties back.
 * metaFromEntry and writeMetaToEntry do this for a whole library entry, including its uuid,
 * favourite flag, collections and analysis.
 */
#include "library/SampleMetadata.h"

#include "core/OutsideNumbers.h"

#include <cmath>
#include <limits>

namespace kx
{

namespace
{

    // Keeps an id once given: the metadata's own first, then the one already on the entry, and a
    // new random one only when both are empty.
    juce::String chooseUuid (const juce::ValueTree& entry, const SampleMetadata& metadata)
    {
        if (metadata.uuid.isNotEmpty())
            return metadata.uuid;

        if (const auto existing = entry.getProperty (lib::kUuid).toString(); existing.isNotEmpty())
            return existing;

        return juce::Uuid().toString();
    }

    const juce::Identifier& loopSwitchKey (SettingsTree kind)
    {
        return kind == SettingsTree::token ? state::kLoopOn : lib::kSustainLoop;
    }

} // namespace

double readNumber (const juce::ValueTree& tree, const juce::Identifier& key, double fallback, double minimum, double maximum)
{
    const auto* value = tree.getPropertyPointer (key);

    // An absent property gives the fallback, as does a present one that is NaN or infinite.
    // Anything else is clamped, so 1e12 read against an int range becomes 2147483647.
    if (value == nullptr)
        return fallback;

    const auto number = numberFrom (*value);
    return std::isfinite (number) ? juce::jlimit (minimum, maximum, number) : fallback;
}

int readInteger (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
{
    // Clamping to the int range first keeps the cast defined; the cast then drops any fraction, so
    // 3.9 reads as 3.
    constexpr auto lowest = (double) std::numeric_limits<int>::min();
    constexpr auto highest = (double) std::numeric_limits<int>::max();
    return (int) readNumber (tree, key, fallback, lowest, highest);
}

SampleSettings readSettings (const juce::ValueTree& tree, SettingsTree kind)
{
    // Trim and loop positions are kept between -1 and the largest int.
    constexpr auto lastPosition = (double) std::numeric_limits<int>::max();
    const auto position = [&tree, lastPosition] (const juce::Identifier& key, double fallback)
    { return readNumber (tree, key, fallback, -1.0, lastPosition); };

    SampleSettings settings;
    settings.rootNote = readInteger (tree, state::kRootNote, settings.rootNote);
    settings.sustainLoop = flagFrom (tree.getProperty (loopSwitchKey (kind), settings.sustainLoop));
    settings.trimStart = position (state::kTrimStart, settings.trimStart);
    settings.trimEnd = position (state::kTrimEnd, settings.trimEnd);
    // Fades fall back to 0 whatever the default settings hold, and never exceed longestFadeMs.
    settings.fadeInMs = (float) readNumber (tree, state::kFadeInMs, 0.0, 0.0, state::longestFadeMs);
    settings.fadeOutMs = (float) readNumber (tree, state::kFadeOutMs, 0.0, 0.0, state::longestFadeMs);
    settings.fadeInCurve = readInteger (tree, state::kFadeInCurve, settings.fadeInCurve);
    settings.fadeOutCurve = readInteger (tree, state::kFadeOutCurve, settings.fadeOutCurve);

    if (kind == SettingsTree::libraryEntry)
    {
        settings.loopStart = position (lib::kLoopStart, settings.loopStart);
        settings.loopEnd = position (lib::kLoopEnd, settings.loopEnd);
    }
    else if (const auto start = readInteger (tree, state::kLoopStart, 0), end = readInteger (tree, state::kLoopEnd, 0); start < end)
    {
        settings.loopStart = start;
        settings.loopEnd = end;
    }

    return settings;
}

void writeRootAndLoop (juce::ValueTree tree, const SampleSettings& settings, SettingsTree kind)
{
    // A library entry keeps frame positions as doubles. A token gets whole numbers, and 0 for both
    // ends when the settings hold no stored loop.
    const auto position = [&] (double frames) -> juce::var
    {
        if (kind == SettingsTree::libraryEntry)
            return frames;

        return settings.hasStoredLoop() ? (int) frames : 0;
    };

    // ValueTree is a shared handle, so the copy passed in changes the caller's tree; setProperty
    // returns the tree, which allows the chain.
    tree.setProperty (state::kRootNote, settings.rootNote, nullptr)
        .setProperty (loopSwitchKey (kind), settings.sustainLoop, nullptr)
        .setProperty (state::kLoopStart, position (settings.loopStart), nullptr)
        .setProperty (state::kLoopEnd, position (settings.loopEnd), nullptr);
}

void writeTrimAndFades (juce::ValueTree tree, const TrimAndFades& settings)
{
    tree.setProperty (state::kTrimStart, settings.trimStart, nullptr)
        .setProperty (state::kTrimEnd, settings.trimEnd, nullptr)
        .setProperty (state::kFadeInMs, (double) settings.fadeInMs, nullptr)
        .setProperty (state::kFadeOutMs, (double) settings.fadeOutMs, nullptr)
        .setProperty (state::kFadeInCurve, settings.fadeInCurve, nullptr)
        .setProperty (state::kFadeOutCurve, settings.fadeOutCurve, nullptr);
}

std::optional<SampleMetadata> metaFromEntry (const juce::ValueTree& entry)
{
    if (! entry.isValid())
        return {};

    SampleMetadata metadata { readSettings (entry, SettingsTree::libraryEntry),
                              entry.getProperty (lib::kUuid).toString(),
                              flagFrom (entry.getProperty (lib::kFavorite, false)),
                              {},
                              entry.getProperty (lib::kAnalysis).toString() };
    // Collections are stored as one string joined with '|', the form writeMetaToEntry writes.
    metadata.collections.addTokens (entry.getProperty (lib::kCollections).toString(), "|", "");

    // An entry with neither a root note nor the favourite flag counts as having no metadata.
    if (! entry.hasProperty (lib::kRootNote) && ! metadata.favorite)
        return {};

    return metadata;
}

void writeMetaToEntry (juce::ValueTree entry, const SampleMetadata& metadata)
{
    // The uuid is chosen before anything is written, while the entry's existing one can still be
    // read.
    entry.setProperty (lib::kUuid, chooseUuid (entry, metadata), nullptr);
    writeRootAndLoop (entry, metadata, SettingsTree::libraryEntry);
    entry.setProperty (lib::kFavorite, metadata.favorite, nullptr)
        .setProperty (lib::kCollections, metadata.collections.joinIntoString ("|"), nullptr)
        .setProperty (lib::kAnalysis, metadata.analysis, nullptr);
    writeTrimAndFades (entry, metadata);
}

} // namespace kx
