#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kx
{

/** What the cabinet shows behind its controls: its picture, cut to the drawer's state, and the
    plates the controls sit on. It changes only with the window's size, so it is drawn once per size
    and then copied behind every control that repaints. */
class CabinetBackdrop
{
public:
    CabinetBackdrop();

    /** Fills a window of this size with the design's top designHeight pixels. */
    void paint (juce::Graphics& g, int width, int height, int designHeight);

private:
    void draw (juce::Graphics& g, int width, int height, int designHeight) const;

    juce::Image picture;
    juce::Image drawn;
    int drawnForHeight = 0;
};

} // namespace kx
