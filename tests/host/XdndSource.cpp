/*
 * Acts as the source side of an X drag-and-drop onto a given window, for tests that need a real
 * drop. It opens its own display connection, reads the window's XdndAware version, creates a
 * hidden 1×1 window that owns the XdndSelection, and sends XdndEnter and then XdndPosition. It
 * then polls events for up to 20 s. Selection requests are answered with the payload, the first
 * accepting XdndStatus triggers XdndDrop, and XdndFinished ends the exchange with an empty result.
 * The helpers build client messages and selection replies and flush each one at once.
 */
#include "XdndSource.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <thread>

namespace kx::test
{

namespace
{
    struct DisplayCloser
    {
        // Deleter for the display pointer, so the connection is closed on every return path.
        void operator() (Display* display) const { XCloseDisplay (display); }
    };

    void sendClientMessage (Display* display, Window target, Atom type, long l0, long l1, long l2, long l3, long l4)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = target;
        event.xclient.message_type = type;
        // Format 32 means the five data slots are read as longs.
        event.xclient.format = 32;
        event.xclient.data.l[0] = l0;
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent (display, target, False, NoEventMask, &event);
        // Flushed at once because the event loop below only polls for replies.
        XFlush (display);
    }

    void serveSelection (Display* display, const XSelectionRequestEvent& request, Atom offeredType, const std::string& payload)
    {
        XEvent reply {};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        // None as the property tells the requestor that the conversion was refused. It stays None
        // unless the requested type matches.
        reply.xselection.property = None;

        if (request.target == offeredType)
        {
            // Writes the payload as 8-bit items to the property the requestor named, replacing its
            // contents.
            XChangeProperty (display, request.requestor, request.property, offeredType, 8, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (payload.data()), (int) payload.size());
            reply.xselection.property = request.property;
        }

        XSendEvent (display, request.requestor, False, NoEventMask, &reply);
        XFlush (display);
    }
} // namespace

std::string dropOntoWindow (const std::string& displayName, unsigned long targetWindow, int x, int y,
                            const std::string& mimeType, const std::string& payload)
{
    std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (displayName.c_str()));
    if (display == nullptr)
        return "cannot open display " + displayName;

    auto* d = display.get();
    const auto intern = [d] (const char* name)
    { return XInternAtom (d, name, False); };
    const auto aware = intern ("XdndAware"), enter = intern ("XdndEnter"), position = intern ("XdndPosition"),
               status = intern ("XdndStatus"), drop = intern ("XdndDrop"), finished = intern ("XdndFinished"),
               selection = intern ("XdndSelection"), copy = intern ("XdndActionCopy"), type = intern (mimeType.c_str());

    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const auto target = (Window) targetWindow;
    // Reads one element of the window's XdndAware property. A failed read or an empty value means
    // the window takes no drops.
    if (XGetWindowProperty (d, target, aware, 0, 1, False, XA_ATOM, &actualType, &actualFormat, &count, &remaining, &data) != Success
        || count == 0)
        return "the window does not accept drops";
    // The property holds the highest protocol version the window speaks, and this side offers at
    // most 5. For example, a window advertising 3 gets 3.
    const auto version = (long) std::min (5L, (long) *reinterpret_cast<Atom*> (data));
    // The property data is freed only after the version has been read from it.
    XFree (data);

    // An unmapped 1×1 child of the root window, used only as the drag source and selection owner.
    const auto source = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner (d, selection, source, CurrentTime);

    Window child = None;
    int rootX = 0, rootY = 0;
    // XdndPosition carries root-window coordinates, so the point inside the target is translated
    // first.
    XTranslateCoordinates (d, target, DefaultRootWindow (d), x, y, &rootX, &rootY, &child);

    // The version sits in the top byte of the second slot, so 5 becomes 83886080. One type is
    // offered in the third slot, and the remaining slots stay None.
    sendClientMessage (d, target, enter, (long) source, version << 24, (long) type, None, None);
    // Root x goes in the high 16 bits and y in the low 16 bits, so (100, 50) packs as 6553650. The
    // requested action is copy.
    sendClientMessage (d, target, position, (long) source, 0, (rootX << 16) | rootY, CurrentTime, (long) copy);

    bool accepted = false, dropped = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    while (std::chrono::steady_clock::now() < deadline)
    {
        // When no event is pending, the loop sleeps 10 ms instead of blocking, so the deadline is
        // still checked.
        if (XPending (d) == 0)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
            continue;
        }

        XEvent event;
        XNextEvent (d, &event);

        if (event.type == SelectionRequest)
        {
            // Every request is answered, before or after the drop, but only requests for the
            // offered type receive data.
            serveSelection (d, event.xselectionrequest, type, payload);
        }
        else if (event.type == ClientMessage && event.xclient.message_type == status)
        {
            // Bit 0 of the second slot says whether the target accepts, and it is re-read on every
            // status message.
            accepted = (event.xclient.data.l[1] & 1) != 0;
            if (accepted && ! dropped)
            {
                dropped = true;
                // The drop is sent only on the first acceptance; the dropped flag guards against
                // sending it again.
                sendClientMessage (d, target, drop, (long) source, 0, CurrentTime, 0, 0);
            }
        }
        else if (event.type == ClientMessage && event.xclient.message_type == finished)
        {
            // On success the source window is destroyed and an empty text is returned.
            XDestroyWindow (d, source);
            return {};
        }
    }

    XDestroyWindow (d, source);
    // On timeout the message tells whether the target ever accepted.
    return accepted ? "the window accepted but never finished the drop" : "the window never accepted the drag";
}

} // namespace kx::test
