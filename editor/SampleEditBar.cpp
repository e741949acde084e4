/*
 * Builds the sample edit bar: a root note slider, fade-in and fade-out sliders with curve buttons,
 * meta save, sustain loop and reverse. Each callback changes the processor's edits, token or
 * reverse parameter, then reads the token's view back, so the bar shows what is heard.
 * onFadesChanged or onTokenChanged runs before any status message. show() copies a TokenView into
 * every control without notifications, so following the processor never feeds edits back. It
 * enables the editing controls only while a sample is loaded.
 */
#include "editor/SampleEditBar.h"

#include "core/StateIds.h"
#include "core/ValueText.h"
#include "editor/ArcadeLookAndFeel.h"
#include "editor/CabinetLayout.h"
#include "editor/Palette.h"
#include "editor/ShellTexts.h"
#include "engine/RootNoteDetector.h"
#include "plugin/PluginProcessor.h"

#include <cmath>

namespace kx
{

namespace
{
    // Shared by the root note and fade sliders: a horizontal bar with the mouse wheel off, so
    // scrolling over the cabinet does not change an edit.
    void configureBarSlider (juce::Slider& slider)
    {
        slider.setSliderStyle (juce::Slider::LinearBar);
        slider.setScrollWheelEnabled (false);
    }

    // The whole range any fade may have, skewed so the first second takes half the bar. No
    // interval: a fade is shown as it is heard, never snapped.
    void configureFadeSlider (juce::Slider& slider)
    {
        configureBarSlider (slider);
        slider.setRange (0.0, state::longestFadeMs);
        slider.setSkewFactorFromMidPoint (1000.0);
        slider.textFromValueFunction = [] (double ms)
        { return millisecondsText (ms); };
        // Text that millisecondsFrom cannot read leaves the slider at its current value; the
        // reference is to the slider that owns this function.
        slider.valueFromTextFunction = [&slider] (const juce::String& text)
        { return millisecondsFrom (text).value_or (slider.getValue()); };
        // The box was written when the range was set; a value that never changes would keep it.
        slider.updateText();
    }
} // namespace

SampleEditBar::SampleEditBar (KestrixProcessor& owner, StatusLine& statusLine)
    : processor (owner),
      status (statusLine)
{
    // The bar itself takes no clicks, so clicks between the controls pass to whatever lies
    // beneath, while the children still get theirs.
    setInterceptsMouseClicks (false, true);

    configureBarSlider (rootNoteSlider);
    // Whole MIDI note numbers, 0 to 127.
    rootNoteSlider.setRange (0.0, 127.0, 1.0);
    rootNoteSlider.setComponentID ("rootNote");
    configureFadeSlider (fadeInSlider);
    fadeInSlider.setComponentID ("fadeIn");
    configureFadeSlider (fadeOutSlider);
    fadeOutSlider.setComponentID ("fadeOut");

    styleCabinetLabel (rootSourceLabel, 11.0f, true, juce::Justification::centred);
    rootSourceLabel.setColour (juce::Label::textColourId, palette::amber);

    rootNoteSlider.setTitle ("Root note");
    rootSourceLabel.setTitle ("Root note source");
    fadeInSlider.setTitle ("Fade in");
    fadeOutSlider.setTitle ("Fade out");
    loopButton.setTitle ("Sustain loop");
    reverseButton.setTitle ("Reverse");

    fadeInCurveButton.setComponentID ("fadeInCurve");
    fadeOutCurveButton.setComponentID ("fadeOutCurve");
    reverseButton.setComponentID (juce::String (params::ids[params::reverseOn]) + "_toggle");

    for (auto* button : { &fadeInCurveButton, &fadeOutCurveButton, &saveMetaButton, &loopButton, &reverseButton })
        styleCabinetButton (*button);

    for (auto* control : std::initializer_list<juce::Component*> { &rootNoteSlider, &rootSourceLabel, &fadeInSlider, &fadeInCurveButton,
                                                                   &fadeOutSlider, &fadeOutCurveButton, &saveMetaButton, &loopButton,
                                                                   &reverseButton })
        addAndMakeVisible (control);

    rootNoteSlider.textFromValueFunction = [] (double value)
    { return shell::rootNoteText (juce::roundToInt (value)); };
    // If parseTypedNote rejects the typed text, the failure goes to the status line and the
    // current value is returned, so the root stays as it was.
    rootNoteSlider.valueFromTextFunction = [this] (const juce::String& text)
    {
        if (const auto note = RootNoteDetector::parseTypedNote (text))
            return (double) *note;

        status.showFailure ("ROOT NOT CHANGED / NOT A NOTE: " + text.trim());
        return rootNoteSlider.getValue();
    };
    rootNoteSlider.onValueChange = [this]
    {
        // The override is written first, so the source label then shows the token's view as it
        // stands after the override.
        processor.edits.overrideRootNote (juce::roundToInt (rootNoteSlider.getValue()));
        showRootSource (processor.token.view().root.source);
    };

    // A drag, or a typed value, is one step to undo however often the value moved.
    for (auto [slider, label] : { std::pair { &rootNoteSlider, "root note" }, std::pair { &fadeInSlider, "fade in" },
                                  std::pair { &fadeOutSlider, "fade out" } })
    {
        // The label is copied into a juce::String, so the lambda holds its own name for the
        // gesture.
        slider->onDragStart = [this, name = juce::String (label)]
        { processor.edits.beginGesture (name); };
        slider->onDragEnd = [this]
        { processor.edits.endGesture(); };
    }

    const auto afterFade = [this]
    {
        if (onFadesChanged != nullptr)
            onFadesChanged();
    };
    const auto afterCurve = [this, afterFade]
    {
        showCurves (processor.token.view().edits);
        afterFade();
    };

    // Drags and typing set whole milliseconds, which the bar then shows exactly.
    const auto wholeMilliseconds = [] (juce::Slider& slider)
    {
        // Rounding happens before the edit is made: a drag landing on 1234.6 ms writes 1235. The
        // slider is corrected without notification, so this callback does not run again.
        const auto ms = std::round (slider.getValue());
        slider.setValue (ms, juce::dontSendNotification);
        return (float) ms;
    };

    // A length longer than the region is kept as typed, and the bar shows what is heard of it.
    fadeInSlider.onValueChange = [this, afterFade, wholeMilliseconds]
    {
        // The length goes to the edits, and then the fade actually heard is read back. Typing 5000
        // where only 2000 ms can be heard writes 5000 to the edits, but the bar shows 2000.
        processor.edits.setFadeInLength (wholeMilliseconds (fadeInSlider));
        const auto heard = processor.token.view().fades().in;
        fadeInSlider.setValue (heard.ms, juce::dontSendNotification);
        afterFade();

        // A shortened fade is explained on the status line after onFadesChanged has run.
        if (heard.shortened)
            status.show (shell::fadesShortenedText (heard, {}));
    };
    fadeOutSlider.onValueChange = [this, afterFade, wholeMilliseconds]
    {
        // This follows the same path as the fade in, with the heard fade-out passed as the second
        // argument to fadesShortenedText.
        processor.edits.setFadeOutLength (wholeMilliseconds (fadeOutSlider));
        const auto heard = processor.token.view().fades().out;
        fadeOutSlider.setValue (heard.ms, juce::dontSendNotification);
        afterFade();

        if (heard.shortened)
            status.show (shell::fadesShortenedText ({}, heard));
    };
    // Each click steps to the next curve; afterCurve then refreshes the captions of both curve
    // buttons.
    fadeInCurveButton.onClick = [this, afterCurve]
    {
        processor.edits.stepFadeInCurve();
        afterCurve();
    };
    fadeOutCurveButton.onClick = [this, afterCurve]
    {
        processor.edits.stepFadeOutCurve();
        afterCurve();
    };

    // The outcome is shown after the editor's refresh, which would otherwise replace it.
    const auto report = [this] (const juce::Result& result, const juce::String& successText)
    {
        if (onTokenChanged != nullptr)
            onTokenChanged();
        status.showOutcome (result, successText);
    };

    // The Result and the success text go to showOutcome together, after onTokenChanged.
    saveMetaButton.onClick = [this, report]
    { report (processor.token.saveMetadata(), "META SAVED"); };
    loopButton.onClick = [this, report]
    { report (processor.edits.toggleSustainLoop(), "LOOP UPDATED"); };
    // Reverse is a host parameter, not a token edit, so it skips report and onTokenChanged.
    reverseButton.onClick = [this]
    { toggleReverse(); };
}

void SampleEditBar::show (const TokenView& view)
{
    // Every value is set without notification, so following the processor never writes an edit
    // back.
    rootNoteSlider.setValue (view.root.note, juce::dontSendNotification);
    showRootSource (view.root.source);

    const auto fades = view.fades();
    fadeInSlider.setValue (fades.in.ms, juce::dontSendNotification);
    fadeOutSlider.setValue (fades.out.ms, juce::dontSendNotification);
    showCurves (view.edits);

    const auto loopOn = view.edits.loopOn;
    loopButton.setToggleState (loopOn, juce::dontSendNotification);
    loopButton.setButtonText (loopOn ? "LOOP ON" : "LOOP OFF");
    // followReverse must run before describe, because the reverse tooltip reads the button's
    // toggle state.
    followReverse();

    describe (view);

    // Only a loaded sample can be edited; any other status disables every editing control, while
    // the source label keeps its state.
    const auto loaded = view.status == SampleStatus::loaded;
    for (auto* editing : std::initializer_list<juce::Component*> { &rootNoteSlider, &fadeInSlider, &fadeOutSlider, &saveMetaButton,
                                                                   &loopButton, &fadeInCurveButton, &fadeOutCurveButton, &reverseButton })
        editing->setEnabled (loaded);
}

void SampleEditBar::describe (const TokenView& view)
{
    const auto fades = view.fades();
    const auto onOff = [] (bool on)
    { return juce::String (on ? "on" : "off"); };
    // Each tooltip is rebuilt from the view, so it names the current value.
    const std::pair<juce::SettableTooltipClient*, juce::String> tips[] = {
        { &rootNoteSlider, "Root note: " + shell::rootNoteText (view.root.note) + "; type a note such as A2, or drag" },
        { &rootSourceLabel, "Where the root note came from: " + shell::rootSourceText (view.root.source) },
        { &fadeInSlider, "Fade in: " + millisecondsText (fades.in.ms) + "; type a length such as 1.5 s, or drag" },
        { &fadeOutSlider, "Fade out: " + millisecondsText (fades.out.ms) + "; type a length such as 1.5 s, or drag" },
        { &fadeInCurveButton, "Fade-in curve: " + shell::curveCaption (view.edits.fadeInCurve) + "; click for the next" },
        { &fadeOutCurveButton, "Fade-out curve: " + shell::curveCaption (view.edits.fadeOutCurve) + "; click for the next" },
        { &saveMetaButton, "Save meta: stores the root note and edits for this file in the library" },
        { &loopButton, "Sustain loop: " + onOff (view.edits.loopOn) + "; click to switch" },
        { &reverseButton, "Reverse: " + onOff (reverseButton.getToggleState()) + "; click to switch" },
    };

    for (const auto& [control, tip] : tips)
        control->setTooltip (tip);

    // The curve buttons' texts are their values, so their titles carry both.
    fadeInCurveButton.setTitle ("Fade-in curve: " + shell::curveCaption (view.edits.fadeInCurve));
    fadeOutCurveButton.setTitle ("Fade-out curve: " + shell::curveCaption (view.edits.fadeOutCurve));
}

void SampleEditBar::showRootSource (RootSource source)
{
    rootSourceLabel.setText (shell::rootSourceText (source), juce::dontSendNotification);
    // Grey marks a root note taken from the fallback; any other source stays amber.
    rootSourceLabel.setColour (juce::Label::textColourId, source == RootSource::fallback ? juce::Colours::lightgrey : palette::amber);
}

void SampleEditBar::showCurves (const SampleEdits& edits)
{
    for (auto [button, curve] : { std::pair { &fadeInCurveButton, edits.fadeInCurve }, std::pair { &fadeOutCurveButton, edits.fadeOutCurve } })
    {
        const auto caption = shell::curveCaption (curve);
        // A caption is set and repainted only when it has changed, so calling this on every
        // refresh repaints nothing while the curves stay the same.
        if (button->getButtonText() != caption)
        {
            button->setButtonText (caption);
            button->repaint();
        }
    }
}

void SampleEditBar::followReverse()
{
    // The raw parameter value is read; anything above 0.5 counts as reversed.
    reverseButton.setToggleState (processor.parameters.getRawParameterValue (params::ids[params::reverseOn])->load() > 0.5f,
                                  juce::dontSendNotification);
}

void SampleEditBar::toggleReverse()
{
    auto* parameter = processor.parameters.getParameter (params::ids[params::reverseOn]);
    // The normalised value flips between 0 and 1 inside a change gesture, so the host sees one
    // complete edit.
    const auto wasReversed = parameter->getValue() > 0.5f;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (wasReversed ? 0.0f : 1.0f);
    parameter->endChangeGesture();

    // The status names the new direction: a sample that was reversed shows FORWARD after the
    // click.
    status.show (wasReversed ? "FORWARD" : "REVERSED");
}

void SampleEditBar::resized()
{
    // Each control takes its named layout place, with layout::editBar passed as the area they sit
    // within.
    layout::place ({ { &rootNoteSlider, layout::rootNote },
                     { &rootSourceLabel, layout::rootSource },
                     { &fadeInSlider, layout::fadeIn },
                     { &fadeInCurveButton, layout::fadeInCurve },
                     { &fadeOutSlider, layout::fadeOut },
                     { &fadeOutCurveButton, layout::fadeOutCurve },
                     { &saveMetaButton, layout::saveMeta },
                     { &loopButton, layout::loop },
                     { &reverseButton, layout::reverse } },
                   layout::editBar);
}

} // namespace kx
