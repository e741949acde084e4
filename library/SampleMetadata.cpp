#include "library/SampleMetadata.h"

namespace kx
{

namespace
{

    using Keys = ValueTreeMetadataStore;

    juce::String chooseUuid (const juce::ValueTree& entry, const SampleMetadata& metadata)
    {
        if (metadata.uuid.isNotEmpty())
            return metadata.uuid;

        if (const auto existing = entry.getProperty (Keys::kUuid).toString(); existing.isNotEmpty())
            return existing;

        return juce::Uuid().toString();
    }

} // namespace

std::optional<SampleMetadata> metaFromEntry (const juce::ValueTree& entry)
{
    if (! entry.isValid())
        return {};

    SampleMetadata metadata;
    metadata.uuid = entry.getProperty (Keys::kUuid).toString();
    metadata.rootNote = (int) entry.getProperty (Keys::kRootNote, metadata.rootNote);
    metadata.sustainLoop = (bool) entry.getProperty (Keys::kSustainLoop, metadata.sustainLoop);
    metadata.loopStart = (double) entry.getProperty (Keys::kLoopStart, metadata.loopStart);
    metadata.loopEnd = (double) entry.getProperty (Keys::kLoopEnd, metadata.loopEnd);
    metadata.favorite = (bool) entry.getProperty (Keys::kFavorite, metadata.favorite);
    metadata.collections.addTokens (entry.getProperty (Keys::kCollections).toString(), "|", "");
    metadata.analysis = entry.getProperty (Keys::kAnalysis).toString();
    metadata.trimStart = (double) entry.getProperty (Keys::kTrimStart, metadata.trimStart);
    metadata.trimEnd = (double) entry.getProperty (Keys::kTrimEnd, metadata.trimEnd);
    metadata.fadeInMs = (float) (double) entry.getProperty (Keys::kFadeInMs, 0.0);
    metadata.fadeOutMs = (float) (double) entry.getProperty (Keys::kFadeOutMs, 0.0);
    metadata.fadeInCurve = (int) entry.getProperty (Keys::kFadeInCurve, metadata.fadeInCurve);
    metadata.fadeOutCurve = (int) entry.getProperty (Keys::kFadeOutCurve, metadata.fadeOutCurve);

    if (! entry.hasProperty (Keys::kRootNote) && ! metadata.favorite)
        return {};

    return metadata;
}

void writeMetaToEntry (juce::ValueTree entry, const SampleMetadata& metadata)
{
    const auto uuid = chooseUuid (entry, metadata);

    entry.setProperty (Keys::kUuid, uuid, nullptr)
        .setProperty (Keys::kRootNote, metadata.rootNote, nullptr)
        .setProperty (Keys::kSustainLoop, metadata.sustainLoop, nullptr)
        .setProperty (Keys::kLoopStart, metadata.loopStart, nullptr)
        .setProperty (Keys::kLoopEnd, metadata.loopEnd, nullptr)
        .setProperty (Keys::kFavorite, metadata.favorite, nullptr)
        .setProperty (Keys::kCollections, metadata.collections.joinIntoString ("|"), nullptr)
        .setProperty (Keys::kAnalysis, metadata.analysis, nullptr)
        .setProperty (Keys::kTrimStart, metadata.trimStart, nullptr)
        .setProperty (Keys::kTrimEnd, metadata.trimEnd, nullptr)
        .setProperty (Keys::kFadeInMs, (double) metadata.fadeInMs, nullptr)
        .setProperty (Keys::kFadeOutMs, (double) metadata.fadeOutMs, nullptr)
        .setProperty (Keys::kFadeInCurve, metadata.fadeInCurve, nullptr)
        .setProperty (Keys::kFadeOutCurve, metadata.fadeOutCurve, nullptr);
}

} // namespace kx
