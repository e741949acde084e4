/*
 * Turns the processor's saved state into a ValueTree and back, holding activeSampleLock while it
 * reads or changes the sample fields. buildStateTree writes the version, optionally the host-only
 * settings, a copy of the parameter tree, the library tree and, when a sample path is set, a
 * sample child with its root, loop, trim and fades. applyStateTree rejects a foreign tree, then
 * restores the host settings, parameters and library, and passes the sample child to restoreToken.
 * restoreToken either reloads the file and reapplies the saved edits, or keeps them with a missing
 * token. getStateInformation and setStateInformation are the host's chunk entry points and always
 * include the host settings.
 */
#include "engine/RootNoteDetector.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateChunk.h"

namespace kx
{

juce::ValueTree KestrixProcessor::buildStateTree (bool includeHostSettings)
{
    // Held for the whole build, so the sample's path, name and settings below are read under one
    // lock.
    const juce::ScopedLock lock (activeSampleLock);

    juce::ValueTree tree (state::kRoot);
    tree.setProperty (state::kVersion, KESTRIX_VERSION_STRING, nullptr);

    if (includeHostSettings)
    {
        tree.setProperty (state::kGuiScale, (double) guiScale, nullptr);
        tree.setProperty (state::kVaultStereo, vault.settings.stereo, nullptr);
        // Any depth of 24 or more is stored as 24 and anything else as 16: 32 becomes 24 and 20
        // becomes 16.
        tree.setProperty (state::kVaultBits, vault.settings.bits >= 24 ? 24 : 16, nullptr);
        tree.setProperty (state::kVaultKitScale, vault.kitScale, nullptr);
    }

    tree.appendChild (parameters.copyState(), nullptr);
    tree.appendChild (library.toValueTree(), nullptr);

    // With an empty path no sample child is written, and on load its absence makes restoreToken
    // clear the sample.
    if (samplePath.isNotEmpty())
    {
        juce::ValueTree sampleState (state::kSample);
        sampleState.setProperty (state::kPath, samplePath, nullptr)
            .setProperty (state::kName, sampleName, nullptr);

        const auto settings = currentSettings();
        writeRootAndLoop (sampleState, settings, SettingsTree::token);
        writeTrimAndFades (sampleState, settings);
        tree.appendChild (sampleState, nullptr);
    }

    return tree;
}

bool KestrixProcessor::applyStateTree (const juce::ValueTree& tree, bool includeHostSettings)
{
    // Rejected before the lock is taken, so a foreign tree changes nothing and returns false.
    if (! tree.isValid() || ! tree.hasType (state::kRoot))
        return false;

    const juce::ScopedLock lock (activeSampleLock);

    if (includeHostSettings)
    {
        // Absent properties fall back to scale 1.0, stereo, 16 bits and kit scale 0; the kit scale
        // is clamped to 0..2, so a stored 5 becomes 2.
        guiScale = (float) (double) tree.getProperty (state::kGuiScale, 1.0);
        vault.settings.stereo = tree.getProperty (state::kVaultStereo, true);
        vault.settings.bits = tree.getProperty (state::kVaultBits, 16);
        vault.kitScale = juce::jlimit (0, 2, (int) tree.getProperty (state::kVaultKitScale, 0));
    }

    // The child is looked up by the live state's type, which is the type copyState wrote.
    const auto parameterState = tree.getChildWithName (parameters.state.getType());

    if (parameterState.isValid())
    {
        // A copy, so the live parameter state shares no data with the incoming tree.
        parameters.replaceState (parameterState.createCopy());

        // States saved before these parameters existed must not inherit the current values.
        for (const auto index : { params::lofiMix, params::reverseOn })
        {
            const auto* id = params::ids[(size_t) index];

            // The saved tree is searched, not the replaced state, for a child whose parameter id
            // matches.
            if (! parameterState.getChildWithProperty (state::kParameterId, id).isValid())
                if (auto* parameter = parameters.getParameter (id))
                    parameter->setValueNotifyingHost (parameter->getDefaultValue());
        }
    }

    library.restoreFromValueTree (tree.getChildWithName (state::kMetadataStore));
    // An absent sample child arrives as an invalid tree, which restoreToken treats as no sample at
    // all.
    restoreToken (tree.getChildWithName (state::kSample));
    return true;
}

void KestrixProcessor::restoreToken (const juce::ValueTree& sampleState)
{
    // No sample child: the status, path, name and both sample pointers are cleared, and the engine
    // gets an empty sample.
    if (! sampleState.isValid())
    {
        sampleStatus = SampleStatus::none;
        samplePath.clear();
        sampleName.clear();
        sourceSample.reset();
        activeSample.reset();
        engine.setSample ({});
        return;
    }

    const auto path = sampleState.getProperty (state::kPath).toString();
    const auto name = sampleState.getProperty (state::kName).toString();
    const auto saved = readSettings (sampleState, SettingsTree::token);
    const auto savedEdits = editsFrom (saved);
    // Clamped to the MIDI note range, so 130 becomes 127 and -3 becomes 0.
    const auto root = juce::jlimit (0, 127, saved.rootNote);
    // Only absolute paths are used; a relative one gives an empty File, which fails existsAsFile
    // and takes the missing branch.
    const auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();

    if (file.existsAsFile() && loadSampleFile (file).wasOk())
    {
        // Root and edits are set after loadSampleFile returns, and rebuildActiveSample runs last
        // so the active sample is built from the saved edits.
        engine.rootNote = root;
        rootDecision = { root, RootSource::stored };
        rootText = "from session state: " + RootNoteDetector::noteName (root);
        edits = savedEdits;
        rebuildActiveSample();
        return;
    }

    // The project's edits wait with the missing token: every save writes them back unchanged and
    // locating the file applies them again.
    sampleStatus = SampleStatus::missing;
    samplePath = path;
    sampleName = name;
    sourceSample.reset();
    activeSample.reset();
    edits = savedEdits;
    // No decoded sample is left to hold a loop, so the loop points are emptied.
    loopPoints = {};
    engine.rootNote = root;
    engine.setSample ({});
}

void KestrixProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // false writes from the start of destData instead of appending to what it holds.
    juce::MemoryOutputStream stream (destData, false);
    buildStateTree (true).writeToStream (stream);
}

void KestrixProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Empty or negative sizes and streams that are not one complete tree are dropped before any
    // read.
    if (sizeInBytes <= 0 || ! isCompleteValueTreeStream (data, (size_t) sizeInBytes))
        return;

    // The result is ignored; a tree of another type leaves the state as it was.
    applyStateTree (juce::ValueTree::readFromData (data, (size_t) sizeInBytes), true);
}

} // namespace kx
