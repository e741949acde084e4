#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace kx
{

/** Notes played on the screen or the computer's keys, handed from the message thread to the
    audio thread without a lock: one writer, one reader, a fixed ring. */
class ScreenNoteQueue
{
public:
    static constexpr int capacity = 256;

    /** Message thread. False when the ring is full and the note was dropped. */
    bool push (int note, float velocity) noexcept;

    /** Audio thread. Adds every waiting note at the block's first frame; a velocity of 0 is a
        note-off. */
    void drainInto (juce::MidiBuffer& midi) noexcept;

    /** The bytes a buffer needs to take a full ring without growing. */
    static constexpr size_t bytesForFullRing() noexcept { return (size_t) capacity * 16; }

private:
    struct Note
    {
        std::uint8_t number = 0;
        std::uint8_t velocity = 0;
    };

    std::array<Note, capacity> ring {};
    std::atomic<std::uint32_t> written { 0 }, read { 0 };
};

} // namespace kx
