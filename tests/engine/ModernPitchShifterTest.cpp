/*
 * Tests ModernPitchShifter's per-sample and block paths. prepare sets the window, delay buffer and
 * latency from the rate, and resetForNote clears the history and starts a ratio ramp. Each frame
 * then takes a ratio from nextRatio or clampRatio, calls advancePhase once, and calls
 * processSample per channel. runMono follows that order for one channel, and the block test checks
 * processBlock against the same sequence sample by sample. Other tests measure frequency, level
 * and step size, the anti-alias pre-filter's target and smoothing, ratio clamping and ramping, and
 * that the hot paths never allocate.
 */
#include "engine/ModernPitchShifter.h"
#include "support/AllocationCounter.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kx
{
namespace
{
    constexpr double testRate = 44100.0;

    // The same seed gives the same noise, so paired runs see identical input.
    std::vector<float> noiseSamples (size_t length, unsigned seed)
    {
        return test::channelSamples (test::makeNoise (1, (int) length, 1.0f, seed));
    }

    std::vector<float> sineSamples (size_t length, double frequency, double rate)
    {
        return test::channelSamples (test::makeSine (1, (int) length, rate, frequency, 1.0f));
    }

    // Advances the phase with the clamped ratio but passes the raw ratio to processSample; the
    // clamping test relies on this when it compares 40 against 16.
    std::vector<float> runMono (ModernPitchShifter& shifter, const std::vector<float>& input, float ratio)
    {
        std::vector<float> output (input.size());

        for (size_t i = 0; i < input.size(); ++i)
        {
            shifter.advancePhase (ModernPitchShifter::clampRatio (ratio));
            output[i] = shifter.processSample (0, input[i], ratio);
        }

        return output;
    }

    // Largest absolute difference between neighbours in [begin, end); a click shows up as a step
    // larger than a smooth sine could make.
    double largestStep (const std::vector<float>& samples, size_t begin, size_t end)
    {
        double largest = 0.0;

        for (size_t i = begin + 1; i < end; ++i)
            largest = std::max (largest, (double) std::abs (samples[i] - samples[i - 1]));

        return largest;
    }

    // Root mean square over [begin, end), so end must exceed begin.
    double rms (const std::vector<float>& samples, size_t begin, size_t end)
    {
        double sum = 0.0;

        for (size_t i = begin; i < end; ++i)
            sum += (double) samples[i] * (double) samples[i];

        return std::sqrt (sum / (double) (end - begin));
    }
} // namespace

TEST (ModernPitchShifter, WindowBufferAndLatencyFollowTheRate)
{
    struct Case
    {
        double rate;
        float window;
        int bufferSize;
        int latency;
    };

    // At 44100 Hz the window is 2205 samples, or 50 ms, while at 8000 Hz the expected window is
    // 512. In every case the buffer is twice the window plus 16, and the latency is a quarter of
    // the buffer, rounded down.
    const Case cases[] = {
        { 8000.0, 512.0f, 1040, 260 },
        { 44100.0, 2205.0f, 4426, 1106 },
        { 48000.0, 2400.0f, 4816, 1204 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        ModernPitchShifter shifter;
        shifter.prepare (c.rate);

        EXPECT_EQ (shifter.getWindowLength(), c.window);
        EXPECT_EQ (shifter.getBufferSize(), c.bufferSize);
        EXPECT_EQ (shifter.getLatency(), c.latency);
        EXPECT_EQ (shifter.getPhase(), 0.0f);
        EXPECT_EQ (shifter.getCurrentRatio(), 1.0f);
        EXPECT_FALSE (shifter.isRatioRamping());
    }
}

TEST (ModernPitchShifter, NearUnityRatioDelaysEachChannelByExactlyTheLatencyAfterAReset)
{
    // Ratios within 0.001 of one must all give the exact dry delay, and so must NaN, which clamps
    // to one.
    const float ratios[] = { 1.0f, 1.001f, 0.999f, std::numeric_limits<float>::quiet_NaN() };

    for (const auto ratio : ratios)
    {
        SCOPED_TRACE (ratio);
        ModernPitchShifter shifter;
        shifter.prepare (testRate);

        const auto junk = noiseSamples (3000, 1);
        // Running at 1.5 on noise fills the delay line and filter state, so the reset must clear
        // them before the exact comparison.
        runMono (shifter, junk, 1.5f);
        shifter.resetForNote (1.0f);

        const auto latency = (size_t) shifter.getLatency();
        // Three buffer lengths make the write position wrap more than once.
        const auto length = (size_t) shifter.getBufferSize() * 3;
        const auto left = noiseSamples (length, 2);
        const auto right = noiseSamples (length, 3);
        size_t mismatches = 0;

        for (size_t i = 0; i < length; ++i)
        {
            shifter.advancePhase (ModernPitchShifter::clampRatio (ratio));
            const auto outLeft = shifter.processSample (0, left[i], ratio);
            const auto outRight = shifter.processSample (1, right[i], ratio);
            const auto expectedLeft = i >= latency ? left[i - latency] : 0.0f;
            const auto expectedRight = i >= latency ? right[i - latency] : 0.0f;

            // Compared for exact equality: each channel must be its input delayed by the latency,
            // with zeros before that.
            if (outLeft != expectedLeft || outRight != expectedRight)
                ++mismatches;
        }

        EXPECT_EQ (mismatches, 0u);
    }
}

TEST (ModernPitchShifter, ResetLeavesNothingOfThePreviousNote)
{
    ModernPitchShifter shifter;
    shifter.prepare (testRate);
    runMono (shifter, noiseSamples (10000, 4), 1.7f);

    shifter.resetForNote (1.7f);
    // Zeros in must give exactly zero out, so nothing survives in any delay or filter state.
    const auto output = runMono (shifter, std::vector<float> (10000, 0.0f), 1.7f);

    for (size_t i = 0; i < output.size(); ++i)
        ASSERT_EQ (output[i], 0.0f) << "sample " << i;
}

TEST (ModernPitchShifter, ShiftsASineByTheRatioFromTheLatencyOn)
{
    struct Case
    {
        float ratio;
        double expectedFrequency;
        float expectedAntiAliasTarget;
    };

    const Case cases[] = {
        { 2.0f, 880.0, 1.0f },
        { 0.5f, 220.0, 0.0f },
        { 1.5f, 660.0, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ratio);
        ModernPitchShifter shifter;
        shifter.prepare (testRate);
        shifter.resetForNote (c.ratio);

        const auto input = sineSamples ((size_t) testRate * 2, 440.0, testRate);
        const auto output = runMono (shifter, input, c.ratio);
        // Measuring starts just past the latency, where the shifted output begins.
        const auto begin = (size_t) shifter.getLatency() + 16;
        const auto end = output.size();

        EXPECT_NEAR (test::measureFrequencyInterpolated (output.data(), (int) begin, (int) end, testRate), c.expectedFrequency, c.expectedFrequency * 0.002);
        // A unit sine's RMS is sqrt(0.5), about 0.707, so the shifter must keep the level within
        // 0.1.
        EXPECT_NEAR (rms (output, begin, end), std::sqrt (0.5), 0.1);
        // Both upward shifts set the anti-alias target to one; the downward shift leaves it at
        // zero.
        EXPECT_EQ (shifter.getAntiAliasTarget(), c.expectedAntiAliasTarget);
    }
}

TEST (ModernPitchShifter, TapsWrapWithoutClicks)
{
    // At 310 Hz a tap jumps by half a cycle where it wraps, so hearing it there would click.
    for (const auto ratio : { 1.5f, 0.7f, 1.12f })
    {
        SCOPED_TRACE (ratio);
        ModernPitchShifter shifter;
        shifter.prepare (testRate);
        shifter.resetForNote (ratio);

        const auto output = runMono (shifter, sineSamples ((size_t) testRate * 2, 310.0, testRate), ratio);
        // Three latencies in skips the start-up before steps are measured.
        const auto begin = (size_t) shifter.getLatency() * 3;
        // A unit sine at f changes by at most 2πf / rate per sample; shifted to 310 times the
        // ratio, the bound for 1.5 is about 0.066.
        const auto smoothSineStep = juce::MathConstants<double>::twoPi * 310.0 * (double) ratio / testRate;
        EXPECT_LE (largestStep (output, begin, output.size()), smoothSineStep * 1.02);
    }
}

TEST (ModernPitchShifter, PreFilterFadesInBetweenRatiosOnePointZeroFiveAndOnePointTwoFive)
{
    // The target stays at 0 up to 1.05, reaches 0.5 at 1.15 halfway along, and holds at 1 from
    // 1.25 up.
    const std::pair<float, float> cases[] = {
        { 0.5f, 0.0f },
        { 1.05f, 0.0f },
        { 1.15f, 0.5f },
        { 1.25f, 1.0f },
        { 4.0f, 1.0f },
    };

    for (const auto& [ratio, expectedTarget] : cases)
    {
        SCOPED_TRACE (ratio);
        ModernPitchShifter shifter;
        shifter.prepare (testRate);
        // One sample is enough, because the first sample redesigns the filter.
        shifter.processSample (0, 0.0f, ratio);

        EXPECT_NEAR (shifter.getAntiAliasTarget(), expectedTarget, 1.0e-5f);
    }
}

TEST (ModernPitchShifter, PreFilterBlendFollowsTheTargetWithAnElevenMillisecondTimeConstant)
{
    ModernPitchShifter shifter;
    shifter.prepare (testRate);

    // 0.011 s at 44100 Hz is 485 samples.
    const auto oneTimeConstant = (size_t) std::lround (0.011 * testRate);
    const auto input = noiseSamples (oneTimeConstant, 5);

    for (size_t i = 0; i < oneTimeConstant; ++i)
    {
        shifter.processSample (0, input[i], 1.15f);
        // Both channels are fed so that each channel's own blend can be read.
        shifter.processSample (1, input[i], 1.15f);
    }

    // After one time constant the blend has covered 1 - e^-1, about 63 %, of the way to 0.5, so
    // about 0.316.
    const auto expected = 0.5f * (1.0f - std::exp (-1.0f));
    EXPECT_NEAR (shifter.getAntiAliasAmount (0), expected, 0.002f);
    EXPECT_NEAR (shifter.getAntiAliasAmount (1), expected, 0.002f);
}

TEST (ModernPitchShifter, PreFilterIsRedesignedOnTheFirstSampleAndThenEverySixtyFourSamples)
{
    ModernPitchShifter shifter;
    shifter.prepare (testRate);

    shifter.processSample (0, 0.0f, 1.0f);
    EXPECT_EQ (shifter.getAntiAliasTarget(), 0.0f);

    // Channel 0's calls 2 to 64 at 1.25 must not change the target set on its first call.
    for (int i = 1; i < 64; ++i)
        shifter.processSample (0, 0.0f, 1.25f);

    EXPECT_EQ (shifter.getAntiAliasTarget(), 0.0f);

    shifter.processSample (1, 0.0f, 1.25f);
    EXPECT_EQ (shifter.getAntiAliasTarget(), 0.0f) << "channel 1 must not count down";

    // Counting only channel 0, the first redesign falls on call 1 and the next on call 65, 64
    // samples later, which picks up 1.25.
    shifter.processSample (0, 0.0f, 1.25f);
    EXPECT_EQ (shifter.getAntiAliasTarget(), 1.0f);
}

TEST (ModernPitchShifter, RatiosAreClampedAndNonFiniteValuesNeutralised)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();

    // Non-finite ratios become 1 and finite ones are clamped to [0.0625, 16], so -2 goes to the
    // lower bound.
    const std::pair<float, float> cases[] = {
        { nan, 1.0f },
        { infinity, 1.0f },
        { -infinity, 1.0f },
        { 100.0f, 16.0f },
        { 0.001f, 0.0625f },
        { -2.0f, 0.0625f },
        { 1.5f, 1.5f },
    };

    for (const auto& [ratio, expected] : cases)
        EXPECT_EQ (ModernPitchShifter::clampRatio (ratio), expected) << ratio;

    ModernPitchShifter shifter;
    shifter.prepare (testRate);
    shifter.setTargetRatio (nan);
    EXPECT_EQ (shifter.nextRatio(), 1.0f);

    shifter.resetForNote (100.0f);
    // The ramp heads toward the raw 100 and each nextRatio clamps its step: 1 + 99/220 is 1.45.
    // After 220 steps the result is 16.
    EXPECT_FLOAT_EQ (shifter.nextRatio(), ModernPitchShifter::clampRatio (1.0f + 99.0f / 220.0f));
    for (int i = 1; i < 220; ++i)
        shifter.nextRatio();
    EXPECT_EQ (shifter.nextRatio(), 16.0f);

    shifter.advancePhase (nan);
    // A NaN step leaves the phase where it was, at zero after prepare.
    EXPECT_EQ (shifter.getPhase(), 0.0f);

    const auto input = noiseSamples (20000, 6);
    ModernPitchShifter clamped;
    ModernPitchShifter unclamped;
    clamped.prepare (testRate);
    unclamped.prepare (testRate);
    // Driving at 40 must give the same output as 16, sample for sample.
    EXPECT_EQ (runMono (unclamped, input, 40.0f), runMono (clamped, input, 16.0f));
}

TEST (ModernPitchShifter, PhaseSweepsByOneMinusRatioOverTheWindowAndWraps)
{
    struct Case
    {
        float ratio;
        int steps;
        float expectedPhase;
    };

    // Each step moves the phase by (1 - ratio) / window, wrapped into [0, 1). Ratio 2 steps back
    // 1/2205 to just under one; ratio 0.5 makes a full turn back to zero after 4410 steps.
    const Case cases[] = {
        { 2.0f, 1, 1.0f - 1.0f / 2205.0f },
        { 0.5f, 1, 0.5f / 2205.0f },
        { 0.5f, 4410, 0.0f },
        { 1.0f, 100, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ratio);
        ModernPitchShifter shifter;
        shifter.prepare (testRate);

        for (int i = 0; i < c.steps; ++i)
            shifter.advancePhase (c.ratio);

        EXPECT_GE (shifter.getPhase(), 0.0f);
        EXPECT_LT (shifter.getPhase(), 1.0f);
        // Shifting both sides by half a turn lets a phase just below one match an expected zero.
        EXPECT_NEAR (std::fmod (shifter.getPhase() + 0.5f, 1.0f), std::fmod (c.expectedPhase + 0.5f, 1.0f), 1.0e-3f);
    }
}

TEST (ModernPitchShifter, RatioRampsOverFiveMillisecondsFromTheLastRatioUsed)
{
    ModernPitchShifter shifter;
    shifter.prepare (testRate);
    // 220 steps is 5 ms at 44100 Hz.
    const int rampLength = 220;

    shifter.resetForNote (2.0f);
    // Each nextRatio moves 1/220 of the way from the start ratio to the target, so from 1 toward 2
    // the first step gives 1 + 1/220.
    EXPECT_FLOAT_EQ (shifter.nextRatio(), 1.0f + 1.0f / (float) rampLength);

    for (int i = 1; i < rampLength / 2; ++i)
        shifter.nextRatio();

    const auto midway = shifter.getCurrentRatio();
    EXPECT_NEAR (midway, 1.5f, 0.01f);

    // The new ramp starts from the ratio reached midway, not from the previous target.
    shifter.resetForNote (0.5f);
    EXPECT_FLOAT_EQ (shifter.nextRatio(), midway + (0.5f - midway) / (float) rampLength);

    for (int i = 1; i < rampLength; ++i)
        shifter.nextRatio();

    EXPECT_FALSE (shifter.isRatioRamping());
    EXPECT_EQ (shifter.nextRatio(), 0.5f);

    // A target one float step away counts as unchanged, so no ramp starts.
    shifter.setTargetRatio (std::nextafter (0.5f, 1.0f));
    EXPECT_FALSE (shifter.isRatioRamping()) << "a change within float rounding is no new target";

    shifter.setTargetRatio (0.75f);
    EXPECT_TRUE (shifter.isRatioRamping());
    EXPECT_FLOAT_EQ (shifter.nextRatio(), 0.5f + 0.25f / (float) rampLength);
}

TEST (ModernPitchShifter, BlocksMatchFrameByFrameCalls)
{
    struct Case
    {
        float ratio;
        size_t frames;
        size_t leftAloneFrames; // channel 0 fed on its own first, so the write positions differ
        bool sweepWraps;
    };

    // 1 is purely dry, 0.9987 and 1.005 blend dry and wet, 1.02 is fully wet with a sweep of
    // 110250 samples. Every run passes the end of the delay line at least twice.
    const Case cases[] = {
        { 1.0f, 10000, 0, false },
        { 0.9987f, 10000, 0, false },
        { 1.005f, 10000, 0, false },
        { 1.02f, 115000, 0, true },
        { 1.5f, 10000, 0, true },
        { 0.5f, 10000, 0, true },
        { 1.5f, 10000, 100, true },
        { 0.7f, 10000, 10000, true },
    };

    // Blocks shorter than, equal to and longer than the shifter's inner spans.
    const size_t blockLengths[] = { 1, 64, 7, 200, 63, 65, 512 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "ratio " << c.ratio << ", left alone " << c.leftAloneFrames);
        ModernPitchShifter blocks;
        ModernPitchShifter perChannel;

        for (auto* shifter : { &blocks, &perChannel })
        {
            shifter->prepare (testRate);
            shifter->resetForNote (c.ratio);
        }

        const auto latency = (size_t) perChannel.getLatency();
        const auto left = noiseSamples (c.frames, 8);
        const auto right = noiseSamples (c.frames, 9);
        std::vector<float> expectedLeft (c.frames), expectedRight (c.frames);
        int wrapsWithSignal = 0;

        for (size_t i = 0; i < c.frames; ++i)
        {
            // The reference path takes the ratio, advances the phase once, then processes the
            // channels; processBlock must reproduce this order.
            const auto ratio = perChannel.nextRatio();
            const auto phaseBefore = perChannel.getPhase();
            perChannel.advancePhase (ratio);

            // A phase jump of more than half a turn after the latency marks a wrap while the
            // output carries signal.
            if (i > latency && std::abs (perChannel.getPhase() - phaseBefore) > 0.5f)
                ++wrapsWithSignal;

            expectedLeft[i] = perChannel.processSample (0, left[i], ratio);

            // During the left-alone frames channel 1 is skipped, so its write position falls
            // behind channel 0's.
            if (i >= c.leftAloneFrames)
                expectedRight[i] = perChannel.processSample (1, right[i], ratio);
        }

        auto outLeft = left;
        auto outRight = right;

        // Block lengths cycle through blockLengths and never cross the left-alone boundary, so the
        // right pointer is null exactly during those frames.
        for (size_t start = 0, k = 0; start < c.frames; ++k)
        {
            const auto alone = start < c.leftAloneFrames;
            const auto end = std::min ({ start + blockLengths[k % std::size (blockLengths)], c.frames,
                                         alone ? c.leftAloneFrames : c.frames });
            // Processes in place, overwriting the input copies with output.
            blocks.processBlock (outLeft.data() + start, alone ? nullptr : outRight.data() + start, (int) (end - start));
            start = end;
        }

        size_t mismatches = 0;
        float peak = 0.0f;

        for (size_t i = 0; i < c.frames; ++i)
        {
            const auto alone = i < c.leftAloneFrames;

            if (std::abs (outLeft[i] - expectedLeft[i]) > 1.0e-6f
                || (! alone && std::abs (outRight[i] - expectedRight[i]) > 1.0e-6f))
                ++mismatches;

            peak = std::max ({ peak, std::abs (outLeft[i]), alone ? 0.0f : std::abs (outRight[i]) });
        }

        EXPECT_EQ (mismatches, 0u);
        // Both must end on the same phase, so processBlock advances the phase once per frame.
        EXPECT_EQ (blocks.getPhase(), perChannel.getPhase());
        EXPECT_GT (peak, 0.5f) << "the comparison must cover real signal";
        EXPECT_EQ (wrapsWithSignal > 0, c.sweepWraps) << wrapsWithSignal << " phase wraps";
    }
}

