/*
 * Checks how the output meter turns decibel levels into lit lamps and how the lamps change as
 * readings arrive with millisecond timestamps. follow takes a reading and a time, getLamps reports
 * each channel's lit count and held peak plus the clip lamp, and a mouse press clears the clip.
 * The second test relies on its call order: every follow gets a later time than the one before, so
 * fall-off and hold are measured from the reading at 1000 ms.
 */
#include "editor/OutputMeter.h"

#include <gtest/gtest.h>

namespace kx
{
namespace
{
    PeakMeter::Reading reading (float leftDb, float rightDb, bool clipped = false)
    {
        // Converts decibels to gains with -100 dB as the floor, so a level at or below -100 dB
        // becomes a gain of zero.
        return { { juce::Decibels::decibelsToGain (leftDb, -100.0f), juce::Decibels::decibelsToGain (rightDb, -100.0f) }, clipped };
    }

    const PeakMeter::Reading silence {};
} // namespace

TEST (OutputMeter, ALevelLightsTheLampsUpToIt)
{
    // Levels at or above 0 dB all light 14 lamps, so +6 dB gives the same count as 0 dB.
    const std::pair<float, int> cases[] = { { -100.0f, 0 }, { -48.0f, 1 }, { -12.5f, 7 }, { -6.0f, 10 }, { -0.5f, 13 }, { 0.0f, 14 }, { 6.0f, 14 } };

    for (const auto& [decibels, lit] : cases)
        EXPECT_EQ (OutputMeter::lampsFor (decibels), lit) << decibels;
}

TEST (OutputMeter, ARowFallsBackTheHeldPeakStaysAWhileAndTheClipLampUntilClicked)
{
    OutputMeter meter;
    meter.setSize (132, 62);

    meter.follow (reading (-6.0f, -24.0f, true), 1000);
    EXPECT_EQ (meter.getLamps().lit, (std::array<int, 2> { 10, 5 }));
    EXPECT_EQ (meter.getLamps().held, (std::array<int, 2> { 9, 4 }));
    EXPECT_TRUE (meter.getLamps().clip);

    // Half a second of silence: 12 dB lower, the peak still held.
    meter.follow (silence, 1500);
    EXPECT_EQ (meter.getLamps().lit, (std::array<int, 2> { 6, 3 }));
    EXPECT_EQ (meter.getLamps().held, (std::array<int, 2> { 9, 4 }));

    // This is 100 ms past the hold time, counted from the reading at 1000 ms, so both held peaks
    // are expected to have gone; -1 means no lamp is held.
    meter.follow (silence, 1000 + OutputMeter::holdMs + 100);
    EXPECT_EQ (meter.getLamps().held, (std::array<int, 2> { -1, -1 }));
    EXPECT_TRUE (meter.getLamps().clip) << "a clip stays lit until it is seen to";

    for (auto ms = 3000; ms < 6000; ms += 33)
        meter.follow (silence, ms);

    EXPECT_EQ (meter.getLamps().lit, (std::array<int, 2> { 0, 0 }));

    // A single click, not a drag, on the meter itself.
    meter.mouseDown ({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &meter, &meter, juce::Time(), {}, juce::Time(), 1, false });
    EXPECT_FALSE (meter.getLamps().clip);
}

} // namespace kx
