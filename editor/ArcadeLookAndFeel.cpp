/*
 * Draws the cabinet's buttons and knobs. drawButtonBackground picks a fill, glow and outline
 * through buttonStyle, based on the button's component ID, toggle state and hover.
 * drawRotarySlider draws a ring of ticks lit up to the value, a shaded face and a pointer, placing
 * points with onCircle. Two free functions give buttons and labels the cabinet's text colours and
 * font.
 */
#include "editor/ArcadeLookAndFeel.h"

#include "editor/ArcadeFont.h"
#include "editor/Palette.h"

#include <cmath>

namespace kx
{

namespace
{
    using palette::amber;
    using palette::cyan;

    struct ButtonStyle
    {
        juce::Colour fill;
        juce::Colour glow;
        juce::Colour outline;
    };

    // A button whose component ID is "tokenSlot" always has a cyan outline and a glow, with a
    // stronger fill when toggled on. Any other button toggled on gets an amber outline and glow.
    // An untoggled button has no glow, and its outline turns cyan only while hovered.
    ButtonStyle buttonStyle (bool tokenSlot, bool on, bool highlighted)
    {
        if (tokenSlot)
            return { juce::Colour (on ? 0x8c20e6ffu : 0x2e20e6ffu), juce::Colour (0x3820e6ffu), cyan };

        if (on)
            return { juce::Colour (0x8cffc928u), juce::Colour (0x38ffc928u), amber };

        return { juce::Colour (0xd1000000u), juce::Colours::transparentBlack, highlighted ? cyan : juce::Colour (0xff6d634bu) };
    }

    // Angle 0 points straight up and angles grow clockwise, as the slider's rotary angles do,
    // because screen y grows downwards. For example, angle π/2 lands one radius to the right of
    // the centre.
    juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
    {
        return centre + juce::Point<float> (radius * std::sin (angle), -radius * std::cos (angle));
    }
} // namespace

// These text box colours apply when a knob's value is typed in.
ArcadeLookAndFeel::ArcadeLookAndFeel()
{
    setColour (juce::Slider::rotarySliderFillColourId, cyan);
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff243b55u));
    setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    setColour (juce::Slider::textBoxBackgroundColourId, palette::background);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x7320e6ffu));
}

void ArcadeLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool highlighted, bool down)
{
    const auto width = (float) button.getWidth();
    const auto height = (float) button.getHeight();
    // The body is inset one pixel on each side. jmax keeps a button narrower than two pixels from
    // getting a negative size, and the glow area spills one pixel past each edge.
    const juce::Rectangle<float> body (1.0f, 1.0f, juce::jmax (0.0f, width - 2.0f), juce::jmax (0.0f, height - 2.0f));
    const juce::Rectangle<float> glowArea (-1.0f, -1.0f, width + 2.0f, height + 2.0f);

    const auto style = buttonStyle (button.getComponentID() == "tokenSlot", button.getToggleState(), highlighted);

    g.setColour (style.fill);
    g.fillRoundedRectangle (body, 5.0f);

    // The glow is painted over the fill but under the outline.
    if (! style.glow.isTransparent())
    {
        g.setColour (style.glow);
        g.fillRoundedRectangle (glowArea, 6.0f);
    }

    g.setColour (style.outline);
    // A pressed button shows a thicker outline: 3 pixels rather than 1.5.
    g.drawRoundedRectangle (body, 5.0f, down ? 3.0f : 1.5f);
}

void ArcadeLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                          float startAngle, float endAngle, juce::Slider&)
{
    // The face is inset 9 pixels on each side, which leaves room for the ticks that reach radius +
    // 8 from the centre.
    const juce::Rectangle<float> area ((float) x + 9.0f, (float) y + 9.0f,
                                       (float) juce::jmax (0, width - 18), (float) juce::jmax (0, height - 18));
    const auto radius = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f;
    const auto centre = area.getCentre();

    constexpr int tickSteps = 20;
    // There are 21 ticks, numbered 0 to 20, and those up to the rounded value are lit. Position
    // 0.5 lights ticks 0 to 10, and position 0 still lights tick 0.
    const auto litUpTo = juce::roundToInt (position * (float) tickSteps);

    for (int i = 0; i <= tickSteps; ++i)
    {
        const auto angle = startAngle + (float) i * (endAngle - startAngle) / (float) tickSteps;
        g.setColour (juce::Colour (i <= litUpTo ? 0xe6ffc928u : 0x38ffc928u));
        g.drawLine ({ onCircle (centre, radius + 5.0f, angle), onCircle (centre, radius + 8.0f, angle) }, 1.0f);
    }

    g.setColour (juce::Colour (0xb2000000u));
    g.fillEllipse ((float) x + 6.0f, (float) y + 6.0f, (float) juce::jmax (0, width - 12), (float) juce::jmax (0, height - 12));

    // The face's gradient runs across its bounding square, from the top-left corner to the
    // bottom-right.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff45526au), centre - juce::Point<float> (radius, radius),
                                             juce::Colour (0xff090d15u), centre + juce::Point<float> (radius, radius), false));
    g.fillEllipse (area);

    g.setColour (juce::Colour (0xff75694cu));
    g.drawEllipse (area, 2.0f);

    juce::Path pointer;
    // The pointer is built pointing up from the origin, starting 7 pixels inside the rim and
    // running 55% of the radius inward. It is then rotated by the value's angle and moved to the
    // centre. Unlike the ticks, it follows the unrounded position.
    pointer.addRoundedRectangle (-2.0f, 7.0f - radius, 4.0f, 0.55f * radius, 2.0f);
    const auto angle = startAngle + position * (endAngle - startAngle);
    g.setColour (cyan);
    g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (centre));
}

void styleCabinetButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::textColourOnId, palette::background);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setBufferedToImage (true);
}

void styleCabinetLabel (juce::Label& label, float height, bool bold, juce::Justification justification)
{
    label.setFont (arcadeFont (height, bold));
    label.setJustificationType (justification);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setInterceptsMouseClicks (false, false);
}

} // namespace kx
