#pragma once

#include "engine/SampleData.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

namespace kx::test
{

/** A sine of the given frequency in every channel. */
juce::AudioBuffer<float> makeSine (int numChannels, int numFrames, double sampleRate, double frequency, float level = 0.5f);

/** Uniform noise between -level and level, channel after channel from one seeded generator: a
    lost or repeated frame cannot go unnoticed. */
juce::AudioBuffer<float> makeNoise (int numChannels, int numFrames, float level, unsigned seed);

juce::AudioBuffer<float> makeConstant (int numChannels, int numFrames, float value);

/** One channel's samples, for code that works on plain vectors. */
std::vector<float> channelSamples (const juce::AudioBuffer<float>& audio, int channel = 0);

using FrameValue = std::function<float (int channel, int frame)>;
using Signal = std::function<double (double seconds)>;

SampleDataPtr makeSample (int numChannels, int numFrames, double sampleRate, const FrameValue& valueAt);

SampleDataPtr makeConstantSample (int numFrames, double sampleRate, float value = 0.5f);

SampleDataPtr makeSineSample (int numChannels, int numFrames, double sampleRate, double frequency, float level = 1.0f);

/** A copy of the sample with a sustain loop. */
SampleDataPtr withLoop (SampleDataPtr sample, int loopStart, int loopEnd);

/** One channel holding the signal, as the analysers read it. */
SampleData makeSignalSample (double sampleRate, double seconds, const Signal& signal);

} // namespace kx::test
