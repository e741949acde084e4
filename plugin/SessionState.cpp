/*
 * Saves and loads the persisted tree through references given at construction: parameters,
 * library, token, vault desk and editor scale. write holds the token lock while it builds the
 * version, optional host settings, parameter copy, library tree and the token's own sample child.
 * read restores the library before taking the token lock. It then cleans each saved parameter
 * value to a finite number or drops it, replaces the parameter state, resets two later-added
 * parameters when absent, and restores the token. writeChunk and readChunk are the binary host
 * forms and always include host settings.
 */
#include "plugin/SessionState.h"

#include "core/OutsideNumbers.h"
#include "core/StateChunk.h"
#include "core/StateIds.h"
#include "plugin/Parameters.h"

#include <cmath>
#include <limits>

namespace kx
{

SessionState::SessionState (juce::AudioProcessorValueTreeState& parameterState, MetadataStore& metadataStore, ActiveSampleSlot& activeSample,
                            vault::Desk& vaultDesk, std::atomic<float>& editorScale)
    : parameters (parameterState),
      library (metadataStore),
      token (activeSample),
      vault (vaultDesk),
      guiScale (editorScale)
{
}

juce::ValueTree SessionState::write (bool includeHostSettings) const
{
    const juce::ScopedLock lock (token.lock);

    juce::ValueTree tree (state::kRoot);
    tree.setProperty (state::kVersion, KESTRIX_VERSION_STRING, nullptr);

    if (includeHostSettings)
    {
        tree.setProperty (state::kGuiScale, (double) guiScale.load(), nullptr);
        tree.setProperty (state::kVaultStereo, vault.settings.stereo, nullptr);
        // 24 bits or more is stored as 24 and anything lower as 16.
        tree.setProperty (state::kVaultBits, vault.settings.bits >= 24 ? 24 : 16, nullptr);
        tree.setProperty (state::kVaultKitScale, vault.kitScale, nullptr);
    }

    tree.appendChild (parameters.copyState(), nullptr);
    tree.appendChild (library.toValueTree(), nullptr);

    // The token decides whether a sample child exists; an invalid tree adds nothing.
    if (const auto sampleState = token.toStateTree(); sampleState.isValid())
        tree.appendChild (sampleState, nullptr);

    return tree;
}

bool SessionState::read (const juce::ValueTree& tree, bool includeHostSettings)
{
    // Checked before anything is restored, so a foreign tree changes nothing.
    if (! tree.isValid() || ! tree.hasType (state::kRoot))
        return false;

    // May try the library file's lock for a moment, so not while audio and editor wait for the token.
    library.restoreFromValueTree (tree.getChildWithName (state::kMetadataStore));

    // Taken only after the library restore, which is the ordering the comment above requires.
    const juce::ScopedLock lock (token.lock);

    if (includeHostSettings)
    {
        guiScale = (float) readNumber (tree, state::kGuiScale, 1.0, std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max());
        vault.settings.stereo = flagFrom (tree.getProperty (state::kVaultStereo, true));
        vault.settings.bits = readInteger (tree, state::kVaultBits, 16);
        // Kit scale is clamped to 0..2 after reading, with 0 when absent.
        vault.kitScale = juce::jlimit (0, 2, readInteger (tree, state::kVaultKitScale, 0));
    }

    const auto parameterState = tree.getChildWithName (parameters.state.getType());

    if (parameterState.isValid())
    {
        // A value that is not a finite number would reach the audio thread as one; without it
        // the parameter takes its default. Text becomes a number here, so the framework never
        // parses it.
        auto accepted = parameterState.createCopy();

        // ValueTree children are shared handles, so setting or removing a property on parameter
        // edits accepted itself.
        for (auto parameter : accepted)
        {
            if (const auto* value = parameter.getPropertyPointer (state::kParameterValue))
            {
                // NaN and infinities lose the property instead of being clamped, so the parameter
                // falls back to its default.
                if (const auto number = numberFrom (*value); std::isfinite (number))
                    parameter.setProperty (state::kParameterValue, number, nullptr);
                else
                    parameter.removeProperty (state::kParameterValue, nullptr);
            }
        }

        parameters.replaceState (accepted);

        // States saved before these parameters existed must not inherit the current values.
        for (const auto index : { params::lofiMix, params::reverseOn })
        {
            const auto* id = params::ids[(size_t) index];

            // The saved tree is searched, so a parameter is reset only when no saved child carries
            // its id.
            if (! parameterState.getChildWithProperty (state::kParameterId, id).isValid())
                if (auto* parameter = parameters.getParameter (id))
                    parameter->setValueNotifyingHost (parameter->getDefaultValue());
        }
    }

    token.restoreFromStateTree (tree.getChildWithName (state::kSample));
    return true;
}

juce::Result SessionState::getLastLibraryRestore() const
{
    return library.getRestoreOutcome();
}

void SessionState::writeChunk (juce::MemoryBlock& destination) const
{
    juce::MemoryOutputStream stream (destination, false);
    write (true).writeToStream (stream);
}

void SessionState::readChunk (const void* data, int sizeInBytes)
{
    // Empty or negative sizes and streams that are not one complete tree are ignored before
    // reading.
    if (sizeInBytes <= 0 || ! isCompleteValueTreeStream (data, (size_t) sizeInBytes))
        return;

    read (juce::ValueTree::readFromData (data, (size_t) sizeInBytes), true);
}

} // namespace kx
