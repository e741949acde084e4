#include "engine/ModernPitchShifter.h"

#include "engine/DspMath.h"

#include <algorithm>
#include <cmath>

namespace kx
{

namespace
{
    constexpr int preFilterUpdateInterval = 64;
    constexpr int guardFrames = 3;
    constexpr std::array<float, 4 * ModernPitchShifter::maxChannels> silentPoints {};

    float dryAmount (float ratio) noexcept
    {
        const auto sweep = (std::abs (ratio - 1.0f) - 0.0012f) / 0.0133f;
        return sweep < 0.0f ? 1.0f : 1.0f - std::min (sweep, 1.0f);
    }

    float mixDryAndWet (float dry, float dryValue, float wet) noexcept
    {
        const auto out = dry * dryValue + (1.0f - dry) * wet;
        return dryValue + (out - dryValue) * ModernPitchShifter::mix;
    }
} // namespace

void ModernPitchShifter::prepare (double newSampleRate)
{
    jassert (newSampleRate > 0.0);

    sampleRate = newSampleRate;
    windowLength = (float) std::max (0.05 * sampleRate, 512.0);
    bufferSize = (int) std::floor (2.0f * windowLength) + 16;
    latency = (int) std::floor (0.5f * windowLength + minDelay);

    delayLine.assign ((size_t) ((bufferSize + guardFrames) * maxChannels), 0.0f);
    clearSignal();
    blendCoefficient = (float) (1.0 - std::exp (-1.0 / (0.011 * sampleRate)));

    ratioSmoother.reset ((int) std::floor (0.04 * sampleRate));
    ratioSmoother.setCurrentAndTargetValue (1.0f);
}

void ModernPitchShifter::resetForNote (float startRatio)
{
    std::fill (delayLine.begin(), delayLine.end(), 0.0f);
    clearSignal();

    // The smoother's reset snaps to its old target, so the ramp start is put back by hand,
    // as the ratio the voice actually used.
    const auto lastRatio = clampRatio (ratioSmoother.getCurrentValue());
    ratioSmoother.reset ((int) std::floor (0.005 * sampleRate));
    ratioSmoother.setCurrentAndTargetValue (lastRatio);
    setTargetRatio (startRatio);
}

void ModernPitchShifter::clearSignal() noexcept
{
    writePositions.fill (0);

    for (auto& stages : preFilterState)
        stages.fill (0.0f);

    antiAliasAmount.fill (0.0f);
    updateCountdown = 0;
    phase = 0.0f;
    crossfadeGain = 0.0f;
}

void ModernPitchShifter::setTargetRatio (float newRatio)
{
    if (! nearlyEqual (newRatio, ratioSmoother.getTargetValue()))
        ratioSmoother.setTargetValue (newRatio);
}

float ModernPitchShifter::nextRatio()
{
    return clampRatio (ratioSmoother.getNextValue());
}

void ModernPitchShifter::advancePhase (float currentRatio) noexcept
{
    phase += (1.0f - currentRatio) / windowLength;

    if (! (phase >= 0.0f && phase < 1.0f))
    {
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

    const auto r = clampRatio (currentRatio);

    if (channel == 0)
        stepPreFilterDesign (r);

    auto& writePosition = writePositions[(size_t) channel];
    const auto w = writePosition;
    write (channel, w, preFilter (channel, input));
    writePosition = nextFrame (w);

    const auto dryValue = delayLine[(size_t) (dryFrame (w) * maxChannels + channel)];
    const auto dry = dryAmount (r);

    if (dry > 0.999f)
        return dryValue;

    const auto wet = crossfadeGain * readTap (tapAt (w, phase), channel)
        + (1.0f - crossfadeGain) * readTap (tapAt (w, secondTapPhase()), channel);

    return mixDryAndWet (dry, dryValue, wet);
}

void ModernPitchShifter::processStereo (float& left, float& right, float currentRatio) noexcept
{
    const auto w = writePositions[0];

    // Feeding the channels one at a time can leave their write positions apart; the shared
    // path needs them together.
    if (bufferSize <= 0 || writePositions[1] != w)
    {
        left = processSample (0, left, currentRatio);
        right = processSample (1, right, currentRatio);
        return;
    }

    const auto r = clampRatio (currentRatio);
    stepPreFilterDesign (r);

    auto inputLeft = left;
    auto inputRight = right;
    preFilterStereo (inputLeft, inputRight);

    auto* frame = delayLine.data() + w * maxChannels;
    frame[0] = inputLeft;
    frame[1] = inputRight;

    if (w < guardFrames)
    {
        frame[bufferSize * maxChannels] = inputLeft;
        frame[bufferSize * maxChannels + 1] = inputRight;
    }

    writePositions.fill (nextFrame (w));

    const auto* dryValues = delayLine.data() + dryFrame (w) * maxChannels;
    const auto dryLeft = dryValues[0];
    const auto dryRight = dryValues[1];
    const auto dry = dryAmount (r);

    if (dry > 0.999f)
    {
        left = dryLeft;
        right = dryRight;
        return;
    }

    const auto taps = readTapsStereo (tapAt (w, phase), tapAt (w, secondTapPhase()));
    const auto gain1 = crossfadeGain;
    const auto gain2 = 1.0f - crossfadeGain;

    left = mixDryAndWet (dry, dryLeft, gain1 * taps[0] + gain2 * taps[2]);
    right = mixDryAndWet (dry, dryRight, gain1 * taps[1] + gain2 * taps[3]);
}

void ModernPitchShifter::stepPreFilterDesign (float currentRatio) noexcept
{
    if (updateCountdown-- <= 1)
    {
        updateCountdown = preFilterUpdateInterval;
        redesignPreFilter (currentRatio);
    }
}

void ModernPitchShifter::redesignPreFilter (float currentRatio) noexcept
{
    antiAliasTarget = std::clamp ((currentRatio - 1.05f) / 0.2f, 0.0f, 1.0f);

    const auto cutoff = std::min (1.035 * sampleRate / std::max ((double) currentRatio, 1.0), 0.47 * sampleRate);
    antiAliasCoefficient = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * cutoff / sampleRate));
}

