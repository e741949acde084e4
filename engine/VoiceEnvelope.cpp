/*
 * Steps one level per sample through idle, attack, decay, sustain and release. setParameters turns
 * times into per-sample rates, noteOn and noteOff pick the stage, and fill walks the stages,
 * moving on through goToNextStage when a level reaches its target. A rate of -1 marks a zero time,
 * and a stage with such a rate is skipped. level carries over between calls, so blocks of any size
 * give the same levels.
 */
#include "engine/VoiceEnvelope.h"

#include <algorithm>

namespace kx
{

void VoiceEnvelope::setParameters (const Parameters& newParameters) noexcept
{
    parameters = newParameters;
    recalculateRates();
}

void VoiceEnvelope::reset() noexcept
{
    level = 0.0f;
    stage = Stage::idle;
}

// Zero-time stages are skipped: with no attack the level jumps to 1 for the decay, and with
// neither it goes straight to sustain.
void VoiceEnvelope::noteOn() noexcept
{
    if (attackRate > 0.0f)
    {
        stage = Stage::attack;
    }
    else if (decayRate > 0.0f)
    {
        level = 1.0f;
        stage = Stage::decay;
    }
    else
    {
        level = parameters.sustain;
        stage = Stage::sustain;
    }
}

void VoiceEnvelope::noteOff() noexcept
{
    if (stage == Stage::idle)
        return;

    if (parameters.release > 0.0f)
    {
        // The release rate comes from the current level rather than from sustain, so a note
        // released mid-attack still reaches 0 in release seconds: at level 0.5, 0.1 s and 44100 Hz
        // it falls 0.5 / 4410 ≈ 0.000113 per sample.
        releaseRate = (float) (level / (parameters.release * sampleRate));
        stage = Stage::release;
    }
    else
    {
        reset();
    }
}

// The level after the step, written or not: 0 once the envelope has ended.
float VoiceEnvelope::getNextSample() noexcept
{
    float next = 0.0f;
    fill (&next, 1);
    return level;
}

// One loop per stage. Each steps the level as the framework's envelope does, so that the levels
// match it to the bit.
int VoiceEnvelope::fill (float* levels, int count) noexcept
{
    auto i = 0;

    while (i < count)
    {
        switch (stage)
        {
            case Stage::idle:
                return i;

            case Stage::attack:
                while (i < count && stage == Stage::attack)
                {
                    level += attackRate;

                    if (level >= 1.0f)
                    {
                        level = 1.0f;
                        goToNextStage();
                    }

                    levels[i++] = level;
                }
                break;

            case Stage::decay:
                while (i < count && stage == Stage::decay)
                {
                    level -= decayRate;

                    if (level <= parameters.sustain)
                    {
                        level = parameters.sustain;
                        goToNextStage();
                    }

                    levels[i++] = level;
                }
                break;

            case Stage::sustain:
                level = parameters.sustain;
                std::fill (levels + i, levels + count, level);
                return count;

            case Stage::release:
                while (i < count)
                {
                    level -= releaseRate;

                    // The step that reaches 0 is not written, and goToNextStage resets to idle
                    // with level 0.
                    if (level <= 0.0f)
                    {
                        goToNextStage();
                        return i;
                    }

                    levels[i++] = level;
                }
                break;
        }
    }

    return count;
}

void VoiceEnvelope::recalculateRates() noexcept
{
    // Example: a 0.01 s attack at 44100 Hz climbs 1 / 441 ≈ 0.00227 per sample; a zero time gives
    // -1.
    const auto rate = [this] (float distance, float seconds)
    { return seconds > 0.0f ? (float) (distance / (seconds * sampleRate)) : -1.0f; };

    attackRate = rate (1.0f, parameters.attack);
    decayRate = rate (1.0f - parameters.sustain, parameters.decay);
    releaseRate = rate (parameters.sustain, parameters.release);

    // A stage whose rate has just become zero, or a decay already at or below a raised sustain, is
    // left at once.
    if ((stage == Stage::attack && attackRate <= 0.0f)
        || (stage == Stage::decay && (decayRate <= 0.0f || level <= parameters.sustain))
        || (stage == Stage::release && releaseRate <= 0.0f))
        goToNextStage();
}

void VoiceEnvelope::goToNextStage() noexcept
{
    switch (stage)
    {
        case Stage::attack:
            stage = decayRate > 0.0f ? Stage::decay : Stage::sustain;
            break;
        case Stage::decay:
            stage = Stage::sustain;
            break;
        case Stage::release:
            reset();
            break;
        case Stage::idle:
        case Stage::sustain:
            break;
    }
}

} // namespace kx
