#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kx::tool
{

/** The VST3 bundle built next to this tool. */
juce::File defaultBundle();

/** Loads the first plug-in of a VST3 bundle through JUCE's VST3 hosting, as a third-party host
    would. Returns null and sets error when the bundle is missing or holds no loadable plug-in. */
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);

/** The id under which the VST3 wrapper publishes a Kestrix parameter id. */
juce::String vst3ParameterId (const juce::String& kestrixId);

juce::AudioProcessorParameter* findHostedParameter (juce::AudioPluginInstance& plugin, const juce::String& kestrixId);

/** Wraps the plug-in's own state chunk the way JUCE's VST3 hosting stores a plug-in's state, so
    setStateInformation on the hosted instance hands exactly these bytes to the plug-in. */
juce::MemoryBlock hostedStateFor (const juce::MemoryBlock& pluginChunk);

/** The plug-in's own state tree inside a hosted instance's state; invalid when there is none. */
juce::ValueTree pluginStateTree (const juce::MemoryBlock& hostedState);

/** Whether the framework's XML parser may read this hosted state: a state file is outside input,
    and the host parses its XML before the plug-in sees anything. */
bool isSafeHostedState (const juce::MemoryBlock& hostedState);

/** The plug-in's own parameters: without the wrapper's bypass parameter and without the
    non-automatable stand-ins through which the wrapper receives MIDI controllers. */
juce::Array<juce::AudioProcessorParameter*> pluginOwnParameters (juce::AudioPluginInstance& plugin);

} // namespace kx::tool
