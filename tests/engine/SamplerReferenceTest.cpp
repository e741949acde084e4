/*
 * Compares the engine's output sample by sample with a plainly written reference voice and a
 * global bend ramp. The reference voice reads the sample at a pitch-dependent rate through a
 * six-section low-pass cascade and four-point Hermite interpolation, with glide, drop, envelope,
 * kill fade, loop wrap and stretch tail. compareWithReference renders the same timed steps twice:
 * the engine block by block from MIDI, and the reference voices span by span from each step's
 * callback. It returns the largest difference and the reference peak, and each test requires a
 * difference below 1e-6.
 */
#include "engine/SamplerEngine.h"
#include "support/TestSignals.h"
#include "tests/engine/EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace kx::test
{
namespace
{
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

            // Resets every per-note state and starts the envelope. The glide step spreads the
            // pitch gap over the glide time in frames, with a minimum of one frame. For example, 0
            // → 7 over 50 ms at 48 kHz moves 7/2400 per frame, and a gap under 1e-9 means no glide
            // at all.
            void start (SampleDataPtr newSample, float velocity, double startPitch, double newTarget,
                        const SamplerEngine::Params& p)
            {
                sample = std::move (newSample);
                baseIncrement = sample->sampleRate / rate;
                pitch = startPitch;
                targetPitch = newTarget;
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
                cutoffHz = -1.0;
                stretch = p.stretchMode;
                tailRemaining = -1;

                if (stretch)
                    shifter.resetForNote ((float) std::pow (2.0, startPitch / 12.0));

                // Velocity sensitivity blends between full gain and velocity: with velSens 0.5 and
                // velocity 100/127 the gain is about 0.894.
                velocityGain = velocity * p.velSens + (1.0f - p.velSens);
                envelope.reset();
                envelope.setSampleRate (rate);
                envelope.setParameters ({ p.attack / 1000.0f, p.decay / 1000.0f, juce::jlimit (0.0f, 1.0f, p.sustain),
                                          std::max (p.release / 1000.0f, 0.001f) });
                envelope.noteOn();
            }

            // Used for legato: the glide restarts from wherever the pitch is now, the drop starts
            // over, and a released voice has its envelope reopened.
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

            // noteOff is called only while the envelope runs, but the flag is set either way.
            void release()
            {
                if (envelope.isActive())
                    envelope.noteOff();

                released = true;
            }

            void kill() { killed = true; }

            // Adds num frames starting at out[start]; ratio holds one bend-and-tune factor per
            // output frame and is indexed by absolute frame.
            void render (juce::AudioBuffer<float>& out, int start, int num, const std::vector<float>& ratio)
            {
                if (! active)
                    return;

                const auto& buffer = sample->buffer;
                const auto channels = buffer.getNumChannels();
                const auto last = buffer.getNumSamples() - 1;
                const auto sr = sample->sampleRate;
                const auto p0 = (double) ratio[(size_t) start];
                // The span's first bend value sets a rate used only for the cutoff, while the
                // per-frame reading below uses each frame's own ratio. In stretch mode the source
                // is read at its natural rate and the pitch goes to the shifter instead.
                const auto readRate = stretch ? baseIncrement
                                              : std::min (std::pow (2.0, (pitch + dropOffset) / 12.0) * baseIncrement * p0, 64.0);
                // The cutoff follows the reading rate, capped at 0.497 × sr. For example, a 44.1
                // kHz source read at 2 frames per frame gives 9922.5 Hz.
                const auto cutoff = std::min (0.497 * sr, 0.45 * sr / std::max (readRate, 1.0));

                // The filters are redesigned only on the first span (cutoffHz starts at −1) or
                // when the cutoff moves by 1 % or more.
                if (cutoffHz <= 0.0 || std::abs (cutoff - cutoffHz) >= 0.01 * cutoffHz)
                {
                    cutoffHz = cutoff;
                    design (sr);
                }

                if (stretch)
                    shifter.setTargetRatio (std::pow (2.0f, (float) ((pitch + dropOffset + 12.0 * std::log2 (p0)) / 12.0)));

                for (int i = 0; i < num; ++i)
                {
                    // At the loop end the position steps back by the loop length and the filter
                    // state is cleared. Filtering then restarts 96 frames before the new position,
                    // so the cascade has run before those frames are read.
                    if (sample->hasLoop && position >= std::min ((double) last, (double) sample->loopEnd))
                    {
                        position = std::max (position - (sample->loopEnd - sample->loopStart), 0.0);

                        for (auto& chain : filters)
                            for (auto& section : chain)
                                section.z1 = section.z2 = 0.0;

                        nextFilterFrame = std::max ((int) std::floor (position) - 96, 0);
                    }

                    const auto f = (int) std::floor (position);

                    // Past the last frame, repitch ends at once. Stretch keeps feeding silence
                    // through the shifter as a tail: a latency of L gives 3L − 1 more frames.
                    if (f >= last)
                    {
                        if (! stretch)
                        {
                            active = false;
                            return;
                        }

                        if (tailRemaining < 0)
                            tailRemaining = 3 * shifter.getLatency();

                        if (tailRemaining-- < 2)
                        {
                            active = false;
                            return;
                        }
                    }

                    // The envelope advances before the activity check, so the frame on which it
                    // finishes produces nothing.
                    const auto level = envelope.getNextSample();

                    if (! envelope.isActive())
                    {
                        active = false;
                        return;
                    }

                    auto gain = level * velocityGain;

                    // The kill fade lowers killGain by a fixed step each frame and ends the voice
                    // once the gain reaches zero.
                    if (killed)
                    {
                        killGain -= 0.0069444445f;

                        if (killGain <= 0.0f)
                        {
                            active = false;
                            return;
                        }

                        gain *= killGain;
                    }

                    float values[2] = { 0.0f, 0.0f };

                    if (f < last)
                    {
                        // Filters each source frame once, up to two frames ahead of f, and keeps
                        // the last four filtered frames in a ring indexed by frame mod 4. Reads
                        // beyond the last frame reuse the last sample.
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
                            // The double mod maps frame f − 1 = −1 at the very start to slot 3,
                            // which still holds zero.
                            auto at = [&] (int frame)
                            { return (double) ring[(size_t) c][(size_t) (((frame % 4) + 4) % 4)]; };
                            const auto ym1 = at (f - 1), y0 = at (f), y1 = at (f + 1), y2 = at (f + 2);
                            const auto cc = (y1 - ym1) / 2.0, v = y0 - y1, w = cc + v, a = w + v + (y2 - y0) / 2.0;
                            // Four-point Hermite form evaluated at t, the fraction past frame f.
                            values[c] = (float) (((a * t - (w + a)) * t + cc) * t + y0);
                        }

                        if (channels == 1)
                            values[1] = values[0];
                    }

                    if (stretch)
                    {
                        const auto r = shifter.nextRatio();
                        shifter.advancePhase (r);
                        values[0] = shifter.processSample (0, values[0], r);
                        // A mono source is shifted once and copied to the right channel.
                        values[1] = channels == 2 ? shifter.processSample (1, values[1], r) : values[0];
                    }

                    out.addSample (0, start + i, values[0] * gain);
                    out.addSample (1, start + i, values[1] * gain);

                    // Glide and drop each advance once per frame and land exactly on their end
                    // values.
                    if (glideStep != 0.0)
                    {
                        pitch += glideStep;

                        if ((glideStep > 0.0 && pitch >= targetPitch) || (glideStep < 0.0 && pitch <= targetPitch))
                        {
                            pitch = targetPitch;
                            glideStep = 0.0;
                        }
                    }

                    if (dropStep != 0.0)
                    {
                        dropOffset += dropStep;

                        if (dropOffset <= -dropDepth)
                        {
                            dropOffset = -dropDepth;
                            dropStep = 0.0;
                        }
                    }

                    // The position stops advancing once the last frame is reached, so the stretch
                    // tail runs without reading further.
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

            // The drop only falls, by dropSemis over dropTime in frames; for example, 7 semitones
            // over 120 ms at 48 kHz is 7/5760 per frame. With the drop off, the depth is 0 and
            // there is no step.
            void startDrop (const SamplerEngine::Params& p)
            {
                dropDepth = p.dropOn ? p.dropSemis : 0.0;
                dropOffset = 0.0;
                dropStep = dropDepth > 0.0 ? -dropDepth / std::max (p.dropTime * 0.001 * rate, 1.0) : 0.0;
            }

            // Computes one second-order low-pass per section at cutoffHz, each section taking its
            // own entry from the 2Q table. Every coefficient is divided by a0, and both channels
            // get the same design.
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
            // Six sections per channel for up to two channels.
            std::array<std::array<Biquad, 6>, 2> filters {};
            // The last four filtered frames of each channel.
            std::array<std::array<float, 4>, 2> ring {};
        };

        /** The global bend ramp, one value per frame. */
        struct Bend
        {
            // Maps the 14-bit wheel to semitones around the centre 8192; for example, 12000 with
            // range 2 gives about 0.93. An unchanged target returns early, so repeating a value
            // neither restarts nor slows the ramp.
            void set (int wheel, int range)
            {
                const auto semitones = range * (wheel - 8192) / 8192.0;

                if (semitones == target)
                    return;

                target = semitones;
                countdown = rampSamples;
                step = (semitones - current) / rampSamples;
            }

            // Steps linearly for rampSamples frames and lands exactly on the target on the last
            // one, so rounding in the step never leaves an offset.
            double next()
            {
                if (countdown == 0)
                    return target;

                current = --countdown == 0 ? target : current + step;
                return current;
            }

            // 480 frames is 10 ms at 48 kHz.
            int rampSamples = 480;
            double current = 0.0, target = 0.0, step = 0.0;
            int countdown = 0;
        };
    } // namespace reference

    // One scripted event: the MIDI message sent to the engine at time, and the call that makes the
    // reference voices do the same thing at that frame.
    struct Step
    {
        int time;
        juce::MidiMessage message;
        std::function<void()> reference;
    };

    // maxDifference is the largest absolute gap over both channels; referencePeak keeps two silent
    // outputs from passing the comparison.
    struct Comparison
    {
        double maxDifference = 0.0;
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

        for (int start = 0; start < numSamples; start += blockSize)
        {
            juce::MidiBuffer midi;

            // Each step goes into the block that contains its time, at its offset; steps at or
            // beyond numSamples are never sent.
            for (const auto& step : steps)
                if (step.time >= start && step.time < start + blockSize)
                    midi.addEvent (step.message, step.time - start);

            const auto length = std::min (blockSize, numSamples - start);
            // The last block may be shorter, and the buffer is resized without reallocating.
            block.setSize (2, length, false, false, true);
            engine.process (block, midi);

            for (int channel = 0; channel < 2; ++channel)
                fromEngine.copyFrom (channel, start, block, channel, 0, length);
        }

        juce::AudioBuffer<float> fromReference (2, numSamples);
        fromReference.clear();
        std::vector<float> ratio ((size_t) numSamples);
        const auto tune = params.tuneCoarse + params.tuneFine / 100.0;
        size_t next = 0;

        // Steps must be sorted by time, since only steps whose time equals the current frame run.
        // Each span ends at the next block end or the next step, whichever comes first, so every
        // reference span lies inside one engine block and between events.
        for (int t = 0; t < numSamples;)
        {
            while (next < steps.size() && steps[next].time == t)
                steps[next++].reference();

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

    // A 440 Hz sine on the left and 660 Hz on the right at amplitude 0.5, plus noise up to ±0.15
    // from seed 42, so the filter has broadband content to act on.
    SampleDataPtr makeRichSample (int numChannels, int numFrames, double sampleRate)
    {
        juce::Random random (42);
        auto valueAt = [&random, sampleRate] (int channel, int frame)
        {
            const auto phase = juce::MathConstants<double>::twoPi * frame / sampleRate;
            return (float) (0.5 * std::sin (phase * (channel == 0 ? 440.0 : 660.0))) + 0.3f * (random.nextFloat() - 0.5f);
        };

        return makeSample (numChannels, numFrames, sampleRate, valueAt);
    }

    juce::MidiMessage noteOnMessage (int note) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) 100); }
    // Matches the velocity byte 100 that noteOnMessage sends.
    constexpr float velocity100 = 100.0f / 127.0f;
} // namespace

