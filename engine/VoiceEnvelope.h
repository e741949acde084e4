#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kx
{

/** A voice's attack, decay, sustain and release, level for level as juce::ADSR computes them (the
    same stages, steps and float arithmetic), with one call that writes a block of levels: a held
    sustain, where a voice spends most of its life, is then written at once. */
class VoiceEnvelope
{
public:
    using Parameters = juce::ADSR::Parameters;

    /** Before setParameters(). */
    void setSampleRate (double newSampleRate) noexcept { sampleRate = newSampleRate; }
    void setParameters (const Parameters& newParameters) noexcept;

    void reset() noexcept;

    /** Starts the attack from the current level, so that a legato reopen does not click. */
    void noteOn() noexcept;
    void noteOff() noexcept;

    bool isActive() const noexcept { return stage != Stage::idle; }

    float getNextSample() noexcept;

    /** The next levels into levels, up to count; stops at the sample that ends the envelope, which
        is not written. Returns how many were written. */
    int fill (float* levels, int count) noexcept;

private:
    enum class Stage
    {
        idle,
        attack,
        decay,
        sustain,
        release
    };

    void recalculateRates() noexcept;
    void goToNextStage() noexcept;

    Stage stage = Stage::idle;
    Parameters parameters;
    double sampleRate = 44100.0;
    float level = 0.0f, attackRate = 0.0f, decayRate = 0.0f, releaseRate = 0.0f;
};

} // namespace kx
