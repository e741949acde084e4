#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kx
{

/** A knob's slider that shows and takes values with the bound parameter's unit, turns with the
    wheel (finely with Shift), and offers its value on a right-click. */
class CompactSlider : public juce::Slider
{
public:
    CompactSlider();

    juce::String getTextFromValue (double value) override;

    /** A typed value in the parameter's terms; text that is no such value keeps the knob where it is. */
    double getValueFromText (const juce::String& text) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void valueChanged() override;

    /** The arrow keys nudge a focused knob by a hundredth of its travel, a thousandth with Shift. */
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;

    enum class MenuAction
    {
        resetToDefault = 1,
        typeValue,
        copyValue,
        pasteValue
    };

    /** What the right-click menu's items do; a pasted text that is no value leaves the knob alone. */
    void perform (MenuAction action);

    /** The bound parameter's id; it picks the unit shown after the number. */
    juce::String paramId;

    /** The knob's name, which its tooltip and accessible title give with the value. */
    void setCaption (const juce::String& caption);

private:
    void setValueAsGesture (double value);

    juce::String captionText;
};

} // namespace kx
