#include "engine/ModernPitchShifter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kx
{

namespace
{
    constexpr int preFilterUpdateInterval = 64;

    bool ratiosMatch (float a, float b) noexcept
    {
        const auto difference = std::abs (a - b);
        return difference <= std::ldexp (1.0f, -23) * std::max (std::abs (a), std::abs (b))
            || difference < std::numeric_limits<float>::min();
    }

    float hermite (float ym1, float y0, float y1, float y2, float t) noexcept
    {
        const auto c = (y1 - ym1) * 0.5f;
        const auto v = y0 - y1;
        const auto u = c + v;
        const auto a = u + v + (y2 - y0) * 0.5f;
        return ((a * t - (u + a)) * t + c) * t + y0;
    }
} // namespace

void ModernPitchShifter::prepare (double newSampleRate)
{
    jassert (newSampleRate > 0.0);

    sampleRate = newSampleRate;
    windowLength = (float) std::max (0.05 * sampleRate, 512.0);
    bufferSize = (int) std::floor (2.0f * windowLength) + 16;
    latency = (int) std::floor (0.5f * windowLength + minDelay);

    for (auto& line : delayLines)
        line.assign ((size_t) bufferSize, 0.0f);

    writePositions.fill (0);
    for (auto& stages : preFilterState)
        stages.fill (0.0f);

    antiAliasAmount.fill (0.0f);
    updateCountdown = 0;
    blendCoefficient = (float) (1.0 - std::exp (-1.0 / (0.011 * sampleRate)));
    phase = 0.0f;
    crossfadeGain = 0.0f;

    ratioSmoother.reset ((int) std::floor (0.04 * sampleRate));
    ratioSmoother.setCurrentAndTargetValue (1.0f);
}

void ModernPitchShifter::resetForNote (float startRatio)
{
    for (auto& line : delayLines)
        std::fill (line.begin(), line.end(), 0.0f);

    writePositions.fill (0);
    for (auto& stages : preFilterState)
        stages.fill (0.0f);

    antiAliasAmount.fill (0.0f);
    updateCountdown = 0;
    phase = 0.0f;
    crossfadeGain = 0.0f;

    // The smoother's reset snaps to its old target, so the ramp start is put back by hand,
    // as the ratio the voice actually used.
    const auto lastRatio = clampRatio (ratioSmoother.getCurrentValue());
    ratioSmoother.reset ((int) std::floor (0.005 * sampleRate));
    ratioSmoother.setCurrentAndTargetValue (lastRatio);
    setTargetRatio (startRatio);
}

void ModernPitchShifter::setTargetRatio (float newRatio)
{
    if (! ratiosMatch (newRatio, ratioSmoother.getTargetValue()))
        ratioSmoother.setTargetValue (newRatio);
}

float ModernPitchShifter::nextRatio()
{
    return clampRatio (ratioSmoother.getNextValue());
}

void ModernPitchShifter::advancePhase (float currentRatio) noexcept
{
    phase += (1.0f - currentRatio) / windowLength;

    if (std::isfinite (phase))
    {
        phase -= std::floor (phase);

        if (phase >= 1.0f)
            phase = 0.0f;
    }
    else
    {
        phase = 0.0f;
    }

    crossfadeGain = 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * phase));
}

float ModernPitchShifter::clampRatio (float ratioToClamp) noexcept
{
    if (! std::isfinite (ratioToClamp))
        return 1.0f;

    return std::clamp (ratioToClamp, minRatio, maxRatio);
}

float ModernPitchShifter::processSample (int channel, float input, float currentRatio) noexcept
{
    if (! juce::isPositiveAndBelow (channel, maxChannels) || bufferSize <= 0)
        return input;

    auto& line = delayLines[(size_t) channel];

    if (line.empty())
        return input;

    const auto r = clampRatio (currentRatio);
    auto& writePosition = writePositions[(size_t) channel];
    const auto w = writePosition;

    line[(size_t) w] = preFilter (channel, input, r);
    writePosition = w + 1 < bufferSize ? w + 1 : 0;

    const auto dryIndex = w >= latency ? w - latency : w - latency + bufferSize;
    const auto dryValue = line[(size_t) dryIndex];

    const auto sweep = (std::abs (r - 1.0f) - 0.0012f) / 0.0133f;
    const auto dry = sweep < 0.0f ? 1.0f : 1.0f - std::min (sweep, 1.0f);

    if (dry > 0.999f)
        return dryValue;

    auto phase2 = phase + 0.5f;

    if (phase2 >= 1.0f)
        phase2 -= 1.0f;

    const auto tap1 = readTap (line, (float) w - (phase * windowLength + minDelay));
    const auto tap2 = readTap (line, (float) w - (phase2 * windowLength + minDelay));
    const auto wet = crossfadeGain * tap1 + (1.0f - crossfadeGain) * tap2;
    const auto out = dry * dryValue + (1.0f - dry) * wet;

    return dryValue + (out - dryValue) * mix;
}

float ModernPitchShifter::preFilter (int channel, float input, float currentRatio) noexcept
{
    if (channel == 0 && updateCountdown-- <= 1)
    {
        updateCountdown = preFilterUpdateInterval;
        redesignPreFilter (currentRatio);
    }

    auto& amount = antiAliasAmount[(size_t) channel];
    amount += (antiAliasTarget - amount) * blendCoefficient;

    auto stageInput = input;

    for (auto& stage : preFilterState[(size_t) channel])
    {
        stage += (stageInput - stage) * antiAliasCoefficient;
        stageInput = stage;
    }

    return input + (stageInput - input) * amount;
}

void ModernPitchShifter::redesignPreFilter (float currentRatio) noexcept
{
    antiAliasTarget = std::clamp ((currentRatio - 1.05f) / 0.2f, 0.0f, 1.0f);

    const auto cutoff = std::min (1.035 * sampleRate / std::max ((double) currentRatio, 1.0), 0.47 * sampleRate);
    antiAliasCoefficient = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * cutoff / sampleRate));
}

float ModernPitchShifter::readTap (const std::vector<float>& line, float position) const noexcept
{
    if (! std::isfinite (position))
        return 0.0f;

    const auto size = (float) bufferSize;

    if (position < 0.0f)
        position += size;
    else if (position >= size)
        position -= size;

    auto index = (int) std::floor (position);
    const auto t = position - (float) index;

    if (index >= bufferSize)
        index = 0;

    const auto before = index > 0 ? index - 1 : bufferSize - 1;
    const auto next = index + 1 < bufferSize ? index + 1 : index + 1 - bufferSize;
    const auto afterNext = index + 2 < bufferSize ? index + 2 : index + 2 - bufferSize;

    return hermite (line[(size_t) before], line[(size_t) index], line[(size_t) next], line[(size_t) afterNext], t);
}

} // namespace kx
