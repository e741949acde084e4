/*
 * Works out the scale at which the editor is shown and moves an owned top-level window back onto
 * its screen. Both read the work area, by default the user area of the display under the editor,
 * and both count the window's frame around the editor as part of the height the screen must hold.
 */
#include "editor/WindowFit.h"

namespace kx
{

WindowFit::WindowFit (juce::Component& editorToFit, bool ownsWindow)
    : editor (editorToFit),
      owned (ownsWindow)
{
    workArea = [this]() -> std::optional<juce::Rectangle<int>>
    {
        if (editor.getPeer() == nullptr)
            return std::nullopt;

        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (editor.getScreenBounds()))
            return display->userArea;

        return std::nullopt;
    };
}

float WindowFit::scaleToShow (float userScale, bool fitToScreen, int designHeight) const
{
    const auto scale = juce::jlimit (minScale, maxScale, userScale);
    const auto area = fitToScreen ? workArea() : std::nullopt;

    if (! area.has_value())
        return scale;

    // For example a 1000-pixel work area, 40 pixels of frame and a design height of 800 give 1.2;
    // the result never exceeds the limited user scale and never drops below minScale.
    const auto room = (float) (area->getHeight() - windowFrameHeight()) / (float) designHeight;
    return juce::jlimit (minScale, scale, room);
}

// The title bar and borders of the window around the editor, which the screen must hold too.
int WindowFit::windowFrameHeight() const
{
    const auto* window = editor.getTopLevelComponent();
    auto frame = window->getHeight() - editor.getHeight();

    if (const auto* peer = window->getPeer())
        if (const auto border = peer->getFrameSizeIfPresent())
            frame += border->getTopAndBottom();

    return frame;
}

void WindowFit::keepOnScreen() const
{
    auto* window = editor.getTopLevelComponent();
    const auto area = workArea();

    // Nothing moves for a host's window, an editor that is its own window, a window off the
    // desktop, or no work area.
    if (! owned || window == &editor || ! window->isOnDesktop() || ! area.has_value())
        return;

    auto border = juce::BorderSize<int>();
    if (const auto frame = window->getPeer()->getFrameSizeIfPresent())
        border = *frame;

    // For example, a bottom edge with its frame at 1100 against a work area ending at 1040 lifts
    // the window by 60, but never above the work area's top plus the top border.
    const auto overhang = border.addedTo (window->getBounds()).getBottom() - area->getBottom();

    if (overhang > 0)
        window->setTopLeftPosition (window->getX(), juce::jmax (area->getY() + border.getTop(), window->getY() - overhang));
}

} // namespace kx