TEST (SamplerReference, RepitchMatchesThePlainFormulasFromUnisonToFiveOctavesUp)
{
    const auto sample = makeRichSample (2, 44100, 44100.0);
    SamplerEngine::Params params;
    params.attack = 5.0f;
    params.decay = 100.0f;
    params.sustain = 0.6f;
    params.release = 80.0f;

    // Plays notes 0 to 5 octaves above root 60; five octaves read 32 × 0.91875 ≈ 29.4 frames per
    // frame at 48 kHz, under the 64 cap.
    for (const auto octaves : { 0, 1, 2, 5 })
    {
        SCOPED_TRACE (octaves);
        std::vector<reference::Voice> voices (1, reference::Voice (engineRate));
        reference::Bend bend;
        const auto note = 60 + 12 * octaves;
        const std::vector<Step> steps {
            { 0, noteOnMessage (note), [&]
              { voices[0].start (sample, velocity100, 12.0 * octaves, 12.0 * octaves, params); } },
            { 30000, juce::MidiMessage::noteOff (1, note), [&]
              { voices[0].release(); } },
        };

        // 480-frame blocks; the 6000 frames after the release at 30000 cover the 80 ms release.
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

    // Two reference voices, because the second note takes a new voice while the first is killed.
    std::vector<reference::Voice> voices (2, reference::Voice (engineRate));
    reference::Bend bend;
    // Note 60 is released at 1000 and still in its release when 67 arrives at 3000, so voice 0 is
    // killed and voice 1 glides from pitch 0 to 7 in mode 2. Note 72 at 9000 is legato over the
    // held 67 and retargets to 12. Its release at 15000 returns to 7, and releasing 67 at 20000
    // starts the envelope release.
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

    // 256-frame blocks, so most step times fall mid-block.
    const auto result = compareWithReference (sample, params, 26000, 256, steps, voices, bend);
    EXPECT_GT (result.referencePeak, 0.3);
    EXPECT_LT (result.maxDifference, 1.0e-6);
}

TEST (SamplerReference, SustainLoopWithBendAndTuneMatchesThePlainFormulas)
{
    // A mono source looped over frames 3000 to 9000, played 5 semitones up with 30 cents of fine
    // tune, so the 48000 frames wrap the loop repeatedly.
    const auto sample = withLoop (makeRichSample (1, 11025, 44100.0), 3000, 9000);
    SamplerEngine::Params params;
    params.release = 100.0f;
    params.tuneFine = 30.0f;

    std::vector<reference::Voice> voices (1, reference::Voice (engineRate));
    reference::Bend bend;
    // Bends down with wheel 4000 at frame 7000 and back to centre at 20100, both while looping;
    // the release comes at 40000.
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
    // Tests both a stereo and a mono source, the mono one taking the copy-to-right path.
    for (const auto numChannels : { 2, 1 })
    {
        SCOPED_TRACE (numChannels);
        const auto sample = makeRichSample (numChannels, 22050, 44100.0);
        SamplerEngine::Params params;
        params.stretchMode = true;
        params.dropOn = true;
        params.dropSemis = 5;
        params.dropTime = 100.0f;

        std::vector<reference::Voice> voices (1, reference::Voice (engineRate));
        reference::Bend bend;
        // With no note-off, the note runs off the end of the 22050-frame source and into the
        // shifter tail within the 30000 frames rendered. At the fixed stretch reading rate that
        // end comes after about 24000 frames.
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
}

} // namespace kx::test
