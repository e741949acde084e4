/*
 * Checks the meter's measure-then-take cycle. Measure folds each buffer's absolute peak into the
 * held value for each side, and take returns those values with a clip flag and starts again from
 * zero. A mono buffer feeds both sides.
 */
#include "engine/PeakMeter.h"

#include <gtest/gtest.h>

namespace kx
{

TEST (PeakMeter, KeepsTheHighestPeakOfEachSideUntilTakenAndFlagsOnlySamplesPastFullScale)
{
    PeakMeter meter;
    juce::AudioBuffer<float> stereo (2, 64);
    stereo.clear();
    stereo.setSample (0, 10, -0.5f);
    stereo.setSample (1, 20, 0.25f);
    meter.measure (stereo);

    stereo.clear();
    stereo.setSample (0, 3, 0.125f);
    stereo.setSample (1, 63, 1.0f);
    meter.measure (stereo);

    const auto first = meter.take();
    EXPECT_FLOAT_EQ (first.peaks[0], 0.5f);
    EXPECT_FLOAT_EQ (first.peaks[1], 1.0f);
    EXPECT_FALSE (first.clipped) << "a sample at full scale is not past it";

    const auto taken = meter.take();
    EXPECT_EQ (taken.peaks, (std::array<float, 2> { 0.0f, 0.0f }));

    juce::AudioBuffer<float> mono (1, 8);
    mono.clear();
    mono.setSample (0, 7, -1.5f);
    meter.measure (mono);
    // An empty buffer must leave the held peaks and the clip flag as they were.
    meter.measure (juce::AudioBuffer<float> (2, 0));

    const auto loud = meter.take();
    EXPECT_EQ (loud.peaks, (std::array<float, 2> { 1.5f, 1.5f }));
    EXPECT_TRUE (loud.clipped);
    // The clip flag is reset along with the peaks once it has been taken.
    EXPECT_FALSE (meter.take().clipped);
}

} // namespace kx
