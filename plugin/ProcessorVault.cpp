#include "plugin/PluginProcessor.h"

namespace kx
{

vault::Token KestrixProcessor::vaultToken() const
{
    const juce::ScopedLock lock (activeSampleLock);
    return { activeSample, sampleName, engine.rootNote.load(), params::makeEngineParams (rawValues),
             params::makeChainParams (rawValues), rawValues.get (params::outputGain) };
}

} // namespace kx
