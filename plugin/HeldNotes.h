#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace kx
{

/** The notes that MIDI from outside holds down, followed on the audio thread and published as
    bit masks that any thread reads without a lock. */
class HeldNotes
{
public:
    /** Audio thread. */
    void follow (const juce::MidiBuffer& midi) noexcept;

    /** Audio thread: nothing is held after a stop. */
    void clear() noexcept;

    /** Any thread. */
    bool isHeld (int note) const noexcept;

private:
    void publish() noexcept;

    std::array<std::uint32_t, 4> held {};
    std::array<std::atomic<std::uint32_t>, 4> published { 0u, 0u, 0u, 0u };
};

} // namespace kx
