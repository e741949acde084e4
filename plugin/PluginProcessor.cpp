#include "plugin/PluginProcessor.h"

#include "engine/RootNoteDetector.h"
#include "library/FactoryContent.h"

namespace kx
{

namespace
{
    constexpr int timerIntervalMs = 30;
    constexpr double outputRampSeconds = 0.02;

    // A full ring of screen notes beside a busy block of the host's MIDI, so merging never grows it.
    constexpr size_t hostMidiRoom = 32768;
} // namespace

KestrixProcessor::KestrixProcessor (const Locations& where)
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      locations (where),
      parameters (*this, nullptr, state::kParameters, params::createParameterLayout()),
      library (locations.libraryFile),
      token (loader, library, engine, [this]
             { return isReversed(); }),
      presets (locations.contentDir),
      vault (locations.vaultDir, [this]
             { return vaultToken(); }),
      rawValues (parameters)
{
    token.onNewToken = [this]
    { presets.currentName.clear(); };
    loader.registerAllFormats();
    parameters.addParameterListener (params::ids[params::reverseOn], this);

    // Only the run that installs the factory content offers its samples to the library, so a
    // library the user cleared stays cleared.
    if (FactoryContent::ensure (locations.contentDir, parameters.copyState()) == FactoryContent::Install::installed)
        library.importFolder (FactoryContent::samplesFolder (locations.contentDir), loader.formatManager.getWildcardForAllFormats());

    loadAutomatically();
}

KestrixProcessor::~KestrixProcessor()
{
    stopTimer();
    parameters.removeParameterListener (params::ids[params::reverseOn], this);
    cancelPendingUpdate();

    // A take that has ended but not met the timer yet is the user's recording: vault it while
    // the token it is named after still exists.
    vault.collectTake();
}

void KestrixProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    followFromMessageThread();
    vault.prepare (sampleRate);
    currentSampleRate = sampleRate;
    withScreenNotes.ensureSize (ScreenNoteQueue::bytesForFullRing() + hostMidiRoom);
    heldNotes.clear();

    engine.prepare (sampleRate, samplesPerBlock);
    characterChain.prepare (sampleRate, samplesPerBlock, juce::jmax (1, getTotalNumOutputChannels()));

    outputGainSmoothed.reset (sampleRate, outputRampSeconds);
    outputGainSmoothed.setCurrentAndTargetValue (params::outputGainFactor (rawValues.get (params::outputGain)));
}

void KestrixProcessor::releaseResources()
{
}

bool KestrixProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::stereo() || output == juce::AudioChannelSet::mono();
}

void KestrixProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    heldNotes.follow (midi);

    withScreenNotes.clear();
    screenNotes.drainInto (withScreenNotes);

    if (! withScreenNotes.isEmpty())
        withScreenNotes.addEvents (midi, 0, -1, 0);

    engine.params = params::makeEngineParams (rawValues);
    engine.process (buffer, withScreenNotes.isEmpty() ? midi : withScreenNotes);

    characterChain.process (buffer, params::makeChainParams (rawValues));

    outputGainSmoothed.setTargetValue (params::outputGainFactor (rawValues.get (params::outputGain)));
    outputGainSmoothed.applyGain (buffer, numSamples);

    vault.record (buffer.getReadPointer (0), buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : nullptr, numSamples);

    // After the take: a take records the instrument, not the library being browsed.
    auditionPlayer.render (buffer);
    outputMeter.measure (buffer);
}

juce::Result KestrixProcessor::insertToken (const juce::File& file)
{
    auto result = juce::Result::ok();
    edits.record ("load " + file.getFileName(), false, [&]
                  { result = loadSampleFile (file); });
    return result;
}

ActionOutcome KestrixProcessor::savePreset (const juce::String& name)
{
    const juce::ScopedLock lock (token.lock);
    return presets.save (name, buildStateTree (false));
}

ActionOutcome KestrixProcessor::stepPreset (int direction)
{
    const juce::ScopedLock lock (token.lock);
    ActionOutcome outcome { juce::Result::ok(), {} };

    edits.record ("prize", true, [&]
                  { outcome = presets.step (
                        direction, [this]
                        { return buildStateTree (false); },
                        [this] (const juce::ValueTree& tree)
                        { applyStateTree (tree, false); }); });
    return outcome;
}

juce::String KestrixProcessor::currentPresetName() const
{
    const juce::ScopedLock lock (token.lock);
    return presets.currentName;
}

// Hosts show the one program's name, and some refuse a plug-in whose program has none.
const juce::String KestrixProcessor::getProgramName (int)
{
    const auto preset = currentPresetName();
    return preset.isNotEmpty() ? preset : getName();
}

vault::Token KestrixProcessor::vaultToken() const
{
    const juce::ScopedLock lock (token.lock);
    return { token.activeSample, token.sampleName, engine.rootNote.load(), params::makeEngineParams (rawValues),
             params::makeChainParams (rawValues), rawValues.get (params::outputGain) };
}

void KestrixProcessor::parameterChanged (const juce::String& parameterID, float)
{
    if (parameterID != params::ids[params::reverseOn])
        return;

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread())
        triggerAsyncUpdate();
    else
    {
        reversePending = true;
        followFromMessageThread();
    }
}

void KestrixProcessor::handleAsyncUpdate()
{
    const juce::ScopedLock lock (token.lock);

    if (token.sampleStatus == SampleStatus::loaded)
        token.rebuild();
}

void KestrixProcessor::loadAutomatically()
{
    if (! locations.autoload.existsAsFile())
        return;

    const auto root = locations.autoloadRoot.has_value()
        ? std::optional<RootChoice> ({ { *locations.autoloadRoot, RootSource::manual }, "given: " + RootNoteDetector::noteName (*locations.autoloadRoot) })
        : std::nullopt;

    if (token.load (locations.autoload, root).wasOk() && locations.autoloop)
        token.setSustainLoop (true);
}

void KestrixProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    session.readChunk (data, sizeInBytes);

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        edits.forget();
    }
    else
    {
        historyOutdated = true;
        followFromMessageThread();
    }
}

// The timer starts with the first thing it has to follow: audio, which may end a take, or a change
// from another thread. An instance that only describes itself to a host never starts one, and so
// never waits for the timer's thread when it is deleted.
void KestrixProcessor::followFromMessageThread()
{
    if (! timerStarted.exchange (true))
        startTimer (timerIntervalMs);
}

void KestrixProcessor::timerCallback()
{
    if (historyOutdated.exchange (false))
        edits.forget();

    if (reversePending.exchange (false))
        handleAsyncUpdate();

    vault.collectTake();
}

} // namespace kx
