/*
 * Builds a captioned rotary knob. The constructor styles the caption and slider, adds both, and
 * ties the slider to the named parameter through a SliderAttachment, which keeps the two in step
 * in both directions. paint fills the plate, paintOverChildren rings it while the slider has
 * focus, and resized gives the caption up to the top 17 pixels.
 */
#include "editor/ParamKnob.h"

#include "editor/ArcadeFont.h"
#include "editor/Palette.h"
#include "plugin/PluginProcessor.h"

namespace kx
{

ParamKnob::ParamKnob (KestrixProcessor& processor, const juce::String& paramId, const juce::String& captionText)
{
    caption.setText (captionText, juce::dontSendNotification);
    caption.setJustificationType (juce::Justification::centred);
    caption.setFont (arcadeFont (13.0f, true));
    caption.setColour (juce::Label::textColourId, juce::Colour (0xffd9f7ffu));

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 64, 20);
    slider.paramId = paramId;

    addAndMakeVisible (caption);
    addAndMakeVisible (slider);

    // Made after the slider is styled; the attachment takes its range and value from the
    // parameter.
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, paramId, slider);
    slider.setCaption (captionText);
}

void ParamKnob::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xf2080d13u));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
}

void ParamKnob::paintOverChildren (juce::Graphics& g)
{
    // Asks about the slider itself, not its children, so focus held by a child does not draw the
    // ring.
    if (! slider.hasKeyboardFocus (false))
        return;

    g.setColour (palette::cyan);
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 5.0f, 1.5f);
}

void ParamKnob::resized()
{
    auto area = getLocalBounds();
    // Capped by the height, so a knob shorter than 17 pixels gives the caption all of it and the
    // slider none.
    caption.setBounds (area.removeFromTop (juce::jmin (17, getHeight())));
    slider.setBounds (area);
}

} // namespace kx
