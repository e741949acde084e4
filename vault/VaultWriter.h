#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace kx::vault
{

/** The format every vault file is written in. Any depth below 24 writes 16-bit. */
struct Settings
{
    bool stereo = true;
    int bits = 16;
};

/** Every vault file's sample rate, whatever the host's. */
constexpr double fileRate = 48000.0;

class Writer
{
public:
    /** Writes numFrames frames of source (at sourceRate) to dest as a 48 kHz WAV. Leaves error
        empty on success; a refused block deletes the partial file. */
    void writeFromSource (const juce::File& dest, juce::PositionableAudioSource& source, int numFrames,
                          int numChannels, double sourceRate, const Settings& settings);

    bool wasOk() const noexcept { return error.isEmpty(); }

    juce::String error;
};

} // namespace kx::vault
