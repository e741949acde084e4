#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace kx::tool
{

/** Plays a MIDI sequence (timestamps in seconds) through a prepared plug-in, block by block, and
    returns everything it produced, tail included. progress gets the fraction done. */
juce::AudioBuffer<float> renderSequence (juce::AudioProcessor& plugin,
                                         const juce::MidiMessageSequence& sequence,
                                         double sampleRate,
                                         int blockSize,
                                         double tailSeconds,
                                         const std::function<void (double)>& progress = {});

juce::Result writeWav24 (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

/** Peak of the whole buffer in dBFS; -inf for silence. */
float peakDecibels (const juce::AudioBuffer<float>& audio);

} // namespace kx::tool
