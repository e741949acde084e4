#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kx
{

/** The plate of the character drawer. Its controls belong to the editor, which adds them as
    children and places them with layoutChildren. */
class MurkelDrawer : public juce::Component
{
public:
    /** The drawer's children; any left null is not placed. */
    struct Children
    {
        juce::Component* drive = nullptr;
        juce::Component* lofiBits = nullptr;
        juce::Component* lofiRate = nullptr;
        juce::Component* lofiMix = nullptr;
        juce::Component* medallion = nullptr;
        juce::Component* filterHP = nullptr;
        juce::Component* filterLP = nullptr;
        juce::Component* lofiOn = nullptr;
        juce::Component* lofiHardBits = nullptr;
        juce::Component* locateFile = nullptr;
        juce::Component* locateFolder = nullptr;
        juce::Component* searchLibrary = nullptr;
    };

    /** Sets each child's bounds to its place in the cabinet layout. */
    static void layoutChildren (const Children& children);

    /** The drawer opens transparent and comes in over two ticks of the cabinet. */
    void startFadeIn();
    void stepFadeIn();
    void endFade();

    void paint (juce::Graphics& g) override;

private:
    float opacity = 1.0f;
};

} // namespace kx
