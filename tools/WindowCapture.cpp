/*
 * Reads a window's pixels back from the X server over a connection of its own and reports whether
 * drawing happened in part of it. connect opens the display, installs an error handler that shares
 * file-scope state, and probes the composite and damage extensions. keepWholePicture should come
 * before the window is first shown, watchDrawing starts damage reports that drewInto drains, and
 * capture converts an XImage into an RGB image. X reports errors asynchronously, so each step that
 * can fail is wrapped in TrappedErrors.
 */
#include "tools/WindowCapture.h"
#include "core/Locations.h"

// Xlib's macros (None, Bool, Status...) clash with the framework's names, so it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>

namespace kx::tool
{

struct WindowCapture::Connection
{
    ::Display* display = nullptr;
    // Without composite, capture can read only windows that lie wholly on the screen.
    bool composite = false;
    // Zero until watchDrawing succeeds; destroyed before the display is closed.
    Damage damage = 0;
    int damageEventBase = -1;

    ~Connection()
    {
        if (display == nullptr)
            return;

        if (damage != 0)
            XDamageDestroy (display, damage);

        XCloseDisplay (display);
    }
};

namespace
{
    ::Display* ownDisplay = nullptr;
    // Written by recordError and reset by TrappedErrors.
    int ownErrorCode = 0;

    // The framework installs no X error handler in a program that is not a GUI application, and
    // Xlib's default one ends the process on the first error, such as a window property naming
    // an atom that only a window manager would have created. Hosts ignore those errors; only
    // errors on this connection are looked at.
    int recordError (::Display* display, XErrorEvent* event)
    {
        if (display == ownDisplay)
            ownErrorCode = event->error_code;

        return 0;
    }

    struct TrappedErrors
    {
        explicit TrappedErrors (::Display* d)
            : display (d)
        {
            // This first sync makes earlier requests deliver their errors now, so the reset leaves
            // only errors from requests made inside the trap.
            XSync (display, False);
            ownErrorCode = 0;
        }

        bool failed()
        {
            // Waits until the server has answered every request sent so far, so their errors have
            // reached recordError before the code is read.
            XSync (display, False);
            return ownErrorCode != 0;
        }

        ::Display* display;
    };

    // Counts the zero bits below the mask's lowest set bit; a zero mask gives zero.
    int shiftOf (unsigned long mask)
    {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }
        return shift;
    }

    juce::uint8 channel (unsigned long pixel, unsigned long mask)
    {
        const auto shift = shiftOf (mask);
        const auto maximum = mask >> shift;
        // Scales the masked field to 0..255: a mask of 0xF800 gives shift 11 and maximum 31, so a
        // field of 31 becomes 255 and 16 becomes 131.
        return maximum == 0 ? 0 : (juce::uint8) (((pixel & mask) >> shift) * 255 / maximum);
    }
} // namespace

WindowCapture::WindowCapture (std::unique_ptr<Connection> c)
    : connection (std::move (c))
{
}

WindowCapture::~WindowCapture() = default;

std::unique_ptr<WindowCapture> WindowCapture::connect (juce::String& error)
{
    // Comes before any other Xlib call, as Xlib requires for use from several threads.
    XInitThreads();
    auto c = std::make_unique<Connection>();
    c->display = XOpenDisplay (nullptr);

    if (c->display == nullptr)
    {
        const auto name = namedDisplay();
        error = name.isEmpty() ? juce::String ("no X display: DISPLAY is not set (run under xvfb-run on a headless machine)")
                               : "cannot open the X display " + name;
        return {};
    }

    // The handler is process-wide; ownDisplay limits it to this connection, and a later connect
    // points it at the newer one.
    ownDisplay = c->display;
    XSetErrorHandler (recordError);

    int eventBase = 0, errorBase = 0, major = 0, minor = 2;
    c->composite = XCompositeQueryExtension (c->display, &eventBase, &errorBase) && XCompositeQueryVersion (c->display, &major, &minor);

    if (! XDamageQueryExtension (c->display, &c->damageEventBase, &errorBase))
        c->damageEventBase = -1;

    return std::unique_ptr<WindowCapture> (new WindowCapture (std::move (c)));
}

