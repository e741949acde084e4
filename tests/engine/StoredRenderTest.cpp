/*
 * Plays four fixed workloads through a fresh SamplerEngine and compares each output with a stored
 * raw float file. Each factory builds its sample, params and timed MIDI events; render cuts the
 * timeline into blocks of the workload's size, hands each block the events that fall inside it at
 * their block offsets, and interleaves the two output channels. The parameterised test compares
 * the interleaved render with the file named after the workload, sample by sample.
 */
#include "engine/SamplerEngine.h"
#include "support/TestSignals.h"
#include "tests/engine/EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

// Renders of fixed workloads made by an earlier build, so that a faster engine is proven to play
// what the engine played before. KESTRIX_WRITE_RENDERS=1 rewrites them from the current build;
// only do that for a change that is meant to change the sound.

namespace kx::test
{
namespace
{
    struct Event
    {
        // Sample offset from the start of the render, not from the start of a block.
        int time;
        juce::MidiMessage message;
    };

    struct Workload
    {
        // Also used as the stored file's base name and as the test's name.
        const char* name;
        SampleDataPtr sample;
        SamplerParams params;
        int numSamples;
        // Frames per process call; the last block is shorter when numSamples is not a multiple of
        // it.
        int blockSize;
        std::vector<Event> events;
    };

    SampleDataPtr richSample (int numChannels, int numFrames, double sampleRate, unsigned seed)
    {
        // A fixed seed gives the same noise on every run, which the stored comparison depends on.
        juce::Random random ((juce::int64) seed);
        return makeSample (numChannels, numFrames, sampleRate,
                           [&random, sampleRate] (int channel, int frame)
                           {
                               const auto phase = juce::MathConstants<double>::twoPi * frame / sampleRate;
                               // Channel 0 sums 220 Hz and 3517 Hz, other channels use 331 Hz in
                               // place of 220 Hz; the noise adds at most 0.1, so the peak stays
                               // under 0.7.
                               return (float) (0.4 * std::sin (phase * (channel == 0 ? 220.0 : 331.0))
                                               + 0.2 * std::sin (phase * 3517.0))
                                   + 0.2f * (random.nextFloat() - 0.5f);
                           });
    }

    // 16 voices struck again every 10 ms across three octaves, so that the oldest are killed while
    // new ones start: the dense case.
    Workload stress()
    {
        Workload w { "stress", withLoop (richSample (2, 44100, 44100.0, 7), 2000, 40000), {}, 24000, 512, {} };
        w.params.voices = 16;
        w.params.release = 30.0f;

        for (int round = 0; round * 480 < w.numSamples; ++round)
            for (int k = 0; k < 16; ++k)
            {
                // Notes span 42 to 77: for round 0 and k = 1 the note is 42 + 7 = 49.
                const auto note = 42 + (k * 7 + round * 5) % 36;
                // Onsets are staggered by 0 to 2 samples and velocities rise from 60 to 120 with
                // k; each note-off comes 10 samples before the next round.
                w.events.push_back ({ round * 480 + k % 3, juce::MidiMessage::noteOn (1, note, (juce::uint8) (60 + 4 * k)) });
                w.events.push_back ({ round * 480 + 470, juce::MidiMessage::noteOff (1, note) });
            }

        return w;
    }

    // One note at a time up a chromatic scale from a short mono sample without a loop: the high
    // notes run off its end.
    Workload scale()
    {
        Workload w { "scale", richSample (1, 9000, 44100.0, 11), {}, 48000, 256, {} };
        w.params.release = 15.0f;
        w.params.tuneFine = -17.0f;

        for (int step = 0; step < 25; ++step)
        {
            // Steps are 1920 samples apart, so 25 steps fill the 48000 samples; notes run from 48
            // to 72.
            w.events.push_back ({ step * 1920 + 7, juce::MidiMessage::noteOn (1, 48 + step, (juce::uint8) 100) });
            w.events.push_back ({ step * 1920 + 1700, juce::MidiMessage::noteOff (1, 48 + step) });
        }

        return w;
    }

    // Legato glides with pitch drop and a bend ramp through a stereo sample at the engine's rate.
    Workload glide()
    {
        Workload w { "glide", richSample (2, 30000, 48000.0, 13), {}, 36000, 480, {} };
        w.params.glideMode = 1;
        w.params.glideTime = 40.0f;
        w.params.dropOn = true;
        w.params.dropSemis = 5;
        w.params.dropTime = 60.0f;
        w.params.velSens = 0.5f;
        w.events = {
            { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) },
            { 4000, juce::MidiMessage::noteOn (1, 72, (juce::uint8) 90) },
            { 9000, juce::MidiMessage::noteOff (1, 72) },
            { 11000, juce::MidiMessage::pitchWheel (1, 14000) },
            { 15000, juce::MidiMessage::noteOff (1, 60) },
            { 16000, juce::MidiMessage::noteOn (1, 55, (juce::uint8) 90) },
            { 21000, juce::MidiMessage::noteOn (1, 79, (juce::uint8) 120) },
            { 29000, juce::MidiMessage::noteOff (1, 79) },
            { 30000, juce::MidiMessage::noteOff (1, 55) },
        };
        return w;
    }

