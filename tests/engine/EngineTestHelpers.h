#pragma once

#include "engine/SamplerEngine.h"
#include "support/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kx::test
{

constexpr double engineRate = 48000.0;

/** Five seconds of a constant 0.5 at the engine's rate: long enough that no test reaches its end. */
inline SampleDataPtr longDcSample()
{
    return makeConstantSample (48000 * 5, engineRate);
}

/** The largest magnitude in any channel from frame start up to end. */
inline double maxAbs (const juce::AudioBuffer<float>& buffer, int start, int end)
{
    auto peak = 0.0;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = start; i < end; ++i)
            peak = std::max (peak, (double) std::abs (buffer.getSample (channel, i)));

    return peak;
}

/** Drives an engine block by block; events sent between runs land at the start of the next block. */
class EngineDriver
{
public:
    explicit EngineDriver (double sampleRate = engineRate, int blockSizeToUse = 64, int numOutputChannels = 2)
        : blockSize (blockSizeToUse),
          block (numOutputChannels, blockSizeToUse)
    {
        engine = std::make_unique<SamplerEngine>();
        engine->prepare (sampleRate, blockSize);
    }

    void send (const juce::MidiMessage& message, int offset = 0) { pending.addEvent (message, offset); }
    void noteOn (int note, float velocity = 1.0f) { send (juce::MidiMessage::noteOn (1, note, velocity)); }
    void noteOff (int note) { send (juce::MidiMessage::noteOff (1, note)); }
    void controller (int number) { send (juce::MidiMessage::controllerEvent (1, number, 0)); }
    void pitchWheel (int value) { send (juce::MidiMessage::pitchWheel (1, value)); }

    /** Renders numSamples samples and returns them (channel by channel). */
    juce::AudioBuffer<float> run (int numSamples)
    {
        juce::AudioBuffer<float> result (block.getNumChannels(), numSamples);

        for (int done = 0; done < numSamples; done += blockSize)
        {
            const auto length = juce::jmin (blockSize, numSamples - done);
            block.setSize (block.getNumChannels(), length, false, false, true);
            engine->process (block, pending);
            pending.clear();

            for (int channel = 0; channel < block.getNumChannels(); ++channel)
                result.copyFrom (channel, done, block, channel, 0, length);
        }

        return result;
    }

    int countSounding() const
    {
        auto count = 0;

        for (int i = 0; i < SamplerEngine::numVoices; ++i)
            if (engine->getVoice (i).isActive() && ! engine->getVoice (i).isKilled())
                ++count;

        return count;
    }

    /** The newest active voice playing note, or null. */
    const SamplerVoice* voiceFor (int note) const
    {
        const SamplerVoice* found = nullptr;

        for (int i = 0; i < SamplerEngine::numVoices; ++i)
        {
            const auto& voice = engine->getVoice (i);

            if (voice.isActive() && voice.getNote() == note && (found == nullptr || voice.getAge() > found->getAge()))
                found = &voice;
        }

        return found;
    }

    std::unique_ptr<SamplerEngine> engine;
    juce::MidiBuffer pending;

private:
    int blockSize;
    juce::AudioBuffer<float> block;
};

} // namespace kx::test
