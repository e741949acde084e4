/*
 * Orders texts the way natural comparison does. compareNaturalIgnoringCase walks both strings
 * together: it skips runs of whitespace, compares runs of digits with compareDigitRuns and
 * compares other characters case-blind. Characters are classified by the framework's char rules
 * below 128 and its wide-character rules above. sortNaturally stable-sorts with
 * String::compareNatural.
 */
#include "library/NaturalOrder.h"

#include <algorithm>

namespace kx
{

namespace
{
    bool isSpace (juce::juce_wchar c)
    {
        return c < 128 ? juce::CharacterFunctions::isWhitespace ((char) c) : juce::CharacterFunctions::isWhitespace (c);
    }

    bool isDigit (juce::juce_wchar c)
    {
        return c < 128 ? juce::CharacterFunctions::isDigit ((char) c) : juce::CharacterFunctions::isDigit (c);
    }

    bool isLetterOrDigit (juce::juce_wchar c)
    {
        return c < 128 ? juce::CharacterFunctions::isLetterOrDigit ((char) c) : juce::CharacterFunctions::isLetterOrDigit (c);
    }

    juce::juce_wchar toUpper (juce::juce_wchar c)
    {
        if (c >= 128)
            return juce::CharacterFunctions::toUpperCase (c);

        return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    }

    /** Two runs of digits: by value, or digit by digit when either starts with a zero. */
    int compareDigitRuns (juce::CharPointer_UTF8 a, juce::CharPointer_UTF8 b)
    {
        // Example: "12" against "9" compares by value. '1' before '9' sets the bias to -1, but "9"
        // runs out first, so 12 sorts after 9. With a leading zero, "012" against "02" meets '1'
        // before '2' and answers -1 at once.
        const auto byValue = *a != '0' && *b != '0';

        for (auto bias = 0;;)
        {
            const auto c1 = a.getAndAdvance();
            const auto c2 = b.getAndAdvance();
            const auto isDigit1 = isDigit (c1);
            const auto isDigit2 = isDigit (c2);

            // Both runs ended together, so the first differing digit decides, or 0 when they
            // match.
            if (! (isDigit1 || isDigit2))
                return bias;

            if (! isDigit1)
                return -1;

            if (! isDigit2)
                return 1;

            if (c1 != c2 && ! byValue)
                return c1 < c2 ? -1 : 1;

            if (c1 != c2 && bias == 0)
                bias = c1 < c2 ? -1 : 1;
        }
    }

    // Turns the three-way result into the less-than that std::stable_sort needs.
    bool compareNaturally (const juce::String& a, const juce::String& b)
    {
        return a.compareNatural (b) < 0;
    }
} // namespace

int compareNaturalIgnoringCase (const juce::String& first, const juce::String& second)
{
    auto a = first.getCharPointer();
    auto b = second.getCharPointer();

    for (auto firstLoop = true;; firstLoop = false)
    {
        const auto hasSpace1 = isSpace (*a);
        const auto hasSpace2 = isSpace (*b);

        // Leading whitespace is ignored, but later a space on one side only decides. For example,
        // "a b" against "ab" meets ' ' against 'b' and returns -1, and a string that has ended
        // sorts first.
        if (! firstLoop && hasSpace1 != hasSpace2)
        {
            if (a.isEmpty())
                return -1;

            if (b.isEmpty())
                return 1;

            return hasSpace2 ? 1 : -1;
        }

        if (hasSpace1)
            a = a.findEndOfWhitespace();

        if (hasSpace2)
            b = b.findEndOfWhitespace();

        // Equal runs return 0 and are then compared again character by character, since
        // compareDigitRuns got copies and a and b have not moved.
        if (a.isDigit() && b.isDigit())
            if (const auto result = compareDigitRuns (a, b); result != 0)
                return result;

        auto c1 = a.getAndAdvance();
        auto c2 = b.getAndAdvance();

        // Case is folded only when the characters differ: ASCII by arithmetic, the rest through
        // the framework.
        if (c1 != c2)
        {
            c1 = toUpper (c1);
            c2 = toUpper (c2);
        }

        if (c1 == c2)
        {
            // Both strings ended at once with everything equal.
            if (c1 == 0)
                return 0;

            continue;
        }

        const auto isAlphaNum1 = isLetterOrDigit (c1);
        const auto isAlphaNum2 = isLetterOrDigit (c2);

        // A character that is not a letter or digit sorts before one that is.
        if (isAlphaNum1 != isAlphaNum2)
            return isAlphaNum2 ? -1 : 1;

        return c1 < c2 ? -1 : 1;
    }
}

void sortNaturally (juce::StringArray& texts)
{
    std::stable_sort (texts.begin(), texts.end(), compareNaturally);
}

} // namespace kx
