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

/** A button of the cabinet: dark text when lit, white otherwise. It keeps what it last drew until
    it changes, as the screen behind it repaints through a drag or a power-on. */
void styleCabinetButton (juce::TextButton& button);

/** A label of the cabinet: white text in the arcade face that lets clicks through. */
void styleCabinetLabel (juce::Label& label, float height, bool bold, juce::Justification justification);

} // namespace kx
