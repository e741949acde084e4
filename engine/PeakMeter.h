#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace kx
{

/** The output's peaks for a meter drawn on another thread: the audio thread raises them block by
    block without waiting or allocating, and the reader takes them, leaving zero behind. */
class PeakMeter
{
public:
    struct Reading
    {
        std::array<float, 2> peaks {};
        bool clipped = false;
    };

    /** Audio thread. A mono buffer reads the same on both sides. */
    void measure (const juce::AudioBuffer<float>& buffer) noexcept;

    /** Any thread: the highest peaks since the last take, and whether a sample went past full scale. */
    Reading take() noexcept;

private:
    std::array<std::atomic<float>, 2> peaks {};
    std::atomic<bool> clipped { false };
};

} // namespace kx
