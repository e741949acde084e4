/*
 * Turns values into display text with a unit and reads typed text back, giving none rather than
 * guessing. Writing rounds to the unit's precision and strips trailing zeros through decimals.
 * Reading trims and lowercases the text, peels off the first matching suffix to scale the number
 * and hands the rest to plainNumber. plainNumber accepts only one finite number with nothing after
 * it.
 */
#include "core/ValueText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace kx
{

namespace
{
    // Up to the given decimals, without the zeros a whole or a rounder value would leave behind,
    // but at least the minimum decimals.
    juce::String decimals (double value, int most, int least)
    {
        auto text = juce::String (value, most);

        // most counts the decimals still shown, so each stripped character is a decimal. For 250.0
        // with 2 decimals, "250.00" loses both zeros, most reaches 0 and the dot is trimmed,
        // giving "250"; 40.5 stops at "40.5".
        while (most > least && text.endsWithChar ('0'))
        {
            text = text.dropLastCharacters (1);
            --most;
        }

        return most == 0 ? text.trimCharactersAtEnd (".") : text;
    }

    std::optional<double> plainNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();
        // from_chars takes no leading "+" or blanks, hence the trim and the strip; "+3.5" reads as
        // 3.5.
        const auto digits = (trimmed.startsWithChar ('+') ? trimmed.substring (1) : trimmed).toStdString();
        double value = 0.0;
        const auto [end, error] = std::from_chars (digits.data(), digits.data() + digits.size(), value);

        // Refuses text with anything after the number, and the infinities and NaN that from_chars
        // would parse.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || ! std::isfinite (value))
            return {};

        return value;
    }

    struct Suffix
    {
        const char* text;
        double factor;
    };

    // The first suffix the text ends with scales the number before it; longer suffixes come first
    // so that "ms" is not read as "s".
    std::optional<double> scaledNumber (const juce::String& text, std::initializer_list<Suffix> suffixes)
    {
        const auto trimmed = text.trim().toLowerCase();

        for (const auto& suffix : suffixes)
        {
            if (trimmed.endsWith (suffix.text))
            {
                const auto number = plainNumber (trimmed.dropLastCharacters ((int) std::strlen (suffix.text)));
                // Once a suffix matches, a bad number before it gives none; the text is not
                // retried without the suffix.
                return number.has_value() ? std::optional<double> (*number * suffix.factor) : std::nullopt;
            }
        }

        return plainNumber (trimmed);
    }
} // namespace

juce::String millisecondsText (double ms)
{
    if (std::abs (ms) < 1000.0)
        return decimals (ms, 2, 0) + " ms";

    return decimals (ms / 1000.0, 3, 2) + " s";
}

std::optional<double> millisecondsFrom (const juce::String& text)
{
    return scaledNumber (text, { { "ms", 1.0 }, { "s", 1000.0 } });
}

std::optional<double> framesFrom (const juce::String& text, double sampleRate)
{
    const auto lower = text.trim().toLowerCase();
    std::optional<double> frames;

    // A frame suffix keeps the number as it is. Otherwise the text is a time, so "1.25 s" at 44100
    // Hz gives 1250 * 44100 / 1000 = 55125 frames, and a rate of 0 or below gives none.
    if (lower.endsWith ("fr") || lower.endsWith ("smp"))
        frames = scaledNumber (lower, { { "smp", 1.0 }, { "fr", 1.0 } });
    else if (const auto ms = millisecondsFrom (lower); ms.has_value() && sampleRate > 0.0)
        frames = *ms * sampleRate / 1000.0;

    if (! frames.has_value() || *frames < 0.0)
        return {};

    return frames;
}

juce::String valueText (Unit unit, double value)
{
    switch (unit)
    {
        case Unit::count:
            return juce::String (juce::roundToInt (value));
        case Unit::milliseconds:
            return millisecondsText (value);
        case Unit::hertz:
            // 26040 Hz shows as "26.04 kHz", 440 as "440 Hz".
            return std::abs (value) < 1000.0 ? decimals (value, 1, 0) + " Hz" : decimals (value / 1000.0, 2, 1) + " kHz";
        case Unit::decibels:
            return juce::String (value, 1) + " dB";
        case Unit::semitones:
            return juce::String (juce::roundToInt (value)) + " st";
        case Unit::cents:
            return decimals (value, 1, 0) + " ct";
        case Unit::percent:
            return decimals (value, 1, 0) + "%";
        case Unit::fraction:
            return decimals (value * 100.0, 1, 0) + "%";
        case Unit::bits:
            return juce::String (juce::roundToInt (value)) + " bit";
    }

    // Reached only for a value outside the enumeration.
    return juce::String (value);
}

std::optional<double> valueFrom (Unit unit, const juce::String& text)
{
    switch (unit)
    {
        case Unit::count:
            return plainNumber (text);
        case Unit::milliseconds:
            return millisecondsFrom (text);
        case Unit::hertz:
            // "khz" comes before "hz", which it also ends with, and "k" comes last, so "2k" and "2
            // kHz" both give 2000.
            return scaledNumber (text, { { "khz", 1000.0 }, { "hz", 1.0 }, { "k", 1000.0 } });
        case Unit::decibels:
            return scaledNumber (text, { { "db", 1.0 } });
        case Unit::semitones:
            return scaledNumber (text, { { "st", 1.0 } });
        case Unit::cents:
            return scaledNumber (text, { { "ct", 1.0 } });
        case Unit::percent:
            return scaledNumber (text, { { "%", 1.0 } });
        case Unit::fraction:
            // A fraction is typed in percent, so "50%" gives 0.5, while a bare 0.5 stays 0.5.
            return scaledNumber (text, { { "%", 0.01 } });
        case Unit::bits:
            return scaledNumber (text, { { "bits", 1.0 }, { "bit", 1.0 } });
    }

    return {};
}

} // namespace kx
