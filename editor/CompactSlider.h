#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kx
{

/** A knob's slider whose value text stays short enough for a small text box. */
class CompactSlider : public juce::Slider
{
public:
    juce::String getTextFromValue (double value) override;

    /** The bound parameter's id; it picks the unit shown after the number. */
    juce::String paramId;
};

} // namespace kx
