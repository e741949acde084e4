#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "engine/SystemDecoderFormat.h"

namespace kx
{

namespace
{
    constexpr int timerIntervalMs = 30;
    constexpr int vaultThreadStopTimeoutMs = 2000;
    constexpr double outputRampSeconds = 0.02;
} // namespace

KestrixProcessor::KestrixProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", params::createParameterLayout()),
      rawValues (parameters)
{
    loader.registerBasicFormats();
    loader.formatManager.registerFormat (createSystemDecoderFormat().release(), false);
    parameters.addParameterListener (params::ids[params::reverseOn], this);

    vaultIoThread.startThread (juce::Thread::Priority::normal);
    startTimer (timerIntervalMs);
}

KestrixProcessor::~KestrixProcessor()
{
    stopTimer();
    parameters.removeParameterListener (params::ids[params::reverseOn], this);
    cancelPendingUpdate();
    vaultIoThread.stopThread (vaultThreadStopTimeoutMs);
}

void KestrixProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate;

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

    engine.params = params::makeEngineParams (rawValues);
    engine.process (buffer, midi);

    characterChain.process (buffer, params::makeChainParams (rawValues));

    outputGainSmoothed.setTargetValue (params::outputGainFactor (rawValues.get (params::outputGain)));
    outputGainSmoothed.applyGain (buffer, numSamples);
}

juce::AudioProcessorEditor* KestrixProcessor::createEditor()
{
    return new KestrixEditor (*this);
}

juce::ValueTree KestrixProcessor::buildStateTree (bool includeHostSettings)
{
    const juce::ScopedLock lock (activeSampleLock);

    juce::ValueTree tree (state::kRoot);
    tree.setProperty ("version", KESTRIX_VERSION_STRING, nullptr);

    if (includeHostSettings)
        tree.setProperty (state::kGuiScale, (double) guiScale, nullptr);

    tree.appendChild (parameters.copyState(), nullptr);
    return tree;
}

bool KestrixProcessor::applyStateTree (const juce::ValueTree& tree, bool includeHostSettings)
{
    if (! tree.isValid() || ! tree.hasType (state::kRoot))
        return false;

    const juce::ScopedLock lock (activeSampleLock);

    if (includeHostSettings)
        guiScale = (float) (double) tree.getProperty (state::kGuiScale, 1.0);

    const auto parameterState = tree.getChildWithName (parameters.state.getType());

    if (parameterState.isValid())
    {
        parameters.replaceState (parameterState.createCopy());

        // States saved before these parameters existed must not inherit the current values.
        for (const auto index : { params::lofiMix, params::reverseOn })
        {
            const auto* id = params::ids[(size_t) index];

            if (! parameterState.getChildWithProperty ("id", id).isValid())
                if (auto* parameter = parameters.getParameter (id))
                    parameter->setValueNotifyingHost (parameter->getDefaultValue());
        }
    }

    return true;
}

void KestrixProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream stream (destData, false);
    buildStateTree (true).writeToStream (stream);
}

void KestrixProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    applyStateTree (juce::ValueTree::readFromData (data, (size_t) sizeInBytes), true);
}

void KestrixProcessor::parameterChanged (const juce::String& parameterID, float)
{
    if (parameterID != params::ids[params::reverseOn])
        return;

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread())
        triggerAsyncUpdate();
    else
        reversePending = true;
}

void KestrixProcessor::handleAsyncUpdate()
{
    const juce::ScopedLock lock (activeSampleLock);
}

void KestrixProcessor::timerCallback()
{
    if (reversePending.exchange (false))
        handleAsyncUpdate();
}

} // namespace kx

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new kx::KestrixProcessor();
}
