#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kx
{

/** A knob's slider that shows and takes values with the bound parameter's unit. */
class CompactSlider : public juce::Slider
{
public:
    juce::String getTextFromValue (double value) override;

    /** A typed value in the parameter's terms; text that is no such value keeps the knob where it is. */
    double getValueFromText (const juce::String& text) override;

    /** The bound parameter's id; it picks the unit shown after the number. */
    juce::String paramId;
};

} // namespace kx
