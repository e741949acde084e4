#pragma once

#include <juce_core/juce_core.h>

namespace kx
{

/** The number a value from a file or a host holds, read as the framework reads it but without its
    undefined behaviour: the framework's parsers overflow on long exponents and long digit runs.
    Text that is not a number reads as 0, as there; a number beyond a double's range reads as an
    infinity (or 0 when it is too small), which callers refuse as they refuse any value that is not finite. */
double numberFrom (const juce::var& value);

/** A switch from a file or a host: "true" or a whole number other than 0, as the framework reads it. */
bool flagFrom (const juce::var& value);

} // namespace kx
