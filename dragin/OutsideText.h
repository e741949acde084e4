#pragma once

#include <juce_core/juce_core.h>

namespace kx
{

/** The text with every byte that is not part of a well-formed UTF-8 sequence replaced by "?".
    Drag text comes from other applications, and the framework's strings overrun their buffers
    when converting malformed UTF-8. */
juce::String withValidUtf8 (const juce::String& text);

} // namespace kx
