#pragma once

#include <juce_core/juce_core.h>

namespace kx
{

/** The order of String::compareNatural (other, false), step for step, but with ASCII characters
    classified by the framework's char rules rather than a C library call per character: sorting
    the names of a large library spends most of its time comparing. Negative, zero or positive. */
int compareNaturalIgnoringCase (const juce::String& first, const juce::String& second);

/** Sorts by String::compareNatural (case matters), keeping equal texts in their order.

    The sort is stable because natural comparison is not a strict weak order for every pair of
    user texts, and std::sort may then read past the range. */
void sortNaturally (juce::StringArray& texts);

} // namespace kx
