/*
 * Holds output peaks for a meter on another thread in relaxed atomics: measure() only raises each
 * side's held peak and sets the clip flag, and take() swaps them back to zero and false, so
 * nothing measured between two takes is lost.
 */
#include "engine/PeakMeter.h"

namespace kx
{

namespace
{
    void raise (std::atomic<float>& held, float peak) noexcept
    {
        // A failed compare_exchange_weak reloads current, so the loop ends once the held value is
        // at least peak, whichever thread stored it.
        auto current = held.load (std::memory_order_relaxed);

        while (peak > current && ! held.compare_exchange_weak (current, peak, std::memory_order_relaxed))
        {
        }
    }
} // namespace

void PeakMeter::measure (const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numChannels = buffer.getNumChannels();

    if (numChannels == 0 || buffer.getNumSamples() == 0)
        return;

    for (size_t side = 0; side < peaks.size(); ++side)
    {
        // jmin maps side 1 of a mono buffer to channel 0.
        const auto peak = buffer.getMagnitude (juce::jmin ((int) side, numChannels - 1), 0, buffer.getNumSamples());
        raise (peaks[side], peak);

        if (peak > 1.0f)
            clipped.store (true, std::memory_order_relaxed);
    }
}

PeakMeter::Reading PeakMeter::take() noexcept
{
    Reading reading;

    for (size_t side = 0; side < peaks.size(); ++side)
        reading.peaks[side] = peaks[side].exchange (0.0f, std::memory_order_relaxed);

    reading.clipped = clipped.exchange (false, std::memory_order_relaxed);
    return reading;
}

} // namespace kx
