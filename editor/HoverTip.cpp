/*
 * Draws a tooltip as an always-on-top child of the watched component. It listens to the mouse over
 * that component and all its descendants. On each move it finds the nearest component below the
 * owner that has a tooltip. A change of source hides the tip and restarts the delay timer. When
 * the timer fires, the tip is shown inside the owner's bounds near the last mouse position.
 */
#include "editor/HoverTip.h"

namespace kx
{

namespace
{
    juce::String tipOf (juce::Component* component)
    {
        if (auto* client = dynamic_cast<juce::TooltipClient*> (component))
            return client->getTooltip();
        return {};
    }
} // namespace

HoverTip::HoverTip (juce::Component& ownerToWatch, int delay)
    : owner (ownerToWatch),
      delayMs (delay)
{
    // It takes no clicks or focus, so the controls beneath keep their hover and keys.
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setAccessible (false);
    setAlwaysOnTop (true);
    owner.addChildComponent (this);
    owner.addMouseListener (this, true);
}

HoverTip::~HoverTip()
{
    owner.removeMouseListener (this);
}

juce::Component* HoverTip::tipSourceFor (juce::Component* component) const
{
    // The search stops below the owner, so the owner's own tooltip is never shown.
    for (auto* c = component; c != nullptr && c != &owner; c = c->getParentComponent())
        if (tipOf (c).isNotEmpty())
            return c;
    return nullptr;
}

void HoverTip::follow (const juce::MouseEvent& e)
{
    lastMouse = e.getEventRelativeTo (&owner).getPosition();
    auto* source = tipSourceFor (e.eventComponent);

    // Moving within the same source leaves the timer or the visible tip alone.
    if (source == hovered.getComponent())
        return;

    hide();
    hovered = source;

    if (source != nullptr)
        startTimer (delayMs);
}

void HoverTip::mouseExit (const juce::MouseEvent& e)
{
    auto* left = hovered.getComponent();

    // Moving onto one of its own children is not leaving it.
    if (left == nullptr || left->getLocalBounds().contains (e.getEventRelativeTo (left).getPosition()))
        return;

    hide();
    hovered = nullptr;
}

void HoverTip::dismiss (const juce::MouseEvent& e)
{
    // A press or a turn of the wheel puts the tip away until the mouse moves to another control.
    hide();
    // Recording the current source means follow sees no change until the mouse reaches a different
    // control.
    hovered = tipSourceFor (e.eventComponent);
}

void HoverTip::hide()
{
    stopTimer();
    setVisible (false);
}

void HoverTip::timerCallback()
{
    stopTimer();
    text = tipOf (hovered.getComponent());

    // If any ancestor up to the owner is hidden, nothing is shown.
    for (auto* c = hovered.getComponent(); c != nullptr && c != &owner; c = c->getParentComponent())
        if (! c->isVisible())
            return;

    if (text.isEmpty())
        return;

    const auto area = getLookAndFeel().getTooltipBounds (text, lastMouse, owner.getLocalBounds());
    setBounds (area);
    toFront (false);
    setVisible (true);
}

void HoverTip::paint (juce::Graphics& g)
{
    getLookAndFeel().drawTooltip (g, text, getWidth(), getHeight());
}

} // namespace kx
