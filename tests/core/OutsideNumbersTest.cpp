#include "core/OutsideNumbers.h"

#include <gtest/gtest.h>

#include <limits>

namespace kx
{
namespace
{
    // The framework's own parsers overflow a signed int on the long exponents and digit runs of
    // these texts, which is undefined behaviour; each must still read as the framework would read
    // a sane text, and a number beyond a double's range as one that is not finite.
    TEST (OutsideNumbers, TextReadsAsTheFrameworkReadsItWithoutOverflowing)
    {
        constexpr auto infinity = std::numeric_limits<double>::infinity();

        const struct
        {
            juce::var value;
            double expected;
        } cases[] = {
            { "0.25", 0.25 },
            { " +2.5e1 ", 25.0 },
            { "-3", -3.0 },
            { "12abc", 12.0 },
            { "abc", 0.0 },
            { "", 0.0 },
            { "1e99999999999", infinity },
            { "-1e99999999999", -infinity },
            { "1e-99999999999", 0.0 },
            { "99999999999999999999999", 1.0e23 },
            { 7, 7.0 },
            { 0.5, 0.5 },
            { true, 1.0 },
        };

        for (const auto& c : cases)
            EXPECT_EQ (numberFrom (c.value), c.expected) << c.value.toString();
    }

    TEST (OutsideNumbers, SwitchesAreTrueOrAWholeNumberOtherThanZero)
    {
        const struct
        {
            juce::var value;
            bool expected;
        } cases[] = {
            { "true", true },
            { " TRUE ", true },
            { "1", true },
            { "-2147483648", true },
            { "99999999999999999999", true },
            { "0", false },
            { "00", false },
            { "0.5", false },
            { "yes", false },
            { "", false },
            { true, true },
            { 0, false },
        };

        for (const auto& c : cases)
            EXPECT_EQ (flagFrom (c.value), c.expected) << c.value.toString();
    }
} // namespace
} // namespace kx
