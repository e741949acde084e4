/*
 * Declares a block effect whose settings arrive with every process call as a Params value. Filter
 * state, the lo-fi hold state of up to two channels and the quantizer's level count persist
 * between calls. The read-only getters expose that persistent state: the filters' running flags
 * and cutoffs, each channel's hold step and the level count.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

namespace kx
{

/** Drive, lo-fi (sample-and-hold plus quantizer) and two state-variable filters, applied in place. */
class CharacterChain
{
public:
    struct Params
    {
        float drive = 0.0f;
        bool lofiOn = false;
        int lofiBits = 12;
        float lofiRate = 26040.0f;
        bool lofiHardBits = false;
        float lofiMix = 100.0f;
        float filterHP = 20.0f;
        float filterLP = 20000.0f;
    };

    CharacterChain();

    void prepare (double sampleRate, int maximumBlockSize, int numChannels);
    void process (juce::AudioBuffer<float>& buffer, const Params& params) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    bool isHighPassRunning() const noexcept { return highPassRunning; }
    bool isLowPassRunning() const noexcept { return lowPassRunning; }
    float getHighPassCutoff() const noexcept { return highPass.getCutoffFrequency(); }
    float getLowPassCutoff() const noexcept { return lowPass.getCutoffFrequency(); }
    float getLevels() const noexcept { return levels; }
    // channel indexes the two-element channels array without a check, so it must be 0 or 1.
    float getHoldStep (int channel) const noexcept { return channels[(size_t) channel].holdStep; }

private:
    struct ChannelState
    {
        double sampleRate = 44100.0;
        float holdStep = 1.0f;
        float holdPhase = 0.0f;
        float heldValue = 0.0f;
        float quantizedHeldValue = 0.0f;
    };

    struct DriveCurve
    {
        enum class Regime
        {
            bypassed,
            soft,
            asymmetric,
            folded
        };

        // Regime picks the formula shape() applies; a default-built curve is bypassed, and make()
        // builds a curve from a drive amount.
        Regime regime = Regime::bypassed;
        float k = 1.0f;
        float norm = 1.0f;
        float wet = 0.0f;
        float positiveSlope = 1.0f;
        float negativeSlope = 1.0f;
        float positiveScale = 1.0f;
        float negativeScale = 1.0f;
        float offset = 0.0f;
        float gain = 1.0f;
        float t0 = 0.0f;
        float foldDivisor = 1.0f;
        float foldScale = 1.0f;
        float foldMix = 0.0f;

        static DriveCurve make (float drive) noexcept;
        float shape (float x) const noexcept;
    };

    struct LofiSettings
    {
        bool reducerActive = false;
        bool hard = false;
        float mix = 1.0f;
    };

    // Each call returns a LofiSettings value, which lofiSample takes by reference alongside one
    // channel's state and one sample.
    LofiSettings updateLofi (const Params& params) noexcept;
    float lofiSample (ChannelState& state, float x, const LofiSettings& settings) const noexcept;
    float quantize (float value, bool hard) const noexcept;
    void runFilters (juce::AudioBuffer<float>& buffer, const Params& params) noexcept;

    // The defaults keep inverseLevels equal to 1 / levels, 2048 and 1/2048.
    float levels = 2048.0f;
    float inverseLevels = 1.0f / 2048.0f;
    // Per-channel lo-fi state has room for two channels only.
    std::array<ChannelState, 2> channels;
    juce::dsp::StateVariableTPTFilter<float> highPass;
    juce::dsp::StateVariableTPTFilter<float> lowPass;
    double sampleRate = 44100.0;
    int filterChannels = 2;
    bool highPassRunning = false;
    bool lowPassRunning = false;
};

} // namespace kx
