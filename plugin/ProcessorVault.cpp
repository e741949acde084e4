#include "plugin/PluginProcessor.h"

namespace kx
{

vault::Token KestrixProcessor::vaultToken() const
{
    const juce::ScopedLock lock (activeSampleLock);
    return { activeSample, sampleName, engine.rootNote.load(), params::makeEngineParams (rawValues),
             params::makeChainParams (rawValues), rawValues.get (params::outputGain) };
}

void KestrixProcessor::vaultPump()
{
    if (const auto take = recorder.collect())
    {
        juce::String tokenName;
        {
            const juce::ScopedLock lock (activeSampleLock);
            tokenName = sampleName;
        }

        vault::finishTake (*take, vaultStore, vaultSettings(), tokenName, vaultMessage, lastVaultFile);
    }
}

juce::String KestrixProcessor::vaultPrintAction()
{
    const auto token = vaultToken();
    return vault::printNote (token, token.rootNote, vaultStore, vaultSettings(), vaultMessage);
}

juce::String KestrixProcessor::vaultStereoAction()
{
    vaultStereo = ! vaultStereo;
    return vault::stereoText (vaultStereo);
}

juce::String KestrixProcessor::vaultBitsAction()
{
    vaultBits = vault::nextBitDepth (vaultBits);
    return vault::bitDepthText (vaultBits);
}

juce::String KestrixProcessor::vaultScaleAction()
{
    vaultKitScale = vault::nextKitScale (vaultKitScale);
    return vault::kitScaleText (vaultKitScale);
}

} // namespace kx
