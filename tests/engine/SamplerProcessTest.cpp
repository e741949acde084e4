/*
 * Tests the engine's block processing. Events beyond the block end act at that end, events inside
 * a block split it at their positions, and notes are ignored while no sample is loaded. A new
 * sample goes to new notes while sounding voices keep theirs, and retired samples are freed only
 * inside setSample. A seeded run of dense random MIDI then counts heap allocations and frees made
 * during process calls and requires none.
 */
#include "engine/SamplerEngine.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"
#include "tests/engine/EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace kx::test
{

TEST (SamplerMidi, EventsBeyondTheBlockEndActAtTheEndInBufferOrder)
{
    EngineDriver driver;
    driver.engine->params.monoMode = true;
    driver.engine->setSample (longDcSample());

    // Both offsets lie past the 64-frame block, so the events act at its end in buffer order: note
    // 60 starts, and note 72, in mono mode, kills it at once.
    driver.send (juce::MidiMessage::noteOn (1, 60, 1.0f), 1000);
    driver.send (juce::MidiMessage::noteOn (3, 72, 1.0f), 2000);
    const auto first = driver.run (64);

    EXPECT_EQ (maxAbs (first, 0, 64), 0.0);
    const auto* killed = driver.voiceFor (60);
    ASSERT_NE (killed, nullptr);
    EXPECT_TRUE (killed->isKilled());
    // No frames were rendered after the kill, so the fade has not begun and the killed voice has
    // not moved.
    EXPECT_EQ (killed->getKillGain(), 1.0f);
    EXPECT_EQ (killed->getPosition(), 0.0);

    const auto second = driver.run (64);
    EXPECT_GT (std::abs (second.getSample (0, 0)), 0.0f);
    // Note 72 is an octave up and reads 2 frames per output frame, so 64 frames reach position
    // 128.
    EXPECT_DOUBLE_EQ (driver.voiceFor (72)->getPosition(), 64.0 * 2.0);
}

TEST (SamplerMidi, EventsSplitTheBlockAtTheirPositions)
{
    EngineDriver driver (engineRate, 256);
    driver.engine->params.attack = 0.0f;
    driver.engine->setSample (longDcSample());

    driver.send (juce::MidiMessage::noteOn (1, 60, 1.0f), 100);
    // Controller 120 at frame 200 cuts the note. Expected output: silent before frame 100, loud
    // between 100 and 200 thanks to zero attack, near silent once the kill fade has run.
    driver.send (juce::MidiMessage::controllerEvent (1, 120, 0), 200);
    const auto out = driver.run (512);

    EXPECT_EQ (maxAbs (out, 0, 100), 0.0);
    EXPECT_GT (maxAbs (out, 100, 200), 0.4);
    EXPECT_LT (maxAbs (out, 200 + SamplerVoice::killFadeSamples, 512), 1.0e-5);
}

TEST (SamplerMidi, WithoutASampleNotesAreIgnored)
{
    for (const auto setThenCleared : { false, true })
    {
        SCOPED_TRACE (setThenCleared);
        EngineDriver driver;

        // Covers both cases: never having a sample, and clearing one after it has played.
        if (setThenCleared)
        {
            driver.engine->setSample (longDcSample());
            driver.run (64);
            driver.engine->setSample (nullptr);
        }

        driver.noteOn (60);
        driver.pitchWheel (12000);
        driver.controller (64);
        const auto out = driver.run (4800);

        EXPECT_EQ (maxAbs (out, 0, 4800), 0.0);
        EXPECT_EQ (driver.engine->activeVoiceCount.load(), 0);
        EXPECT_EQ (driver.engine->lastPlayedNote.load(), -1);
        // Notes are ignored, but the wheel still moves the bend: 2 × (12000 − 8192) / 8192 ≈ 0.93
        // semitones, fully ramped after 4800 frames.
        EXPECT_NEAR (driver.engine->pitchOffset.load(), 2.0 * (12000 - 8192) / 8192.0, 1.0e-12);
    }
}

//==============================================================================
TEST (SamplerSampleHandover, SoundingVoicesKeepTheirSampleAndNewNotesTakeTheNewOne)
{
    EngineDriver driver;
    auto quiet = makeConstantSample (48000, engineRate, 0.25f);
    // Half the engine rate, so a note an octave up reads 1 frame per output frame.
    auto loud = makeConstantSample (48000, 24000.0, 0.75f);
    driver.engine->setSample (quiet);
    driver.noteOn (60);
    driver.run (480);

    driver.engine->setSample (loud);
    const auto* old = driver.voiceFor (60);
    driver.noteOn (72);
    const auto out = driver.run (960);

    EXPECT_EQ (old->getSample(), quiet);
    EXPECT_EQ (driver.voiceFor (72)->getSample(), loud);
    // Both voices sound on the last frame: 0.25 from the old sample plus 0.75 from the new one.
    EXPECT_NEAR (out.getSample (1, 959), 1.0f, 1.0e-4);
    EXPECT_NEAR (driver.voiceFor (72)->getPosition(), 960.0, 1.0e-9); // an octave up at half the rate
}

TEST (SamplerSampleHandover, RetiredSamplesAreFreedByTheNextHandOverNotByProcess)
{
    EngineDriver driver;
    driver.engine->params.monoMode = true;
    auto frees = (size_t) 0;
    // Runs one process call on the pending MIDI under an allocation counter, adds its frees to the
    // total, and clears the queue so each event is sent only once.
    auto runCounted = [&] (int numSamples)
    {
        juce::AudioBuffer<float> out (2, numSamples);
        ScopedAllocationCounter counter;
        driver.engine->process (out, driver.pending);
        frees += counter.getDeallocations();
        driver.pending.clear();
    };

    // Replaced before any note played it: the engine holds the only handle when it adopts the next.
    auto unplayed = makeConstantSample (4800, engineRate);
    const std::weak_ptr<const SampleData> watchUnplayed = unplayed;
    driver.engine->setSample (std::move (unplayed));
    runCounted (64);

    auto first = makeConstantSample (4800, engineRate);
    const std::weak_ptr<const SampleData> watch = first;
    driver.engine->setSample (std::move (first));
    runCounted (64);
    EXPECT_EQ (frees, 0u);
    // The replaced sample survives the process call; only the next handover may free it.
    EXPECT_FALSE (watchUnplayed.expired());

    driver.noteOn (60);
    runCounted (64);

    driver.engine->setSample (makeConstantSample (4800, engineRate));
    // This setSample frees the sample retired by the previous call, on the calling thread.
    EXPECT_TRUE (watchUnplayed.expired());
    runCounted (64);
    EXPECT_FALSE (watch.expired()); // the sounding voice still plays it

    // In mono mode note 62 kills the voice on 60, and 256 frames let its fade finish so the next
    // note can take that slot.
    driver.noteOn (62);
    runCounted (256);
    driver.noteOn (64); // reuses the first slot and must not drop its handle here
    runCounted (64);

    EXPECT_EQ (frees, 0u);
    EXPECT_FALSE (watch.expired());
    // Only now, with no voice left on it, does a handover release the first sample.
    driver.engine->setSample (makeConstantSample (4800, engineRate));
    EXPECT_TRUE (watch.expired());
}

//==============================================================================
TEST (SamplerRealTime, ProcessNeitherAllocatesNorFreesUnderDenseMidi)
{
    constexpr int blockSize = 256;
    constexpr int numBlocks = 400;
    SamplerEngine engine;
    engine.prepare (engineRate, blockSize);

    // 400 blocks of 12 random events each. Positions up to blockSize + 63 put some events past the
    // block end, and seed 7 makes the run repeatable.
    std::vector<juce::MidiBuffer> blocks (numBlocks);
    juce::Random random (7);

    for (auto& midi : blocks)
    {
        for (int i = 0; i < 12; ++i)
        {
            const auto position = random.nextInt (blockSize + 64);
            const auto note = 36 + random.nextInt (48);

            // About half are note-ons with velocity 1 to 126, a quarter note-offs, and an eighth
            // each pitch-wheel moves and controller 120 or 123.
            switch (random.nextInt (8))
            {
                case 0:
                    midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), position);
                    break;
                case 1:
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, random.nextBool() ? 120 : 123, 0), position);
                    break;
                case 2:
                case 3:
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), position);
                    break;
                default:
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (1 + random.nextInt (126))), position);
                    break;
            }
        }
    }

    std::vector<SampleDataPtr> samples;

    // Builds 25 sine samples that alternate stereo and mono, grow in length and run at 22050 to
    // 88200 Hz; every third one is looped over frames 100 to 1500.
    for (int i = 0; i < numBlocks / 16; ++i)
    {
        const auto stereo = i % 2 == 0;
        const auto sample = makeSineSample (stereo ? 2 : 1, 2000 + 500 * i, 22050.0 * (1 + i % 4), 220.0);
        samples.push_back (i % 3 == 0 ? withLoop (sample, 100, 1500) : sample);
    }

    juce::AudioBuffer<float> out (2, blockSize);
    auto allocations = (size_t) 0;
    auto frees = (size_t) 0;

    for (int block = 0; block < numBlocks; ++block)
    {
        // setSample runs outside the counter's scope, so frees of retired samples made there are
        // not counted.
        if (block % 16 == 0)
            engine.setSample (std::move (samples[(size_t) block / 16]));

        auto& params = engine.params;
        // Each setting changes on its own period, so the mode combinations keep shifting between
        // blocks while voices are still held.
        params.glideMode = (block / 5) % 3;
        params.monoMode = (block / 7) % 2 == 1;
        params.stretchMode = (block / 11) % 2 == 1;
        params.oneShot = (block / 13) % 2 == 1;
        params.dropOn = (block / 3) % 2 == 1;
        params.voices = 1 + block % 20;
        params.release = 20.0f;

        ScopedAllocationCounter counter;
        engine.process (out, blocks[(size_t) block]);
        allocations += counter.getAllocations();
        frees += counter.getDeallocations();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
}

} // namespace kx::test
