#pragma once

#include "engine/CharacterChain.h"
#include "engine/SamplerEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>

namespace kx::params
{

/** The host's parameter order. Never reorder: hosts store automation by index. */
enum Index
{
    attack,
    decay,
    sustain,
    release,
    tuneCoarse,
    tuneFine,
    pbRange,
    glideMode,
    glideTime,
    dropOn,
    dropSemis,
    dropTime,
    voiceMode,
    voices,
    velSens,
    trigMode,
    pitchMode,
    drive,
    lofiOn,
    lofiBits,
    lofiRate,
    lofiHardBits,
    filterHP,
    filterLP,
    outputGain,
    lofiMix,
    reverseOn,
    count
};

/** Parameter ids, indexed by Index. They are also the keys of saved states and presets. */
extern const std::array<const char*, count> ids;

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Index of a parameter id, or -1 when there is no such parameter. */
int indexOf (const juce::String& id);

juce::Range<float> plainRange (Index index);

/** A value of the parameter's own range with its unit, as hosts and knobs show it. */
juce::String textOf (Index index, float plainValue);

/** A typed value, with or without the parameter's unit, clamped into its range; none for text that
    is no such value (hosts then get the parameter's default). */
std::optional<float> valueOfText (Index index, const juce::String& text);

/** The host's 0..1 value for a value in the parameter's own range (clamped into it). */
float normalisedValue (Index index, float plainValue);

/** The raw value of every parameter, looked up once so the audio thread never searches by id. */
class RawValues
{
public:
    explicit RawValues (juce::AudioProcessorValueTreeState& state);

    float get (Index index) const noexcept { return pointers[(size_t) index]->load (std::memory_order_relaxed); }
    int getInt (Index index) const noexcept { return (int) get (index); }
    bool getBool (Index index) const noexcept { return get (index) > 0.5f; }

private:
    std::array<std::atomic<float>*, count> pointers {};
};

SamplerEngine::Params makeEngineParams (const RawValues& values) noexcept;
CharacterChain::Params makeChainParams (const RawValues& values) noexcept;

/** Linear output factor for a gain in decibels; -100 dB and below is silence. */
float outputGainFactor (float decibels) noexcept;

} // namespace kx::params
