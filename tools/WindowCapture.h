#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace kx::tool
{

/** Reads back what a window shows from the X server: a hosted plug-in draws into its own native
    child window, which the framework's component snapshots never see. */
class WindowCapture
{
public:
    /** Connects to the display named by DISPLAY; null, with error set, when there is none. */
    static std::unique_ptr<WindowCapture> connect (juce::String& error);

    ~WindowCapture();

    /** Makes the server keep the window's whole picture, also where it reaches beyond the screen's
        edge. Call before the window is first shown. */
    juce::Result keepWholePicture (void* nativeWindow);

    /** Starts reporting drawing into the window and its child windows. False when the X server
        cannot report it. */
    bool watchDrawing (void* nativeWindow);

    /** Whether anything was drawn inside area (window pixels) since the last call. */
    bool drewInto (juce::Rectangle<int> area);

    /** The window's current pixels, child windows included. */
    juce::Result capture (void* nativeWindow, juce::Image& picture);

private:
    struct Connection;
    explicit WindowCapture (std::unique_ptr<Connection>);

    std::unique_ptr<Connection> connection;
};

} // namespace kx::tool
