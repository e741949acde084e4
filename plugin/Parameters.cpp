#include "plugin/Parameters.h"

namespace kx::params
{

const std::array<const char*, count> ids {
    "attack", "decay", "sustain", "release", "tuneCoarse", "tuneFine", "pbRange",
    "glideMode", "glideTime", "dropOn", "dropSemis", "dropTime", "voiceMode", "voices",
    "velSens", "trigMode", "pitchMode", "drive", "lofiOn", "lofiBits", "lofiRate",
    "lofiHardBits", "filterHP", "filterLP", "outputGain", "lofiMix", "reverseOn"
};

namespace
{
    enum class Kind
    {
        floating,
        integer,
        choice,
        boolean
    };

    struct Definition
    {
        const char* name;
        Kind kind;
        float minimum;
        float maximum;
        float skew;
        float defaultValue;
        std::vector<const char*> choices;
    };

    const std::array<Definition, count>& definitions()
    {
        static const std::array<Definition, count> table { {
            { "Attack", Kind::floating, 0.0f, 5000.0f, 0.3f, 1.0f, {} },
            { "Decay", Kind::floating, 1.0f, 10000.0f, 0.3f, 500.0f, {} },
            { "Sustain", Kind::floating, 0.0f, 1.0f, 1.0f, 1.0f, {} },
            { "Release", Kind::floating, 1.0f, 20000.0f, 0.3f, 200.0f, {} },
            { "Tune Coarse", Kind::integer, -24.0f, 24.0f, 1.0f, 0.0f, {} },
            { "Tune Fine", Kind::floating, -100.0f, 100.0f, 1.0f, 0.0f, {} },
            { "PB Range", Kind::integer, 0.0f, 12.0f, 1.0f, 2.0f, {} },
            { "Glide Mode", Kind::choice, 0.0f, 2.0f, 1.0f, 0.0f, { "Off", "Legato", "Always" } },
            { "Glide Time", Kind::floating, 1.0f, 2000.0f, 0.35f, 200.0f, {} },
            { "Drop On", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, {} },
            { "Drop Semis", Kind::integer, 0.0f, 24.0f, 1.0f, 12.0f, {} },
            { "Drop Time", Kind::floating, 10.0f, 2000.0f, 0.35f, 300.0f, {} },
            { "Voice Mode", Kind::choice, 0.0f, 1.0f, 1.0f, 0.0f, { "Poly", "Mono" } },
            { "Voices", Kind::integer, 1.0f, 16.0f, 1.0f, 8.0f, {} },
            { "Velocity Sens", Kind::floating, 0.0f, 1.0f, 1.0f, 1.0f, {} },
            { "Trigger", Kind::choice, 0.0f, 1.0f, 1.0f, 0.0f, { "Gate", "One-Shot" } },
            { "Pitch Mode", Kind::choice, 0.0f, 1.0f, 1.0f, 0.0f, { "Repitch", "Stretch" } },
            { "Drive", Kind::floating, 0.0f, 100.0f, 1.0f, 0.0f, {} },
            { "12.47 On", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, {} },
            { "12.47 Bits", Kind::integer, 4.0f, 16.0f, 1.0f, 12.0f, {} },
            { "12.47 Rate", Kind::floating, 1000.0f, 44100.0f, 0.35f, 26040.0f, {} },
            { "12.47 Hard Bits", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, {} },
            { "Filter HP", Kind::floating, 20.0f, 2000.0f, 0.3f, 20.0f, {} },
            { "Filter LP", Kind::floating, 200.0f, 20000.0f, 0.3f, 20000.0f, {} },
            { "Output", Kind::floating, -24.0f, 12.0f, 1.0f, 0.0f, {} },
            { "Murkel Mix", Kind::floating, 0.0f, 100.0f, 1.0f, 100.0f, {} },
            { "Reverse", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, {} },
        } };
        return table;
    }

