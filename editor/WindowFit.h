#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace kx
{

/** Keeps the cabinet on its screen. The open drawer makes the cabinet taller than some screens hold,
    so it is shrunk to the screen's height; the Standalone's window, which is the editor's own to
    move, is lifted back when it grows past the bottom. A host places its own windows. */
class WindowFit
{
public:
    static constexpr float minScale = 0.5f;
    static constexpr float maxScale = 1.5f;

    /** Where the window may reach on the desktop; none while the editor is on no screen. */
    using WorkArea = std::function<std::optional<juce::Rectangle<int>>()>;

    WindowFit (juce::Component& editor, bool ownsWindow);

    bool ownsWindow() const noexcept { return owned; }

    /** Replaces the work area of the display that holds the editor, for tests. */
    void setWorkArea (WorkArea replacement) { workArea = std::move (replacement); }

    /** The user's scale, limited, and when fitToScreen no larger than lets designHeight rows fit
        the screen with the window's frame. */
    float scaleToShow (float userScale, bool fitToScreen, int designHeight) const;

    /** Lifts the Standalone's window so that its bottom stays on the screen. */
    void keepOnScreen() const;

private:
    int windowFrameHeight() const;

    juce::Component& editor;
    bool owned;
    WorkArea workArea;
};

} // namespace kx
