/*
 * Tests how the sampler engine allocates and steals voices, glides, drops, pitches, bends,
 * triggers, times MIDI events, hands over samples and stays allocation-free. Most tests drive an
 * EngineDriver with notes and blocks and then read voice state or rendered output. The
 * SamplerReference tests instead restate the voice maths plainly in reference::Voice and
 * reference::Bend. compareWithReference plays one timeline through both, and the engine must match
 * within 1e-6. Each Step pairs a MIDI message for the engine with a lambda that makes the
 * reference do what the engine is expected to do. Those lambdas encode the engine's allocation,
 * legato and glide rules and must change with them.
 */
#include "engine/SamplerEngine.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"
#include "tests/engine/EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace kx::test
{
namespace
{
    constexpr double engineRate = 48000.0;

    // Five seconds at the engine rate, so a voice reading at root pitch never reaches the end in
    // these tests.
    SampleDataPtr longDcSample()
    {
        return makeConstantSample (48000 * 5, engineRate);
    }

    // Peak absolute value over every channel in [start, end); an empty range gives 0.
    double maxAbs (const juce::AudioBuffer<float>& buffer, int start, int end)
    {
        auto peak = 0.0;

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = start; i < end; ++i)
                peak = std::max (peak, (double) std::abs (buffer.getSample (channel, i)));

        return peak;
    }

    /** Average frequency from the rising zero crossings, interpolated between samples. */
    double measureFrequency (const juce::AudioBuffer<float>& buffer, int start, int end, double sampleRate)
    {
        // Reads channel 0 only and returns 0 unless at least two rising crossings were found.
        const auto* x = buffer.getReadPointer (0);
        std::optional<double> first;
        auto lastCrossing = 0.0;
        auto crossings = 0;

        for (int i = start + 1; i < end; ++i)
        {
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            {
                // The crossing is placed by linear interpolation: samples -0.2 then 0.6 put it a
                // quarter of the way from i - 1 to i.
                const auto at = (i - 1) + (double) x[i - 1] / (double) (x[i - 1] - x[i]);

                if (! first.has_value())
                    first = at;

                lastCrossing = at;
                ++crossings;
            }
        }

        // Crossings 54.42 samples apart, three of them, give 2 × 48000 / 108.84 ≈ 882 Hz.
        return first.has_value() && crossings > 1 ? (crossings - 1) * sampleRate / (lastCrossing - *first) : 0.0;
    }

    namespace reference
    {
        /** The voice's render formulas written out plainly: one channel and one section at a time,
            std::pow for every reading rate, the Hermite form in double. */
        class Voice
        {
        public:
            explicit Voice (double engineRate)
                : rate (engineRate)
            {
                shifter.prepare (rate);
            }

            void start (SampleDataPtr newSample, float velocity, double startPitch, double newTarget,
                        const SamplerEngine::Params& p)
            {
                sample = std::move (newSample);
                // Source frames per output sample at root pitch; a 96 kHz sample at 48 kHz reads
                // 2.
                baseIncrement = sample->sampleRate / rate;
                pitch = startPitch;
                targetPitch = newTarget;
                // The glide covers glideTime milliseconds of samples, never fewer than one, so 100
                // ms at 48 kHz from 0 to 4 semitones steps by 4 / 4800, and a glide time of 0
                // jumps in a single sample.
                glideStep = std::abs (newTarget - startPitch) > 1.0e-9
                    ? (newTarget - startPitch) / std::max (p.glideTime * 0.001 * rate, 1.0)
                    : 0.0;
                startDrop (p);
                position = 0.0;
                killGain = 1.0f;
                active = true;
                released = false;
                killed = false;
                filters = {};
                ring = {};
                nextFilterFrame = 0;
                // A negative cutoff forces design() on the first render.
                cutoffHz = -1.0;
                stretch = p.stretchMode;
                // -1 means the shifter drain at the sample's end has not started yet.
                tailRemaining = -1;

                if (stretch)
                    shifter.resetForNote ((float) std::pow (2.0, startPitch / 12.0));

                // velSens blends between full velocity scaling and none; with velSens 0.5 and
                // velocity 100/127 the gain is 0.5 × 0.787 + 0.5 ≈ 0.894.
                velocityGain = velocity * p.velSens + (1.0f - p.velSens);
                envelope.reset();
                envelope.setSampleRate (rate);
                // The ADSR takes seconds, sustain is clamped to 0..1, and release is floored at 1
                // ms.
                envelope.setParameters ({ p.attack / 1000.0f, p.decay / 1000.0f, juce::jlimit (0.0f, 1.0f, p.sustain),
                                          std::max (p.release / 1000.0f, 0.001f) });
                envelope.noteOn();
            }

            // Glides from the current pitch, not from the note's start, restarts the drop, and
            // reopens the envelope of a released voice, mirroring a legato note.
            void retarget (double newTarget, const SamplerEngine::Params& p)
            {
                targetPitch = newTarget;
                glideStep = (targetPitch - pitch) / std::max (p.glideTime * 0.001 * rate, 1.0);
                startDrop (p);

                if (released)
                {
                    envelope.noteOn();
                    released = false;
                }
            }

            void release()
            {
                if (envelope.isActive())
                    envelope.noteOff();

                released = true;
            }

            // Only marks the voice; render lowers killGain sample by sample.
            void kill() { killed = true; }

            // Renders num samples from start, adding into out; the reading rate for the cutoff is
            // taken once from the bend ratio at the span's first sample, while the position
            // advances with each sample's own ratio.
            void render (juce::AudioBuffer<float>& out, int start, int num, const std::vector<float>& ratio)
            {
                if (! active)
                    return;

                const auto& buffer = sample->buffer;
                const auto channels = buffer.getNumChannels();
                const auto last = buffer.getNumSamples() - 1;
                const auto sr = sample->sampleRate;
                const auto p0 = (double) ratio[(size_t) start];
                // Stretch mode reads at the base rate and leaves pitch to the shifter; repitch
                // mode reads faster or slower, capped at 64 frames per sample.
                const auto readRate = stretch ? baseIncrement
                                              : std::min (std::pow (2.0, (pitch + dropOffset) / 12.0) * baseIncrement * p0, 64.0);
                // 0.45 × source rate divided by the reading rate once that exceeds 1, never above
                // 0.497 × source rate; a 96 kHz sample read at 2 gets 0.45 × 96000 / 2 = 21600 Hz.
                const auto cutoff = std::min (0.497 * sr, 0.45 * sr / std::max (readRate, 1.0));

                // Coefficients are redesigned only when the cutoff moves by 1% or more, so slight
                // bends keep the filters unchanged.
                if (cutoffHz <= 0.0 || std::abs (cutoff - cutoffHz) >= 0.01 * cutoffHz)
                {
                    cutoffHz = cutoff;
                    design (sr);
                }

                if (stretch)
                    shifter.setTargetRatio (std::pow (2.0f, (float) ((pitch + dropOffset + 12.0 * std::log2 (p0)) / 12.0)));

                for (int i = 0; i < num; ++i)
                {
                    // On reaching the loop end, or the last frame if that comes first, the
                    // position jumps back by the loop length (never below 0).
                    if (sample->hasLoop && position >= std::min ((double) last, (double) sample->loopEnd))
                    {
                        position = std::max (position - (sample->loopEnd - sample->loopStart), 0.0);

                        for (auto& chain : filters)
                            for (auto& section : chain)
                                section.z1 = section.z2 = 0.0;

                        // After a jump the filter state is cleared and refilled from up to 96
                        // frames before the new position, so it has settled by the time frames are
                        // read.
                        nextFilterFrame = std::max ((int) std::floor (position) - 96, 0);
                    }

                    const auto f = (int) std::floor (position);

                    // Repitch stops at the last frame; stretch keeps feeding zeros so the shifter
                    // can drain its latency.
                    if (f >= last)
                    {
                        if (! stretch)
                        {
                            active = false;
                            return;
                        }

                        if (tailRemaining < 0)
                            tailRemaining = 3 * shifter.getLatency();

                        // The countdown starts at three times the shifter's latency and is
                        // post-decremented; the voice stops once fewer than 2 remained.
                        if (tailRemaining-- < 2)
                        {
                            active = false;
                            return;
                        }
                    }

                    // A finished envelope stops the voice before any kill fade is applied.
                    const auto level = envelope.getNextSample();

                    if (! envelope.isActive())
                    {
                        active = false;
                        return;
                    }

                    auto gain = level * velocityGain;

                    if (killed)
                    {
                        // Subtracting this step takes killGain from 1 to 0 in 144 samples.
                        killGain -= 0.0069444445f;

                        if (killGain <= 0.0f)
                        {
                            active = false;
                            return;
                        }

                        gain *= killGain;
                    }

                    float values[2] = { 0.0f, 0.0f };

                    // Interpolation needs a following frame; at the end the values stay 0, which
                    // is what stretch mode drains.
                    if (f < last)
                    {
                        // Filters each source frame exactly once and in order, up to f + 2, into a
                        // four-slot ring indexed by frame modulo 4; frames past the end repeat the
                        // last one.
                        for (; nextFilterFrame <= f + 2; ++nextFilterFrame)
                        {
                            for (int c = 0; c < channels; ++c)
                            {
                                auto x = (double) buffer.getSample (c, std::min (nextFilterFrame, last));

                                for (auto& s : filters[(size_t) c])
                                {
                                    const auto y = s.b0 * x + s.z1;
                                    s.z1 = s.b1 * x - s.a1 * y + s.z2;
                                    s.z2 = s.b2 * x - s.a2 * y;
                                    x = y;
                                }

                                ring[(size_t) c][(size_t) (nextFilterFrame % 4)] = (float) x;
                            }
                        }

                        const auto t = position - f;

                        for (int c = 0; c < channels; ++c)
                        {
                            auto at = [&] (int frame)
                            { return (double) ring[(size_t) c][(size_t) (((frame % 4) + 4) % 4)]; };
                            const auto ym1 = at (f - 1), y0 = at (f), y1 = at (f + 1), y2 = at (f + 2);
                            // A cubic Hermite through the four filtered frames in factored form: t
                            // = 0 gives y0, and t = 1 gives a - (w + a) + cc + y0 = y0 - v = y1.
                            const auto cc = (y1 - ym1) / 2.0, v = y0 - y1, w = cc + v, a = w + v + (y2 - y0) / 2.0;
                            values[c] = (float) (((a * t - (w + a)) * t + cc) * t + y0);
                        }

                        // A mono sample feeds both output channels the same value.
                        if (channels == 1)
                            values[1] = values[0];
                    }

                    if (stretch)
                    {
                        // The shifter's phase is advanced once per sample, and both channels are
                        // processed with the same ratio.
                        const auto r = shifter.nextRatio();
                        shifter.advancePhase (r);
                        values[0] = shifter.processSample (0, values[0], r);
                        values[1] = channels == 2 ? shifter.processSample (1, values[1], r) : values[0];
                    }

                    out.addSample (0, start + i, values[0] * gain);
                    out.addSample (1, start + i, values[1] * gain);

                    // The glide moves by glideStep every sample and snaps to the target once it
                    // reaches or passes it.
                    if (glideStep != 0.0)
                    {
                        pitch += glideStep;

                        if ((glideStep > 0.0 && pitch >= targetPitch) || (glideStep < 0.0 && pitch <= targetPitch))
                        {
                            pitch = targetPitch;
                            glideStep = 0.0;
                        }
                    }

                    // The drop falls by dropStep until it reaches -dropDepth; 12 semitones over
                    // 300 ms at 48 kHz is -3 every 3600 samples.
                    if (dropStep != 0.0)
                    {
                        dropOffset += dropStep;

                        if (dropOffset <= -dropDepth)
                        {
                            dropOffset = -dropDepth;
                            dropStep = 0.0;
                        }
                    }

                    // The position freezes at the last frame, so a stretch tail stays at the end
                    // while draining.
                    if (f < last)
                        position += stretch ? baseIncrement
                                            : std::min (std::pow (2.0, (pitch + dropOffset) / 12.0) * baseIncrement
                                                            * (double) ratio[(size_t) (start + i)],
                                                        64.0);
                }
            }

        private:
            struct Biquad
            {
                double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0, z1 = 0.0, z2 = 0.0;
            };

            // The drop depth is 0 when the drop is off; otherwise it falls over dropTime
            // milliseconds of samples, never fewer than one.
            void startDrop (const SamplerEngine::Params& p)
            {
                dropDepth = p.dropOn ? p.dropSemis : 0.0;
                dropOffset = 0.0;
                dropStep = dropDepth > 0.0 ? -dropDepth / std::max (p.dropTime * 0.001 * rate, 1.0) : 0.0;
            }

            // Six low-pass biquad sections per channel, all at cutoffHz, each with its own 2Q from
            // twoQ; every coefficient is divided by a0. The z1 and z2 state is left untouched.
            void design (double sr)
            {
                const double twoQ[] = { 1.0086289605801528, 1.082392200292394, 1.2604724140102646,
                                        1.6426796317045815, 2.6131259297527527, 7.661297575540382 };
                const auto w0 = 2.0 * juce::MathConstants<double>::pi * cutoffHz / sr;

                for (auto& chain : filters)
                {
                    for (size_t s = 0; s < chain.size(); ++s)
                    {
                        const auto alpha = std::sin (w0) / twoQ[s];
                        const auto a0 = 1.0 + alpha;
                        chain[s].b0 = (1.0 - std::cos (w0)) / 2.0 / a0;
                        chain[s].b1 = (1.0 - std::cos (w0)) / a0;
                        chain[s].b2 = (1.0 - std::cos (w0)) / 2.0 / a0;
                        chain[s].a1 = -2.0 * std::cos (w0) / a0;
                        chain[s].a2 = (1.0 - alpha) / a0;
                    }
                }
            }

            double rate;
            SampleDataPtr sample;
            juce::ADSR envelope;
            ModernPitchShifter shifter;
            double position = 0.0, baseIncrement = 1.0, pitch = 0.0, targetPitch = 0.0, glideStep = 0.0;
            double dropOffset = 0.0, dropStep = 0.0, dropDepth = 0.0, cutoffHz = -1.0;
            float velocityGain = 1.0f, killGain = 1.0f;
            bool active = false, released = false, killed = false, stretch = false;
            int nextFilterFrame = 0, tailRemaining = -1;
            // Two channels by six cascaded sections.
            std::array<std::array<Biquad, 6>, 2> filters {};
            // The last four filtered frames of each channel, which are the Hermite's four points.
            std::array<std::array<float, 4>, 2> ring {};
        };

        /** The global bend ramp, one value per frame. */
        struct Bend
        {
            // Converts a 14-bit wheel value to semitones; with range 2, wheel 16383 gives 2 × 8191
            // / 8192. Repeating the current target neither restarts nor slows the ramp.
            void set (int wheel, int range)
            {
                const auto semitones = range * (wheel - 8192) / 8192.0;

                if (semitones == target)
                    return;

                target = semitones;
                countdown = rampSamples;
                step = (semitones - current) / rampSamples;
            }

            double next()
            {
                if (countdown == 0)
                    return target;

                // The final step lands exactly on the target instead of on an accumulated sum.
                current = --countdown == 0 ? target : current + step;
                return current;
            }

            // 480 samples is 10 ms at the 48 kHz engine rate.
            int rampSamples = 480;
            double current = 0.0, target = 0.0, step = 0.0;
            int countdown = 0;
        };
    } // namespace reference

    struct Step
    {
        int time;
        juce::MidiMessage message;
        // Makes the reference voices act as the engine is expected to act on this message.
        std::function<void()> reference;
    };

    struct Comparison
    {
        double maxDifference = 0.0;
        // The test checks the peak so that matching silence cannot pass.
        double referencePeak = 0.0;
    };

    /** Renders the same steps through the engine (block by block, MIDI at the step times) and through
        the plain reference voices (span by span, split at block ends and step times). */
    Comparison compareWithReference (SampleDataPtr sample, const SamplerEngine::Params& params, int numSamples,
                                     int blockSize, const std::vector<Step>& steps, std::vector<reference::Voice>& voices,
                                     reference::Bend& bend)
    {
        SamplerEngine engine;
        engine.prepare (engineRate, blockSize);
        engine.params = params;
        engine.setSample (sample);

        juce::AudioBuffer<float> fromEngine (2, numSamples);
        juce::AudioBuffer<float> block (2, blockSize);

        // Each step's message goes into the block that contains its time, at its offset within
        // that block.
        for (int start = 0; start < numSamples; start += blockSize)
        {
            juce::MidiBuffer midi;

            for (const auto& step : steps)
                if (step.time >= start && step.time < start + blockSize)
                    midi.addEvent (step.message, step.time - start);

            const auto length = std::min (blockSize, numSamples - start);
            // The final block may be shorter; the last argument avoids reallocating when
            // shrinking.
            block.setSize (2, length, false, false, true);
            engine.process (block, midi);

            for (int channel = 0; channel < 2; ++channel)
                fromEngine.copyFrom (channel, start, block, channel, 0, length);
        }

        juce::AudioBuffer<float> fromReference (2, numSamples);
        fromReference.clear();
        std::vector<float> ratio ((size_t) numSamples);
        // Tune in semitones; coarse -1 and fine -50 cents give -1.5.
        const auto tune = params.tuneCoarse + params.tuneFine / 100.0;
        size_t next = 0;

        for (int t = 0; t < numSamples;)
        {
            // Steps must be sorted by time; every step due at t runs before any sample at t is
            // rendered.
            while (next < steps.size() && steps[next].time == t)
                steps[next++].reference();

            // Spans end at the next block boundary or the next step, whichever comes first, so the
            // reference samples its bend ratio for the cutoff at the same points.
            auto end = std::min (numSamples, (t / blockSize + 1) * blockSize);

            if (next < steps.size())
                end = std::min (end, steps[next].time);

            for (int i = t; i < end; ++i)
                ratio[(size_t) i] = (float) std::pow (2.0, (bend.next() + tune) / 12.0);

            for (auto& voice : voices)
                voice.render (fromReference, t, end - t, ratio);

            t = end;
        }

        Comparison result;

        // The largest absolute difference over both channels and every sample.
        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const auto expected = (double) fromReference.getSample (channel, i);
                result.maxDifference = std::max (result.maxDifference, std::abs (fromEngine.getSample (channel, i) - expected));
                result.referencePeak = std::max (result.referencePeak, std::abs (expected));
            }
        }

        return result;
    }

    SampleDataPtr makeRichSample (int numChannels, int numFrames, double sampleRate)
    {
        // Seeded so the noise is the same on every call; the values follow makeSample's call
        // order.
        juce::Random random (42);
        auto valueAt = [&random, sampleRate] (int channel, int frame)
        {
            const auto phase = juce::MathConstants<double>::twoPi * frame / sampleRate;
            // A 440 Hz sine on channel 0 or 660 Hz on channel 1, at half amplitude, plus noise
            // within ±0.15.
            return (float) (0.5 * std::sin (phase * (channel == 0 ? 440.0 : 660.0))) + 0.3f * (random.nextFloat() - 0.5f);
        };

        return makeSample (numChannels, numFrames, sampleRate, valueAt);
    }

    juce::MidiMessage noteOnMessage (int note) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) 100); }
    // Matches what noteOnMessage's velocity 100 becomes on a 0..1 scale.
    constexpr float velocity100 = 100.0f / 127.0f;
} // namespace