float ModernPitchShifter::preFilter (int channel, float input) noexcept
{
    auto& amount = antiAliasAmount[(size_t) channel];
    amount += (antiAliasTarget - amount) * blendCoefficient;

    const auto coefficient = antiAliasCoefficient;
    auto stageInput = input;

    for (auto& stage : preFilterState[(size_t) channel])
    {
        stage += (stageInput - stage) * coefficient;
        stageInput = stage;
    }

    return input + (stageInput - input) * amount;
}

void ModernPitchShifter::preFilterStereo (float& left, float& right) noexcept
{
    const auto target = antiAliasTarget;
    const auto blend = blendCoefficient;
    const auto coefficient = antiAliasCoefficient;
    auto& stagesLeft = preFilterState[0];
    auto& stagesRight = preFilterState[1];

    auto amountLeft = antiAliasAmount[0];
    auto amountRight = antiAliasAmount[1];
    amountLeft += (target - amountLeft) * blend;
    amountRight += (target - amountRight) * blend;
    antiAliasAmount = { amountLeft, amountRight };

    // The two channels' cascades are independent; running them side by side overlaps their latency.
    auto stageLeft = left;
    auto stageRight = right;

    for (size_t i = 0; i < stagesLeft.size(); ++i)
    {
        stageLeft = stagesLeft[i] += (stageLeft - stagesLeft[i]) * coefficient;
        stageRight = stagesRight[i] += (stageRight - stagesRight[i]) * coefficient;
    }

    left = left + (stageLeft - left) * amountLeft;
    right = right + (stageRight - right) * amountRight;
}

void ModernPitchShifter::write (int channel, int frame, float value) noexcept
{
    delayLine[(size_t) (frame * maxChannels + channel)] = value;

    if (frame < guardFrames)
        delayLine[(size_t) ((frame + bufferSize) * maxChannels + channel)] = value;
}

int ModernPitchShifter::dryFrame (int writeFrame) const noexcept
{
    return writeFrame >= latency ? writeFrame - latency : writeFrame - latency + bufferSize;
}

float ModernPitchShifter::secondTapPhase() const noexcept
{
    const auto phase2 = phase + 0.5f;
    return phase2 >= 1.0f ? phase2 - 1.0f : phase2;
}

ModernPitchShifter::Tap ModernPitchShifter::tapAt (int writeFrame, float tapPhase) const noexcept
{
    auto position = (float) writeFrame - (tapPhase * windowLength + minDelay);

    if (! std::isfinite (position))
        return { silentPoints.data(), 0.0f };

    const auto size = (float) bufferSize;

    if (position < 0.0f)
        position += size;
    else if (position >= size)
        position -= size;

    // The wrapped position is never negative, so truncation is the floor.
    jassert (position >= 0.0f);
    auto index = (int) position;
    const auto fraction = position - (float) index;

    if (index >= bufferSize)
        index = 0;

    const auto firstFrame = index > 0 ? index - 1 : bufferSize - 1;
    return { delayLine.data() + firstFrame * maxChannels, fraction };
}

float ModernPitchShifter::readTap (Tap tap, int channel) noexcept
{
    const auto* y = tap.points + channel;
    return hermite (y[0], y[maxChannels], y[2 * maxChannels], y[3 * maxChannels], tap.fraction);
}

std::array<float, 4> ModernPitchShifter::readTapsStereo (Tap tap1, Tap tap2) noexcept
{
    static_assert (maxChannels == 2, "the lanes below assume two interleaved channels");

    // Lanes: tap 1 left, tap 1 right, tap 2 left, tap 2 right, laid out so that the compiler
    // can interpolate all four in one vector.
    const auto* a = tap1.points;
    const auto* b = tap2.points;
    const std::array<float, 4> ym1 { a[0], a[1], b[0], b[1] };
    const std::array<float, 4> y0 { a[2], a[3], b[2], b[3] };
    const std::array<float, 4> y1 { a[4], a[5], b[4], b[5] };
    const std::array<float, 4> y2 { a[6], a[7], b[6], b[7] };
    const std::array<float, 4> t { tap1.fraction, tap1.fraction, tap2.fraction, tap2.fraction };
    std::array<float, 4> values {};

    for (size_t lane = 0; lane < values.size(); ++lane)
        values[lane] = hermite (ym1[lane], y0[lane], y1[lane], y2[lane], t[lane]);

    return values;
}

} // namespace kx
