/*
 * Handles presets as processor members: listing factory then user preset files under
 * kestrixContentDir, finding and reading them, saving the current state as a user preset, and
 * stepping through presets. States go through buildStateTree and applyStateTree without host
 * settings. currentPresetName marks where browsing stands, and stateBeforePresets holds what the
 * user had before browsing began. savePreset and stepPreset hold token.lock while they build or
 * apply state and set the name.
 */
#include "library/FactoryContent.h"
#include "library/OutsideXml.h"
#include "plugin/PluginProcessor.h"

namespace kx
{

namespace
{
    // The result and the status text carry the same words, so the status line shows exactly the
    // failure message.
    KestrixProcessor::ActionOutcome failure (const juce::String& text)
    {
        return { juce::Result::fail (text), text };
    }

    KestrixProcessor::ActionOutcome success (const juce::String& text)
    {
        return { juce::Result::ok(), text };
    }
} // namespace

juce::File KestrixProcessor::factoryPresetFolder()
{
    return FactoryContent::factoryPresetsFolder (kestrixContentDir());
}

juce::File KestrixProcessor::userPresetFolder()
{
    return FactoryContent::userPresetsFolder (kestrixContentDir());
}

juce::Array<KestrixProcessor::PresetInfo> KestrixProcessor::listPresets()
{
    juce::Array<PresetInfo> presets;

    // Factory presets are listed before user presets, and indices used for stepping follow that
    // order.
    for (const auto isFactory : { true, false })
    {
        auto files = (isFactory ? factoryPresetFolder() : userPresetFolder()).findChildFiles (juce::File::findFiles, false, "*" + state::kPresetExtension);

        // Preset lists read the same on every platform: path order without regard to case.
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
                   { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });

        for (const auto& file : files)
            presets.add ({ file.getFileNameWithoutExtension(), file, isFactory });
    }

    return presets;
}

juce::File KestrixProcessor::findPreset (const juce::String& name)
{
    juce::File found;

    // Every match overwrites the last, so among equal names the later, user preset is returned; an
    // empty File means none.
    for (const auto& preset : listPresets())
        if (preset.name == name)
            found = preset.file;

    return found;
}

juce::Result KestrixProcessor::readPreset (const juce::File& file, juce::ValueTree& tree)
{
    const auto xml = parseOutsideXml (file);

    if (xml == nullptr)
        return juce::Result::fail ("Unreadable preset: " + file.getFileName());

    tree = juce::ValueTree::fromXml (*xml);

    // XML that parses but has another root type is refused with its own message.
    if (! tree.hasType (state::kRoot))
        return juce::Result::fail ("Not a Kestrix preset: " + file.getFileName());

    return juce::Result::ok();
}

KestrixProcessor::ActionOutcome KestrixProcessor::savePreset (const juce::String& name)
{
    const auto trimmed = name.trim();

    if (trimmed.isEmpty())
        return failure ("Preset needs a name.");

    // The name is checked before the lock is taken; slashes anywhere, or "." or ".." after
    // trimming, would point outside the user folder.
    if (name.containsAnyOf ("/\\") || trimmed == "." || trimmed == "..")
        return failure ("Preset name cannot be a path.");

    const juce::ScopedLock lock (token.lock);

    auto tree = buildStateTree (false);
    // Storing the name in the tree lets stepPreset read it back as currentPresetName.
    tree.setProperty (state::kPresetName, name, nullptr);

    const auto file = userPresetFolder().getChildFile (name + state::kPresetExtension);
    const auto xml = tree.createXml();

    // A missing folder is created first; any failure leaves currentPresetName unchanged.
    if (xml == nullptr || ! userPresetFolder().createDirectory() || ! xml->writeTo (file))
        return failure ("Could not write " + file.getFullPathName());

    currentPresetName = name;
    return success ("PRIZE SAVED / " + name);
}

KestrixProcessor::ActionOutcome KestrixProcessor::stepPreset (int direction)
{
    const juce::ScopedLock lock (token.lock);

    const auto presets = getPresets();
    const auto count = presets.size();

    if (count == 0)
        return failure ("No presets installed.");

    // The last preset with the current name wins, matching findPreset.
    int current = -1;
    for (int i = 0; i < count; ++i)
        if (presets[i].name == currentPresetName)
            current = i;

    int target = 0;

    if (current >= 0)
    {
        target = direction < 0 ? current - 1 : current + 1;

        // Example: 5 presets, current 0, negative direction gives -1, before the start.
        if (target < 0 || target >= count)
        {
            if (stateBeforePresets.isValid())
            {
                // A copy is applied so the kept state survives for later rounds; the cleared name
                // makes the next step capture state anew.
                applyStateTree (stateBeforePresets.createCopy(), false);
                currentPresetName.clear();
                return success ("YOUR TOKEN RESTORED / PLAYER 1");
            }

            // With no kept state the index wraps: -1 with 5 presets becomes 4, and 5 becomes 0.
            target = (target + count) % count;
        }
    }
    else
    {
        // Browsing starts from no known preset: the state is kept first, then a negative direction
        // opens at the last preset and any other at the first.
        stateBeforePresets = buildStateTree (false);
        target = direction < 0 ? count - 1 : 0;
    }

    const auto& file = presets[target].file;
    juce::ValueTree tree;

    // A failed read applies nothing and leaves the name, so the browsing position is unchanged.
    if (const auto read = readPreset (file, tree); read.failed())
        return failure (read.getErrorMessage());

    applyStateTree (tree, false);
    // The stored name beats the file name, which is used only when the property is absent.
    currentPresetName = tree.getProperty (state::kPresetName, file.getFileNameWithoutExtension()).toString();
    return success (currentPresetName.isNotEmpty() ? "PRIZE AWARDED" : "YOUR TOKEN RESTORED / PLAYER 1");
}

} // namespace kx
