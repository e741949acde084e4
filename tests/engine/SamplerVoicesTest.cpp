/*
 * Tests SamplerEngine's voice allocation, trigger modes, loop and end-of-source handling, MIDI
 * controllers 120 and 123, and playhead reporting, each through a fresh EngineDriver. Every test
 * sets params and a sample, then alternates note or controller events with run() calls, so the
 * number of samples between events fixes voice age and read position. Assertions read voice state
 * through voiceFor, countSounding and the engine's activeVoiceCount and playheads.
 */
#include "engine/SamplerEngine.h"
#include "support/TestSignals.h"
#include "tests/engine/EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kx::test
{

// The default limit here lets eight notes sound, so the ninth note 68 must take one voice's place.
TEST (SamplerVoiceAllocation, PolyVoiceLimitKillsReleasedFirstThenOldest)
{
    struct Case
    {
        int releasedNote;
        int expectedVictim;
    };

    // With nothing released the oldest note, 60, is the victim; when 63 is released it goes first,
    // even though 60 to 62 are older.
    for (const auto& c : { Case { -1, 60 }, Case { 63, 63 } })
    {
        SCOPED_TRACE (c.releasedNote);
        EngineDriver driver;
        driver.engine->setSample (longDcSample());

        // The 64 samples between note-ons give each voice a distinct age.
        for (int note = 60; note < 68; ++note)
        {
            driver.noteOn (note);
            driver.run (64);
        }

        if (c.releasedNote >= 0)
        {
            driver.noteOff (c.releasedNote);
            driver.run (64);
        }

        driver.noteOn (68);
        driver.run (64);

        for (int note = 60; note < 68; ++note)
            EXPECT_EQ (driver.voiceFor (note)->isKilled(), note == c.expectedVictim) << note;

        // The seven survivors plus 68 make eight; the killed victim no longer counts as sounding.
        EXPECT_EQ (driver.countSounding(), 8);

        // 144 more samples cover the kill fade, after which the victim's slot is freed and only
        // eight voices stay active.
        driver.run (144);
        EXPECT_EQ (driver.voiceFor (c.expectedVictim), nullptr);
        EXPECT_EQ (driver.engine->activeVoiceCount.load(), 8);
    }
}

TEST (SamplerVoiceAllocation, VoiceLimitIsClampedToOneToSixteen)
{
    struct Case
    {
        int voices;
        int expectedSounding;
    };

    // Out-of-range limits clamp: 0 gives one voice and 20 gives sixteen; 24 notes are struck, more
    // than any limit.
    for (const auto& c : { Case { 0, 1 }, Case { 1, 1 }, Case { 8, 8 }, Case { 16, 16 }, Case { 20, 16 } })
    {
        SCOPED_TRACE (c.voices);
        EngineDriver driver;
        driver.engine->params.voices = c.voices;
        driver.engine->setSample (longDcSample());

        for (int note = 40; note < 64; ++note)
        {
            driver.noteOn (note);
            driver.run (64);
        }

        EXPECT_EQ (driver.countSounding(), c.expectedSounding);
        // Whatever the limit, the newest note, 63, always keeps a voice.
        EXPECT_NE (driver.voiceFor (63), nullptr);
    }
}

TEST (SamplerVoiceAllocation, MonoRestartsFromTheSampleStartWithoutGlide)
{
    EngineDriver driver;
    driver.engine->params.monoMode = true;
    driver.engine->setSample (longDcSample());

    driver.noteOn (60);
    driver.run (4800);
    const auto* first = driver.voiceFor (60);
    ASSERT_NE (first, nullptr);
    // At the root note the voice reads one sample frame per output frame, so after 4800 frames it
    // is at 4800.
    EXPECT_DOUBLE_EQ (first->getPosition(), 4800.0);

    driver.noteOn (64);
    driver.run (64);

    EXPECT_TRUE (first->isKilled());
    const auto* second = driver.voiceFor (64);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (second, first);
    // Pitch is already the full 4 semitones after 64 frames, so nothing glided from 60.
    EXPECT_DOUBLE_EQ (second->getPitch(), 4.0);
    // The new voice started at frame 0: 64 frames at rate 2^(4/12) reach about 80.63, not 4800
    // plus that.
    EXPECT_NEAR (second->getPosition(), 64.0 * std::pow (2.0, 4.0 / 12.0), 1.0e-9);
    EXPECT_EQ (driver.countSounding(), 1);
}

TEST (SamplerVoiceAllocation, FortyBusySlotsReuseTheOldestWithoutFade)
{
    EngineDriver driver;
    driver.engine->params.monoMode = true;
    driver.engine->setSample (longDcSample());

    // All at one position: the killed voices have no time to fade and keep their slots.
    for (int note = 20; note < 20 + SamplerEngine::numVoices; ++note)
        driver.noteOn (note);

    // These two notes take slots 0 and 1, which held the oldest notes 20 and 21; in mono mode 101
    // then kills 100 at once.
    driver.noteOn (100);
    driver.noteOn (101);
    driver.run (64);

    EXPECT_EQ (driver.engine->activeVoiceCount.load(), SamplerEngine::numVoices);
    EXPECT_EQ (driver.engine->getVoice (0).getNote(), 100);
    EXPECT_EQ (driver.engine->getVoice (1).getNote(), 101);
    EXPECT_EQ (driver.voiceFor (20), nullptr);
    EXPECT_EQ (driver.voiceFor (21), nullptr);
    EXPECT_NE (driver.voiceFor (22), nullptr);
    EXPECT_TRUE (driver.engine->getVoice (0).isKilled());
    EXPECT_FALSE (driver.engine->getVoice (1).isKilled());
    EXPECT_EQ (driver.countSounding(), 1);
}

//==============================================================================
TEST (SamplerTrigger, OneShotIgnoresNoteOffUnlessTheSampleLoops)
{
    struct Case
    {
        bool oneShot;
        bool loop;
        bool playsOn;
    };

    // A gate note stops after its note-off; a one-shot without a loop plays on; a one-shot with a
    // loop obeys the note-off.
    for (const auto& c : { Case { false, false, false }, Case { true, false, true }, Case { true, true, false } })
    {
        SCOPED_TRACE (juce::String (c.oneShot ? "one-shot" : "gate") + (c.loop ? " loop" : ""));
        EngineDriver driver;
        driver.engine->params.oneShot = c.oneShot;
        driver.engine->params.release = 1.0f;
        auto sample = makeConstantSample (4800, engineRate);
        driver.engine->setSample (c.loop ? withLoop (sample, 1000, 3000) : sample);

        driver.noteOn (60);
        driver.run (480);
        driver.noteOff (60);
        // 4000 frames in all, 800 short of the 4800-frame sample's end, so only a voice that
        // ignored the note-off is still present.
        driver.run (3520);

        const auto* voice = driver.voiceFor (60);
        EXPECT_EQ (voice != nullptr, c.playsOn);

        if (voice != nullptr)
        {
            EXPECT_FALSE (voice->isReleased());
            // The remaining 800 frames reach the sample's end, which is what stops the one-shot.
            driver.run (800);
            EXPECT_FALSE (voice->isActive());
        }
    }
}

TEST (SamplerTrigger, SustainLoopWrapsForeverAlsoInRelease)
{
    EngineDriver driver;
    driver.engine->params.release = 1000.0f;
    driver.engine->setSample (withLoop (makeSineSample (2, 4800, engineRate, 300.0), 1000, 3000));

    driver.noteOn (67);
    // Note 67 reads 2^(7/12), about 1.498 frames per frame, so the 48000 samples cover about 71900
    // frames of the 1000 to 3000 loop.
    driver.run (48000); // about 36 passes through the loop

    const auto* voice = driver.voiceFor (67);
    ASSERT_NE (voice, nullptr);
    const auto readRate = std::pow (2.0, 7.0 / 12.0);
    EXPECT_GE (voice->getPosition(), 1000.0);
    // The read position may pass the loop end by less than one step of readRate before it wraps.
    EXPECT_LT (voice->getPosition(), 3000.0 + readRate);

    driver.noteOff (67);
    const auto tail = driver.run (24000);

    EXPECT_TRUE (voice->isActive());
    EXPECT_TRUE (voice->isReleased());
    EXPECT_GE (voice->getPosition(), 1000.0);
    EXPECT_LT (voice->getPosition(), 3000.0 + readRate);
    // After 24000 samples in release the voice still wraps in its loop and is still clearly
    // audible near the end of the tail.
    EXPECT_GT (maxAbs (tail, 20000, 24000), 0.1);
}

TEST (SamplerTrigger, AtTheSourceEndRepitchStopsAndStretchDrainsTheShifter)
{
    struct Case
    {
        bool stretch;
        int lastSoundingSample;
    };

    // A one-frame sample is at its end at once; the shifter's latency at 48 kHz is 1204 samples.
    for (const auto& c : { Case { false, -1 }, Case { true, 3 * 1204 - 2 } })
    {
        SCOPED_TRACE (c.stretch);
        EngineDriver driver (engineRate, 1);
        driver.engine->params.stretchMode = c.stretch;
        driver.engine->setSample (makeConstantSample (1, engineRate));

        driver.noteOn (60);
        driver.run (c.lastSoundingSample + 1);
        // Repitch mode stops before any sample is rendered; stretch mode keeps its voice for 3611
        // samples, just under three shifter latencies.
        EXPECT_EQ (driver.engine->activeVoiceCount.load(), c.lastSoundingSample < 0 ? 0 : 1);

        driver.run (1);
        EXPECT_EQ (driver.engine->activeVoiceCount.load(), 0);
    }
}

TEST (SamplerTrigger, AllSoundOffFadesEveryVoiceWithin144Samples)
{
    EngineDriver driver (engineRate, 1);
    driver.engine->setSample (longDcSample());

    for (int note = 60; note < 64; ++note)
        driver.noteOn (note);

    const auto settled = driver.run (480);
    // Four voices of a 0.5 DC sample sum to 2.0.
    EXPECT_NEAR (settled.getSample (0, 479), 4 * 0.5f, 1.0e-4);

    driver.controller (120);
    const auto fade = driver.run (SamplerVoice::killFadeSamples + 1);

    for (int i = 0; i < SamplerVoice::killFadeSamples - 1; ++i)
        EXPECT_NEAR (fade.getSample (0, i), 2.0f * (1.0f - (float) (i + 1) / 144.0f), 1.0e-4) << i;

    EXPECT_LT (std::abs (fade.getSample (0, SamplerVoice::killFadeSamples - 1)), 1.0e-5f);
    EXPECT_EQ (fade.getSample (0, SamplerVoice::killFadeSamples), 0.0f);
    EXPECT_EQ (driver.engine->activeVoiceCount.load(), 0);
}

TEST (SamplerTrigger, AllNotesOffReleasesThroughTheEnvelopeAndForgetsHeldNotes)
{
    EngineDriver driver;
    driver.engine->params.release = 50.0f;
    driver.engine->params.glideMode = 1;
    driver.engine->setSample (longDcSample());

    driver.noteOn (60);
    driver.noteOn (64);
    driver.run (480);
    const auto* voice = driver.voiceFor (64);
    ASSERT_NE (voice, nullptr);

    driver.controller (123);
    // Controller 123 releases through the envelope; 1201 samples into the release the level should
    // be half of one voice's 0.5.
    const auto tail = driver.run (1201);

    EXPECT_TRUE (voice->isReleased());
    EXPECT_FALSE (voice->isKilled());
    EXPECT_NEAR (tail.getSample (0, 1200), 0.25f, 0.01f);

    // With 60 forgotten, 67 is no legato note: it starts its own voice at its own pitch.
    driver.noteOn (67);
    driver.run (64);
    EXPECT_NE (driver.voiceFor (67), voice);
    EXPECT_DOUBLE_EQ (driver.voiceFor (67)->getPitch(), 7.0);
    // Starting 67 kills the voice that was left in its release.
    EXPECT_TRUE (voice->isKilled());
}

} // namespace kx::test

