/*
 * Builds a caption over a row of owned buttons, one per choice, each writing its index to the
 * parameter on a click. tick reads the parameter's raw value and lights the matching segment. It
 * rewrites the tooltips only when the lit choice changes, then fades the ring a click starts,
 * repainting until the ring has gone.
 */
#include "editor/SegmentSwitch.h"

#include "editor/ArcadeFont.h"
#include "editor/Palette.h"
#include "plugin/PluginProcessor.h"

namespace kx
{

SegmentSwitch::SegmentSwitch (KestrixProcessor& owner, const juce::String& id, const juce::StringArray& choices,
                              const juce::String& captionText)
    : processor (owner),
      paramId (id),
      choiceNames (choices)
{
    caption.setText (captionText, juce::dontSendNotification);
    caption.setFont (arcadeFont (12.5f, true));
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, juce::Colour (0xffbdefffu));
    addAndMakeVisible (caption);

    for (int i = 0; i < choices.size(); ++i)
    {
        auto* segment = new juce::TextButton (choices[i]);
        // Clicks do not toggle the buttons; tick sets their state from the parameter, so the lit
        // segment also follows a host's moves.
        segment->setClickingTogglesState (false);
        segment->setComponentID (paramId + "_" + juce::String (i));
        segment->setTitle (captionText + ": " + choices[i]);
        segment->setColour (juce::TextButton::textColourOnId, palette::background);
        segment->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        segment->onClick = [this, i]
        { select (i); };
        segments.add (segment);
        addAndMakeVisible (segment);
    }
}

void SegmentSwitch::select (int index)
{
    if (auto* parameter = processor.parameters.getParameter (paramId))
    {
        // The gesture around the change lets the host record the click as one move. convertTo0to1
        // turns the choice index into the parameter's normalised value.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) index));
        parameter->endChangeGesture();
    }

    // The ring starts at full strength. tick runs at once so the clicked segment lights without
    // waiting for the next tick.
    flash = 1.0f;
    tick();
}

void SegmentSwitch::tick()
{
    if (const auto* value = processor.parameters.getRawParameterValue (paramId); value != nullptr && ! segments.isEmpty())
    {
        // The raw value is rounded and clamped to the segments, so an out-of-range value lights
        // the nearest end segment.
        const auto lit = juce::jlimit (0, segments.size() - 1, juce::roundToInt (value->load()));

        if (lit != describedChoice)
            describe (lit);

        for (int j = 0; j < segments.size(); ++j)
            static_cast<juce::Button*> (segments[j])->setToggleState (j == lit, juce::dontSendNotification);
    }

    if (flash <= 0.0f)
        return;

    // Each tick takes 0.12 off the flash, so a click's ring fades over nine ticks. The repaint on
    // the tick that reaches zero draws the frame without the ring.
    flash = juce::jmax (0.0f, flash - 0.12f);
    repaint();
}

void SegmentSwitch::describe (int lit)
{
    describedChoice = lit;
    // The lit segment's tooltip names the current choice. The others add "click for" and their own
    // choice.
    const auto now = caption.getText() + ": " + choiceNames[lit];

    for (int j = 0; j < segments.size(); ++j)
        static_cast<juce::Button*> (segments[j])->setTooltip (j == lit ? now : now + "; click for " + choiceNames[j]);
}

void SegmentSwitch::resized()
{
    auto area = getLocalBounds();
    caption.setBounds (area.removeFromTop (juce::jmin (17, getHeight())));

    // Integer division leaves any leftover pixels empty at the right. jmax keeps an empty choice
    // list from dividing by zero.
    const auto slotWidth = area.getWidth() / juce::jmax (1, segments.size());

    for (auto* segment : segments)
        segment->setBounds (area.removeFromLeft (slotWidth).reduced (1));
}

void SegmentSwitch::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xf2080d13u));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);

    if (flash > 0.0f)
    {
        // The ring's alpha is 0.75 × flash of 255, so a fresh click draws it at 191.
        g.setColour (juce::Colour (0x20e6ffu).withAlpha ((juce::uint8) juce::roundToInt (0.75f * flash * 255.0f)));
        g.drawRoundedRectangle (getLocalBounds().reduced (1).toFloat(), 5.0f, 2.0f);
    }
}

} // namespace kx