bool WindowCapture::watchDrawing (void* nativeWindow)
{
    // Returns false without the damage extension; once a damage object exists it returns true
    // without making another, so only the first window passed is watched.
    if (connection->damageEventBase < 0 || connection->damage != 0)
        return connection->damage != 0;

    TrappedErrors trap (connection->display);
    const auto damage = XDamageCreate (connection->display, (::Window) (juce::pointer_sized_uint) nativeWindow, XDamageReportRawRectangles);

    if (trap.failed())
        return false;

    connection->damage = damage;
    return true;
}

bool WindowCapture::drewInto (juce::Rectangle<int> area)
{
    auto* display = connection->display;
    bool drew = false;

    // Drains every queued event, damage or not, so the next call sees only drawing done after this
    // one.
    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);

        if (connection->damageEventBase >= 0 && event.type == connection->damageEventBase + XDamageNotify)
        {
            const auto& notify = reinterpret_cast<const XDamageNotifyEvent&> (event);
            drew = drew || area.intersects (juce::Rectangle<int> (notify.area.x, notify.area.y, notify.area.width, notify.area.height));
        }
    }

    return drew;
}

juce::Result WindowCapture::keepWholePicture (void* nativeWindow)
{
    if (! connection->composite)
        return juce::Result::ok();

    TrappedErrors trap (connection->display);
    // Automatic redirection keeps the window's picture in off-screen storage, so XGetImage can
    // read parts beyond the screen's edge.
    XCompositeRedirectWindow (connection->display, (::Window) (juce::pointer_sized_uint) nativeWindow, CompositeRedirectAutomatic);

    if (trap.failed())
        return juce::Result::fail ("the X server cannot keep the window's picture off screen");

    return juce::Result::ok();
}

juce::Result WindowCapture::capture (void* nativeWindow, juce::Image& picture)
{
    auto* display = connection->display;
    const auto window = (::Window) (juce::pointer_sized_uint) nativeWindow;
    TrappedErrors trap (display);

    XWindowAttributes attributes {};

    // A zero return means the call failed; the trap also catches an error that arrives
    // asynchronously.
    if (XGetWindowAttributes (display, window, &attributes) == 0 || trap.failed())
        return juce::Result::fail ("the window to capture is gone");

    if (attributes.map_state != IsViewable)
        return juce::Result::fail ("the window to capture is not shown");

    // Without the composite extension only what lies on the screen can be read.
    if (! connection->composite)
    {
        int x = 0, y = 0;
        ::Window child = 0;
        // Finds the window's origin on the root window; the window is readable only when its
        // origin and far corner both lie on the screen.
        XTranslateCoordinates (display, window, attributes.root, 0, 0, &x, &y, &child);

        if (x < 0 || y < 0 || x + attributes.width > WidthOfScreen (attributes.screen) || y + attributes.height > HeightOfScreen (attributes.screen))
            return juce::Result::fail ("the window (" + juce::String (attributes.width) + " x " + juce::String (attributes.height)
                                       + ") does not fit on the screen, and the X server has no composite extension to read it off screen");
    }

    auto* image = XGetImage (display, window, 0, 0, (unsigned int) attributes.width, (unsigned int) attributes.height, AllPlanes, ZPixmap);

    if (image == nullptr || trap.failed())
    {
        if (image != nullptr)
            XDestroyImage (image);
        return juce::Result::fail ("the X server did not return the window's pixels");
    }

    picture = juce::Image (juce::Image::RGB, attributes.width, attributes.height, false);
    juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);

    // Each pixel is decoded with the image's own channel masks, so any visual's bit layout maps to
    // 8-bit red, green and blue.
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            pixels.setPixelColour (x, y, juce::Colour (channel (pixel, image->red_mask), channel (pixel, image->green_mask), channel (pixel, image->blue_mask)));
        }

    XDestroyImage (image);
    return juce::Result::ok();
}

} // namespace kx::tool
