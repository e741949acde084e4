/*
 * Builds audio for the tests: raw buffers of sines, seeded noise or constants, and SampleData
 * records for the engine. Buffer makers feed makeRecord, and publish wraps the record in a shared
 * pointer to const, so a published sample can't change under a holder. withLoop therefore copies
 * the record instead of editing it. makeSignalSample stops at the record and returns it by value.
 */
#include "support/TestSignals.h"

#include <cmath>
#include <memory>
#include <random>

namespace kx::test
{

namespace
{
    // valueAt is called once for each channel and frame, all frames of channel 0 first.
    juce::AudioBuffer<float> fillBuffer (int numChannels, int numFrames, const FrameValue& valueAt)
    {
        juce::AudioBuffer<float> buffer (numChannels, numFrames);

        for (int channel = 0; channel < numChannels; ++channel)
            for (int frame = 0; frame < numFrames; ++frame)
                buffer.setSample (channel, frame, valueAt (channel, frame));

        return buffer;
    }

    SampleData makeRecord (juce::AudioBuffer<float> buffer, double sampleRate)
    {
        SampleData sample;
        sample.buffer = std::move (buffer);
        sample.sampleRate = sampleRate;
        return sample;
    }

    SampleDataPtr publish (SampleData sample)
    {
        // The record is moved into a pointer to const, and holders only ever read it.
        return std::make_shared<const SampleData> (std::move (sample));
    }
} // namespace

juce::AudioBuffer<float> makeSine (int numChannels, int numFrames, double sampleRate, double frequency, float level)
{
    juce::AudioBuffer<float> buffer (numChannels, numFrames);

    for (int i = 0; i < numFrames; ++i)
    {
        // The phase is worked out fresh from the frame index instead of being accumulated, so it
        // does not drift over long buffers. Frame 0 is always 0, and every channel gets the same
        // value.
        const auto value = level * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
        for (int channel = 0; channel < numChannels; ++channel)
            buffer.setSample (channel, i, value);
    }

    return buffer;
}

juce::AudioBuffer<float> makeNoise (int numChannels, int numFrames, float level, unsigned seed)
{
    // A fixed seed gives the same buffer on every run. Channels draw one after another from the
    // single generator, so channel 1 continues the sequence rather than repeating channel 0.
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-level, level);
    juce::AudioBuffer<float> buffer (numChannels, numFrames);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numFrames; ++i)
            buffer.setSample (channel, i, distribution (generator));

    return buffer;
}

juce::AudioBuffer<float> makeConstant (int numChannels, int numFrames, float value)
{
    juce::AudioBuffer<float> buffer (numChannels, numFrames);

    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), value, numFrames);

    return buffer;
}

std::vector<float> channelSamples (const juce::AudioBuffer<float>& audio, int channel)
{
    const auto* samples = audio.getReadPointer (channel);
    return { samples, samples + audio.getNumSamples() };
}

SampleDataPtr makeSample (int numChannels, int numFrames, double sampleRate, const FrameValue& valueAt)
{
    return publish (makeRecord (fillBuffer (numChannels, numFrames, valueAt), sampleRate));
}

SampleDataPtr makeConstantSample (int numFrames, double sampleRate, float value)
{
    return publish (makeRecord (makeConstant (1, numFrames, value), sampleRate));
}

SampleDataPtr makeSineSample (int numChannels, int numFrames, double sampleRate, double frequency, float level)
{
    return publish (makeRecord (makeSine (numChannels, numFrames, sampleRate, frequency, level), sampleRate));
}

SampleDataPtr withLoop (SampleDataPtr sample, int loopStart, int loopEnd)
{
    // The whole record, buffer included, is copied, so the caller's sample is left as it was. The
    // loop points are stored without any check against the buffer's length.
    auto looped = std::make_shared<SampleData> (*sample);
    looped->hasLoop = true;
    looped->loopStart = loopStart;
    looped->loopEnd = loopEnd;
    return looped;
}

SampleData makeSignalSample (double sampleRate, double seconds, const Signal& signal)
{
    // Each frame passes its time in seconds, frame / sampleRate, to the signal.
    const auto valueAt = [&] (int, int frame)
    { return (float) signal (frame / sampleRate); };

    // The frame count is rounded, not truncated: 44100 Hz for 0.5 s gives 22050 frames.
    return makeRecord (fillBuffer (1, (int) std::lround (sampleRate * seconds), valueAt), sampleRate);
}

} // namespace kx::test
