#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kx
{

/** A duration as a person reads it: "250 ms" or "40.5 ms" below a second, "5.00 s" or "1.234 s" from
    one second on; the digits shown keep every whole millisecond. */
juce::String millisecondsText (double ms);

/** A duration typed as "200 ms", "1.5 s" or a bare number of milliseconds; none for anything else. */
std::optional<double> millisecondsFrom (const juce::String& text);

} // namespace kx
