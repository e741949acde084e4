/*
 * A soak test that plays the processor as a host would, cycle after cycle, for a wall-clock time
 * set from the environment and never fewer than four cycles. Each cycle loads one of three
 * generated tokens, sends random notes with random parameter automation, records a take in the
 * middle, then checks that the take was written in full and removes it. Cycle 0 runs before the
 * allocation counter starts and cycle 1 sets the baseline. Afterwards every output sample must
 * have stayed finite, the peak below 100, and net allocations may grow by at most 64.
 */
#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace kx
{
namespace
{
    /** Wall-clock seconds to play: KESTRIX_SOAK_SECONDS (scripts/soak.sh sets it), else a short run. */
    double soakSeconds()
    {
        const auto* text = std::getenv ("KESTRIX_SOAK_SECONDS");
        // Unset gives 4 s. A value atof reads as 0 or less, including text that is not a number,
        // is raised to 1 s.
        return text != nullptr ? juce::jmax (1.0, std::atof (text)) : 4.0;
    }

    // One cycle: a new token, random notes at full polyphony with random automation, and a take in
    // the middle. Every cycle ends where it began, so what it allocates it must also free.
    class Soak
    {
    public:
        Soak()
        {
            processor.prepareToPlay (rate, blockSize);
            tokens.add (test::writeWav (scratch / "Sine A3.wav", test::makeSine (2, 44100, 44100.0, 220.0), 44100.0));
            tokens.add (test::writeWav (scratch / "Noise.wav", test::makeNoise (1, 22050, 0.5f, 7), 22050.0));
            tokens.add (test::writeWav (scratch / "Blip C5.wav", test::makeSine (1, 300, 48000.0, 1046.5), 48000.0));
        }

        void cycle (int index)
        {
            // The index picks the three tokens in turn: sine, noise, blip.
            ASSERT_TRUE (processor.loadSampleFile (tokens[index % tokens.size()]).wasOk());

            // 3 s at 48 kHz in 480-frame blocks is 300 blocks, so the take runs from block 50 to
            // block 250.
            constexpr int blocksPerCycle = (int) (3.0 * rate) / blockSize;
            constexpr int takeStart = blocksPerCycle / 6;
            constexpr int takeStop = blocksPerCycle * 5 / 6;

            for (int block = 0; block < blocksPerCycle; ++block)
            {
                if (block == takeStart)
                {
                    ASSERT_TRUE (processor.vault.toggleTake().result.wasOk()) << processor.vault.message;
                }

                if (block == takeStop)
                    processor.vault.toggleTake();

                automate();
                play();
            }

            checkTake();
        }

        double peak = 0.0;
        bool finite = true;

    private:
        void automate()
        {
            auto& parameters = processor.getParameters();

            // Zero to two random parameters get random normalised values each block.
            for (int i = random.nextInt (3); --i >= 0;)
                parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
        }

        void play()
        {
            midi.clear();

            for (int i = 0; i < 4; ++i)
            {
                // Four events per block on notes 24 to 107, randomly on or off at random frame
                // offsets, with velocities from 0.2 to 1.0.
                const auto note = 24 + random.nextInt (84);
                midi.addEvent (random.nextBool() ? juce::MidiMessage::noteOn (1, note, 0.2f + 0.8f * random.nextFloat())
                                                 : juce::MidiMessage::noteOff (1, note),
                               random.nextInt (blockSize));
            }

            buffer.clear();
            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto value = buffer.getSample (channel, i);
                    // Once any sample is not finite, the flag stays false for the rest of the run.
                    finite = finite && std::isfinite (value);
                    peak = juce::jmax (peak, (double) std::abs (value));
                }
            }
        }

        void checkTake()
        {
            // The fade-out ends on the blocks after the stop; the timer's work then vaults the take.
            const auto& recorder = processor.vault.getRecorder();
            ASSERT_EQ (recorder.getState(), vault::Recorder::finished);
            const auto frames = recorder.getFramesWritten();
            // The frame count is read before collecting, so the file can be compared with what the
            // recorder wrote.
            processor.vault.collectTake();

            const juce::File take (processor.vault.lastFile);
            ASSERT_TRUE (take.existsAsFile()) << processor.vault.message;
            EXPECT_EQ (test::readWav (take).audio.getNumSamples(), frames) << "no frame of a take is lost";
            // Clearing lastFile and deleting the take keeps the scratch folder from growing over a
            // long soak.
            processor.vault.lastFile.clear();
            take.deleteFile();
        }

        static constexpr double rate = 48000.0;
        static constexpr int blockSize = 480;

        test::ScratchFolder scratch;
        juce::Array<juce::File> tokens;
        KestrixProcessor processor;
        juce::AudioBuffer<float> buffer { 2, blockSize };
        juce::MidiBuffer midi;
        // A fixed seed makes every run play the same notes and automation.
        juce::Random random { 2026 };
    };

    TEST (Endurance, RandomPlayingAutomationTokenSwapsAndTakesStayFiniteBoundedAndLeakFree)
    {
        Soak soak;
        // Runs outside the counter, so first-time allocations are not counted.
        soak.cycle (0);

        const test::ScopedAllocationCounter counter;
        const auto netAllocations = [&counter]
        { return (long) counter.getAllocations() - (long) counter.getDeallocations(); };

        // A counted cycle whose net count becomes the baseline that later cycles must stay near.
        soak.cycle (1);
        const auto afterWarmUp = netAllocations();
        auto cycles = 2;

        // Keeps going until the time is up and at least cycles 2 and 3 have run.
        for (const auto endAt = juce::Time::getMillisecondCounterHiRes() + soakSeconds() * 1000.0;
             juce::Time::getMillisecondCounterHiRes() < endAt || cycles < 4;)
        {
            soak.cycle (cycles++);

            // An ASSERT inside cycle returns only from cycle, so a fatal failure has to be checked
            // here to stop the test.
            if (::testing::Test::HasFatalFailure())
                return;
        }

        EXPECT_TRUE (soak.finite);
        EXPECT_LT (soak.peak, 100.0);
        EXPECT_LE (netAllocations() - afterWarmUp, 64) << "after " << cycles << " cycles";
    }

} // namespace
} // namespace kx
