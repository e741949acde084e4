/*
 * Gives pixel tests a gtest assertion that compares two colours channel by channel, alpha
 * included, and names both colours when it fails.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace kx::test
{

/** Each channel within the tolerance: anti-aliased edges and blending round a little. */
inline ::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    // Casting to int keeps the difference signed: 250 against 253 differs by 3 and passes at the
    // default tolerance, while 250 against 254 fails.
    const auto near = [tolerance] (juce::uint8 a, juce::uint8 b)
    { return std::abs ((int) a - (int) b) <= tolerance; };

    if (near (actual.getRed(), expected.getRed()) && near (actual.getGreen(), expected.getGreen())
        && near (actual.getBlue(), expected.getBlue()) && near (actual.getAlpha(), expected.getAlpha()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel " << actual.toDisplayString (true) << ", expected "
                                         << expected.toDisplayString (true);
}

} // namespace kx::test
