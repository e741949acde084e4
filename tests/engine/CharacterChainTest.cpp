/*
 * Tests CharacterChain's drive, bit quantizers, rate reducer and high and low pass filters through
 * small helpers. Each helper builds and prepares its own chain. Each stage is checked on exact
 * values or measured gains, and on when it switches itself off. The tests also check how channels
 * beyond the first two are treated, the defaults of an unprepared chain, and that process never
 * touches the heap. Params carry every setting per call, so one chain can be given different
 * settings from block to block.
 */
#include "engine/CharacterChain.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace kx
{
namespace
{
    using Params = CharacterChain::Params;
    using test::makeNoise;

    // Bit-exact comparison with no tolerance; a shape mismatch counts as different.
    bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;

        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (channel, i) != b.getSample (channel, i))
                    return false;

        return true;
    }

    /** Runs single values through a freshly prepared stereo chain, each as its own block. */
    std::vector<float> processValues (const Params& params, const std::vector<float>& inputs, double rate = 44100.0)
    {
        // One chain serves all the inputs, so any state (filters, held values) carries from one
        // value to the next. Only the left output is returned.
        CharacterChain chain;
        chain.prepare (rate, 512, 2);
        std::vector<float> outputs;

        for (const auto input : inputs)
        {
            juce::AudioBuffer<float> buffer (2, 1);
            buffer.setSample (0, 0, input);
            buffer.setSample (1, 0, input);
            chain.process (buffer, params);
            outputs.push_back (buffer.getSample (0, 0));
        }

        return outputs;
    }

    float processValue (const Params& params, float input)
    {
        return processValues (params, { input }).front();
    }

    /** Steady-state gain of a mono sine through the chain, measured over the second half of one second. */
    double toneGain (const Params& params, double rate, double frequency)
    {
        CharacterChain chain;
        chain.prepare (rate, 512, 1);

        // One second of tone. The juce buffer built from the tone's pointers refers to that
        // memory, so each block is filtered in place.
        const auto length = (int) rate;
        juce::AudioBuffer<float> tone (1, length);

        for (int i = 0; i < length; ++i)
            tone.setSample (0, i, (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));

        for (int start = 0; start < length; start += 512)
        {
            const auto blockLength = std::min (512, length - start);
            juce::AudioBuffer<float> block (tone.getArrayOfWritePointers(), 1, start, blockLength);
            chain.process (block, params);
        }

        // A unit sine has an RMS of √0.5, so dividing by it turns the RMS into peak gain. Skipping
        // the first half leaves out the filters' start-up.
        return (double) tone.getRMSLevel (0, length / 2, length / 2) / std::sqrt (0.5);
    }

    Params lofi (int bits, bool hard, float rate, float mix = 100.0f)
    {
        Params params;
        params.lofiOn = true;
        params.lofiBits = bits;
        params.lofiHardBits = hard;
        params.lofiRate = rate;
        params.lofiMix = mix;
        return params;
    }
} // namespace