namespace kx::test
{

TEST (SamplerPlayheads, EachSoundingVoiceShowsWhereItReadsUpToEightAndReleasedVoicesClearTheirs)
{
    EngineDriver driver;
    driver.engine->setSample (longDcSample());
    driver.engine->params.voices = 12;
    driver.engine->params.release = 1.0f;

    // Playheads at or above zero belong to sounding voices; sorting makes the comparison
    // independent of which slot holds which voice.
    const auto shown = [&driver]
    {
        std::vector<float> positions;
        for (const auto& playhead : driver.engine->playheads)
            if (const auto position = playhead.load(); position >= 0.0f)
                positions.push_back (position);
        std::sort (positions.begin(), positions.end());
        return positions;
    };

    EXPECT_TRUE (shown().empty());

    // At the root the voice reads a frame per frame; an octave up, two.
    driver.noteOn (60);
    driver.noteOn (72);
    driver.run (640);
    ASSERT_EQ (shown().size(), 2u);
    EXPECT_NEAR (shown()[0], 640.0f, 1.0f);
    // Note 72 reads two frames per frame, so it is at 1280 where note 60 is at 640; the wider
    // tolerance allows for the doubled step.
    EXPECT_NEAR (shown()[1], 1280.0f, 2.0f);

    for (int note = 61; note < 71; ++note)
        driver.noteOn (note);
    driver.run (64);
    EXPECT_EQ (driver.countSounding(), 12);
    // Twelve voices sound but only maxShownPlayheads positions are published.
    EXPECT_EQ (shown().size(), (size_t) SamplerEngine::maxShownPlayheads);

    for (int note = 60; note < 73; ++note)
        driver.noteOff (note);
    driver.run (4800);
    EXPECT_EQ (driver.countSounding(), 0);
    // After the release every voice has ended and each published playhead is back below zero.
    EXPECT_TRUE (shown().empty());
}

} // namespace kx::test
