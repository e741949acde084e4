#pragma once

#include <juce_core/juce_core.h>

namespace kx
{

/** The text with every byte that is not part of a well-formed UTF-8 sequence replaced by "?".
    Drag text comes from other applications, and the framework's strings overrun their buffers
    or loop when they handle malformed UTF-8. */
juce::String withValidUtf8 (const juce::String& text);

/** Decodes %-escapes (and, when asked, "+" as a blank) without ever holding the decoded bytes in
    a string before they are known to be well-formed UTF-8: escapes can spell anything. */
juce::String decodeEscapes (const juce::String& text, bool plusIsBlank);

} // namespace kx
