#pragma once

#include "core/Locations.h"
#include "core/StateIds.h"
#include "engine/AuditionPlayer.h"
#include "engine/CharacterChain.h"
#include "engine/PeakMeter.h"
#include "engine/SampleLoader.h"
#include "engine/SamplerEngine.h"
#include "library/LibraryStore.h"
#include "plugin/ActiveSampleSlot.h"
#include "plugin/Audition.h"
#include "plugin/HeldNotes.h"
#include "plugin/Parameters.h"
#include "plugin/PresetBrowser.h"
#include "plugin/ScreenNoteQueue.h"
#include "plugin/SessionState.h"
#include "plugin/UserEdits.h"
#include "vault/Printer.h"
#include "vault/VaultDesk.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace kx
{

class KestrixProcessor : public juce::AudioProcessor
    , public juce::AudioProcessorValueTreeState::Listener
    , public juce::AsyncUpdater
    , public juce::Timer
{
public:
    explicit KestrixProcessor (const Locations& where = Locations::fromEnvironment());
    ~KestrixProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    /** The formats' entry point gives the processor its editor; this library knows none. */
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    const juce::String getName() const override { return "Kestrix"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override { session.writeChunk (destData); }
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::ValueTree buildStateTree (bool includeHostSettings) const { return session.write (includeHostSettings); }
    bool applyStateTree (const juce::ValueTree& tree, bool includeHostSettings) { return session.read (tree, includeHostSettings); }

    /** Loads a file as the token; an audition in progress stops. */
    juce::Result loadSampleFile (const juce::File& file)
    {
        audition.stop();
        return token.load (file);
    }

    /** The user's token switch in the editor (a drop, INSERT TOKEN, the library), as a step they
        can undo. */
    juce::Result insertToken (const juce::File& file);

    /** Writes the current state as "User Presets/<name>.kestrix", replacing a preset of that name. */
    ActionOutcome savePreset (const juce::String& name);

    /** Steps to the previous (negative direction) or next preset; past either end the state the
        user had before browsing comes back. */
    ActionOutcome stepPreset (int direction);

    /** The name of the preset the state came from; empty when it came from none. */
    juce::String currentPresetName() const;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout() { return params::createParameterLayout(); }

    bool isReversePending() const noexcept { return reversePending.load(); }
    double getCurrentSampleRate() const noexcept { return currentSampleRate; }
    float getCurrentOutputGain() const noexcept { return outputGainSmoothed.getCurrentValue(); }
    const params::RawValues& getRawValues() const noexcept { return rawValues; }

    const Locations locations;
    juce::AudioProcessorValueTreeState parameters;
    SamplerEngine engine;
    CharacterChain characterChain;

    /** Notes from the Standalone's keyboard strip, played from the next block on. */
    ScreenNoteQueue screenNotes;

    /** The notes held by MIDI from the host or a device, for the keyboard strip to light. */
    HeldNotes heldNotes;

    /** What leaves the plug-in, after the output gain, for the cabinet's meter. */
    PeakMeter outputMeter;

    SampleLoader loader;
    FileBackedLibraryStore library;

    /** A library file played once beside the token, at its own pitch. */
    AuditionPlayer auditionPlayer;
    Audition audition { loader.formatManager, auditionPlayer };

    /** The loaded sample, its root and edits; its lock also guards the presets below. */
    ActiveSampleSlot token;
    PresetBrowser presets;

    /** The user's edits of the token and the parameters, which the editor undoes and redoes; never
        part of the saved state. */
    UserEdits edits { token, parameters, presets.currentName };

    /** Written by the editor, read by whichever thread the host saves state on. */
    std::atomic<float> guiScale { 1.0f };

    /** The vault's buttons, takes and texts. */
    vault::Desk vault;

    SessionState session { parameters, library, token, vault, guiScale };

    /** What a print plays now: the active sample, its root and the parameters of the moment. */
    vault::Token vaultToken() const;
    vault::Writer vaultPrintOne (int note, const juce::File& destination) { return vault::printOne (vaultToken(), note, destination, vault.settings); }

private:
    bool isReversed() const noexcept { return rawValues.getBool (params::reverseOn); }
    void loadAutomatically();
    void followFromMessageThread();

    double currentSampleRate = 0.0;
    juce::MidiBuffer withScreenNotes;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGainSmoothed { 1.0f };
    params::RawValues rawValues;
    std::atomic<bool> reversePending { false };

    // Set by a state load off the message thread; the history is the message thread's to drop.
    std::atomic<bool> historyOutdated { false };
    std::atomic<bool> timerStarted { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrixProcessor)
};

} // namespace kx
