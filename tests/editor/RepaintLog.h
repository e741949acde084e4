#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kx::test
{

/** Takes a component's place as the image it is painted into, to collect the areas its window is
    asked to repaint. */
class RepaintLog final : public juce::CachedComponentImage
{
public:
    explicit RepaintLog (juce::Component& owner)
        : component (owner)
    {
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return invalidate (component.getLocalBounds()); }
    void releaseResources() override {}

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return false;
    }

    juce::Component& component;
    juce::RectangleList<int> areas;
};

} // namespace kx::test
