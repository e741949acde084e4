/*
 * A knob slider that shows and parses values through the parameter named by paramId. It adds a
 * context menu, finer wheel and arrow-key steps, and keeps its tooltip in step with its value.
 * Changes made from the menu and the keys go through setValueAsGesture, so a host sees each one as
 * a single gesture.
 */
#include "editor/CompactSlider.h"

#include "plugin/Parameters.h"

namespace kx
{

CompactSlider::CompactSlider()
{
    setWantsKeyboardFocus (true);
}

juce::String CompactSlider::getTextFromValue (double value)
{
    // A paramId that names no parameter falls back to the slider's own formatting.
    const auto index = params::indexOf (paramId);
    return index >= 0 ? params::textOf ((params::Index) index, (float) value) : juce::Slider::getTextFromValue (value);
}

double CompactSlider::getValueFromText (const juce::String& text)
{
    const auto index = params::indexOf (paramId);

    if (index < 0)
        return juce::Slider::getValueFromText (text);

    const auto typed = params::valueOfText ((params::Index) index, text);
    // Text the parameter cannot read keeps the current value.
    return typed.has_value() ? (double) *typed : getValue();
}

void CompactSlider::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isPopupMenu())
    {
        juce::Slider::mouseDown (e);
        return;
    }

    juce::PopupMenu menu;
    // Reset is enabled only when a double-click return value is set, and paste only if the
    // clipboard holds text when the menu opens.
    menu.addItem ((int) MenuAction::resetToDefault, "Reset to default", isDoubleClickReturnEnabled());
    menu.addItem ((int) MenuAction::typeValue, "Type a value...");
    menu.addSeparator();
    menu.addItem ((int) MenuAction::copyValue, "Copy value");
    menu.addItem ((int) MenuAction::pasteValue, "Paste value", juce::SystemClipboard::getTextFromClipboard().isNotEmpty());

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safe = juce::Component::SafePointer<CompactSlider> (this)] (int chosen)
                        {
                            // The menu answers later, and the slider may be gone by then; a result
                            // of 0 means the menu was dismissed.
                            if (safe != nullptr && chosen != 0)
                                safe->perform ((MenuAction) chosen);
                        });
}

void CompactSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto turned = wheel;

    // Holding Shift makes the wheel ten times finer.
    if (e.mods.isShiftDown())
    {
        turned.deltaX *= 0.1f;
        turned.deltaY *= 0.1f;
    }

    juce::Slider::mouseWheelMove (e, turned);
}

bool CompactSlider::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    // Up and right raise the value, down and left lower it. Any other key returns false so that it
    // passes on to other handlers.
    const auto direction = (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey) ? 1.0
        : (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)                 ? -1.0
                                                                                               : 0.0;

    if (direction == 0.0)
        return false;

    const auto step = key.getModifiers().isShiftDown() ? 0.001 : 0.01;
    // Each step is 1% of the knob's travel, or 0.1% with Shift, taken in proportion so that skewed
    // ranges move evenly. From 0.995, a step up stops at 1.0.
    const auto position = juce::jlimit (0.0, 1.0, valueToProportionOfLength (getValue()) + direction * step);
    setValueAsGesture (proportionOfLengthToValue (position));
    return true;
}

// The knob's cabinet keeps a picture of it, which must be drawn again with or without the ring.
void CompactSlider::focusGained (FocusChangeType)
{
    if (auto* parent = getParentComponent())
        parent->repaint();
}

void CompactSlider::focusLost (FocusChangeType)
{
    if (auto* parent = getParentComponent())
        parent->repaint();
}

void CompactSlider::perform (MenuAction action)
{
    switch (action)
    {
        case MenuAction::resetToDefault:
            setValueAsGesture (getDoubleClickReturnValue());
            break;
        case MenuAction::typeValue:
            showTextBox();
            break;
        case MenuAction::copyValue:
            juce::SystemClipboard::copyTextToClipboard (getTextFromValue (getValue()));
            break;
        case MenuAction::pasteValue:
            // Pasted text is trimmed and parsed like typed text, so unreadable text just sets the
            // current value again.
            setValueAsGesture (getValueFromText (juce::SystemClipboard::getTextFromClipboard().trim()));
            break;
    }
}

void CompactSlider::setValueAsGesture (double value)
{
    // One gesture, so that a host records the change as one step of automation.
    const ScopedDragNotification gesture (*this);
    setValue (value, juce::sendNotificationSync);
}

void CompactSlider::setCaption (const juce::String& caption)
{
    captionText = caption;
    setTitle (caption);
    // Calling valueChanged rebuilds the tooltip with the new caption at once.
    valueChanged();
}

void CompactSlider::valueChanged()
{
    setTooltip (captionText + ": " + getTextFromValue (getValue()));
}

} // namespace kx
