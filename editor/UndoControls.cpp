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

    if (! mods.isCommandDown() || mods.isAltDown())
        return false;

    const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());

    if (letter == 'z' && ! mods.isShiftDown())
        undo();
    else if ((letter == 'z' && mods.isShiftDown()) || (letter == 'y' && ! mods.isShiftDown()))
        redo();
    else
        return false;

    return true;
}

void UndoControls::undo()
{
    const auto label = processor.edits.history().undoLabel();

    if (processor.edits.undo() && onStepped != nullptr)
        onStepped (true, label);

    follow();
}

void UndoControls::redo()
{
    const auto label = processor.edits.history().redoLabel();

    if (processor.edits.redo() && onStepped != nullptr)
        onStepped (false, label);

    follow();
}

void UndoControls::follow()
{
    const auto& history = processor.edits.history();

    for (auto [button, possible, label, verb] : { std::tuple { &undoButton, history.canUndo(), history.undoLabel(), "Undo" },
                                                  std::tuple { &redoButton, history.canRedo(), history.redoLabel(), "Redo" } })
    {
        button->setEnabled (possible);

        const auto tooltip = possible ? juce::String (verb) + ": " + label : "Nothing to " + juce::String (verb).toLowerCase();

        if (button->getTooltip() != tooltip)
        {
            button->setTooltip (tooltip);
            button->setDescription (tooltip);
        }
    }
}

} // namespace kx
