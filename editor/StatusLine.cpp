#include "editor/StatusLine.h"

#include "editor/ArcadeFont.h"
#include "editor/Palette.h"

namespace kx
{

StatusLine::StatusLine()
{
    setFont (arcadeFont (12.0f, true));
    setJustificationType (juce::Justification::centred);
    setInterceptsMouseClicks (false, false);
    show ("INSERT SAMPLE");
}

void StatusLine::show (const juce::String& text)
{
    setText (text, juce::dontSendNotification);
    setColour (juce::Label::textColourId, palette::cyan);
}

void StatusLine::showFailure (const juce::String& text)
{
    setText (text, juce::dontSendNotification);
    setColour (juce::Label::textColourId, palette::error);
}

void StatusLine::showOutcome (const juce::Result& result, const juce::String& successText)
{
    if (result.failed())
        showFailure (result.getErrorMessage());
    else
        show (successText);
}

void StatusLine::show (const DropStatus& status)
{
    if (status.failure)
        showFailure (status.text);
    else
        show (status.text);
}

void StatusLine::showTokenState (SampleStatus status)
{
    if (status == SampleStatus::loaded)
        showReady();
    else if (status == SampleStatus::missing)
        showFailure ("MISSING SAMPLE");
    else
        show ("INSERT SAMPLE");
}

void StatusLine::showPowerOnStarted()
{
    show ("CLUNK / CRT POWERING ON");
}

void StatusLine::showPoweringOn()
{
    show ("CRT POWERING ON");
}

void StatusLine::showReady()
{
    show ("READY PLAYER ONE");
}

} // namespace kx
