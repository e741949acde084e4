#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace kx
{

/** An editor action's outcome: the result, and the text for the status line either way. */
struct ActionOutcome
{
    juce::Result result;
    juce::String statusText;
};

/** The preset files of a content folder: finding, reading and saving them, and stepping through
    them with a way back to what the user had before browsing. States come and go through the
    owner's functions, so the browser knows presets, not the processor. */
class PresetBrowser
{
public:
    struct PresetInfo
    {
        juce::String name;
        juce::File file;
        bool isFactory = false;
    };

    explicit PresetBrowser (const juce::File& contentDir);

    juce::File factoryFolder() const;
    juce::File userFolder() const;

    /** Factory presets, then user presets, each folder sorted by path. */
    juce::Array<PresetInfo> list() const;

    /** The last listed preset of that name, so a user preset wins over a factory one; none when absent. */
    juce::File find (const juce::String& name) const;

    /** Reads a preset file into its state tree, failing with the texts the status line shows. */
    static juce::Result read (const juce::File& file, juce::ValueTree& tree);

    /** Writes the state as "User Presets/<name>.kestrix", replacing a preset of that name. */
    ActionOutcome save (const juce::String& name, juce::ValueTree state);

    /** Steps to the previous (negative direction) or next preset; stepping past either end
        returns to the state the user had before browsing. */
    ActionOutcome step (int direction, const std::function<juce::ValueTree()>& currentState,
                        const std::function<void (const juce::ValueTree&)>& applyState);

    /** The preset the instance plays, empty once the user loads a token of their own. */
    juce::String currentName;

private:
    juce::File contentDir;
    juce::ValueTree stateBeforeBrowsing;
};

} // namespace kx
