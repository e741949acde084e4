/*
 * Lock-free single-writer, single-reader ring. push fills a slot and then publishes the advanced
 * written counter with release order. drainInto reads that counter with acquire order, turns each
 * waiting slot into a MIDI event, and publishes read so the slots can be reused.
 */
#include "plugin/ScreenNoteQueue.h"

namespace kx
{

bool ScreenNoteQueue::push (int note, float velocity) noexcept
{
    const auto end = written.load (std::memory_order_relaxed);

    // Both counters only grow and wrap at 2^32. Unsigned subtraction still gives the number
    // waiting, and because 256 divides 2^32, end % capacity stays continuous across the wrap.
    // Notes outside 0..127 are refused.
    if (end - read.load (std::memory_order_acquire) >= (std::uint32_t) capacity || ! juce::isPositiveAndBelow (note, 128))
        return false;

    // Velocity 0.25 gives 31.75, which rounds to 32. A tiny positive velocity such as 0.001 gives
    // 0 and is raised to 1, so it stays a note-on. Zero or negative gives 0, a note-off.
    const auto level = velocity > 0.0f ? juce::jlimit (1, 127, juce::roundToInt (velocity * 127.0f)) : 0;
    ring[end % capacity] = { (std::uint8_t) note, (std::uint8_t) level };
    written.store (end + 1, std::memory_order_release);
    return true;
}

void ScreenNoteQueue::drainInto (juce::MidiBuffer& midi) noexcept
{
    const auto end = written.load (std::memory_order_acquire);
    auto next = read.load (std::memory_order_relaxed);

    for (; next != end; ++next)
    {
        const auto& note = ring[next % capacity];
        // Every event goes on MIDI channel 1.
        const auto message = note.velocity > 0 ? juce::MidiMessage::noteOn (1, note.number, note.velocity)
                                               : juce::MidiMessage::noteOff (1, note.number);
        midi.addEvent (message, 0);
    }

    // Published only after every slot up to end is copied out, so push cannot overwrite a slot
    // still being read.
    read.store (next, std::memory_order_release);
}

} // namespace kx
