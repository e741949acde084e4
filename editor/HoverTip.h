#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kx
{

/** Shows a control's tooltip after the mouse has rested on it, from the mouse events the owner
    already receives. A tooltip window that polls the pointer asks the display server for it
    several times a second; on Linux each such round trip can strand already-received events in
    the client's queue until the next one arrives, which held up a finished drop indefinitely on
    an idle window. This never asks, and costs nothing while the mouse is still. */
class HoverTip : public juce::Component
    , private juce::Timer
{
public:
    HoverTip (juce::Component& owner, int delayMs);
    ~HoverTip() override;

    void paint (juce::Graphics& g) override;

    juce::String shownText() const { return isVisible() ? text : juce::String(); }

    // What the owner's components see, as their mouse listener.
    void mouseEnter (const juce::MouseEvent& e) override { follow (e); }
    void mouseMove (const juce::MouseEvent& e) override { follow (e); }
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override { dismiss (e); }
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails&) override { dismiss (e); }

private:
    void timerCallback() override;

    void follow (const juce::MouseEvent& e);
    void dismiss (const juce::MouseEvent& e);
    void hide();

    /** The component whose tooltip the event's component shows: itself or its nearest ancestor
        with a tooltip, below the owner. */
    juce::Component* tipSourceFor (juce::Component* component) const;

    juce::Component& owner;
    const int delayMs;
    juce::Component::SafePointer<juce::Component> hovered;
    juce::Point<int> lastMouse;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE (HoverTip)
};

} // namespace kx