TEST (ModernPitchShifter, NoteResetFrameAndBlockPathsNeverAllocate)
{
    ModernPitchShifter shifter;
    ModernPitchShifter stereo;
    shifter.prepare (48000.0);
    stereo.prepare (48000.0);
    const auto input = noiseSamples (20000, 7);
    auto left = input;
    auto right = input;
    constexpr size_t blockLength = 500;

    // Counting starts here, so the note reset, the new target at frame 10000 and the 500-frame
    // blocks must each allocate and free nothing.
    test::ScopedAllocationCounter counter;
    shifter.resetForNote (1.5f);
    stereo.resetForNote (1.5f);

    for (size_t i = 0; i < input.size(); ++i)
    {
        if (i == 10000)
        {
            shifter.setTargetRatio (0.7f);
            stereo.setTargetRatio (0.7f);
        }

        const auto ratio = shifter.nextRatio();
        shifter.advancePhase (ratio);
        shifter.processSample (0, input[i], ratio);
        shifter.processSample (1, -input[i], ratio);

        // A 500-frame block starts every 500 frames, so the blocks cover all 20000 input frames
        // exactly once.
        if (i % blockLength == 0)
            stereo.processBlock (left.data() + i, right.data() + i, (int) blockLength);
    }

    EXPECT_EQ (counter.getAllocations(), 0u);
    EXPECT_EQ (counter.getDeallocations(), 0u);
}

} // namespace kx
