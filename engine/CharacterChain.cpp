/*
 * Each block drives the first channels of the buffer through a saturating curve, then optionally
 * through a lo-fi stage (sample-and-hold plus quantizing), then through optional high- and
 * low-pass filters. DriveCurve::make() and updateLofi() turn the parameters into per-block
 * constants, so the per-sample work only reads them. prepare() sets the rate, filter channel count
 * and held state that process() relies on; the constructor runs it at the default rate with blocks
 * of 512 and two channels.
 */
#include "engine/CharacterChain.h"

#include <algorithm>
#include <cmath>

namespace kx
{

namespace
{
    constexpr float muLaw = 255.0f;
    constexpr float logOf256 = 5.54517744f;

    /** Single-precision tanh, within one ulp of the exact value and about twice as fast as tanhf,
        which dominates the cost of the drive. */
    float tanhOf (float x) noexcept
    {
        const auto magnitude = std::abs (x);

        // Below this, tanh x rounds to x itself.
        if (magnitude < 2.0e-4f)
            return x;

        if (magnitude > 20.0f)
            return std::copysign (1.0f, x);

        // tanh |x| is computed as 1 - 2 / (e^(2|x|) + 1) in double so that the subtraction keeps
        // float precision.
        const auto e = std::exp (2.0 * (double) magnitude);
        return std::copysign ((float) (1.0 - 2.0 / (e + 1.0)), x);
    }
} // namespace

CharacterChain::CharacterChain()
{
    prepare (sampleRate, 512, 2);
}

void CharacterChain::prepare (double newSampleRate, int maximumBlockSize, int numChannels)
{
    sampleRate = newSampleRate;
    filterChannels = std::max (1, numChannels);

    const juce::dsp::ProcessSpec filterSetup { sampleRate,
                                               (juce::uint32) std::max (1, maximumBlockSize),
                                               (juce::uint32) filterChannels };

    highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);

    for (auto* filter : { &highPass, &lowPass })
    {
        filter->prepare (filterSetup);
        // A resonance of 1/sqrt(2) gives each filter a Butterworth response with no peak at the
        // cutoff.
        filter->setResonance (1.0f / juce::MathConstants<float>::sqrt2);
    }

    for (auto& state : channels)
    {
        state.sampleRate = sampleRate;
        state.holdPhase = 0.0f;
        state.heldValue = 0.0f;
    }

    highPassRunning = false;
    lowPassRunning = false;
}

void CharacterChain::process (juce::AudioBuffer<float>& buffer, const Params& params) noexcept
{
    const auto drive = DriveCurve::make (params.drive);
    const auto lofi = params.lofiOn ? updateLofi (params) : LofiSettings {};
    const auto numSamples = buffer.getNumSamples();
    // Channels past those with lo-fi state get neither drive nor lo-fi, but runFilters() still
    // filters them up to filterChannels.
    const auto shapedChannels = std::min (buffer.getNumChannels(), (int) channels.size());

    for (int channel = 0; channel < shapedChannels; ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        if (drive.regime != DriveCurve::Regime::bypassed)
            for (int i = 0; i < numSamples; ++i)
                samples[i] = drive.shape (samples[i]);

        if (params.lofiOn)
        {
            auto& state = channels[(size_t) channel];

            for (int i = 0; i < numSamples; ++i)
                samples[i] = lofiSample (state, samples[i], lofi);
        }
    }

    runFilters (buffer, params);
    buffer.setNotClear();
}

CharacterChain::DriveCurve CharacterChain::DriveCurve::make (float drive) noexcept
{
    DriveCurve curve;
    const auto d = std::clamp (drive / 100.0f, 0.0f, 1.0f);

    // This test is written so that a NaN drive also returns the default curve.
    if (! (d > 0.0001f))
        return curve;

    // norm = 1 / tanh k maps an input of 1 back to 1. wet reaches 1 at 5 % drive. For example,
    // drive 50 gives k = 4.5 and wet = 1.
    curve.k = 1.0f + 7.0f * d;
    curve.norm = 1.0f / tanhOf (curve.k);
    curve.wet = std::min (20.0f * d, 1.0f);

    if (d <= 0.001f)
    {
        curve.regime = Regime::soft;
        return curve;
    }

    // The two half-waves saturate differently, which gives the drive its even harmonics.
    curve.positiveSlope = 1.0f + 0.45f * d;
    curve.negativeSlope = 1.0f + 0.1575f * d;
    curve.positiveScale = tanhOf (curve.positiveSlope);
    curve.negativeScale = tanhOf (curve.negativeSlope);

    if (d <= 0.45f)
    {
        curve.regime = Regime::asymmetric;
        return curve;
    }

    // e rises from 0 to 1 over the top 55 % of the range. For drive 50, e = 0.05 / 0.55 ≈ 0.091,
    // so offset ≈ 0.022, gain ≈ 1.24 and foldMix ≈ 0.082.
    const auto e = (d - 0.45f) / 0.55f;
    curve.regime = Regime::folded;
    curve.offset = 0.24f * e;
    curve.gain = 1.0f + 2.6f * e;
    curve.t0 = tanhOf (curve.offset * curve.gain);
    // The fold curve's slope at u = 0 is gain (1 - t0²), so dividing by it, after subtracting t0,
    // makes w start at 0 with slope foldScale.
    curve.foldDivisor = (1.0f - curve.t0 * curve.t0) * curve.gain;
    curve.foldScale = 1.0f - 0.3f * e;
    curve.foldMix = 0.9f * e;
    return curve;
}

