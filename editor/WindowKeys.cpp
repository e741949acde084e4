/*
 * Moves a fixed set of key listeners between window components: nulls are dropped at construction,
 * listenOn detaches each listener from the current window and attaches it to the new one, and
 * destruction detaches them all.
 */
#include "editor/WindowKeys.h"

#include <algorithm>

namespace kx
{

WindowKeys::WindowKeys (std::vector<juce::KeyListener*> keyListeners)
    : listeners (std::move (keyListeners))
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), nullptr), listeners.end());
}

WindowKeys::~WindowKeys()
{
    listenOn (nullptr);
}

void WindowKeys::listenOn (juce::Component* newWindow)
{
    // Skipping the same window avoids adding each listener twice.
    if (window == newWindow)
        return;

    for (auto* listener : listeners)
    {
        if (window != nullptr)
            window->removeKeyListener (listener);

        if (newWindow != nullptr)
            newWindow->addKeyListener (listener);
    }

    window = newWindow;
}

} // namespace kx
