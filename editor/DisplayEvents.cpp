#if defined(__linux__) || defined(__FreeBSD__)
// The framework's display connection is declared only for code that asks for the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "editor/DisplayEvents.h"

namespace kx
{

#if defined(__linux__) || defined(__FreeBSD__)

void wakeForWaitingDisplayEvents (juce::ComponentPeer* peer)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (peer == nullptr || display == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;

    // Only what is already queued: asking the connection would be the very round trip at fault.
    if (x11->xEventsQueued (display, QueuedAlready) == 0)
        return;

    const auto window = (::Window) peer->getNativeHandle();
    XEvent nudge {};
    nudge.xclient.type = ClientMessage;
    nudge.xclient.display = display;
    nudge.xclient.window = window;
    static const auto wake = x11->xInternAtom (display, "KESTRIX_WAKE", False);
    nudge.xclient.message_type = wake;
    nudge.xclient.format = 32;
    x11->xSendEvent (display, window, False, NoEventMask, &nudge);
    x11->xFlush (display);
}

#else

void wakeForWaitingDisplayEvents (juce::ComponentPeer*)
{
}

#endif

} // namespace kx
