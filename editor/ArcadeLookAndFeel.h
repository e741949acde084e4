#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kx
{

/** The cabinet's look: token-slot and plain buttons, and knobs with a lit tick scale. */
class ArcadeLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ArcadeLookAndFeel();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                               bool highlighted, bool down) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider& slider) override;
};

} // namespace kx
