/*
 * Clips pass between threads through atomic pointer swaps: offer() swaps a clip into pending, and
 * render() on the audio thread takes it only after finish() has parked the clip it was playing in
 * a free finished slot. freeFinished() deletes whatever sits in those slots. When all four slots
 * are full, the playing clip keeps playing and any pending clip or stop request waits until a slot
 * frees.
 */
#include "engine/AuditionPlayer.h"

namespace kx
{

AuditionPlayer::~AuditionPlayer()
{
    delete pending.exchange (nullptr);
    delete playing;
    freeFinished();
}

void AuditionPlayer::offer (std::unique_ptr<Clip> clip)
{
    // A clip the audio thread has not yet taken is replaced here and deleted without ever playing.
    delete pending.exchange (clip.release());
    freeFinished();
}

void AuditionPlayer::stop()
{
    delete pending.exchange (nullptr);
    stopRequested.store (true);
    freeFinished();
}

void AuditionPlayer::freeFinished()
{
    for (auto& slot : finished)
        delete slot.exchange (nullptr);
}

bool AuditionPlayer::finish() noexcept
{
    if (playing == nullptr)
        return true;

    // Only this thread fills a slot, so one seen empty stays empty until it is filled here.
    for (auto& slot : finished)
    {
        if (slot.load() == nullptr)
        {
            slot.store (playing);
            playing = nullptr;
            playingNow.store (false, std::memory_order_relaxed);
            return true;
        }
    }

    return false;
}

void AuditionPlayer::render (juce::AudioBuffer<float>& output) noexcept
{
    // If no slot is free, the flag stays set and the stop is retried at the next block.
    if (stopRequested.load() && finish())
        stopRequested.store (false);

    if (pending.load() != nullptr && finish())
    {
        if (auto* next = pending.exchange (nullptr))
        {
            playing = next;
            position = 0;
            playingNow.store (true, std::memory_order_relaxed);
        }
    }

    if (playing == nullptr || output.getNumChannels() == 0)
        return;

    const auto numFrames = juce::jmin (output.getNumSamples(), playing->getNumSamples() - position);

    for (int channel = 0; channel < output.getNumChannels(); ++channel)
        output.addFrom (channel, 0, *playing, juce::jmin (channel, playing->getNumChannels() - 1), position, numFrames);

    position += numFrames;

    // If finish() finds no free slot, the clip stays playing at its end, so later blocks add
    // nothing and keep retrying.
    if (position >= playing->getNumSamples())
        finish();
}

} // namespace kx
