#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kx
{

class KestrixProcessor;

/** UNDO and REDO on the cabinet and their keys: Ctrl+Z, and Ctrl+Shift+Z or Ctrl+Y. Each button
    names the step it would take and is dimmed when there is none. Listening on the window, the keys
    work wherever the focus is, except in a text box, which keeps them for its own text. */
class UndoControls : public juce::KeyListener
{
public:
    explicit UndoControls (KestrixProcessor& processor);

    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    void undo();
    void redo();

    /** Dims the buttons and names their steps as the history is now. */
    void follow();

    /** Runs after a step was undone (true) or redone (false), with the step's name. */
    std::function<void (bool undone, const juce::String& label)> onStepped;

    juce::TextButton undoButton { "UNDO" }, redoButton { "REDO" };

private:
    KestrixProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UndoControls)
};

} // namespace kx
