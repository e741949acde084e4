/*
 * Builds the vault's token under token.lock from the active sample, its name, the engine's root
 * note, the engine and chain parameters made from rawValues, and the output gain.
 */
#include "plugin/PluginProcessor.h"

namespace kx
{

vault::Token KestrixProcessor::vaultToken() const
{
    const juce::ScopedLock lock (token.lock);
    return { token.activeSample, token.sampleName, engine.rootNote.load(), params::makeEngineParams (rawValues),
             params::makeChainParams (rawValues), rawValues.get (params::outputGain) };
}

} // namespace kx
