#pragma once

#include "dragin/SessionDragResolver.h"
#include "plugin/ActiveSample.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kx
{

/** The line on the screen that every action reports on: news in cyan, failures in the error
    colour, and between reports what the token's state and the screen's power-on say. */
class StatusLine : public juce::Label
{
public:
    StatusLine();

    void show (const juce::String& text);
    void showFailure (const juce::String& text);
    void showOutcome (const juce::Result& result, const juce::String& successText);
    void show (const DropStatus& status);

    /** Ready, missing or waiting for a sample. */
    void showTokenState (SampleStatus status);

    // The screen powering on after a load.
    void showPowerOnStarted();
    void showPoweringOn();
    void showReady();

    juce::Colour getTextColour() const { return findColour (juce::Label::textColourId); }
};

} // namespace kx
