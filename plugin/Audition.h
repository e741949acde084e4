#pragma once

#include "engine/AuditionPlayer.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace kx
{

/** Plays a library file once at its own pitch beside the token: decoded and brought to the
    output's rate on a thread of its own, so that a click never waits for the disk, and handed to
    the player, which the audio thread runs. */
class Audition
{
public:
    static constexpr double longestSeconds = 10.0;

    /** The level an audition is played at, below the instrument's own. */
    static constexpr float gain = 0.5f;

    Audition (juce::AudioFormatManager& formats, AuditionPlayer& player);
    ~Audition();

    /** Message thread: starts playing the file's first seconds as soon as they are read; a file
        that cannot be read is reported and nothing plays. */
    void play (const juce::File& file, double outputRate);

    /** Message thread: stops what plays, and anything still being read. */
    void stop();

    /** Why the last file asked for could not be played, once; empty when nothing failed. */
    juce::String takeFailure();

    /** The clip as it is played: the file's first seconds at the output's rate and the
        audition's level. Fails with a reason when the file cannot be read. */
    static juce::Result prepare (juce::AudioFormatManager& formats, const juce::File& file, double outputRate,
                                 std::unique_ptr<AuditionPlayer::Clip>& clip);

private:
    juce::AudioFormatManager& formats;
    AuditionPlayer& player;
    // Made on the first audition: a pool's thread costs its instance a wait when it is stopped,
    // and most instances (a host's scan, a render) never audition anything.
    std::unique_ptr<juce::ThreadPool> reader;
    std::atomic<int> generation { 0 };
    juce::CriticalSection failureLock;
    juce::String failure;
};

} // namespace kx
