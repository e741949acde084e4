/*
 * Finds, reads, writes and steps through preset files kept in a factory folder and a user folder
 * under the content folder. list gathers both folders in a fixed order, and find and step work on
 * that list, so a preset's place in browsing is its index there. save and step set currentName,
 * which step uses to find where browsing stands. When that name matches no listed preset, step
 * keeps the caller's current state in stateBeforeBrowsing and applies it again once a step runs
 * past either end.
 */
#include "plugin/PresetBrowser.h"

#include "core/OutsideXml.h"
#include "core/StateIds.h"
#include "library/FactoryContent.h"

namespace kx
{

namespace
{
    // Both helpers give the status line the same text as the result carries, so a failure's
    // message and what the user reads never differ.
    ActionOutcome failure (const juce::String& text)
    {
        return { juce::Result::fail (text), text };
    }

    ActionOutcome success (const juce::String& text)
    {
        return { juce::Result::ok(), text };
    }
} // namespace

PresetBrowser::PresetBrowser (const juce::File& folder)
    : contentDir (folder)
{
}

juce::File PresetBrowser::factoryFolder() const
{
    return FactoryContent::factoryPresetsFolder (contentDir);
}

juce::File PresetBrowser::userFolder() const
{
    return FactoryContent::userPresetsFolder (contentDir);
}

juce::Array<PresetBrowser::PresetInfo> PresetBrowser::list() const
{
    juce::Array<PresetInfo> presets;

    // The factory folder comes first, so every factory preset sits before every user preset in the
    // list that step indexes.
    for (const auto isFactory : { true, false })
    {
        auto files = (isFactory ? factoryFolder() : userFolder()).findChildFiles (juce::File::findFiles, false, "*" + state::kPresetExtension);

        // Preset lists read the same on every platform: path order without regard to case.
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
                   { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });

        for (const auto& file : files)
            presets.add ({ file.getFileNameWithoutExtension(), file, isFactory });
    }

    return presets;
}

juce::File PresetBrowser::find (const juce::String& name) const
{
    juce::File found;

    // The loop never stops early, so the last match is kept; an empty File means no preset has
    // that name.
    for (const auto& preset : list())
        if (preset.name == name)
            found = preset.file;

    return found;
}

juce::Result PresetBrowser::read (const juce::File& file, juce::ValueTree& tree)
{
    const auto xml = parseOutsideXml (file);

    if (xml == nullptr)
        return juce::Result::fail ("Unreadable preset: " + file.getFileName());

    tree = valueTreeFromOutsideXml (*xml);

    // A file that parses but has another root type fails here, with tree already holding its
    // contents.
    if (! tree.hasType (state::kRoot))
        return juce::Result::fail ("Not a Kestrix preset: " + file.getFileName());

    return juce::Result::ok();
}

ActionOutcome PresetBrowser::save (const juce::String& name, juce::ValueTree state)
{
    const auto trimmed = name.trim();

    if (trimmed.isEmpty())
        return failure ("Preset needs a name.");

    // Slashes are checked in the raw name and "." or ".." after trimming, so the name cannot point
    // outside the user folder.
    if (name.containsAnyOf ("/\\") || trimmed == "." || trimmed == "..")
        return failure ("Preset name cannot be a path.");

    // The name goes into the tree so that step can read it back as currentName.
    state.setProperty (state::kPresetName, name, nullptr);

    const auto file = userFolder().getChildFile (name + state::kPresetExtension);
    const auto xml = state.createXml();

    // A missing user folder is created first; if any step fails, currentName keeps its old value.
    if (xml == nullptr || ! userFolder().createDirectory() || ! xml->writeTo (file))
        return failure ("Could not write " + file.getFullPathName());

    currentName = name;
    return success ("PRIZE SAVED / " + name);
}

ActionOutcome PresetBrowser::step (int direction, const std::function<juce::ValueTree()>& currentState,
                                   const std::function<void (const juce::ValueTree&)>& applyState)
{
    const auto presets = list();
    const auto count = presets.size();

    if (count == 0)
        return failure ("No presets installed.");

    // As in find, the last preset with the name wins.
    int current = -1;
    for (int i = 0; i < count; ++i)
        if (presets[i].name == currentName)
            current = i;

    int target = 0;

    if (current >= 0)
    {
        // Example: with 5 presets, current 4 and a positive direction, target becomes 5, past the
        // end.
        target = direction < 0 ? current - 1 : current + 1;

        if (target < 0 || target >= count)
        {
            // The copy leaves stateBeforeBrowsing intact; clearing currentName makes the next step
            // start browsing afresh and capture the state again.
            if (stateBeforeBrowsing.isValid())
            {
                applyState (stateBeforeBrowsing.createCopy());
                currentName.clear();
                return success ("YOUR TOKEN RESTORED / PLAYER 1");
            }

            // With nothing saved, the index wraps: 5 with 5 presets gives 0, and -1 gives 4.
            target = (target + count) % count;
        }
    }
    else
    {
        stateBeforeBrowsing = currentState();
        // Browsing starts here: a negative direction opens at the last preset, any other at the
        // first.
        target = direction < 0 ? count - 1 : 0;
    }

    const auto& file = presets[target].file;
    juce::ValueTree tree;

    // On a failed read nothing is applied and currentName stays, so the position in the list is
    // unchanged.
    if (const auto readResult = read (file, tree); readResult.failed())
        return failure (readResult.getErrorMessage());

    applyState (tree);
    // The name stored in the file wins; the file name is used only when the property is absent,
    // and an empty stored name makes the status read as a restore.
    currentName = tree.getProperty (state::kPresetName, file.getFileNameWithoutExtension()).toString();
    return success (currentName.isNotEmpty() ? "PRIZE AWARDED" : "YOUR TOKEN RESTORED / PLAYER 1");
}

} // namespace kx
