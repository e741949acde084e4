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

} // namespace

std::optional<SampleMetadata> metaFromEntry (const juce::ValueTree& entry)
{
    if (! entry.isValid())
        return {};

    SampleMetadata metadata;
    metadata.uuid = entry.getProperty (lib::kUuid).toString();
    metadata.rootNote = (int) entry.getProperty (lib::kRootNote, metadata.rootNote);
    metadata.sustainLoop = (bool) entry.getProperty (lib::kSustainLoop, metadata.sustainLoop);
    metadata.loopStart = (double) entry.getProperty (lib::kLoopStart, metadata.loopStart);
    metadata.loopEnd = (double) entry.getProperty (lib::kLoopEnd, metadata.loopEnd);
    metadata.favorite = (bool) entry.getProperty (lib::kFavorite, metadata.favorite);
    metadata.collections.addTokens (entry.getProperty (lib::kCollections).toString(), "|", "");
    metadata.analysis = entry.getProperty (lib::kAnalysis).toString();
    metadata.trimStart = (double) entry.getProperty (lib::kTrimStart, metadata.trimStart);
    metadata.trimEnd = (double) entry.getProperty (lib::kTrimEnd, metadata.trimEnd);
    metadata.fadeInMs = (float) (double) entry.getProperty (lib::kFadeInMs, 0.0);
    metadata.fadeOutMs = (float) (double) entry.getProperty (lib::kFadeOutMs, 0.0);
    metadata.fadeInCurve = (int) entry.getProperty (lib::kFadeInCurve, metadata.fadeInCurve);
    metadata.fadeOutCurve = (int) entry.getProperty (lib::kFadeOutCurve, metadata.fadeOutCurve);

    if (! entry.hasProperty (lib::kRootNote) && ! metadata.favorite)
        return {};

    return metadata;
}

void writeMetaToEntry (juce::ValueTree entry, const SampleMetadata& metadata)
{
    const auto uuid = chooseUuid (entry, metadata);

    entry.setProperty (lib::kUuid, uuid, nullptr)
        .setProperty (lib::kRootNote, metadata.rootNote, nullptr)
        .setProperty (lib::kSustainLoop, metadata.sustainLoop, nullptr)
        .setProperty (lib::kLoopStart, metadata.loopStart, nullptr)
        .setProperty (lib::kLoopEnd, metadata.loopEnd, nullptr)
        .setProperty (lib::kFavorite, metadata.favorite, nullptr)
        .setProperty (lib::kCollections, metadata.collections.joinIntoString ("|"), nullptr)
        .setProperty (lib::kAnalysis, metadata.analysis, nullptr)
        .setProperty (lib::kTrimStart, metadata.trimStart, nullptr)
        .setProperty (lib::kTrimEnd, metadata.trimEnd, nullptr)
        .setProperty (lib::kFadeInMs, (double) metadata.fadeInMs, nullptr)
        .setProperty (lib::kFadeOutMs, (double) metadata.fadeOutMs, nullptr)
        .setProperty (lib::kFadeInCurve, metadata.fadeInCurve, nullptr)
        .setProperty (lib::kFadeOutCurve, metadata.fadeOutCurve, nullptr);
}

} // namespace kx
