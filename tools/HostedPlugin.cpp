#include "tools/HostedPlugin.h"

#include "library/OutsideXml.h"

namespace kx::tool
{

juce::File defaultBundle()
{
    return juce::File (KESTRIX_DEFAULT_BUNDLE);
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no VST3 bundle at " + bundle.getFullPathName();
        return {};
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, bundle.getFullPathName());

    if (descriptions.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return {};
    }

    auto instance = format.createInstanceFromDescription (*descriptions.getFirst(), sampleRate, blockSize, error);

    if (instance == nullptr && error.isEmpty())
        error = "could not create the plug-in in " + bundle.getFullPathName();

    return instance;
}

juce::String vst3ParameterId (const juce::String& kestrixId)
{
    return juce::String ((juce::uint32) kestrixId.hashCode() & 0x7fffffffu);
}

juce::AudioProcessorParameter* findHostedParameter (juce::AudioPluginInstance& plugin, const juce::String& kestrixId)
{
    const auto wanted = vst3ParameterId (kestrixId);

    for (auto* parameter : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == wanted)
                return parameter;

    return nullptr;
}

juce::MemoryBlock hostedStateFor (const juce::MemoryBlock& pluginChunk)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (pluginChunk.toBase64Encoding());

    juce::MemoryBlock hosted;
    juce::AudioProcessor::copyXmlToBinary (state, hosted);
    return hosted;
}

bool isSafeHostedState (const juce::MemoryBlock& hostedState)
{
    // The framework's binary XML: a marker, the text's length, then the text.
    constexpr juce::uint32 xmlMarker = 0x21324356;
    const auto size = (int) hostedState.getSize();

    if (size <= 8 || juce::ByteOrder::littleEndianInt (hostedState.getData()) != xmlMarker)
        return true;

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (hostedState.getData(), 4));

    if (length <= 0)
        return true;

    return isSafeToParseAsXml (juce::String::fromUTF8 (static_cast<const char*> (hostedState.getData()) + 8, juce::jmin (size - 8, length)));
}

juce::ValueTree pluginStateTree (const juce::MemoryBlock& hostedState)
{
    if (! isSafeHostedState (hostedState))
        return {};

    const auto state = juce::AudioProcessor::getXmlFromBinary (hostedState.getData(), (int) hostedState.getSize());
    const auto* component = state != nullptr ? state->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock chunk;

    if (component == nullptr || ! chunk.fromBase64Encoding (component->getAllSubText()))
        return {};

    // The wrapper appends its own data after the plug-in's tree; the reader stops at the tree's end.
    return juce::ValueTree::readFromData (chunk.getData(), chunk.getSize());
}

juce::Array<juce::AudioProcessorParameter*> pluginOwnParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> result;

    for (auto* parameter : plugin.getParameters())
        if (parameter != plugin.getBypassParameter() && parameter->isAutomatable())
            result.add (parameter);

    return result;
}

} // namespace kx::tool
