/*
 * Binds the undo and redo buttons and their keys to the processor's edit history. Every undo or
 * redo, and construction, ends in follow, which enables each button and sets its tooltip and
 * accessible description from what the history can do now.
 */
#include "editor/UndoControls.h"

#include "editor/ArcadeLookAndFeel.h"
#include "plugin/PluginProcessor.h"

#include <tuple>

namespace kx
{

UndoControls::UndoControls (KestrixProcessor& owner)
    : processor (owner)
{
    for (auto* button : { &undoButton, &redoButton })
        styleCabinetButton (*button);

    undoButton.setComponentID ("undo");
    redoButton.setComponentID ("redo");
    undoButton.setTitle ("Undo");
    redoButton.setTitle ("Redo");

    undoButton.onClick = [this]
    { undo(); };
    redoButton.onClick = [this]
    { redo(); };

    follow();
}

bool UndoControls::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();

    // Only Command-modified keys without Alt are handled; anything else returns false so other
    // listeners and text boxes still get it.
    if (! mods.isCommandDown() || mods.isAltDown())
        return false;

    // Lowercased, so Shift+Z matches 'z'; for example Command+Shift+Z redoes, while
    // Command+Shift+Y returns false.
    const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());

    if (letter == 'z' && ! mods.isShiftDown())
        undo();
    else if ((letter == 'z' && mods.isShiftDown()) || (letter == 'y' && ! mods.isShiftDown()))
        redo();
    else
        return false;

    return true;
}

// The label is read after the step: undoing first closes an open gesture, which adds a step of
// its own, and that is then the one undone.
void UndoControls::undo()
{
    // onStepped runs only when undo actually stepped; follow runs either way.
    if (processor.edits.undo() && onStepped != nullptr)
        onStepped (true, processor.edits.history().redoLabel());

    follow();
}

void UndoControls::redo()
{
    if (processor.edits.redo() && onStepped != nullptr)
        onStepped (false, processor.edits.history().undoLabel());

    follow();
}

void UndoControls::follow()
{
    const auto& history = processor.edits.history();

    for (auto [button, possible, label, verb] : { std::tuple { &undoButton, history.canUndo(), history.undoLabel(), "Undo" },
                                                  std::tuple { &redoButton, history.canRedo(), history.redoLabel(), "Redo" } })
    {
        button->setEnabled (possible);

        // For example "Undo: load kick.wav" when possible, otherwise "Nothing to undo".
        const auto tooltip = possible ? juce::String (verb) + ": " + label : "Nothing to " + juce::String (verb).toLowerCase();

        // Set only on change, so the repeated calls leave an unchanged tooltip and description
        // alone.
        if (button->getTooltip() != tooltip)
        {
            button->setTooltip (tooltip);
            button->setDescription (tooltip);
        }
    }
}

} // namespace kx
