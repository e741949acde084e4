/*
 * Reads numbers and switches from var values that come from files or hosts. Values that are not
 * strings go through var's own conversions. Strings are parsed with std::from_chars, which reports
 * overflow instead of running into it, after trimming and dropping a leading '+'.
 */
#include "core/OutsideNumbers.h"

#include <charconv>
#include <limits>
#include <string>

namespace kx
{

namespace
{
    std::string withoutLeadingPlus (const juce::String& text)
    {
        const auto trimmed = text.trim();
        // from_chars does not accept a leading '+', so without this "+3" would read as 0.
        return (trimmed.startsWithChar ('+') ? trimmed.substring (1) : trimmed).toStdString();
    }

    // Out of range means the exponent was too large or too small for a double; which, its sign tells.
    double outOfRange (const std::string& text)
    {
        const auto exponent = text.find_first_of ("eE");
        // For example, "1e-999" reads as 0, "-1e999" as minus infinity and "1e999" as infinity.
        const auto tiny = exponent != std::string::npos && exponent + 1 < text.size() && text[exponent + 1] == '-';

        if (tiny)
            return 0.0;

        const auto infinity = std::numeric_limits<double>::infinity();
        return ! text.empty() && text.front() == '-' ? -infinity : infinity;
    }
} // namespace

double numberFrom (const juce::var& value)
{
    if (! value.isString())
        return (double) value;

    const auto text = withoutLeadingPlus (value.toString());
    auto number = 0.0;
    // from_chars stops at the first character that cannot belong to a number, and end is not
    // checked, so "3abc" reads as 3.
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), number, std::chars_format::general);

    if (error == std::errc::result_out_of_range)
        return outOfRange (text);

    // Any other error, such as text with no leading digits, reads as 0.
    return error == std::errc() ? number : 0.0;
}

bool flagFrom (const juce::var& value)
{
    if (! value.isString())
        return (bool) value;

    const auto text = value.toString().trim();

    if (text.equalsIgnoreCase ("true"))
        return true;

    // A sign may come first, then only the leading digits count. For example, "-2" is true, while
    // "0.5" (digits "0"), "+0" and "abc" are false.
    const auto digits = (text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text).initialSectionContainingOnly ("0123456789");
    return digits.containsAnyOf ("123456789");
}

} // namespace kx