float CharacterChain::DriveCurve::shape (float x) const noexcept
{
    const auto s = tanhOf (k * x);
    auto y = s;

    if (regime != Regime::soft)
    {
        // Dividing by the scale maps s = ±1 to u = ±1 on either half-wave.
        auto u = s > 0.0f ? tanhOf (positiveSlope * s) / positiveScale
                          : tanhOf (negativeSlope * s) / negativeScale;

        if (regime == Regime::folded)
        {
            const auto v = tanhOf ((u + offset) * gain);
            const auto w = (v - t0) / foldDivisor * foldScale;
            u += (w - u) * foldMix;
        }

        y = u;
    }

    return x + (y * norm - x) * wet;
}

CharacterChain::LofiSettings CharacterChain::updateLofi (const Params& params) noexcept
{
    const auto bits = std::min (params.lofiBits, 16);
    // There are 2^(bits-1) steps per polarity: for example, 8 bits gives 128 steps of 1/128. Fewer
    // than 2 bits falls back to 2 steps.
    levels = bits >= 2 ? (float) (1 << (bits - 1)) : 2.0f;
    inverseLevels = 1.0f / levels;

    LofiSettings settings;
    settings.reducerActive = 0.999 * sampleRate > (double) params.lofiRate;
    settings.hard = params.lofiHardBits;
    settings.mix = std::clamp (params.lofiMix / 100.0f, 0.0f, 1.0f);

    for (auto& state : channels)
    {
        // For example, 48000 Hz reduced to 8000 Hz holds each value for 6 samples. The rate is
        // floored at 10 Hz.
        state.holdStep = (float) (state.sampleRate / std::max ((double) params.lofiRate, 10.0));
        // The held value is requantized each block because levels or the hard setting may have
        // changed.
        state.quantizedHeldValue = quantize (state.heldValue, settings.hard);
    }

    return settings;
}

float CharacterChain::lofiSample (ChannelState& state, float x, const LofiSettings& settings) const noexcept
{
    if (! settings.reducerActive)
        return x + (quantize (x, settings.hard) - x) * settings.mix;

    state.holdPhase += 1.0f;

    // Only a newly held value needs quantizing; the rest of the time the last result stands.
    if (state.holdPhase >= state.holdStep)
    {
        // Subtracting instead of zeroing carries the fraction forward, so a step of 5.5125
        // alternates holds of 5 and 6 samples.
        state.holdPhase -= state.holdStep;
        state.heldValue = x;
        state.quantizedHeldValue = quantize (x, settings.hard);
    }

    return x + (state.quantizedHeldValue - x) * settings.mix;
}

float CharacterChain::quantize (float value, bool hard) const noexcept
{
    value = std::clamp (value, -1.0f, 1.0f);

    if (hard)
        return std::round (value * levels) * inverseLevels;

    // Mu-law companding with mu = 255, normalized by log 256 so that |value| = 1 maps to 1.
    // Rounding in this compressed domain gives finer steps near zero than the hard path does.
    const auto compressed = std::log (1.0f + muLaw * std::abs (value)) / logOf256;
    const auto steps = std::round (compressed * levels) * inverseLevels;
    const auto expanded = (std::exp (steps * logOf256) - 1.0f) / muLaw;
    return value < 0.0f ? -expanded : expanded;
}

void CharacterChain::runFilters (juce::AudioBuffer<float>& buffer, const Params& params) noexcept
{
    // For example, at 48 kHz no cutoff goes above 21600 Hz.
    const auto highestCutoff = (float) (0.45 * sampleRate);

    // The high-pass runs only above 20.5 Hz, and the low-pass only below 19500 Hz.
    highPassRunning = params.filterHP > 20.5f;
    lowPassRunning = params.filterLP < 19500.0f;

    // A skipped filter forgets its state so that it starts from rest when it comes back.
    if (highPassRunning)
        highPass.setCutoffFrequency (std::min (std::max (params.filterHP, 20.0f), highestCutoff));
    else
        highPass.reset();

    if (lowPassRunning)
        lowPass.setCutoffFrequency (std::min (std::max (params.filterLP, 200.0f), highestCutoff));
    else
        lowPass.reset();

    const auto numChannels = std::min (buffer.getNumChannels(), filterChannels);
    const auto numSamples = buffer.getNumSamples();

    // Both filters run in one pass so that their recursions can overlap.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        if (highPassRunning && lowPassRunning)
            for (int i = 0; i < numSamples; ++i)
                samples[i] = lowPass.processSample (channel, highPass.processSample (channel, samples[i]));
        else if (highPassRunning)
            for (int i = 0; i < numSamples; ++i)
                samples[i] = highPass.processSample (channel, samples[i]);
        else if (lowPassRunning)
            for (int i = 0; i < numSamples; ++i)
                samples[i] = lowPass.processSample (channel, samples[i]);
    }

    // snapToZero() rounds the filters' denormal state to zero.
    highPass.snapToZero();
    lowPass.snapToZero();
}

} // namespace kx
