/*
 * Hands 64 looped samples to the engine from a second thread while this thread renders blocks of
 * random MIDI. The message thread calls setSample for each sample in turn, pausing 200
 * microseconds between calls and polling the engine's atomics as an editor would. The render loop
 * runs at least 300 blocks, toggles mono and stretch modes, and wraps every process call in an
 * allocation counter that must stay at zero. Afterwards, a fresh mono note must play the last
 * sample handed over.
 */
#include "engine/SamplerEngine.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"
#include "tests/engine/EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kx::test
{

TEST (SamplerHandoverConcurrency, SetSampleFromTheMessageThreadWhileTheAudioThreadPlays)
{
    constexpr int blockSize = 128;
    constexpr int minBlocks = 300;
    SamplerEngine engine;
    engine.prepare (48000.0, blockSize);

    // 32 blocks of six events each, seeded so every run is the same; notes span 48 to 71, and
    // about one event in three is a note-off.
    std::vector<juce::MidiBuffer> midiBlocks (32);
    juce::Random random (3);

    for (auto& midi : midiBlocks)
    {
        for (int i = 0; i < 6; ++i)
        {
            const auto note = 48 + random.nextInt (24);
            const auto position = random.nextInt (blockSize);

            if (random.nextInt (3) == 0)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), position);
            else
                midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), position);
        }
    }

    // A contended try-lock may legitimately drop a handle on the audio thread. Keeping every sample
    // alive here leaves only the engine's own allocations and frees to be counted.
    std::vector<SampleDataPtr> samples;

    for (int i = 0; i < 64; ++i)
        samples.push_back (withLoop (makeConstantSample (2000, 44100.0, (float) (i + 1) / 128.0f), 200, 1800));

    std::atomic<bool> handedAll { false };
    auto handOverEverySample = [&]
    {
        for (const auto& sample : samples)
        {
            engine.setSample (sample);
            // Polled the way the editor does.
            EXPECT_LE (engine.activeVoiceCount.load(), SamplerEngine::numVoices);
            EXPECT_GE (engine.lastPlayRatio.load(), 0.0);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        handedAll = true;
    };

    std::thread messageThread (handOverEverySample);

    juce::AudioBuffer<float> out (2, blockSize);
    auto allocations = (size_t) 0;
    auto frees = (size_t) 0;
    auto finite = true;

    // The loop stops only once 300 blocks have run and the message thread has finished, so the two
    // threads overlap however slow either one is.
    for (int block = 0; block < minBlocks || ! handedAll.load(); ++block)
    {
        // Mono flips every 50 blocks and stretch every 30, so hand-overs land in each combination
        // of the two.
        engine.params.monoMode = (block / 50) % 2 == 1;
        engine.params.stretchMode = (block / 30) % 2 == 1;

        {
            ScopedAllocationCounter counter;
            engine.process (out, midiBlocks[(size_t) block % midiBlocks.size()]);
            allocations += counter.getAllocations();
            frees += counter.getDeallocations();
        }

        // The two-argument getMagnitude covers every channel, so one NaN or infinity anywhere in
        // the block latches finite to false.
        finite = finite && std::isfinite (out.getMagnitude (0, blockSize));
    }

    messageThread.join();

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
    EXPECT_TRUE (finite);

    // The last hand-over is adopted by the next block, and only new notes play it.
    engine.params.monoMode = true;
    juce::MidiBuffer noteOn;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    engine.process (out, noteOn);

    // Takes the active voice with the largest getAge value as the one the note-on just started.
    const SamplerVoice* newest = nullptr;

    for (int i = 0; i < SamplerEngine::numVoices; ++i)
    {
        const auto& voice = engine.getVoice (i);

        if (voice.isActive() && (newest == nullptr || voice.getAge() > newest->getAge()))
            newest = &voice;
    }

    ASSERT_NE (newest, nullptr);
    EXPECT_EQ (newest->getSample(), samples.back());
}

} // namespace kx::test
