/*
 * Reads a fuzz input as a small header, a note name and raw float audio, builds a sample from them
 * and checks pitch and loop analysis. Input hands out header bytes in order and the leftover bytes
 * as floats, and returns zeros once the data runs out, so any input, even an empty one, parses.
 * runAnalysis repeats the audio up to a frame limit. It then checks the name's note, both root
 * estimates, the sustain loop and zero-crossing alignment against their allowed ranges, and
 * returns a failed result for the first that breaks its range.
 */
#include "engine/LoopFinder.h"
#include "engine/RootEstimator.h"
#include "engine/RootNoteDetector.h"
#include "fuzz/targets/FuzzTargets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kx::fuzz
{

namespace
{
    constexpr double rates[] = { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    // The built sample is capped at 65536 frames however many repeats are asked for.
    constexpr int maxFrames = 1 << 16;

    /** Reads the input's header fields and hands out what is left as the audio. */
    class Input
    {
    public:
        Input (const std::uint8_t* bytes, std::size_t numBytes)
            : data (bytes),
              size (numBytes)
        {
        }

        // Past the end of the data every byte reads as 0, so missing header fields become zeros.
        std::uint8_t byte() { return position < size ? data[position++] : 0; }
        int twoBytes() { return byte() | (byte() << 8); }

        juce::String text (int length)
        {
            // The length is clamped to the bytes left, so a name can run into the audio bytes or
            // be cut short by the end of the input.
            const auto available = (int) juce::jmin ((std::size_t) length, size - juce::jmin (position, size));
            const auto result = juce::String::fromUTF8 (reinterpret_cast<const char*> (data + position), available);
            position += (std::size_t) available;
            return result;
        }

        std::vector<float> rest()
        {
            // A trailing group of fewer than four bytes is dropped. memcpy copies the floats
            // because the bytes after the header need not be aligned for float.
            std::vector<float> values ((size - juce::jmin (position, size)) / sizeof (float));

            if (! values.empty())
                std::memcpy (values.data(), data + position, values.size() * sizeof (float));

            return values;
        }

    private:
        const std::uint8_t* data;
        std::size_t size;
        std::size_t position = 0;
    };

    /** Fractions of the length as the callers pass frames: 0 and below mean "from the start" and "to the end". */
    int frameAt (int fraction, int numFrames)
    {
        // 0 gives -1, and other values scale 1..0xffff onto the frames. For example, 0x8000 of
        // 5120 frames gives 32768 * 5120 / 65535 = 2560, and 0xffff gives numFrames itself. The
        // product goes through 64 bits because 65535 * 65536 overflows int.
        return fraction == 0 ? -1 : (int) ((juce::int64) fraction * numFrames / 0xffff);
    }
} // namespace

juce::Result runAnalysis (const std::uint8_t* data, std::size_t size)
{
    Input input (data, size);
    const auto layout = input.byte();
    // Only the low six bits count, so repeats runs from 1 to 64.
    const auto repeats = 1 + (input.byte() & 0x3f);
    const auto first = input.twoBytes();
    const auto end = input.twoBytes();
    const auto alignAt = input.twoBytes();
    const auto radius = input.twoBytes();
    // The length byte keeps its low five bits, so names are 0 to 31 bytes.
    const auto name = input.text (input.byte() & 0x1f);
    const auto values = input.rest();

    // A note read from the name must be a MIDI number, 0 to 127.
    if (const auto note = RootNoteDetector::noteFromName (name); note.has_value() && (*note < 0 || *note > 127))
        return juce::Result::fail ("note " + juce::String (*note) + " from a name");

    const auto numChannels = (layout & 0x80) != 0 ? 2 : 1;
    // Stereo floats are read interleaved left, right, and an odd last float is dropped.
    const auto inputFrames = (int) values.size() / numChannels;

    // No whole frame leaves nothing to analyse, which is not a finding.
    if (inputFrames == 0)
        return juce::Result::ok();

    // Repeating the input makes long periodic signals, which pitch analysis is for, out of short inputs.
    SampleData sample;
    // The low seven layout bits pick a rate modulo the seven listed, e.g. 10 gives index 3, 44100
    // Hz.
    sample.sampleRate = rates[(size_t) (layout & 0x7f) % std::size (rates)];
    // For example, 80 frames with 64 repeats make 5120 frames, while 2000 frames with 64 repeats
    // stop at 65536.
    const auto numFrames = juce::jmin (maxFrames, inputFrames * repeats);
    sample.buffer.setSize (numChannels, numFrames);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* frames = sample.buffer.getWritePointer (channel);

        for (int frame = 0; frame < juce::jmin (inputFrames, numFrames); ++frame)
        {
            const auto value = values[(size_t) (frame * numChannels + channel)];
            // Non-finite floats become 0, so the analysis is only ever given finite samples.
            frames[frame] = std::isfinite (value) ? value : 0.0f;
        }

        // Tiles the first inputFrames frames over the rest of the channel, cutting the last copy
        // to fit. Source and destination do not overlap because copied starts at inputFrames.
        for (int copied = inputFrames; copied < numFrames; copied += inputFrames)
            std::copy (frames, frames + juce::jmin (inputFrames, numFrames - copied), frames + copied);
    }

    // Both root estimates, over the region the header chose, must land in 12..108 when they find a
    // note.
    if (const auto root = RootNoteDetector::analyse (sample, frameAt (first, numFrames), frameAt (end, numFrames));
        root.has_value() && (*root < 12 || *root > 108))
        return juce::Result::fail ("root note " + juce::String (*root) + " outside 12..108");

    if (const auto root = RootEstimator::estimate (sample, frameAt (first, numFrames), frameAt (end, numFrames));
        root.has_value() && (*root < 12 || *root > 108))
        return juce::Result::fail ("estimated root note " + juce::String (*root) + " outside 12..108");

    // A found loop must satisfy 0 <= first < second < numFrames.
    if (const auto loop = LoopFinder::findSustainLoop (sample))
        if (loop->first < 0 || loop->first >= loop->second || loop->second >= numFrames)
            return juce::Result::fail ("loop " + juce::String (loop->first) + ".." + juce::String (loop->second) + " outside the sample");

    // Below two frames there is no crossing to find and no frame 1 to clamp to.
    if (const auto aligned = LoopFinder::alignToRisingZero (sample, frameAt (alignAt, numFrames), radius);
        numFrames >= 2 && (aligned < 1 || aligned >= numFrames))
        return juce::Result::fail ("aligned to frame " + juce::String (aligned) + " outside the sample");

    return juce::Result::ok();
}

} // namespace kx::fuzz
