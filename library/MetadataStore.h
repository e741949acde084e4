#pragma once

#include "library/SampleMetadata.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace kx
{

/** Where per-sample settings are kept between sessions. */
class MetadataStore
{
public:
    virtual ~MetadataStore() = default;

    virtual std::optional<SampleMetadata> lookup (const juce::String& path) const = 0;
    virtual juce::Result save (const juce::String& path, const SampleMetadata& metadata) = 0;
    virtual juce::ValueTree toValueTree() const = 0;

    /** Takes in the entries a project's state carries; a failure says they were not saved. */
    virtual juce::Result restoreFromValueTree (const juce::ValueTree& tree) = 0;

    /** Whether the entries restored so far are saved or on their way; a failure says why not. */
    virtual juce::Result getRestoreOutcome() const = 0;
};

} // namespace kx
