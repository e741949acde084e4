/*
 * Checks the text forms of durations and sample positions: millisecondsText writes a duration,
 * millisecondsFrom reads a typed one, and framesFrom reads a typed place in a sample as frames. A
 * value that cannot be read comes back as std::nullopt.
 */
#include "core/ValueText.h"

#include <gtest/gtest.h>

namespace
{

// Below 1000 ms the value is written in milliseconds with only the decimals it needs. From 1000 on
// it is written in seconds with at least two decimals, so 5000 gives "5.00 s" and 1234 gives
// "1.234 s".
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

// Units ignore case and need no space, and a bare number counts as milliseconds. Signs inside the
// number, unknown units and non-finite results are refused, so "1e999 ms", which overflows, gives
// nothing.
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

// "fr" and "smp" are frames as given. Times are multiplied by the rate, for example 1.5 s at 44100
// is 66150 frames and a bare 500 (milliseconds) at 96000 is 48000. Negative values and a rate of
// zero are refused.
TEST (ValueText, TypedPlacesInASampleTakeFramesOrATimeAtTheSamplesRate)
{
    const struct
    {
        const char* typed;
        double sampleRate;
        std::optional<double> frames;
    } cases[] = {
        { "55125 fr", 44100.0, 55125.0 },
        { "7smp", 48000.0, 7.0 },
        { "1.5 s", 44100.0, 66150.0 },
        { "250 ms", 48000.0, 12000.0 },
        { "500", 96000.0, 48000.0 },
        { "0", 44100.0, 0.0 },
        { "-1 fr", 44100.0, std::nullopt },
        { "-20 ms", 44100.0, std::nullopt },
        { "fr", 44100.0, std::nullopt },
        { "A2", 44100.0, std::nullopt },
        { "1 s", 0.0, std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (kx::framesFrom (c.typed, c.sampleRate), c.frames) << c.typed << " at " << c.sampleRate;
}

} // namespace