    // Stretch mode: stereo and mono voices through the pitch shifter, struck every 40 ms.
    Workload stretch()
    {
        Workload w { "stretch", withLoop (richSample (2, 44100, 44100.0, 17), 1000, 30000), {}, 24000, 512, {} };
        w.params.stretchMode = true;
        w.params.voices = 6;
        w.params.release = 40.0f;

        for (int round = 0; round * 1920 < w.numSamples; ++round)
        {
            // Rounds land every 1920 samples, 13 of them in 24000; notes cycle through 50 to 73.
            const auto note = 50 + (round * 5) % 24;
            w.events.push_back ({ round * 1920 + 3, juce::MidiMessage::noteOn (1, note, (juce::uint8) 110) });
            w.events.push_back ({ round * 1920 + 1500, juce::MidiMessage::noteOff (1, note) });
        }

        return w;
    }

    /** Both channels interleaved, frame after frame. */
    std::vector<float> render (const Workload& w)
    {
        SamplerEngine engine;
        engine.prepare (engineRate, w.blockSize);
        // Params are copied after prepare and before the sample is set.
        engine.params = w.params;
        engine.setSample (w.sample);

        std::vector<float> result ((size_t) w.numSamples * 2);
        juce::AudioBuffer<float> block (2, w.blockSize);

        for (int start = 0; start < w.numSamples; start += w.blockSize)
        {
            juce::MidiBuffer midi;

            for (const auto& event : w.events)
                if (event.time >= start && event.time < start + w.blockSize)
                    midi.addEvent (event.message, event.time - start);

            const auto length = std::min (w.blockSize, w.numSamples - start);
            // Reallocation is avoided, so a shorter last block reuses the same storage.
            block.setSize (2, length, false, false, true);
            engine.process (block, midi);

            for (int i = 0; i < length; ++i)
                for (int channel = 0; channel < 2; ++channel)
                    result[(size_t) (2 * (start + i) + channel)] = block.getSample (channel, i);
        }

        return result;
    }

    juce::File storedRender (const char* name)
    {
        // The directory comes from the KESTRIX_STORED_RENDERS_DIR macro.
        return juce::File (KESTRIX_STORED_RENDERS_DIR).getChildFile (juce::String (name) + ".f32");
    }

    // The parameter is a workload factory, so each workload is built inside its own test run.
    class StoredRender : public ::testing::TestWithParam<Workload (*)()>
    {
    };
} // namespace

TEST_P (StoredRender, TheEnginePlaysWhatItPlayedWhenTheRenderWasStored)
{
    const auto workload = GetParam()();
    const auto rendered = render (workload);
    const auto file = storedRender (workload.name);

    if (const auto* write = std::getenv ("KESTRIX_WRITE_RENDERS"); write != nullptr && juce::String (write) == "1")
    {
        file.getParentDirectory().createDirectory();
        // When rewriting, the test still loads and compares the file it just wrote.
        ASSERT_TRUE (file.replaceWithData (rendered.data(), rendered.size() * sizeof (float)));
    }

    juce::MemoryBlock stored;
    ASSERT_TRUE (file.loadFileAsData (stored)) << file.getFullPathName();
    ASSERT_EQ (stored.getSize(), rendered.size() * sizeof (float));

    const auto* expected = static_cast<const float*> (stored.getData());
    auto maxDifference = 0.0;
    auto worstFrame = 0;
    auto peak = 0.0;

    for (size_t i = 0; i < rendered.size(); ++i)
    {
        const auto difference = std::abs ((double) rendered[i] - (double) expected[i]);
        // Requiring a peak above 0.2 keeps a silent render from matching a silent stored file.
        peak = std::max (peak, (double) std::abs (expected[i]));

        if (difference > maxDifference)
        {
            maxDifference = difference;
            // Indices are interleaved, so halving gives the frame.
            worstFrame = (int) i / 2;
        }
    }

    EXPECT_GT (peak, 0.2);
    EXPECT_LE (maxDifference, 1.0e-6) << "worst at frame " << worstFrame;
}

INSTANTIATE_TEST_SUITE_P (Workloads, StoredRender, ::testing::Values (&stress, &scale, &glide, &stretch),
                          [] (const auto& testInfo)
                          { return juce::String (testInfo.param().name).toStdString(); });

} // namespace kx::test
