#include "core/ValueText.h"

#include <gtest/gtest.h>

namespace
{

TEST (ValueText, DurationsReadInMillisecondsBelowASecondAndSecondsFromOneOn)
{
    const struct
    {
        double ms;
        const char* text;
    } cases[] = {
        { 0.0, "0 ms" },
        { 40.5, "40.5 ms" },
        { 12.25, "12.25 ms" },
        { 999.0, "999 ms" },
        { 1000.0, "1.00 s" },
        { 5000.0, "5.00 s" },
        { 1234.0, "1.234 s" },
        { 600000.0, "600.00 s" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (kx::millisecondsText (c.ms), c.text) << c.ms;
}

TEST (ValueText, TypedDurationsTakeMillisecondsSecondsOrABareNumber)
{
    const struct
    {
        const char* typed;
        std::optional<double> ms;
    } cases[] = {
        { "200 ms", 200.0 },
        { "1.5 s", 1500.0 },
        { "2S", 2000.0 },
        { " 40.5ms ", 40.5 },
        { "750", 750.0 },
        { "+3 s", 3000.0 },
        { "", std::nullopt },
        { "s", std::nullopt },
        { "ms", std::nullopt },
        { "fast", std::nullopt },
        { "1-2", std::nullopt },
        { "5 min", std::nullopt },
        { "inf", std::nullopt },
        { "1e999 ms", std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (kx::millisecondsFrom (c.typed), c.ms) << c.typed;
}

} // namespace
