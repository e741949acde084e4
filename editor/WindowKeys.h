#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kx
{

/** Keys that rise from the focused control meet the editor first; with the focus nowhere in the
    cabinet they reach only its window. So the cabinet's key listeners follow it to whichever
    window holds it. */
class WindowKeys
{
public:
    /** Listeners left null are skipped. */
    explicit WindowKeys (std::vector<juce::KeyListener*> listeners);
    ~WindowKeys();

    /** Moves every listener to window; nullptr removes them. */
    void listenOn (juce::Component* window);

private:
    std::vector<juce::KeyListener*> listeners;
    juce::Component::SafePointer<juce::Component> window;

    JUCE_DECLARE_NON_COPYABLE (WindowKeys)
};

} // namespace kx
