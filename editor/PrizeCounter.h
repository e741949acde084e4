#pragma once

#include "editor/FileDialogs.h"
#include "editor/StatusLine.h"
#include "plugin/PresetBrowser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kx
{

class KestrixProcessor;

/** The prize counter above the screen: the name of the preset the state came from, steps to the
    previous and next preset, and SAVE, which asks for the new preset's name. */
class PrizeCounter : public juce::Component
{
public:
    PrizeCounter (KestrixProcessor& processor, FileDialogs& dialogs, StatusLine& status);

    /** Shows the current preset's name. */
    void refresh();

    void resized() override;

    /** Runs after a step or a save, before its outcome is shown. */
    std::function<void()> onPresetChanged;

private:
    friend struct KestrixEditorProbe;

    void save();
    void report (const ActionOutcome& outcome);

    KestrixProcessor& processor;
    FileDialogs& dialogs;
    StatusLine& status;

    juce::Label nameLabel;
    juce::TextButton previousButton { "<" }, nextButton { ">" }, saveButton { "SAVE" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PrizeCounter)
};

} // namespace kx
