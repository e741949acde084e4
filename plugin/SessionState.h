#pragma once

#include "library/LibraryStore.h"
#include "plugin/ActiveSampleSlot.h"
#include "vault/VaultDesk.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace kx
{

/** Writes and reads the state tree that hosts keep in their projects and presets keep in their
    files: the parameters, the library's metadata tree, the token, and, for hosts only, the
    editor's scale and the vault's settings. */
class SessionState
{
public:
    SessionState (juce::AudioProcessorValueTreeState& parameters, MetadataStore& library, ActiveSampleSlot& token,
                  vault::Desk& vault, std::atomic<float>& guiScale);

    juce::ValueTree write (bool includeHostSettings) const;

    /** False, changing nothing, for a tree that is not a Kestrix state. */
    bool read (const juce::ValueTree& tree, bool includeHostSettings);

    /** What became of the library entries the states read carried: a failure says they could not
        be saved to the library file yet (the library keeps them, a background writer tries again
        for a while, and a later change saves them). The editor may poll it. */
    juce::Result getLastLibraryRestore() const;

    /** The host's chunk: the tree in the framework's binary form. */
    void writeChunk (juce::MemoryBlock& destination) const;

    /** Ignores a chunk that is not exactly one complete tree. */
    void readChunk (const void* data, int sizeInBytes);

private:
    juce::AudioProcessorValueTreeState& parameters;
    MetadataStore& library;
    ActiveSampleSlot& token;
    vault::Desk& vault;
    std::atomic<float>& guiScale;
};

} // namespace kx