    std::unique_ptr<juce::RangedAudioParameter> makeParameter (size_t index)
    {
        const auto& d = definitions()[index];
        const juce::ParameterID id { ids[index], 0 };

        switch (d.kind)
        {
            case Kind::floating:
                return std::make_unique<juce::AudioParameterFloat> (id, d.name, juce::NormalisableRange<float> (d.minimum, d.maximum, 0.0f, d.skew), d.defaultValue);
            case Kind::integer:
                return std::make_unique<juce::AudioParameterInt> (id, d.name, (int) d.minimum, (int) d.maximum, (int) d.defaultValue);
            case Kind::choice:
                return std::make_unique<juce::AudioParameterChoice> (id, d.name, juce::StringArray (d.choices.data(), (int) d.choices.size()), (int) d.defaultValue);
            case Kind::boolean:
                return std::make_unique<juce::AudioParameterBool> (id, d.name, d.defaultValue > 0.5f);
        }

        jassertfalse;
        return {};
    }
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (size_t i = 0; i < ids.size(); ++i)
        layout.add (makeParameter (i));

    return layout;
}

int indexOf (const juce::String& id)
{
    for (size_t i = 0; i < ids.size(); ++i)
        if (id == ids[i])
            return (int) i;

    return -1;
}

juce::Range<float> plainRange (Index index)
{
    const auto& d = definitions()[(size_t) index];
    return { d.minimum, d.maximum };
}

float normalisedValue (Index index, float plainValue)
{
    const auto& d = definitions()[(size_t) index];
    const auto clamped = juce::jlimit (d.minimum, d.maximum, plainValue);

    switch (d.kind)
    {
        case Kind::floating:
            return juce::NormalisableRange<float> (d.minimum, d.maximum, 0.0f, d.skew).convertTo0to1 (clamped);
        case Kind::integer:
        case Kind::choice:
            return (std::round (clamped) - d.minimum) / (d.maximum - d.minimum);
        case Kind::boolean:
            return clamped > 0.5f ? 1.0f : 0.0f;
    }

    return 0.0f;
}

RawValues::RawValues (juce::AudioProcessorValueTreeState& state)
{
    for (size_t i = 0; i < pointers.size(); ++i)
    {
        pointers[i] = state.getRawParameterValue (ids[i]);
        jassert (pointers[i] != nullptr);
    }
}

SamplerEngine::Params makeEngineParams (const RawValues& values) noexcept
{
    SamplerEngine::Params p;
    p.attack = values.get (attack);
    p.decay = values.get (decay);
    p.sustain = values.get (sustain);
    p.release = values.get (release);
    p.tuneCoarse = values.getInt (tuneCoarse);
    p.tuneFine = values.get (tuneFine);
    p.pbRange = values.getInt (pbRange);
    p.glideMode = values.getInt (glideMode);
    p.glideTime = values.get (glideTime);
    p.dropOn = values.getBool (dropOn);
    p.dropSemis = values.getInt (dropSemis);
    p.dropTime = values.get (dropTime);
    p.monoMode = values.getBool (voiceMode);
    p.voices = values.getInt (voices);
    p.velSens = values.get (velSens);
    p.oneShot = values.getBool (trigMode);
    p.stretchMode = values.getBool (pitchMode);
    return p;
}

CharacterChain::Params makeChainParams (const RawValues& values) noexcept
{
    CharacterChain::Params p;
    p.drive = values.get (drive);
    p.lofiOn = values.getBool (lofiOn);
    p.lofiBits = values.getInt (lofiBits);
    p.lofiRate = values.get (lofiRate);
    p.lofiHardBits = values.getBool (lofiHardBits);
    p.lofiMix = values.get (lofiMix);
    p.filterHP = values.get (filterHP);
    p.filterLP = values.get (filterLP);
    return p;
}

float outputGainFactor (float decibels) noexcept
{
    return juce::Decibels::decibelsToGain (decibels, -100.0f);
}

} // namespace kx::params
