#pragma once

#include "support/TestAudio.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kx::test
{

/** Names of the folder's direct children, hidden ones included, sorted. */
inline juce::StringArray childNames (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (child.getFileName());

    names.sort (false);
    return names;
}

/** A scratch folder whose "vault" child is the vault for as long as this lives. */
struct ScratchVault
{
    ScratchFolder scratch;
    juce::File dir = scratch / "vault";
    ScopedEnvironment environment { "KESTRIX_VAULT_DIR", dir.getFullPathName() };
};

} // namespace kx::test
