#include "plugin/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "library/FactoryContent.h"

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
      parameters (*this, nullptr, state::kParameters, params::createParameterLayout()),
      library (libraryFileFromEnvironment()),
      rawValues (parameters)
{
    loader.registerAllFormats();
    parameters.addParameterListener (params::ids[params::reverseOn], this);

    FactoryContent::ensure (kestrixContentDir(), parameters.copyState());
    loadFromEnvironment();

    vaultIoThread.startThread (juce::Thread::Priority::normal);
    startTimer (timerIntervalMs);
}

KestrixProcessor::~KestrixProcessor()
{
    stopTimer();
    parameters.removeParameterListener (params::ids[params::reverseOn], this);
    cancelPendingUpdate();
    // A take that has ended but not met the timer yet is the user's recording: vault it.
    vaultPump();
    recorder.abandon();
    vaultIoThread.stopThread (vaultThreadStopTimeoutMs);
}

void KestrixProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    recorder.prepare (sampleRate, vaultIoThread);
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

    if (recorder.isTakeRunning())
        recorder.push (buffer.getReadPointer (0), buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : nullptr, numSamples);
}

juce::AudioProcessorEditor* KestrixProcessor::createEditor()
{
    return new KestrixEditor (*this);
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

    if (sampleStatus == SampleStatus::loaded)
        rebuildActiveSample();
}

void KestrixProcessor::loadFromEnvironment()
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("KESTRIX_AUTOLOAD", {});

    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return;

    const juce::File file (path);

    if (! file.existsAsFile())
        return;

    if (loadSampleFile (file).wasOk() && juce::SystemStats::getEnvironmentVariable ("KESTRIX_AUTOLOOP", {}) == "1")
        setSustainLoop (true);
}

void KestrixProcessor::timerCallback()
{
    if (reversePending.exchange (false))
        handleAsyncUpdate();

    vaultPump();
}

} // namespace kx

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new kx::KestrixProcessor();
}
