#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>

namespace kx
{

/** Plays a prepared clip once, added to the output. Clips change hands without locks: another
    thread offers one, the audio thread takes it at its next block, and the clips it is done with
    wait in a few slots until another thread frees them. */
class AuditionPlayer
{
public:
    /** Audio already at the output's rate and level, one or two channels. */
    using Clip = juce::AudioBuffer<float>;

    ~AuditionPlayer();

    /** Any thread but the audio thread: plays this clip from its start instead of what plays now. */
    void offer (std::unique_ptr<Clip> clip);

    /** Any thread but the audio thread: silence from the next block on. */
    void stop();

    /** Any thread but the audio thread: frees the clips the audio thread has let go of. */
    void freeFinished();

    /** Audio thread: adds the clip's next frames to the output. */
    void render (juce::AudioBuffer<float>& output) noexcept;

    bool isPlaying() const noexcept { return playingNow.load (std::memory_order_relaxed); }

private:
    bool finish() noexcept;

    std::atomic<Clip*> pending { nullptr };
    std::atomic<bool> stopRequested { false };
    std::array<std::atomic<Clip*>, 4> finished {};

    Clip* playing = nullptr;
    int position = 0;
    std::atomic<bool> playingNow { false };
};

} // namespace kx
