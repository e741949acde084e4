#pragma once

#include "dragin/SessionDragResolver.h"
#include "plugin/ActiveSample.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace kx
{

/** The line on the screen that every action reports on: news in cyan, failures in the error
    colour, and between reports what the token's state and the screen's power-on say. A text wider
    than the box breaks onto further lines, at a smaller size when it must; one that fits on no
    line at the smallest size scrolls through the box. */
class StatusLine : public juce::Component
{
public:
    /** Milliseconds from any fixed moment. */
    using Clock = std::function<double()>;

    /** How long a confirmation stays before the token's state or the power-on may replace it. */
    static constexpr double confirmationMs = 1500.0;

    explicit StatusLine (Clock clock = &juce::Time::getMillisecondCounterHiRes);

    void show (const juce::String& text);
    void showFailure (const juce::String& text);
    void showOutcome (const juce::Result& result, const juce::String& successText);

    /** A drop's outcome: a file received or resolved is a confirmation. */
    void show (const DropStatus& status);

    /** News the user has to see, such as a file received: for confirmationMs the token's state
        and the power-on wait behind it, while any other report replaces it at once. */
    void confirm (const juce::String& text);

    /** Ready, missing or waiting for a sample; a missing sample is a failure. */
    void showTokenState (SampleStatus status);

    // The screen powering on after a load.
    void showPowerOnStarted();
    void showPoweringOn();
    void showReady();

    /** Each tick of the editor's timer: shows what waited behind a confirmation once it has been
        seen long enough, and moves a scrolling text on. */
    void tick();

    juce::String getText() const { return text; }
    juce::Colour getTextColour() const { return colour; }

    /** The text as set in the box: its lines at one font height, or one line that scrolls. */
    struct Layout
    {
        float fontHeight = 0.0f;
        juce::StringArray lines;
        bool scrolls = false;
    };

    const Layout& getLayout() const noexcept { return layout; }

    /** How far a scrolling text has moved left, in pixels; 0 for one that fits. */
    float scrolledBy() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void set (const juce::String& newText, juce::Colour newColour);
    void showRoutine (const juce::String& newText, juce::Colour newColour);
    void layOut();

    Clock clock;
    juce::String text;
    juce::Colour colour;
    Layout layout;
    double shownAt = 0.0;
    double confirmedUntil = 0.0;

    struct Waiting
    {
        juce::String text;
        juce::Colour colour;
    };

    std::optional<Waiting> waiting;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusLine)
};

} // namespace kx
