/*
 * Checks how the engine turns note, sample rate and bend into a reading rate, and how the
 * band-limiting cutoff follows that rate as 0.45 × sample rate / reading rate. An octave up must
 * double the played frequency in both repitch and stretch modes. A sample at twice the engine rate
 * must advance two frames per output sample, and the rate is capped at 64.
 */
#include "engine/SamplerEngine.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"
#include "tests/engine/EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kx::test
{

TEST (SamplerPitch, SineAtRootPlusTwelveSoundsAnOctaveUp)
{
    for (const auto stretch : { false, true })
    {
        SCOPED_TRACE (stretch ? "stretch" : "repitch");
        EngineDriver driver (engineRate, 512);
        driver.engine->params.stretchMode = stretch;
        driver.engine->setSample (makeSineSample (1, 88200, 44100.0, 441.0));

        driver.noteOn (72);
        const auto out = driver.run (48000);

        // A 441 Hz sine played 12 semitones above the root must measure 882 Hz; stretch mode gets
        // a looser tolerance than plain repitching.
        EXPECT_NEAR (measureFrequencyInterpolated (out.getReadPointer (0), 9600, 43200, engineRate), 882.0, stretch ? 4.0 : 0.5);
    }
}

TEST (SamplerPitch, HighRateSampleAtRootAdvancesTwoFramesPerSample)
{
    EngineDriver driver;
    driver.engine->setSample (makeConstantSample (96000, 96000.0));

    driver.noteOn (60);
    driver.run (100);

    const auto* voice = driver.voiceFor (60);
    ASSERT_NE (voice, nullptr);
    EXPECT_DOUBLE_EQ (voice->getPosition(), 200.0);
    // 0.45 × 96000 / 2 = 21600 Hz.
    EXPECT_NEAR (voice->getCutoffHz(), 21600.0, 1.0e-9);
    EXPECT_DOUBLE_EQ (driver.engine->lastPlayRatio.load(), 2.0);
}

TEST (SamplerPitch, ReadingRateIsCappedAtSixtyFourFramesPerSample)
{
    struct Case
    {
        int semitones;
        double framesPerSample;
    };

    // A 96 kHz sample at 48 kHz: the rate is 2 × 2^(semitones / 12).
    for (const auto& c : { Case { 48, 32.0 }, Case { 60, 64.0 }, Case { 61, 64.0 }, Case { 67, 64.0 } })
    {
        SCOPED_TRACE (c.semitones);
        EngineDriver driver;
        // With the root at 0 the note number is the semitone offset. For example, 48 gives 2 × 16
        // = 32, and 61 would give about 67.2 before the cap brings it to 64.
        driver.engine->rootNote = 0;
        driver.engine->setSample (makeConstantSample (96000, 96000.0));

        driver.noteOn (c.semitones);
        driver.run (10);

        const auto* voice = driver.voiceFor (c.semitones);
        ASSERT_NE (voice, nullptr);
        EXPECT_DOUBLE_EQ (voice->getPosition(), 10.0 * c.framesPerSample);
        EXPECT_NEAR (voice->getCutoffHz(), 0.45 * 96000.0 / c.framesPerSample, 1.0e-9);
    }
}

TEST (SamplerPitch, FullBendUpRampsLinearlyOverTenMilliseconds)
{
    EngineDriver driver (engineRate, 48);
    driver.engine->setSample (longDcSample());
    // The top wheel value 16383 lies 8191 steps above the centre 8192, scaled here by a range of 2
    // semitones.
    const auto fullBend = 2.0 * 8191.0 / 8192.0;

    driver.noteOn (60);
    driver.pitchWheel (16383);

    // The bend ramps over 480 frames, so each 48-frame block adds a tenth of the full value.
    for (int step = 1; step <= 10; ++step)
    {
        if (step == 6)
            driver.pitchWheel (16383); // the same value again neither restarts nor slows the ramp

        driver.run (48);
        EXPECT_NEAR (driver.engine->pitchOffset.load(), fullBend * step / 10.0, 1.0e-12) << step;
    }

    EXPECT_EQ (driver.engine->pitchOffset.load(), fullBend);

    const auto before = driver.voiceFor (60)->getPosition();
    driver.run (48);
    // The ratio is rounded to float before scaling, so the expected advance matches a
    // float-precision rate.
    EXPECT_NEAR (driver.voiceFor (60)->getPosition() - before,
                 48.0 * (double) (float) std::pow (2.0, fullBend / 12.0), 1.0e-9);

    driver.engine->params.tuneCoarse = -1;
    driver.engine->params.tuneFine = -50.0f;
    driver.run (48);
    // Coarse −1 and fine −50 cents add −1.5 semitones, and unlike the wheel ramp the change is
    // complete after one 48-frame block.
    EXPECT_NEAR (driver.engine->pitchOffset.load(), fullBend - 1.5, 1.0e-12);
}

} // namespace kx::test
