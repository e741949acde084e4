#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kx
{

/** What a value measures, which picks how it is written and which units a typed value may carry. */
enum class Unit
{
    count,        // whole numbers, no unit
    milliseconds, // "250 ms", "1.50 s"
    hertz,        // "440 Hz", "26.04 kHz"
    decibels,     // "-3.0 dB"
    semitones,    // "12 st"
    cents,        // "-12.5 ct"
    percent,      // a value of 0..100 as "37.6%"
    fraction,     // a value of 0..1 as "50%"
    bits          // "12 bit"
};

/** A duration as a person reads it: "250 ms" or "40.5 ms" below a second, "5.00 s" or "1.234 s" from
    one second on; the digits shown keep every whole millisecond. */
juce::String millisecondsText (double ms);

/** A duration typed as "200 ms", "1.5 s" or a bare number of milliseconds; none for anything else. */
std::optional<double> millisecondsFrom (const juce::String& text);

/** A place in a sample typed as frames ("55125 fr", "55125 smp") or as a time from its start
    ("1.25 s", "250 ms", a bare number of milliseconds), in frames at this rate; none for anything
    else or for a place before the start. */
std::optional<double> framesFrom (const juce::String& text, double sampleRate);

/** The value with its unit and the precision that suits its size. */
juce::String valueText (Unit unit, double value);

/** A typed value: a number with this unit's suffix or none (a bare number is in the value's own
    terms, so 0.5 for a fraction); none for anything else, such as another unit. */
std::optional<double> valueFrom (Unit unit, const juce::String& text);

} // namespace kx
