#pragma once

#include "engine/CharacterChain.h"
#include "engine/SampleLoader.h"
#include "engine/SamplerEngine.h"
#include "library/LibraryStore.h"
#include "plugin/ActiveSample.h"
#include "plugin/Parameters.h"
#include "vault/Printer.h"
#include "vault/TakeDesk.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace kx
{

namespace state
{
    inline const juce::Identifier kRoot { "Kestrix" };
    inline const juce::Identifier kSample { "CurrentSample" };
    inline const juce::Identifier kPath { "path" };
    inline const juce::Identifier kName { "name" };
    inline const juce::Identifier kRootNote { "rootNote" };
    inline const juce::Identifier kGuiScale { "guiScaleUI" };
    inline const juce::Identifier kLoopOn { "loopOn" };
    inline const juce::Identifier kLoopStart { "loopStart" };
    inline const juce::Identifier kLoopEnd { "loopEnd" };
    inline const juce::Identifier kTrimStart { "trimStart" };
    inline const juce::Identifier kTrimEnd { "trimEnd" };
    inline const juce::Identifier kFadeInMs { "fadeInMs" };
    inline const juce::Identifier kFadeOutMs { "fadeOutMs" };
    inline const juce::Identifier kFadeInCurve { "fadeInCurve" };
    inline const juce::Identifier kFadeOutCurve { "fadeOutCurve" };
} // namespace state

class KestrixProcessor : public juce::AudioProcessor
    , public juce::AudioProcessorValueTreeState::Listener
    , public juce::AsyncUpdater
    , public juce::Timer
{
public:
    KestrixProcessor();
    ~KestrixProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Kestrix"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::ValueTree buildStateTree (bool includeHostSettings);
    bool applyStateTree (const juce::ValueTree& tree, bool includeHostSettings);

    juce::Result loadSampleFile (const juce::File& file);
    void rebuildActiveSample();
    void setTrim (double start, double end);
    void setFadeIn (float ms, int curve);
    void setFadeOut (float ms, int curve);
    juce::Result setSustainLoop (bool on);
    juce::Result locateMissingFile (const juce::File& file);
    SampleMetadata buildCurrentMetadata() const;

    /** The editor's root-note control: the engine plays from this root from now on. */
    void overrideRootNote (int note);

    struct PresetInfo
    {
        juce::String name;
        juce::File file;
        bool isFactory = false;
    };

    /** An editor action's outcome: the result, and the text for the status line either way. */
    struct ActionOutcome
    {
        juce::Result result;
        juce::String statusText;
    };

    /** Factory presets, then user presets, each folder sorted by path. */
    juce::Array<PresetInfo> getPresets() const { return listPresets(); }
    static juce::Array<PresetInfo> listPresets();

    /** The last listed preset of that name, so a user preset wins over a factory one; none when absent. */
    static juce::File findPreset (const juce::String& name);

    /** Reads a preset file into its state tree, failing with the texts the status line shows. */
    static juce::Result readPreset (const juce::File& file, juce::ValueTree& tree);

    /** Writes the current state as "User Presets/<name>.kestrix", replacing a preset of that name. */
    ActionOutcome savePreset (const juce::String& name);

    /** Steps to the previous (negative direction) or next preset; stepping past either end returns
        to the state the user had before browsing. */
    ActionOutcome stepPreset (int direction);

    static juce::File factoryPresetFolder();
    static juce::File userPresetFolder();

    /** The editor's SAVE META: stores the token's edits for its file in the library.
        Fails, changing nothing, when no token is loaded or the library could not be written. */
    juce::Result saveSampleMetadata();

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout() { return params::createParameterLayout(); }

    bool isReversePending() const noexcept { return reversePending.load(); }
    double getCurrentSampleRate() const noexcept { return currentSampleRate; }
    float getCurrentOutputGain() const noexcept { return outputGainSmoothed.getCurrentValue(); }
    const params::RawValues& getRawValues() const noexcept { return rawValues; }

    juce::AudioProcessorValueTreeState parameters;
    SamplerEngine engine;
    CharacterChain characterChain;
    SampleLoader loader;
    FileBackedLibraryStore library;
    juce::CriticalSection activeSampleLock;

    // The active sample; read and written under activeSampleLock.
    SampleStatus sampleStatus = SampleStatus::none;
    RootDecision rootDecision;
    juce::String rootText;
    juce::String samplePath;
    juce::String sampleName;
    juce::String currentPresetName;
    SampleDataPtr sourceSample;
    SampleDataPtr activeSample;
    SampleEdits edits;
    LoopPoints loopPoints;

    juce::ValueTree stateBeforePresets;
    float guiScale = 1.0f;
    bool vaultStereo = true;
    int vaultBits = 16;
    int vaultKitScale = 0;
    juce::TimeSliceThread vaultIoThread { "Kestrix Vault IO" };
    vault::Recorder recorder;
    vault::Store vaultStore;
    juce::String vaultMessage;
    juce::String lastVaultFile;

    // Vault actions of the editor's buttons; each returns the text for the status line.
    vault::Settings vaultSettings() const noexcept { return { vaultStereo, vaultBits }; }
    vault::Token vaultToken() const;
    vault::Writer vaultPrintOne (int note, const juce::File& destination) { return vault::printOne (vaultToken(), note, destination, vaultSettings()); }
    void vaultPump();
    juce::String vaultTakeAction() { return vault::toggleTake (recorder, vaultMessage); }
    juce::String vaultPrintAction();
    juce::String vaultKitAction() { return vault::printKit (vaultToken(), vaultKitScale, vaultStore, vaultSettings(), vaultMessage); }
    juce::String vaultStereoAction();
    juce::String vaultBitsAction();
    juce::String vaultScaleAction();
    void vaultRevealAction() { vault::Store::reveal(); }

private:
    bool isReversed() const noexcept { return rawValues.getBool (params::reverseOn); }
    void setRoot (int note, RootSource source, const juce::String& text);
    void restoreToken (const juce::ValueTree& sampleState);
    void loadFromEnvironment();

    double currentSampleRate = 0.0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGainSmoothed { 1.0f };
    params::RawValues rawValues;
    std::atomic<bool> reversePending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrixProcessor)
};

} // namespace kx
