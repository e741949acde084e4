/*
 * Tracks which of the 128 notes are down from incoming note-on, note-off and all-notes controller
 * events, kept in four 32-bit words and copied to the atomics only when a buffer changed
 * something.
 */
#include "plugin/HeldNotes.h"

namespace kx
{

void HeldNotes::follow (const juce::MidiBuffer& midi) noexcept
{
    auto changed = false;

    // Raw bytes: making a message of a long system-exclusive event would allocate.
    for (const auto metadata : midi)
    {
        if (metadata.numBytes < 3)
            continue;

        const auto kind = metadata.data[0] & 0xf0;
        const auto note = metadata.data[1] & 0x7f;

        if (kind == 0x90 || kind == 0x80)
        {
            // Note 60 lands in word 1, bit 28; a note-on with velocity 0 counts as a release.
            const auto bit = 1u << (note % 32);
            auto& word = held[(size_t) (note / 32)];
            word = kind == 0x90 && metadata.data[2] > 0 ? word | bit : word & ~bit;
            changed = true;
        }
        else if (kind == 0xb0 && (note == 120 || note == 123))
        {
            // Controllers 120 and 123 drop every held note.
            held.fill (0u);
            changed = true;
        }
    }

    if (changed)
        publish();
}

void HeldNotes::clear() noexcept
{
    held.fill (0u);
    publish();
}

bool HeldNotes::isHeld (int note) const noexcept
{
    if (! juce::isPositiveAndBelow (note, 128))
        return false;

    return (published[(size_t) (note / 32)].load (std::memory_order_relaxed) >> (note % 32) & 1u) != 0;
}

void HeldNotes::publish() noexcept
{
    for (size_t i = 0; i < held.size(); ++i)
        published[i].store (held[i], std::memory_order_relaxed);
}

} // namespace kx
