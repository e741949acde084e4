/*
 * Renders a MIDI sequence offline through a plug-in, writes the result as a 24-bit WAV, and
 * measures its peak. renderSequence walks the timeline in fixed blocks and hands each block only
 * the events that fall inside it. Every block's output is copied into one buffer that covers the
 * whole sequence plus the tail. That buffer is what writeWav24 and peakDecibels take.
 */
#include "tools/Render.h"

#include <cmath>
#include <limits>

namespace kx::tool
{

juce::AudioBuffer<float> renderSequence (juce::AudioProcessor& plugin,
                                         const juce::MidiMessageSequence& sequence,
                                         double sampleRate,
                                         int blockSize,
                                         double tailSeconds,
                                         const std::function<void (double)>& progress)
{
    const auto endTime = sequence.getEndTime() + tailSeconds;
    // Example: a phrase ending at 3 s with a 2 s tail at 48000 Hz gives 240000 frames. With
    // 512-frame blocks that is 469 blocks, and the last holds 384 frames.
    const auto totalFrames = juce::jmax (1, (int) std::ceil (endTime * sampleRate));
    const auto numChannels = juce::jmax (1, plugin.getTotalNumOutputChannels());

    juce::AudioBuffer<float> result (numChannels, totalFrames);
    // processBlock reads inputs from the same buffer it writes outputs to, so the block needs as
    // many channels as either side uses. Clearing it each time feeds silence in.
    juce::AudioBuffer<float> block (juce::jmax (numChannels, plugin.getTotalNumInputChannels()), blockSize);
    juce::MidiBuffer midi;
    int nextEvent = 0;

    for (int start = 0; start < totalFrames; start += blockSize)
    {
        const auto length = juce::jmin (blockSize, totalFrames - start);
        const auto blockEnd = start + length;

        midi.clear();

        // nextEvent carries over between blocks, so each event is sent exactly once. The loop
        // stops at the first event at or past this block's end.
        while (nextEvent < sequence.getNumEvents())
        {
            const auto& message = sequence.getEventPointer (nextEvent)->message;
            const auto frame = (int) std::floor (message.getTimeStamp() * sampleRate);

            if (frame >= blockEnd)
                break;

            // Meta events such as tempo or track names are skipped but still consumed. An event
            // whose frame lies before this block lands on its first sample.
            if (! message.isMetaEvent())
                midi.addEvent (message, juce::jmax (0, frame - start));

            ++nextEvent;
        }

        // Only the last block can be shorter. Keeping the allocation avoids reallocating there.
        block.setSize (block.getNumChannels(), length, false, false, true);
        block.clear();
        plugin.processBlock (block, midi);

        for (int channel = 0; channel < numChannels; ++channel)
            result.copyFrom (channel, start, block, channel, 0, length);

        if (progress)
            progress ((double) blockEnd / totalFrames);
    }

    return result;
}

juce::Result writeWav24 (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    if (! file.getParentDirectory().createDirectory())
        return juce::Result::fail ("cannot create the folder of " + file.getFullPathName());

    // FileOutputStream appends to an existing file, which would leave stale audio behind.
    if (file.exists() && ! file.deleteFile())
        return juce::Result::fail ("cannot replace " + file.getFullPathName());

    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        return juce::Result::fail ("cannot write " + file.getFullPathName());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 24, {}, 0));

    if (writer == nullptr)
        return juce::Result::fail ("cannot write a WAV file with " + juce::String (audio.getNumChannels()) + " channels");

    // The writer now owns the stream and deletes it. Releasing only after success lets the
    // unique_ptr free the stream on the failure path above. The WAV header is completed when the
    // writer is destroyed on return.
    stream.release();

    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        return juce::Result::fail ("writing " + file.getFullPathName() + " failed");

    return juce::Result::ok();
}

float peakDecibels (const juce::AudioBuffer<float>& audio)
{
    auto peak = 0.0f;

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        peak = juce::jmax (peak, audio.getMagnitude (channel, 0, audio.getNumSamples()));

    // Example: a peak of 0.5 gives about -6.02 dBFS. An all-zero buffer or one with no channels
    // gives -inf.
    return peak > 0.0f ? juce::Decibels::gainToDecibels (peak, -std::numeric_limits<float>::infinity())
                       : -std::numeric_limits<float>::infinity();
}

} // namespace kx::tool
