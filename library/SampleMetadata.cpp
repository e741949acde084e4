#include "library/SampleMetadata.h"

namespace kx
{

namespace
{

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

SampleSettings readSettings (const juce::ValueTree& tree, SettingsTree kind)
{
    SampleSettings settings;
    settings.rootNote = (int) tree.getProperty (state::kRootNote, settings.rootNote);
    settings.sustainLoop = (bool) tree.getProperty (loopSwitchKey (kind), settings.sustainLoop);
    settings.trimStart = (double) tree.getProperty (state::kTrimStart, settings.trimStart);
    settings.trimEnd = (double) tree.getProperty (state::kTrimEnd, settings.trimEnd);
    settings.fadeInMs = (float) (double) tree.getProperty (state::kFadeInMs, 0.0);
    settings.fadeOutMs = (float) (double) tree.getProperty (state::kFadeOutMs, 0.0);
    settings.fadeInCurve = (int) tree.getProperty (state::kFadeInCurve, settings.fadeInCurve);
    settings.fadeOutCurve = (int) tree.getProperty (state::kFadeOutCurve, settings.fadeOutCurve);

    if (kind == SettingsTree::libraryEntry)
    {
        settings.loopStart = (double) tree.getProperty (lib::kLoopStart, settings.loopStart);
        settings.loopEnd = (double) tree.getProperty (lib::kLoopEnd, settings.loopEnd);
    }
    else if (const int start = tree.getProperty (state::kLoopStart, 0), end = tree.getProperty (state::kLoopEnd, 0); start < end)
    {
        settings.loopStart = start;
        settings.loopEnd = end;
    }

    return settings;
}

void writeRootAndLoop (juce::ValueTree tree, const SampleSettings& settings, SettingsTree kind)
{
    const auto position = [&] (double frames) -> juce::var
    {
        if (kind == SettingsTree::libraryEntry)
            return frames;

        return settings.hasStoredLoop() ? (int) frames : 0;
    };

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
                              (bool) entry.getProperty (lib::kFavorite, false),
                              {},
                              entry.getProperty (lib::kAnalysis).toString() };
    metadata.collections.addTokens (entry.getProperty (lib::kCollections).toString(), "|", "");

    if (! entry.hasProperty (lib::kRootNote) && ! metadata.favorite)
        return {};

    return metadata;
}

void writeMetaToEntry (juce::ValueTree entry, const SampleMetadata& metadata)
{
    entry.setProperty (lib::kUuid, chooseUuid (entry, metadata), nullptr);
    writeRootAndLoop (entry, metadata, SettingsTree::libraryEntry);
    entry.setProperty (lib::kFavorite, metadata.favorite, nullptr)
        .setProperty (lib::kCollections, metadata.collections.joinIntoString ("|"), nullptr)
        .setProperty (lib::kAnalysis, metadata.analysis, nullptr);
    writeTrimAndFades (entry, metadata);
}

} // namespace kx
