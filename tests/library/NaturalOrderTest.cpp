#include "library/NaturalOrder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kx
{
namespace
{

    // The library sorts names with a faster comparison of its own; it must order exactly as
    // String::compareNatural ignoring case does, on every kind of character it special-cases.
    TEST (NaturalOrder, SortingByNameAgreesWithCompareNaturalIgnoringCase)
    {
        const juce::String alphabet (juce::CharPointer_UTF8 ("aAbBkKzZ0000123456789    \t\n_-.~(\xc3\xa9\xc3\x89\xc3\x9f\xe2\x80\x83\xd9\xa3"));
        juce::Random random (20240611);
        juce::StringArray names;

        for (int i = 0; i < 4000; ++i)
        {
            juce::String name;

            for (auto length = random.nextInt (10); --length >= 0;)
                name += alphabet[random.nextInt (alphabet.length())];

            names.add (name);
        }

        auto listed = names;
        std::stable_sort (listed.begin(), listed.end(), [] (const juce::String& a, const juce::String& b)
                          { return compareNaturalIgnoringCase (a, b) < 0; });

        std::stable_sort (names.begin(), names.end(), [] (const juce::String& a, const juce::String& b)
                          { return a.compareNatural (b, false) < 0; });

        ASSERT_EQ (listed.size(), names.size());

        for (int i = 0; i < names.size(); ++i)
            ASSERT_EQ (listed[i], names[i]) << "position " << i;
    }

} // namespace
} // namespace kx
