#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kx
{

/** The only face the editor chooses: the framework's default sans-serif at a given height.
    JUCE 7 builds fonts from a height and style flags; newer versions take font options. */
inline juce::Font arcadeFont (float height, bool bold)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}

} // namespace kx
