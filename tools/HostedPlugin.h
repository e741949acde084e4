#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kx::tool
{

/** The VST3 bundle installed beside this tool (lib/vst3 next to its bin folder, or ~/.vst3 for a
    user install), else the one built next to it. */
juce::File defaultBundle();

/** Loads the plug-in of a .vst3 or .lv2 bundle through JUCE's hosting of that format, as a
    third-party host would. Returns null and sets error when the bundle is missing, of another
    format or holds no loadable plug-in. The environment variables are set just before the instance
    is created: the format's scan may create one of its own first, which should not act on them. */
std::unique_ptr<juce::AudioPluginInstance> loadBundle (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error,
                                                       const juce::StringPairArray& environment = {});

/** Loads the first plug-in of a VST3 bundle. */
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error,
                                                     const juce::StringPairArray& environment = {});

/** Loads Kestrix from an LV2 bundle. */
std::unique_ptr<juce::AudioPluginInstance> loadLv2 (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error,
                                                    const juce::StringPairArray& environment = {});

bool isLv2 (const juce::AudioPluginInstance& plugin);

/** The id under which the VST3 wrapper publishes a Kestrix parameter id. */
juce::String vst3ParameterId (const juce::String& kestrixId);

/** The id under which JUCE's LV2 hosting publishes a Kestrix parameter id: its LV2 property. */
juce::String lv2ParameterId (const juce::String& kestrixId);

juce::AudioProcessorParameter* findHostedParameter (juce::AudioPluginInstance& plugin, const juce::String& kestrixId);

/** The plug-in's own state tree as the chunk it saves and loads. */
juce::MemoryBlock stateChunk (const juce::ValueTree& pluginState);

/** Wraps the plug-in's own state chunk the way JUCE's VST3 hosting stores a plug-in's state, so
    setStateInformation on the hosted instance hands exactly these bytes to the plug-in. */
juce::MemoryBlock hostedStateFor (const juce::MemoryBlock& pluginChunk);

/** The same for either format: an LV2 host's state is the instance's current one with the
    plug-in's chunk replaced. Empty when the instance's state has no place for the chunk. */
juce::MemoryBlock hostedStateFor (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& pluginChunk);

/** The plug-in's own state tree inside a VST3 or LV2 host's state; invalid when there is none. */
juce::ValueTree pluginStateTree (const juce::MemoryBlock& hostedState);

/** Whether the state was saved by a host of the instance's format. */
bool isStateOfFormat (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& hostedState);

/** Whether the framework's XML parser may read this hosted state: a state file is outside input,
    and the host parses its XML before the plug-in sees anything. */
bool isSafeHostedState (const juce::MemoryBlock& hostedState);

/** Hands a host's saved state file to the instance once it is known to be readable and saved
    through the same format as the bundle's. */
juce::Result loadStateFile (juce::AudioPluginInstance& plugin, const juce::File& bundle, const juce::File& stateFile);

/** The plug-in's own parameters: without the wrapper's bypass parameter and without the
    non-automatable stand-ins through which the wrapper receives MIDI controllers. */
juce::Array<juce::AudioProcessorParameter*> pluginOwnParameters (juce::AudioPluginInstance& plugin);

} // namespace kx::tool