//==============================================================================
TEST (SamplerVoiceAllocation, PolyVoiceLimitKillsReleasedFirstThenOldest)
{
    struct Case
    {
        int releasedNote;
        int expectedVictim;
    };

    // With eight notes held, a ninth note kills the oldest voice (60); if 63 has been released, it
    // goes first instead.
    for (const auto& c : { Case { -1, 60 }, Case { 63, 63 } })
    {
        SCOPED_TRACE (c.releasedNote);
        EngineDriver driver;
        driver.engine->setSample (longDcSample());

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

        // The killed voice still counts while it fades, so eight are sounding.
        EXPECT_EQ (driver.countSounding(), 8);

        // 64 + 144 samples outlasts the 144-sample kill fade, after which the victim's voice is
        // gone.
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

    // Voice limits of 0 and 20 are clamped to 1 and 16, and the newest note always gets a voice.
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
    EXPECT_DOUBLE_EQ (first->getPosition(), 4800.0);

    driver.noteOn (64);
    driver.run (64);

    EXPECT_TRUE (first->isKilled());
    const auto* second = driver.voiceFor (64);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (second, first);
    EXPECT_DOUBLE_EQ (second->getPitch(), 4.0);
    // The new note starts at the sample start: 64 samples at 2^(4/12) ≈ 1.26 frames per sample is
    // about 80.6 frames.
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

    // All notes arrive at the same offset, so every killed voice still holds gain 1 and its slot;
    // 100 and 101 take slots 0 and 1 from the two oldest notes.
    driver.noteOn (100);
    driver.noteOn (101);
    driver.run (64);

    EXPECT_EQ (driver.engine->activeVoiceCount.load(), SamplerEngine::numVoices);
    EXPECT_EQ (driver.engine->getVoice (0).getNote(), 100);
    EXPECT_EQ (driver.engine->getVoice (1).getNote(), 101);
    EXPECT_EQ (driver.voiceFor (20), nullptr);
    EXPECT_EQ (driver.voiceFor (21), nullptr);
    EXPECT_NE (driver.voiceFor (22), nullptr);
    // In mono mode 101 kills 100 at once, leaving only 101 sounding.
    EXPECT_TRUE (driver.engine->getVoice (0).isKilled());
    EXPECT_FALSE (driver.engine->getVoice (1).isKilled());
    EXPECT_EQ (driver.countSounding(), 1);
}

//==============================================================================
TEST (SamplerGlide, LegatoGlidesToTheNewNoteAndBackOnRelease)
{
    EngineDriver driver;
    driver.engine->params.glideMode = 1;
    driver.engine->params.glideTime = 100.0f; // 4800 samples
    driver.engine->setSample (longDcSample());

    driver.noteOn (60);
    driver.run (480);
    const auto* voice = driver.voiceFor (60);
    ASSERT_NE (voice, nullptr);

    driver.noteOn (64);
    driver.run (2400);
    EXPECT_EQ (driver.voiceFor (64), voice);
    EXPECT_EQ (driver.countSounding(), 1);
    // 2400 of the 4800 glide samples take pitch halfway from 0 to 4.
    EXPECT_NEAR (voice->getPitch(), 2.0, 1.0e-9);

    driver.run (2464);
    EXPECT_DOUBLE_EQ (voice->getPitch(), 4.0);

    driver.noteOff (64);
    driver.run (2400);
    // Releasing 64 while 60 is still held turns the same voice back to 60 and glides down without
    // releasing it.
    EXPECT_EQ (voice->getNote(), 60);
    EXPECT_NEAR (voice->getPitch(), 2.0, 1.0e-9);
    EXPECT_FALSE (voice->isReleased());
    EXPECT_EQ (driver.engine->lastPlayedNote.load(), 60);

    driver.run (2464);
    EXPECT_DOUBLE_EQ (voice->getPitch(), 0.0);

    driver.noteOff (60);
    driver.run (64);
    EXPECT_TRUE (voice->isReleased());
    EXPECT_TRUE (voice->isActive());
}

TEST (SamplerGlide, ReleasingTheSoundingNoteReturnsToTheLatestHeldOne)
{
    EngineDriver driver;
    driver.engine->params.glideMode = 1;
    driver.engine->params.glideTime = 0.0f;
    driver.engine->setSample (longDcSample());

    // With a glide time of 0, each legato note jumps in one sample; 62 is the last held and
    // sounding note.
    for (const auto note : { 60, 64, 67, 62 })
        driver.noteOn (note);

    driver.noteOff (64); // not sounding: only leaves the stack
    driver.noteOff (62);
    driver.run (64);

    const auto* voice = driver.voiceFor (67);
    ASSERT_NE (voice, nullptr);
    EXPECT_DOUBLE_EQ (voice->getPitch(), 7.0);

    driver.noteOff (67);
    driver.run (64);
    EXPECT_EQ (voice->getNote(), 60);
    EXPECT_DOUBLE_EQ (voice->getPitch(), 0.0);
    EXPECT_FALSE (voice->isReleased());
}

TEST (SamplerGlide, LegatoReopensAReleasedVoiceOnlyWithin40ms)
{
    struct Case
    {
        int gapMs;
        bool continues;
    };

    // Gaps below 40 ms reopen the released voice and glide; 40 ms or more starts a new voice at
    // full pitch.
    for (const auto& c : { Case { 30, true }, Case { 39, true }, Case { 40, false }, Case { 60, false } })
    {
        SCOPED_TRACE (c.gapMs);
        EngineDriver driver (engineRate, 48); // 1 ms blocks
        driver.engine->params.glideMode = 1;
        driver.engine->params.glideTime = 100.0f;
        driver.engine->setSample (longDcSample());

        driver.noteOn (60);
        driver.run (480);
        const auto* first = driver.voiceFor (60);
        ASSERT_NE (first, nullptr);
        driver.noteOff (60);
        driver.run (48 * c.gapMs);
        ASSERT_TRUE (first->isActive());

        driver.noteOn (64);
        driver.run (48);

        const auto* voice = driver.voiceFor (64);
        ASSERT_NE (voice, nullptr);
        EXPECT_EQ (voice == first, c.continues);
        EXPECT_FALSE (voice->isReleased());
        EXPECT_EQ (driver.countSounding(), 1);

        if (c.continues)
            EXPECT_NEAR (voice->getPitch(), 4.0 * 48.0 / 4800.0, 1.0e-9);
        else
            EXPECT_DOUBLE_EQ (voice->getPitch(), 4.0);
    }
}

TEST (SamplerGlide, LegatoWindowIsMeasuredBetweenTheEventsWhateverTheBlockSize)
{
    constexpr double rate = 44100.0;
    // floor(0.04 × 44100) = 1764 frames; a note-on 1763 frames after the release continues the
    // voice, and one at 1764 does not.
    const auto window = (int) std::floor (0.04 * rate);
    // Not on a block boundary for any of the sizes below.
    constexpr int releaseAt = 10007;

    for (const auto blockSize : { 1, 64, 512, 2048, 4096 })
    {
        for (const auto inside : { true, false })
        {
            const auto noteOnAt = releaseAt + (inside ? window - 1 : window);
            SCOPED_TRACE (juce::String (blockSize) + "-frame blocks, note-on " + juce::String (noteOnAt - releaseAt) + " frames after the release");

            EngineDriver driver (rate, blockSize);
            driver.engine->params.glideMode = 1;
            driver.engine->params.glideTime = 100.0f;
            driver.engine->setSample (makeConstantSample (5 * (int) rate, rate));

            auto elapsed = 0;
            const auto sendAt = [&] (int time, const juce::MidiMessage& message)
            {
                // Renders up to the start of the block that contains time, then queues the message
                // at its offset; with 512-frame blocks, 10007 becomes block start 9728 with offset
                // 279.
                const auto blockStart = time / blockSize * blockSize;
                driver.run (blockStart - elapsed);
                elapsed = blockStart;
                driver.send (message, time - blockStart);
            };

            sendAt (0, juce::MidiMessage::noteOn (1, 60, 1.0f));
            sendAt (releaseAt, juce::MidiMessage::noteOff (1, 60));
            const auto* first = driver.voiceFor (60);
            ASSERT_NE (first, nullptr);

            sendAt (noteOnAt, juce::MidiMessage::noteOn (1, 64, 1.0f));
            // Renders the block holding the note-on so the engine acts on it.
            driver.run (blockSize);

            const auto* voice = driver.voiceFor (64);
            ASSERT_NE (voice, nullptr);
            EXPECT_EQ (voice == first, inside);
            EXPECT_FALSE (voice->isReleased());
            EXPECT_EQ (driver.countSounding(), 1);
        }
    }
}

TEST (SamplerGlide, AlwaysGlidesFromTheLastNote)
{
    EngineDriver driver;
    driver.engine->params.glideMode = 2;
    driver.engine->params.glideTime = 100.0f;
    driver.engine->params.release = 10.0f;
    driver.engine->setSample (longDcSample());

    // glideMode 2 glides even from a note whose voice has ended: 60 releases in 10 ms and is
    // silent well within 4800 samples.
    driver.noteOn (60);
    driver.run (480);
    driver.noteOff (60);
    driver.run (4800);
    EXPECT_EQ (driver.engine->activeVoiceCount.load(), 0);

    driver.noteOn (67);
    driver.run (48);
    const auto* voice = driver.voiceFor (67);
    ASSERT_NE (voice, nullptr);
    EXPECT_DOUBLE_EQ (voice->getTargetPitch(), 7.0);
    // The new voice starts at 0 and glides toward 7, reaching 7 × 48 / 4800 = 0.07 after 48
    // samples.
    EXPECT_NEAR (voice->getPitch(), 7.0 * 48.0 / 4800.0, 1.0e-9);

    driver.run (4800);
    EXPECT_DOUBLE_EQ (voice->getPitch(), 7.0);
}

TEST (SamplerGlide, DropFallsLinearlyByItsDepthAndRestartsOnLegato)
{
    EngineDriver driver;
    driver.engine->params.glideMode = 1;
    driver.engine->params.glideTime = 0.0f;
    driver.engine->params.dropOn = true;
    driver.engine->params.dropSemis = 12;
    driver.engine->params.dropTime = 300.0f; // 14400 samples
    driver.engine->setSample (longDcSample());

    driver.noteOn (60);

    for (int quarter = 1; quarter <= 3; ++quarter)
    {
        // Each 3600 samples is a quarter of the 14400-sample drop, 3 semitones deeper each time.
        driver.run (3600);
        EXPECT_NEAR (driver.voiceFor (60)->getDropOffset(), -3.0 * quarter, 1.0e-9);
    }

    // The extra 64 samples let the drop reach -12 and stay clamped there.
    driver.run (3600 + 64);
    EXPECT_EQ (driver.voiceFor (60)->getDropOffset(), -12.0);
    driver.run (4800);
    EXPECT_EQ (driver.voiceFor (60)->getDropOffset(), -12.0);

    // The drop shows in the reading speed: an octave down reads half as fast.
    const auto before = driver.voiceFor (60)->getPosition();
    driver.run (480);
    // A 12-semitone drop halves the reading rate: 480 samples read 240 frames.
    EXPECT_NEAR (driver.voiceFor (60)->getPosition() - before, 240.0, 1.0e-6);

    // The legato note restarts the drop from 0 on the same voice, so after 3600 samples it stands
    // at -3 again.
    driver.noteOn (64);
    driver.run (3600);
    const auto* voice = driver.voiceFor (64);
    ASSERT_NE (voice, nullptr);
    EXPECT_DOUBLE_EQ (voice->getPitch(), 4.0);
    EXPECT_NEAR (voice->getDropOffset(), -3.0, 1.0e-9);
    driver.run (10800 + 64);
    EXPECT_EQ (voice->getDropOffset(), -12.0);
}

//==============================================================================
TEST (SamplerPitch, SineAtRootPlusTwelveSoundsAnOctaveUp)
{
    for (const auto stretch : { false, true })
    {
        SCOPED_TRACE (stretch ? "stretch" : "repitch");
        EngineDriver driver (engineRate, 512);
        driver.engine->params.stretchMode = stretch;
        // 441 Hz at 44.1 kHz; one octave up at 48 kHz reads 2 × 44100 / 48000 = 1.8375 frames per
        // sample, so the 88200 frames last exactly 48000 output samples.
        driver.engine->setSample (makeSineSample (1, 88200, 44100.0, 441.0));

        driver.noteOn (72);
        const auto out = driver.run (48000);

        // The window skips the note's start; stretch mode is allowed a wider tolerance than
        // repitch.
        EXPECT_NEAR (measureFrequency (out, 9600, 43200, engineRate), 882.0, stretch ? 4.0 : 0.5);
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
    // A 96 kHz sample at 48 kHz reads 2 frames per sample, so 100 samples reach frame 200, and the
    // cutoff is 0.45 × 96000 / 2 = 21600 Hz.
    EXPECT_DOUBLE_EQ (voice->getPosition(), 200.0);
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
        // With root note 0, the note number is the semitone offset.
        driver.engine->rootNote = 0;
        driver.engine->setSample (makeConstantSample (96000, 96000.0));

        driver.noteOn (c.semitones);
        driver.run (10);

        const auto* voice = driver.voiceFor (c.semitones);
        ASSERT_NE (voice, nullptr);
        EXPECT_DOUBLE_EQ (voice->getPosition(), 10.0 * c.framesPerSample);
        // At 32 frames per sample the cutoff is 1350 Hz; at the cap of 64 it is 675 Hz.
        EXPECT_NEAR (voice->getCutoffHz(), 0.45 * 96000.0 / c.framesPerSample, 1.0e-9);
    }
}

TEST (SamplerPitch, FullBendUpRampsLinearlyOverTenMilliseconds)
{
    EngineDriver driver (engineRate, 48);
    driver.engine->setSample (longDcSample());
    const auto fullBend = 2.0 * 8191.0 / 8192.0;

    driver.noteOn (60);
    driver.pitchWheel (16383);

    for (int step = 1; step <= 10; ++step)
    {
        if (step == 6)
            driver.pitchWheel (16383); // the same value again neither restarts nor slows the ramp

        driver.run (48);
        // Each 48-sample block is a tenth of the 480-sample ramp.
        EXPECT_NEAR (driver.engine->pitchOffset.load(), fullBend * step / 10.0, 1.0e-12) << step;
    }

    EXPECT_EQ (driver.engine->pitchOffset.load(), fullBend);

    const auto before = driver.voiceFor (60)->getPosition();
    driver.run (48);
    EXPECT_NEAR (driver.voiceFor (60)->getPosition() - before,
                 48.0 * (double) (float) std::pow (2.0, fullBend / 12.0), 1.0e-9);

    driver.engine->params.tuneCoarse = -1;
    driver.engine->params.tuneFine = -50.0f;
    driver.run (48);
    // A tune of -1 semitone and -50 cents shows in pitchOffset as -1.5 at once.
    EXPECT_NEAR (driver.engine->pitchOffset.load(), fullBend - 1.5, 1.0e-12);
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

    // A gated note stops on note-off, a one-shot ignores it, and a looped one-shot obeys it again.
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
        // With a 1 ms release, a gated voice is gone by 4000 samples; a one-shot is at frame 4000
        // of 4800.
        driver.run (3520);

        const auto* voice = driver.voiceFor (60);
        EXPECT_EQ (voice != nullptr, c.playsOn);

        if (voice != nullptr)
        {
            EXPECT_FALSE (voice->isReleased());
            // 800 more samples reach frame 4800, the end of the sample, and stop the voice.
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
    driver.run (48000); // about 36 passes through the loop

    const auto* voice = driver.voiceFor (67);
    ASSERT_NE (voice, nullptr);
    // Note 67 reads 2^(7/12) ≈ 1.5 frames per sample, so the position can overshoot the loop end
    // by less than one step before wrapping.
    const auto readRate = std::pow (2.0, 7.0 / 12.0);
    EXPECT_GE (voice->getPosition(), 1000.0);
    EXPECT_LT (voice->getPosition(), 3000.0 + readRate);

    driver.noteOff (67);
    const auto tail = driver.run (24000);

    EXPECT_TRUE (voice->isActive());
    EXPECT_TRUE (voice->isReleased());
    EXPECT_GE (voice->getPosition(), 1000.0);
    EXPECT_LT (voice->getPosition(), 3000.0 + readRate);
    // A 1000 ms release is only half done after 24000 samples, and the loop still feeds it.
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
        // One-sample blocks let the voice count be checked at each sample.
        EngineDriver driver (engineRate, 1);
        driver.engine->params.stretchMode = c.stretch;
        driver.engine->setSample (makeConstantSample (1, engineRate));

        driver.noteOn (60);
        driver.run (c.lastSoundingSample + 1);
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
    // Four voices of 0.5 each sum to 2.0 once the attack has passed.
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
    // 1201 samples reach index 1200, 25 ms into the 50 ms release.
    const auto tail = driver.run (1201);

    EXPECT_TRUE (voice->isReleased());
    EXPECT_FALSE (voice->isKilled());
    // Legato leaves one voice, expected at half of 0.5 this far into its release.
    EXPECT_NEAR (tail.getSample (0, 1200), 0.25f, 0.01f);

    // With 60 forgotten, 67 is no legato note: it starts its own voice at its own pitch.
    driver.noteOn (67);
    driver.run (64);
    EXPECT_NE (driver.voiceFor (67), voice);
    EXPECT_DOUBLE_EQ (driver.voiceFor (67)->getPitch(), 7.0);
    // The new voice kills the released one, because the voice limit applies to released voices as
    // well.
    EXPECT_TRUE (voice->isKilled());
}

//==============================================================================
TEST (SamplerMidi, EventsBeyondTheBlockEndActAtTheEndInBufferOrder)
{
    EngineDriver driver;
    driver.engine->params.monoMode = true;
    driver.engine->setSample (longDcSample());

    // Both offsets lie far past the 64-sample block, so both act at its end in buffer order; the
    // channel number does not matter.
    driver.send (juce::MidiMessage::noteOn (1, 60, 1.0f), 1000);
    driver.send (juce::MidiMessage::noteOn (3, 72, 1.0f), 2000);
    const auto first = driver.run (64);

    EXPECT_EQ (maxAbs (first, 0, 64), 0.0);
    const auto* killed = driver.voiceFor (60);
    ASSERT_NE (killed, nullptr);
    EXPECT_TRUE (killed->isKilled());
    EXPECT_EQ (killed->getKillGain(), 1.0f);
    // The first note is killed before it renders a single sample, so it has neither faded nor
    // moved.
    EXPECT_EQ (killed->getPosition(), 0.0);

    const auto second = driver.run (64);
    EXPECT_GT (std::abs (second.getSample (0, 0)), 0.0f);
    // Note 72 is an octave up, reading 2 frames per sample.
    EXPECT_DOUBLE_EQ (driver.voiceFor (72)->getPosition(), 64.0 * 2.0);
}

TEST (SamplerMidi, EventsSplitTheBlockAtTheirPositions)
{
    EngineDriver driver (engineRate, 256);
    driver.engine->params.attack = 0.0f;
    driver.engine->setSample (longDcSample());

    driver.send (juce::MidiMessage::noteOn (1, 60, 1.0f), 100);
    // CC 120 at 200 is all sound off, which ends the note 100 samples after it began.
    driver.send (juce::MidiMessage::controllerEvent (1, 120, 0), 200);
    const auto out = driver.run (512);

    EXPECT_EQ (maxAbs (out, 0, 100), 0.0);
    EXPECT_GT (maxAbs (out, 100, 200), 0.4);
    // After the 144-sample fade, the rest of the block is silent.
    EXPECT_LT (maxAbs (out, 200 + SamplerVoice::killFadeSamples, 512), 1.0e-5);
}

TEST (SamplerMidi, WithoutASampleNotesAreIgnored)
{
    for (const auto setThenCleared : { false, true })
    {
        SCOPED_TRACE (setThenCleared);
        EngineDriver driver;

        if (setThenCleared)
        {
            driver.engine->setSample (longDcSample());
            driver.run (64);
            driver.engine->setSample (nullptr);
        }

        driver.noteOn (60);
        // The pitch wheel still sets pitchOffset with no sample: 2 × (12000 - 8192) / 8192 ≈ 0.93.
        driver.pitchWheel (12000);
        driver.controller (64);
        const auto out = driver.run (4800);

        EXPECT_EQ (maxAbs (out, 0, 4800), 0.0);
        EXPECT_EQ (driver.engine->activeVoiceCount.load(), 0);
        EXPECT_EQ (driver.engine->lastPlayedNote.load(), -1);
        EXPECT_NEAR (driver.engine->pitchOffset.load(), 2.0 * (12000 - 8192) / 8192.0, 1.0e-12);
    }
}

//==============================================================================
TEST (SamplerSampleHandover, SoundingVoicesKeepTheirSampleAndNewNotesTakeTheNewOne)
{
    EngineDriver driver;
    auto quiet = makeConstantSample (48000, engineRate, 0.25f);
    // Half the engine rate, so note 72 at one octave up reads 2 × 0.5 = 1 frame per sample.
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
    // 0.25 from the old voice plus 0.75 from the new sum to 1.0.
    EXPECT_NEAR (out.getSample (1, 959), 1.0f, 1.0e-4);
    EXPECT_NEAR (driver.voiceFor (72)->getPosition(), 960.0, 1.0e-9); // an octave up at half the rate
}

TEST (SamplerSampleHandover, RetiredSamplesAreFreedByTheNextHandOverNotByProcess)
{
    EngineDriver driver;
    driver.engine->params.monoMode = true;
    auto frees = (size_t) 0;
    // Only process is counted, so hand-overs through setSample may free, and process may not.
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
    // A replaced sample stays alive until the following hand-over.
    EXPECT_FALSE (watchUnplayed.expired());

    driver.noteOn (60);
    runCounted (64);

    driver.engine->setSample (makeConstantSample (4800, engineRate));
    // The next setSample releases the sample it retired two hand-overs earlier.
    EXPECT_TRUE (watchUnplayed.expired());
    runCounted (64);
    EXPECT_FALSE (watch.expired()); // the sounding voice still plays it

    driver.noteOn (62);
    runCounted (256);
    // The 256 samples before this note let the killed voice finish its 144-sample fade.
    driver.noteOn (64); // reuses the first slot and must not drop its handle here
    runCounted (64);

    EXPECT_EQ (frees, 0u);
    EXPECT_FALSE (watch.expired());
    driver.engine->setSample (makeConstantSample (4800, engineRate));
    // With no voice still playing it, the next hand-over frees the first sample.
    EXPECT_TRUE (watch.expired());
}

//==============================================================================
TEST (SamplerReference, RepitchMatchesThePlainFormulasFromUnisonToFiveOctavesUp)
{
    const auto sample = makeRichSample (2, 44100, 44100.0);
    SamplerEngine::Params params;
    params.attack = 5.0f;
    params.decay = 100.0f;
    params.sustain = 0.6f;
    params.release = 80.0f;

    for (const auto octaves : { 0, 1, 2, 5 })
    {
        SCOPED_TRACE (octaves);
        // At five octaves up, the reading rate is 32 × 44100 / 48000 = 29.4 frames per sample,
        // under the cap of 64.
        std::vector<reference::Voice> voices (1, reference::Voice (engineRate));
        reference::Bend bend;
        const auto note = 60 + 12 * octaves;
        const std::vector<Step> steps {
            { 0, noteOnMessage (note), [&]
              { voices[0].start (sample, velocity100, 12.0 * octaves, 12.0 * octaves, params); } },
            { 30000, juce::MidiMessage::noteOff (1, note), [&]
              { voices[0].release(); } },
        };

        // 480-sample blocks; the note releases at 30000 and has 6000 samples to fade.
        const auto result = compareWithReference (sample, params, 36000, 480, steps, voices, bend);
        EXPECT_GT (result.referencePeak, 0.3);
        EXPECT_LT (result.maxDifference, 1.0e-6);
    }
}

TEST (SamplerReference, GlideDropBendAndLegatoMatchThePlainFormulas)
{
    const auto sample = makeRichSample (2, 88200, 44100.0);
    SamplerEngine::Params params;
    params.glideMode = 2;
    params.glideTime = 50.0f;
    params.dropOn = true;
    params.dropSemis = 7;
    params.dropTime = 120.0f;
    params.release = 60.0f;
    params.velSens = 0.5f;

    std::vector<reference::Voice> voices (2, reference::Voice (engineRate));
    reference::Bend bend;
    // The steps encode the engine's expected response: 67 kills the released voice and starts a
    // new voice that glides from 0 to 7; 72 retargets it legato; releasing 72 returns it to 67.
    const std::vector<Step> steps {
        { 0, noteOnMessage (60), [&]
          { voices[0].start (sample, velocity100, 0.0, 0.0, params); } },
        { 1000, juce::MidiMessage::noteOff (1, 60), [&]
          { voices[0].release(); } },
        { 3000, noteOnMessage (67), [&]
          { voices[0].kill(); voices[1].start (sample, velocity100, 0.0, 7.0, params); } },
        { 5000, juce::MidiMessage::pitchWheel (1, 12000), [&]
          { bend.set (12000, params.pbRange); } },
        { 9000, noteOnMessage (72), [&]
          { voices[1].retarget (12.0, params); } },
        { 15000, juce::MidiMessage::noteOff (1, 72), [&]
          { voices[1].retarget (7.0, params); } },
        { 20000, juce::MidiMessage::noteOff (1, 67), [&]
          { voices[1].release(); } },
    };

    const auto result = compareWithReference (sample, params, 26000, 256, steps, voices, bend);
    EXPECT_GT (result.referencePeak, 0.3);
    EXPECT_LT (result.maxDifference, 1.0e-6);
}

TEST (SamplerReference, SustainLoopWithBendAndTuneMatchesThePlainFormulas)
{
    // A mono sample looped between 3000 and 9000; note 65 is 5 semitones up, and tune adds 30
    // cents.
    const auto sample = withLoop (makeRichSample (1, 11025, 44100.0), 3000, 9000);
    SamplerEngine::Params params;
    params.release = 100.0f;
    params.tuneFine = 30.0f;

    std::vector<reference::Voice> voices (1, reference::Voice (engineRate));
    reference::Bend bend;
    // The bend goes down at 7000 and back to centre at 20100, neither on a 512-sample block
    // boundary.
    const std::vector<Step> steps {
        { 0, noteOnMessage (65), [&]
          { voices[0].start (sample, velocity100, 5.0, 5.0, params); } },
        { 7000, juce::MidiMessage::pitchWheel (1, 4000), [&]
          { bend.set (4000, params.pbRange); } },
        { 20100, juce::MidiMessage::pitchWheel (1, 8192), [&]
          { bend.set (8192, params.pbRange); } },
        { 40000, juce::MidiMessage::noteOff (1, 65), [&]
          { voices[0].release(); } },
    };

    const auto result = compareWithReference (sample, params, 48000, 512, steps, voices, bend);
    EXPECT_GT (result.referencePeak, 0.3);
    EXPECT_LT (result.maxDifference, 1.0e-6);
}

TEST (SamplerReference, StretchWithDropAndTailMatchesThePlainFormulas)
{
    const auto sample = makeRichSample (2, 22050, 44100.0);
    SamplerEngine::Params params;
    params.stretchMode = true;
    params.dropOn = true;
    params.dropSemis = 5;
    params.dropTime = 100.0f;

    std::vector<reference::Voice> voices (1, reference::Voice (engineRate));
    reference::Bend bend;
    // With no note-off, the sample's end decides: 22050 frames at 0.91875 frames per sample last
    // 24000 samples, and the shifter drain adds about 3 × 1204 more within the 30000 rendered.
    const std::vector<Step> steps {
        { 0, noteOnMessage (67), [&]
          { voices[0].start (sample, velocity100, 7.0, 7.0, params); } },
        { 6000, juce::MidiMessage::pitchWheel (1, 10000), [&]
          { bend.set (10000, params.pbRange); } },
    };

    const auto result = compareWithReference (sample, params, 30000, 512, steps, voices, bend);
    EXPECT_GT (result.referencePeak, 0.3);
    EXPECT_LT (result.maxDifference, 1.0e-6);
}

//==============================================================================
TEST (SamplerRealTime, ProcessNeitherAllocatesNorFreesUnderDenseMidi)
{
    constexpr int blockSize = 256;
    constexpr int numBlocks = 400;
    SamplerEngine engine;
    engine.prepare (engineRate, blockSize);

    std::vector<juce::MidiBuffer> blocks (numBlocks);
    juce::Random random (7);

    for (auto& midi : blocks)
    {
        for (int i = 0; i < 12; ++i)
        {
            // Positions run up to 64 past the block end, exercising events that act at the end.
            const auto position = random.nextInt (blockSize + 64);
            const auto note = 36 + random.nextInt (48);

            switch (random.nextInt (8))
            {
                case 0:
                    midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), position);
                    break;
                case 1:
                    // CC 120 and CC 123, all sound off and all notes off.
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

    // 25 samples that alternate stereo and mono, grow by 500 frames each, use rates from 22050 to
    // 88200 Hz, and loop on every third.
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
        // Moved in, so any free of a retired sample happens in setSample, outside the counter.
        if (block % 16 == 0)
            engine.setSample (std::move (samples[(size_t) block / 16]));

        auto& params = engine.params;
        params.glideMode = (block / 5) % 3;
        params.monoMode = (block / 7) % 2 == 1;
        params.stretchMode = (block / 11) % 2 == 1;
        params.oneShot = (block / 13) % 2 == 1;
        params.dropOn = (block / 3) % 2 == 1;
        // Voice limits from 1 to 20, including values past the clamp.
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
