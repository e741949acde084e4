#include "core/ValueText.h"

#include <charconv>
#include <cmath>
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
        const auto digits = (trimmed.startsWithChar ('+') ? trimmed.substring (1) : trimmed).toStdString();
        double value = 0.0;
        const auto [end, error] = std::from_chars (digits.data(), digits.data() + digits.size(), value);

        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || ! std::isfinite (value))
            return {};

        return value;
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
    const auto trimmed = text.trim().toLowerCase();

    if (trimmed.endsWith ("ms"))
        return plainNumber (trimmed.dropLastCharacters (2));

    if (trimmed.endsWith ("s"))
    {
        const auto seconds = plainNumber (trimmed.dropLastCharacters (1));
        return seconds.has_value() ? std::optional<double> (*seconds * 1000.0) : std::nullopt;
    }

    return plainNumber (trimmed);
}

} // namespace kx
