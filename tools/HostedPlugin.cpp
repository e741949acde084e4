/*
 * Loads the plug-in through JUCE's own VST3 or LV2 hosting and translates parameter ids and state
 * between the plug-in's terms and each host's. loadBundle picks loadVst3 or loadLv2 by extension,
 * and both finish in createInstance. stateChunk turns a state tree into bytes. hostedStateFor then
 * either wraps those bytes as VST3 binary XML or splices them into the LV2 host's Turtle literal,
 * and pluginStateTree undoes either wrapping. Before an instance sees a state file's bytes,
 * loadStateFile runs isSafeHostedState, pluginStateTree and isStateOfFormat in that order, and
 * isLv2 chooses every per-format branch from the description's format name.
 */
#include "tools/HostedPlugin.h"

#include "core/OutsideXml.h"
#include "core/Utf8.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace kx::tool
{

// Example: a tool run from ~/.local/bin looks for ~/.vst3/Kestrix.vst3, and one run from /usr/bin
// looks for /usr/lib/vst3/Kestrix.vst3. When the chosen path is not a directory, the
// KESTRIX_DEFAULT_BUNDLE path is returned as it is.
juce::File defaultBundle()
{
    const auto binFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto installed = binFolder == home.getChildFile (".local/bin") ? home.getChildFile (".vst3/Kestrix.vst3")
                                                                         : binFolder.getSiblingFile ("lib").getChildFile ("vst3/Kestrix.vst3");

    return installed.isDirectory() ? installed : juce::File (KESTRIX_DEFAULT_BUNDLE);
}

static std::unique_ptr<juce::AudioPluginInstance> createInstance (juce::AudioPluginFormat& format, const juce::PluginDescription& description,
                                                                  const juce::File& bundle, double sampleRate, int blockSize, juce::String& error,
                                                                  const juce::StringPairArray& environment)
{
    // Each variable is set with overwrite on, so it replaces any existing value, and it stays set
    // in the process after the instance exists. Both callers reach this only after the format's
    // scan has run.
    for (const auto& name : environment.getAllKeys())
        setenv (name.toRawUTF8(), environment[name].toRawUTF8(), 1);

    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);

    // The format may fail without an error text; this supplies one naming the bundle, so a null
    // result here always comes with a message.
    if (instance == nullptr && error.isEmpty())
        error = "could not create the plug-in in " + bundle.getFullPathName();

    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> loadBundle (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error,
                                                       const juce::StringPairArray& environment)
{
    if (bundle.hasFileExtension ("vst3"))
        return loadVst3 (bundle, sampleRate, blockSize, error, environment);

    if (bundle.hasFileExtension ("lv2"))
        return loadLv2 (bundle, sampleRate, blockSize, error, environment);

    error = "not a .vst3 or .lv2 bundle: " + bundle.getFullPathName();
    return {};
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error,
                                                     const juce::StringPairArray& environment)
{
    if (! bundle.exists())
    {
        error = "no VST3 bundle at " + bundle.getFullPathName();
        return {};
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    // Only the first description found is instantiated, so a bundle with several plug-ins loads
    // the one listed first.
    format.findAllTypesForFile (descriptions, bundle.getFullPathName());

    if (descriptions.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return {};
    }

    return createInstance (format, *descriptions.getFirst(), bundle, sampleRate, blockSize, error, environment);
}

namespace
{
    // Sends stderr to /dev/null for the object's lifetime and restores the saved descriptor in the
    // destructor. stderr is flushed on both sides so that buffered text reaches the stream it was
    // written for.
    class ScopedSilentStderr
    {
    public:
        ScopedSilentStderr()
        {
            std::fflush (stderr);
            const auto devNull = open ("/dev/null", O_WRONLY | O_CLOEXEC);

            if (devNull >= 0 && saved >= 0)
                dup2 (devNull, STDERR_FILENO);

            if (devNull >= 0)
                close (devNull);
        }

        ~ScopedSilentStderr()
        {
            std::fflush (stderr);

            if (saved >= 0)
            {
                dup2 (saved, STDERR_FILENO);
                close (saved);
            }
        }

    private:
        // Initialised before the constructor body runs, so the constructor can test it. When the
        // duplicate fails, stderr is left untouched rather than redirected with no way back.
        int saved = fcntl (STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    };
} // namespace

std::unique_ptr<juce::AudioPluginInstance> loadLv2 (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error,
                                                    const juce::StringPairArray& environment)
{
    // An LV2 bundle is recognised by its manifest.ttl; a folder without one is rejected before the
    // host's library is involved.
    if (! bundle.getChildFile ("manifest.ttl").existsAsFile())
    {
        error = "no LV2 bundle at " + bundle.getFullPathName();
        return {};
    }

    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;

    {
        // The host's library warns about every duplicate bundle on stderr in several lines; the
        // tool reports the one that matters below, in one.
        const ScopedSilentStderr quiet;
        // The scan covers the bundle's parent folder, and the lookup is then by the plug-in's URI,
        // not by path, so a bundle with the same URI elsewhere can be the one found.
        format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
        format.findAllTypesForFile (descriptions, KESTRIX_LV2_URI);
    }

    if (descriptions.isEmpty())
    {
        error = "no Kestrix LV2 plug-in found in " + bundle.getFullPathName();
        return {};
    }

    // The host reads its default folders first and keeps the first bundle of a URI.
    if (descriptions.getFirst()->lastFileModTime != bundle.getLastModificationTime())
    {
        // Comparing the description's file time with this bundle's tells whether the host kept
        // this bundle or another with the same URI.
        error = "another Kestrix LV2 bundle in ~/.lv2, /usr/lib/lv2 or /usr/local/lib/lv2 hides " + bundle.getFullPathName();
        return {};
    }

    return createInstance (format, *descriptions.getFirst(), bundle, sampleRate, blockSize, error, environment);
}

juce::String vst3ParameterId (const juce::String& kestrixId)
{
    // The result is the Kestrix id's hash with the sign bit cleared, written in decimal: a hash of
    // -1 (bits 0xffffffff) becomes 2147483647.
    return juce::String ((juce::uint32) kestrixId.hashCode() & 0x7fffffffu);
}

juce::String lv2ParameterId (const juce::String& kestrixId)
{
    // Example: the Kestrix id gain becomes des: followed by KESTRIX_LV2_URI, a colon and gain.
    return "des:" + juce::String (KESTRIX_LV2_URI) + ":" + kestrixId;
}

bool isLv2 (const juce::AudioPluginInstance& plugin)
{
    return plugin.getPluginDescription().pluginFormatName == juce::LV2PluginFormat::getFormatName();
}

juce::AudioProcessorParameter* findHostedParameter (juce::AudioPluginInstance& plugin, const juce::String& kestrixId)
{
    // The wanted id is built once per call in the instance's format. Only parameters exposed as
    // HostedAudioProcessorParameter are compared, and the first match wins; null means none
    // matched.
    const auto wanted = isLv2 (plugin) ? lv2ParameterId (kestrixId) : vst3ParameterId (kestrixId);

    for (auto* parameter : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == wanted)
                return parameter;

    return nullptr;
}

juce::MemoryBlock stateChunk (const juce::ValueTree& pluginState)
{
    juce::MemoryBlock chunk;

    {
        // Append is off, so the stream writes from the front of chunk. The inner scope ends the
        // stream before chunk is returned, so the block holds exactly the written bytes.
        juce::MemoryOutputStream stream (chunk, false);
        pluginState.writeToStream (stream);
    }

    return chunk;
}

juce::MemoryBlock hostedStateFor (const juce::MemoryBlock& pluginChunk)
{
    // The tree is a VST3PluginState root with one IComponent child whose text is the chunk in
    // JUCE's base64 form. copyXmlToBinary then adds the marker and length header that
    // isSafeHostedState checks.
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (pluginChunk.toBase64Encoding());

    juce::MemoryBlock hosted;
    juce::AudioProcessor::copyXmlToBinary (state, hosted);
    return hosted;
}

// JUCE's LV2 wrapper keeps the plug-in's chunk as one text literal of the host's Turtle state,
// in an encoding that needs no escaping.
static juce::Range<int> lv2ChunkLiteral (const juce::String& state)
{
    // Example: when the key is followed by "abc", the range covers abc, the characters between the
    // first quote after the key and the next quote. A missing key or quote gives an empty range,
    // which callers read as no LV2 chunk.
    const auto key = state.indexOf (juce::String (KESTRIX_LV2_URI) + ":StateString>");
    const auto open = key < 0 ? -1 : state.indexOfChar (key, '"');
    const auto close = open < 0 ? -1 : state.indexOfChar (open + 1, '"');
    return close < 0 ? juce::Range<int>() : juce::Range<int> (open + 1, close);
}

/** The block as text, or nothing when it is not text: a VST3 state is binary. */
static juce::String textOf (const void* data, std::size_t size)
{
    // Invalid UTF-8 yields an empty string, so binary bytes are not searched as text.
    if (! isWellFormedUtf8 (static_cast<const std::uint8_t*> (data), size))
        return {};

    return juce::String::fromUTF8 (static_cast<const char*> (data), (int) size);
}

static juce::String textOf (const juce::MemoryBlock& block)
{
    return textOf (block.getData(), block.getSize());
}

juce::MemoryBlock hostedStateFor (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& pluginChunk)
{
    // A VST3 instance gets the fixed wrapper. An LV2 instance starts from its own current state,
    // so everything the host keeps besides the chunk stays as the instance has it.
    if (! isLv2 (plugin))
        return hostedStateFor (pluginChunk);

    juce::MemoryBlock current;
    plugin.getStateInformation (current);
    const auto state = textOf (current);
    const auto literal = lv2ChunkLiteral (state);

    if (literal.isEmpty())
        return {};

    // Only the literal's characters are swapped for the chunk's base64, and the surrounding Turtle
    // is kept. The result is returned as UTF-8 bytes with no terminating null.
    const auto replaced = state.replaceSection (literal.getStart(), literal.getLength(), pluginChunk.toBase64Encoding());
    return { replaced.toRawUTF8(), replaced.getNumBytesAsUTF8() };
}

bool isStateOfFormat (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& hostedState)
{
    // An LV2 instance needs a state that has the chunk literal, and a VST3 instance needs one
    // without it; two equal booleans mean a match.
    return isLv2 (plugin) == ! lv2ChunkLiteral (textOf (hostedState)).isEmpty();
}

bool isSafeHostedState (const juce::MemoryBlock& hostedState)
{
    // The framework's binary XML: a marker, the text's length, then the text.
    constexpr juce::uint32 xmlMarker = 0x21324356;
    const auto size = (int) hostedState.getSize();

    // Blocks of 8 bytes or fewer, or without the marker, pass this check, which guards only the
    // binary XML form.
    if (size <= 8 || juce::ByteOrder::littleEndianInt (hostedState.getData()) != xmlMarker)
        return true;

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (hostedState.getData(), 4));

    if (length <= 0)
        return true;

    // The text is cut to the bytes actually present: with 20 bytes in all and a stated length of
    // 100, only the 12 after the header are checked. Those bytes must be non-empty UTF-8 and pass
    // isSafeToParseAsXml.
    const auto text = textOf (juce::addBytesToPointer (hostedState.getData(), 8), (std::size_t) juce::jmin (size - 8, length));
    return text.isNotEmpty() && isSafeToParseAsXml (text);
}

juce::ValueTree pluginStateTree (const juce::MemoryBlock& hostedState)
{
    if (! isSafeHostedState (hostedState))
        return {};

    const auto text = textOf (hostedState);

    // A state carrying the LV2 literal is decoded from it directly; the binary XML path below is
    // taken only when there is no literal.
    if (const auto literal = lv2ChunkLiteral (text); ! literal.isEmpty())
    {
        juce::MemoryBlock chunk;
        return chunk.fromBase64Encoding (text.substring (literal.getStart(), literal.getEnd()))
            ? juce::ValueTree::readFromData (chunk.getData(), chunk.getSize())
            : juce::ValueTree();
    }

    const auto state = juce::AudioProcessor::getXmlFromBinary (hostedState.getData(), (int) hostedState.getSize());
    const auto* component = state != nullptr ? state->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock chunk;

    // No XML, no IComponent child, or text that is not valid base64 all give an invalid tree.
    if (component == nullptr || ! chunk.fromBase64Encoding (component->getAllSubText()))
        return {};

    // The wrapper appends its own data after the plug-in's tree; the reader stops at the tree's end.
    return juce::ValueTree::readFromData (chunk.getData(), chunk.getSize());
}

juce::Result loadStateFile (juce::AudioPluginInstance& plugin, const juce::File& bundle, const juce::File& stateFile)
{
    juce::MemoryBlock state;

    if (! stateFile.loadFileAsData (state) || state.isEmpty())
        return juce::Result::fail ("cannot read the state file " + stateFile.getFullPathName());

    // An empty or unreadable file fails before the instance is touched. The tree is decoded here
    // only to prove it exists, then dropped.
    if (! isSafeHostedState (state) || ! pluginStateTree (state).isValid())
        return juce::Result::fail ("not a readable state file: " + stateFile.getFullPathName());

    // The format check comes after the readability check, so a damaged file is reported as
    // unreadable, not as the wrong format.
    if (! isStateOfFormat (plugin, state))
        return juce::Result::fail ("the state file " + stateFile.getFullPathName() + " was saved by another plug-in format than "
                                   + bundle.getFileName() + "'s");

    // The file's bytes go to the instance as the host saved them, wrapper included.
    plugin.setStateInformation (state.getData(), (int) state.getSize());
    return juce::Result::ok();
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