TEST (CharacterChain, NeutralSettingsLeaveTheSignalBitIdentical)
{
    struct Case
    {
        const char* name;
        Params params;
    };

    // 0.01 still counts as no drive, so drive only acts above some threshold greater than this.
    Params belowDriveThreshold;
    belowDriveThreshold.drive = 0.01f;

    auto lofiOff = lofi (4, true, 1000.0f, 50.0f);
    lofiOff.lofiOn = false;

    const Case cases[] = {
        { "defaults", Params {} },
        { "drive just below its threshold", belowDriveThreshold },
        { "lofi off with extreme settings", lofiOff },
        { "lofi on with mix 0", lofi (4, true, 1000.0f, 0.0f) },
        { "warm lofi on with mix 0", lofi (4, false, 1000.0f, 0.0f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CharacterChain chain;
        chain.prepare (44100.0, 512, 2);

        const auto input = makeNoise (2, 512, 1.3f, 1);
        auto buffer = input;
        chain.process (buffer, c.params);
        EXPECT_TRUE (identical (buffer, input));

        // A second pass checks that the neutral path also keeps no state that could change later
        // blocks.
        chain.process (buffer, c.params);
        EXPECT_TRUE (identical (buffer, input));
        EXPECT_FALSE (chain.isHighPassRunning());
        EXPECT_FALSE (chain.isLowPassRunning());
    }
}

TEST (CharacterChain, DriveFollowsItsCurveInEachRegime)
{
    struct Case
    {
        float drive;
        float input;
        float expected;
        float tolerance;
    };

    // Expected values are the curve evaluated in double precision.
    const Case cases[] = {
        { 1.0f, 1.0f, 1.0190389f, 2.0e-6f },
        { 1.0f, -1.0f, -1.0189565f, 2.0e-6f },
        { 100.0f, 0.0f, 0.0f, 0.0f },
        { 0.05f, 0.5f, 0.5010741f, 2.0e-6f },
        { 0.05f, 0.0f, 0.0f, 0.0f },
        { 30.0f, 0.5f, 0.9596349f, 2.0e-6f },
        { 30.0f, 0.0f, 0.0f, 0.0f },
        { 70.0f, -0.3f, -0.7773374f, 2.0e-6f },
        { 70.0f, 0.3f, 0.7056727f, 2.0e-6f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "drive " << c.drive << ", input " << c.input);
        Params params;
        params.drive = c.drive;

        // Every expected value comes from a fresh chain. Zero input maps to exactly zero at each
        // drive amount.
        EXPECT_NEAR (processValue (params, c.input), c.expected, c.tolerance);
    }
}

TEST (CharacterChain, FullDriveIsAsymmetricWithHighSmallSignalGain)
{
    Params params;
    params.drive = 100.0f;

    std::vector<float> inputs;
    for (int i = -100; i <= 100; ++i)
        inputs.push_back ((float) i / 100.0f);

    // Inputs run from −1 to 1 in steps of 0.01.
    const auto outputs = processValues (params, inputs);
    const auto [lowest, highest] = std::minmax_element (outputs.begin(), outputs.end());

    // The extremes sit at the ends of the input range, with the negative side reaching −0.677
    // against +0.203 on the positive side.
    EXPECT_EQ (lowest, outputs.begin());
    EXPECT_EQ (highest, outputs.end() - 1);
    EXPECT_NEAR (*lowest, -0.677f, 0.001f);
    EXPECT_NEAR (*highest, 0.203f, 0.001f);
    // Slope at a tiny input: about 9.2 times gain around zero at full drive.
    EXPECT_NEAR (processValue (params, 0.001f) / 0.001f, 9.2f, 0.05f);

    params.drive = 1.0f;
    // Even at low drive +1 comes out larger than −1, so the asymmetry is present at every drive
    // setting.
    EXPECT_GT (processValue (params, 1.0f), -processValue (params, -1.0f)) << "half-waves saturate alike";
}

TEST (CharacterChain, HardQuantizerRoundsToMultiplesOfTheLevelStep)
{
    // At 4 bits the step is 1/8. 0.06·8 = 0.48 rounds to 0, while 0.0625·8 = 0.5 rounds away from
    // zero to 0.125. Inputs beyond ±1 clamp to ±1.
    const std::pair<float, float> cases[] = {
        { 0.06f, 0.0f },
        { 0.07f, 0.125f },
        { -0.07f, -0.125f },
        { 0.0625f, 0.125f },
        { -0.0625f, -0.125f },
        { 0.3f, 0.25f },
        { 1.5f, 1.0f },
        { -1.5f, -1.0f },
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (processValue (lofi (4, true, 44100.0f), input), expected) << input;

    // At mix 50 the output is halfway between the dry 0.07 and the wet 0.125.
    EXPECT_FLOAT_EQ (processValue (lofi (4, true, 44100.0f, 50.0f), 0.07f), 0.5f * (0.07f + 0.125f));
}

TEST (CharacterChain, WarmQuantizerKeepsFinerStepsNearZero)
{
    std::vector<float> small, large;

    for (int i = -500; i <= 500; ++i)
    {
        // Small inputs span ±0.001, and large ones span 0.85 to 0.95.
        small.push_back ((float) i * 2.0e-6f);
        large.push_back (0.9f + (float) i * 1.0e-4f);
    }

    const auto warm = lofi (12, false, 44100.0f);
    const auto hard = lofi (12, true, 44100.0f);

    auto largestError = [] (const Params& params, const std::vector<float>& inputs)
    {
        const auto outputs = processValues (params, inputs);
        float largest = 0.0f;

        for (size_t i = 0; i < inputs.size(); ++i)
            largest = std::max (largest, std::abs (outputs[i] - inputs[i]));

        return largest;
    };

    EXPECT_EQ (processValue (warm, 0.0f), 0.0f);
    EXPECT_EQ (processValue (warm, -0.4f), -processValue (warm, 0.4f));
    // The hard 12-bit step is 1/2048 ≈ 4.9e-4, so its error near zero reaches about half that. The
    // warm quantizer stays about twenty times finer.
    EXPECT_LT (largestError (warm, small), 1.2e-5f);
    EXPECT_GT (largestError (hard, small), 2.0e-4f);
    // Near 0.9 the warm quantizer's error lies between 1e-3 and 1.5e-3.
    EXPECT_GT (largestError (warm, large), 1.0e-3f);
    EXPECT_LT (largestError (warm, large), 1.5e-3f);
}

TEST (CharacterChain, RateReducerTakesANewValueAtTheReducedRate)
{
    struct Case
    {
        float lofiRate;
        int expectedChanges;
        int tolerance;
    };

    // The count of changes per second matches the reduced rate. From 47952 Hz upward every one of
    // the 47999 adjacent pairs changes, so no sample is held, while 47951 still holds some.
    const Case cases[] = {
        { 26040.0f, 26040, 2 },
        { 12000.0f, 12000, 2 },
        { 47951.0f, 47951, 2 },
        { 47952.0f, 47999, 0 },
        { 44100.0f * 2.0f, 47999, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lofiRate);
        CharacterChain chain;
        chain.prepare (48000.0, 512, 2);

        juce::AudioBuffer<float> signal (2, 48000);
        for (int i = 0; i < signal.getNumSamples(); ++i)
        {
            // A 100-sample sawtooth whose neighbours always differ by more than a 16-bit step.
            // Every unchanged pair is therefore a held value.
            const auto ramp = (float) (i % 100) * 0.005f;
            signal.setSample (0, i, ramp);
            signal.setSample (1, i, -ramp);
        }

        for (int start = 0; start < signal.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, std::min (512, signal.getNumSamples() - start));
            chain.process (block, lofi (16, true, c.lofiRate));
        }

        for (int channel = 0; channel < 2; ++channel)
        {
            int changes = 0;
            // The chain processed the signal in place, so this counts changes in the output.
            for (int i = 1; i < signal.getNumSamples(); ++i)
                changes += signal.getSample (channel, i) != signal.getSample (channel, i - 1) ? 1 : 0;

            EXPECT_NEAR (changes, c.expectedChanges, c.tolerance) << "channel " << channel;
        }
    }
}

TEST (CharacterChain, FiltersRunOnlyAwayFromTheirDefaultsWithClampedCutoffs)
{
    struct Case
    {
        double rate;
        float filterHP;
        float filterLP;
        bool highPassRuns;
        bool lowPassRuns;
        float highPassCutoff;
        float lowPassCutoff;
    };

    // Cutoffs at 20.5 Hz and 19500 Hz count as off. A low pass cutoff of 100 is raised to 200. At
    // 22050 Hz a low pass at 15000 is clamped to 9922.5, which is 0.45 of the rate.
    const Case cases[] = {
        { 44100.0, 20.5f, 19500.0f, false, false, 0.0f, 0.0f },
        { 44100.0, 20.6f, 19499.0f, true, true, 20.6f, 19499.0f },
        { 44100.0, 2000.0f, 200.0f, true, true, 2000.0f, 200.0f },
        { 44100.0, 2000.0f, 100.0f, true, true, 2000.0f, 200.0f },
        { 22050.0, 20.0f, 15000.0f, false, true, 0.0f, 9922.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, HP " << c.filterHP << ", LP " << c.filterLP);
        CharacterChain chain;
        chain.prepare (c.rate, 64, 2);

        Params params;
        params.filterHP = c.filterHP;
        params.filterLP = c.filterLP;
        auto buffer = makeNoise (2, 64, 0.5f, 2);
        chain.process (buffer, params);

        EXPECT_EQ (chain.isHighPassRunning(), c.highPassRuns);
        EXPECT_EQ (chain.isLowPassRunning(), c.lowPassRuns);

        if (c.highPassRuns)
        {
            EXPECT_FLOAT_EQ (chain.getHighPassCutoff(), c.highPassCutoff);
        }

        if (c.lowPassRuns)
        {
            EXPECT_FLOAT_EQ (chain.getLowPassCutoff(), c.lowPassCutoff);
        }
    }
}

TEST (CharacterChain, FiltersPassTheBandAndAttenuateOutsideIt)
{
    struct Case
    {
        float filterHP;
        float filterLP;
        double passFrequency;
        double stopFrequency;
    };

    const Case cases[] = {
        { 2000.0f, 20000.0f, 10000.0, 100.0 },
        { 20.0f, 200.0f, 50.0, 5000.0 },
        { 300.0f, 3000.0f, 1000.0, 40.0 },
        { 300.0f, 3000.0f, 1000.0, 16000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "HP " << c.filterHP << ", LP " << c.filterLP);
        Params params;
        params.filterHP = c.filterHP;
        params.filterLP = c.filterLP;

        // Pass band must keep over 0.8 of the amplitude, and the stop band must fall under 0.05.
        EXPECT_GT (toneGain (params, 44100.0, c.passFrequency), 0.8);
        EXPECT_LT (toneGain (params, 44100.0, c.stopFrequency), 0.05);
    }
}

TEST (CharacterChain, ASkippedFilterRestartsFromRest)
{
    Params highPassOn;
    highPassOn.filterHP = 2000.0f;

    auto runSilenceAfterNoise = [&] (bool skipABlockInBetween)
    {
        CharacterChain chain;
        chain.prepare (44100.0, 256, 2);

        auto noise = makeNoise (2, 256, 1.0f, 3);
        // One block of noise fills the high pass's memory.
        chain.process (noise, highPassOn);

        if (skipABlockInBetween)
        {
            auto skipped = makeNoise (2, 256, 1.0f, 4);
            // A block with default Params turns the high pass off for that block.
            chain.process (skipped, Params {});
        }

        juce::AudioBuffer<float> silence (2, 256);
        silence.clear();
        chain.process (silence, highPassOn);
        return silence.getMagnitude (0, 256);
    };

    EXPECT_GT (runSilenceAfterNoise (false), 0.0f) << "the filter should still ring without a skip";
    // Once the high pass has been off for a block, it starts again from empty memory, so silence
    // stays exactly zero.
    EXPECT_EQ (runSilenceAfterNoise (true), 0.0f);
}

TEST (CharacterChain, DriveAndLofiShapeTheFirstTwoChannelsAndFiltersShapeAll)
{
    auto params = lofi (6, true, 11025.0f, 80.0f);
    params.drive = 60.0f;
    params.filterHP = 500.0f;

    Params filterOnly;
    filterOnly.filterHP = 500.0f;

    const auto input = makeNoise (3, 512, 0.8f, 5);

    auto runChain = [&] (const Params& chainParams, std::initializer_list<int> inputChannels)
    {
        juce::AudioBuffer<float> buffer ((int) inputChannels.size(), 512);
        int channel = 0;

        for (const auto source : inputChannels)
            buffer.copyFrom (channel++, 0, input, source, 0, 512);

        CharacterChain chain;
        chain.prepare (44100.0, 512, buffer.getNumChannels());
        chain.process (buffer, chainParams);
        return buffer;
    };

    const auto stereo = runChain (params, { 0, 1 });
    const auto mono = runChain (params, { 0 });
    const auto threeChannels = runChain (params, { 0, 1, 2 });
    const auto thirdFilteredOnly = runChain (filterOnly, { 2 });

    for (int i = 0; i < 512; ++i)
    {
        ASSERT_NE (stereo.getSample (0, i), input.getSample (0, i)) << i;
        // Channel 0 comes out the same whatever the channel count, so the first two channels are
        // shaped independently of one another.
        ASSERT_EQ (mono.getSample (0, i), stereo.getSample (0, i)) << i;
        ASSERT_EQ (threeChannels.getSample (0, i), stereo.getSample (0, i)) << i;
        ASSERT_EQ (threeChannels.getSample (1, i), stereo.getSample (1, i)) << i;
        // A third channel gets only the filters, and is filtered as if it were alone.
        ASSERT_EQ (threeChannels.getSample (2, i), thirdFilteredOnly.getSample (0, i)) << i;
    }
}

TEST (CharacterChain, UnpreparedChainAssumesFortyFourPointOneKilohertz)
{
    CharacterChain chain;
    EXPECT_EQ (chain.getSampleRate(), 44100.0);

    auto buffer = makeNoise (2, 256, 0.5f, 6);
    chain.process (buffer, lofi (8, false, 22050.0f));

    // The chain assumes 44100 Hz, so 22050 gives a hold of two samples on each channel. Eight bits
    // give 128 levels.
    EXPECT_EQ (chain.getHoldStep (0), 2.0f);
    EXPECT_EQ (chain.getHoldStep (1), 2.0f);
    EXPECT_EQ (chain.getLevels(), 128.0f);

    // Each held value lasts two samples; the dry share of the mix only leaves rounding noise.
    for (int i = 1; i + 1 < 256; i += 2)
        EXPECT_NEAR (buffer.getSample (0, i), buffer.getSample (0, i + 1), 1.0e-6f) << i;

    Params highPass;
    highPass.filterHP = 2000.0f;
    juce::AudioBuffer<float> silence (2, 256);
    silence.clear();
    CharacterChain fresh;
    // process on a chain that was never prepared must work; the high pass runs from rest, so
    // silence stays silent.
    fresh.process (silence, highPass);

    EXPECT_TRUE (fresh.isHighPassRunning());
    EXPECT_EQ (silence.getMagnitude (0, 256), 0.0f) << "filters start from rest";
}

TEST (CharacterChain, ProcessMarksTheBufferNotClearAndNeverAllocates)
{
    CharacterChain chain;
    chain.prepare (48000.0, 512, 2);

    auto expensive = lofi (12, false, 26040.0f);
    expensive.drive = 100.0f;
    expensive.filterHP = 200.0f;
    expensive.filterLP = 5000.0f;

    auto buffer = makeNoise (2, 512, 1.0f, 7);
    juce::AudioBuffer<float> cleared (2, 512);
    cleared.clear();

    test::ScopedAllocationCounter counter;

    // Alternates the heaviest settings with neutral and with coarse lofi, so every stage switches
    // on and off many times under the counter.
    for (int block = 0; block < 50; ++block)
    {
        chain.process (buffer, expensive);
        chain.process (buffer, block % 2 == 0 ? Params {} : lofi (4, true, 8000.0f));
    }

    chain.process (cleared, Params {});

    EXPECT_EQ (counter.getAllocations(), 0u);
    EXPECT_EQ (counter.getDeallocations(), 0u);
    // The chain processed cleared with neutral settings, leaving the samples as they were. It must
    // still mark the buffer as not clear.
    EXPECT_FALSE (cleared.hasBeenCleared());
}

} // namespace kx
