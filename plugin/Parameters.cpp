/*
 * Describes every host parameter in one constexpr table, ordered by Index, from which it builds
 * the host's layout, the id list, text conversion and the 0..1 mapping. Each row can name a field
 * of the engine's or the character chain's parameter record. makeEngineParams and makeChainParams
 * read each raw value through RawValues and hand it to that field's feed. The static_assert keeps
 * row i at Index i, so lookups by index go straight into the table.
 */
#include "plugin/Parameters.h"

#include "core/ValueText.h"

namespace kx::params
{

namespace
{
    // Chooses which JUCE parameter class a row becomes and how its value maps to 0..1.
    enum class Kind
    {
        floating,
        integer,
        choice,
        boolean
    };

    using EngineFeed = void (*) (SamplerEngine::Params&, float) noexcept;
    using ChainFeed = void (*) (CharacterChain::Params&, float) noexcept;

    /** The record field a parameter's raw value lands in, if any. */
    struct Target
    {
        constexpr Target() = default;
        // Implicit, so a row's feed<&Engine::x> or feed<&Chain::x> lands in the matching pointer
        // by its type; an empty {} leaves both null and the value reaches neither record.
        constexpr Target (EngineFeed feed)
            : engine (feed)
        {
        }
        constexpr Target (ChainFeed feed)
            : chain (feed)
        {
        }

        EngineFeed engine = nullptr;
        ChainFeed chain = nullptr;
    };

    // A field reads the raw value as its type does: ints truncated, flags set above one half.
    void assign (float& field, float raw) noexcept { field = raw; }
    // Truncates toward zero: 2.9 gives 2, -1.5 gives -1.
    void assign (int& field, float raw) noexcept { field = (int) raw; }
    // Strictly above one half: 0.5 itself is false.
    void assign (bool& field, float raw) noexcept { field = raw > 0.5f; }

    // Recovers the class from a pointer-to-member type, so feed needs only the field.
    template <typename Member>
    struct RecordOf;

    template <typename Record, typename Field>
    struct RecordOf<Field Record::*>
    {
        using Type = Record;
    };

    // One function per field: the record type comes from the member pointer and the assign
    // overload from the field's type.
    template <auto field>
    void feed (typename RecordOf<decltype (field)>::Type& record, float raw) noexcept
    {
        assign (record.*field, raw);
    }

    struct Definition
    {
        Index index;
        const char* id;
        const char* name;
        Kind kind;
        float minimum;
        float maximum;
        // Passed to NormalisableRange as its skew; 1 is linear, and lower values give more of the
        // knob's travel to the range's low end.
        float skew;
        float defaultValue;
        Unit unit;
        // Up to three names; unused slots stay null and choicesOf drops them.
        std::array<const char*, 3> choices;
        Target target;
    };

    using Engine = SamplerEngine::Params;
    using Chain = CharacterChain::Params;

    // Row order is the host's parameter order; defaults are in each parameter's own units, and for
    // choices they are the choice's index.
    constexpr std::array<Definition, count> table { {
        { attack, "attack", "Attack", Kind::floating, 0.0f, 5000.0f, 0.3f, 1.0f, Unit::milliseconds, {}, feed<&Engine::attack> },
        { decay, "decay", "Decay", Kind::floating, 1.0f, 10000.0f, 0.3f, 500.0f, Unit::milliseconds, {}, feed<&Engine::decay> },
        { sustain, "sustain", "Sustain", Kind::floating, 0.0f, 1.0f, 1.0f, 1.0f, Unit::fraction, {}, feed<&Engine::sustain> },
        { release, "release", "Release", Kind::floating, 1.0f, 20000.0f, 0.3f, 200.0f, Unit::milliseconds, {}, feed<&Engine::release> },
        { tuneCoarse, "tuneCoarse", "Tune Coarse", Kind::integer, -24.0f, 24.0f, 1.0f, 0.0f, Unit::semitones, {}, feed<&Engine::tuneCoarse> },
        { tuneFine, "tuneFine", "Tune Fine", Kind::floating, -100.0f, 100.0f, 1.0f, 0.0f, Unit::cents, {}, feed<&Engine::tuneFine> },
        { pbRange, "pbRange", "PB Range", Kind::integer, 0.0f, 12.0f, 1.0f, 2.0f, Unit::semitones, {}, feed<&Engine::pbRange> },
        { glideMode, "glideMode", "Glide Mode", Kind::choice, 0.0f, 2.0f, 1.0f, 0.0f, Unit::count, { "Off", "Legato", "Always" }, feed<&Engine::glideMode> },
        { glideTime, "glideTime", "Glide Time", Kind::floating, 1.0f, 2000.0f, 0.35f, 200.0f, Unit::milliseconds, {}, feed<&Engine::glideTime> },
        { dropOn, "dropOn", "Drop On", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, Unit::count, {}, feed<&Engine::dropOn> },
        { dropSemis, "dropSemis", "Drop Semis", Kind::integer, 0.0f, 24.0f, 1.0f, 12.0f, Unit::semitones, {}, feed<&Engine::dropSemis> },
        { dropTime, "dropTime", "Drop Time", Kind::floating, 10.0f, 2000.0f, 0.35f, 300.0f, Unit::milliseconds, {}, feed<&Engine::dropTime> },
        { voiceMode, "voiceMode", "Voice Mode", Kind::choice, 0.0f, 1.0f, 1.0f, 0.0f, Unit::count, { "Poly", "Mono" }, feed<&Engine::monoMode> },
        { voices, "voices", "Voices", Kind::integer, 1.0f, 16.0f, 1.0f, 8.0f, Unit::count, {}, feed<&Engine::voices> },
        { velSens, "velSens", "Velocity Sens", Kind::floating, 0.0f, 1.0f, 1.0f, 1.0f, Unit::fraction, {}, feed<&Engine::velSens> },
        { trigMode, "trigMode", "Trigger", Kind::choice, 0.0f, 1.0f, 1.0f, 0.0f, Unit::count, { "Gate", "One-Shot" }, feed<&Engine::oneShot> },
        { pitchMode, "pitchMode", "Pitch Mode", Kind::choice, 0.0f, 1.0f, 1.0f, 0.0f, Unit::count, { "Repitch", "Stretch" }, feed<&Engine::stretchMode> },
        { drive, "drive", "Drive", Kind::floating, 0.0f, 100.0f, 1.0f, 0.0f, Unit::percent, {}, feed<&Chain::drive> },
        { lofiOn, "lofiOn", "12.47 On", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, Unit::count, {}, feed<&Chain::lofiOn> },
        { lofiBits, "lofiBits", "12.47 Bits", Kind::integer, 4.0f, 16.0f, 1.0f, 12.0f, Unit::bits, {}, feed<&Chain::lofiBits> },
        { lofiRate, "lofiRate", "12.47 Rate", Kind::floating, 1000.0f, 44100.0f, 0.35f, 26040.0f, Unit::hertz, {}, feed<&Chain::lofiRate> },
        { lofiHardBits, "lofiHardBits", "12.47 Hard Bits", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, Unit::count, {}, feed<&Chain::lofiHardBits> },
        { filterHP, "filterHP", "Filter HP", Kind::floating, 20.0f, 2000.0f, 0.3f, 20.0f, Unit::hertz, {}, feed<&Chain::filterHP> },
        { filterLP, "filterLP", "Filter LP", Kind::floating, 200.0f, 20000.0f, 0.3f, 20000.0f, Unit::hertz, {}, feed<&Chain::filterLP> },
        { outputGain, "outputGain", "Output", Kind::floating, -24.0f, 12.0f, 1.0f, 0.0f, Unit::decibels, {}, {} },
        { lofiMix, "lofiMix", "Murkel Mix", Kind::floating, 0.0f, 100.0f, 1.0f, 100.0f, Unit::percent, {}, feed<&Chain::lofiMix> },
        { reverseOn, "reverseOn", "Reverse", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, Unit::count, {}, {} },
    } };

    constexpr bool rowsFollowTheIndex()
    {
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].index != (Index) i)
                return false;

        return true;
    }

    static_assert (rowsFollowTheIndex(), "the host's parameter order is the table's");

    // Copies the ids in table order so ids[i] matches Index i.
    constexpr std::array<const char*, count> idsOf (const std::array<Definition, count>& definitions)
    {
        std::array<const char*, count> result {};

        for (size_t i = 0; i < definitions.size(); ++i)
            result[i] = definitions[i].id;

        return result;
    }

    juce::StringArray choicesOf (const Definition& d)
    {
        juce::StringArray names;

        for (const auto* choice : d.choices)
            if (choice != nullptr)
                names.add (choice);

        return names;
    }

    std::unique_ptr<juce::RangedAudioParameter> makeParameter (const Definition& d)
    {
        // Version 0 for every parameter id.
        const juce::ParameterID id { d.id, 0 };
        const auto index = d.index;
        const auto fallback = d.defaultValue;

        switch (d.kind)
        {
            case Kind::floating:
                // Text the host types goes through valueOfText; anything that is no value becomes
                // the default.
                return std::make_unique<juce::AudioParameterFloat> (
                    id, d.name, juce::NormalisableRange<float> (d.minimum, d.maximum, 0.0f, d.skew), d.defaultValue,
                    juce::AudioParameterFloatAttributes()
                        .withStringFromValueFunction ([index] (float value, int)
                                                      { return textOf (index, value); })
                        .withValueFromStringFunction ([index, fallback] (const juce::String& text)
                                                      { return valueOfText (index, text).value_or (fallback); }));
            case Kind::integer:
                // Integer text is parsed as a float, clamped, then rounded to the nearest step.
                return std::make_unique<juce::AudioParameterInt> (
                    id, d.name, (int) d.minimum, (int) d.maximum, (int) d.defaultValue,
                    juce::AudioParameterIntAttributes()
                        .withStringFromValueFunction ([index] (int value, int)
                                                      { return textOf (index, (float) value); })
                        .withValueFromStringFunction ([index, fallback] (const juce::String& text)
                                                      { return juce::roundToInt (valueOfText (index, text).value_or (fallback)); }));
            case Kind::choice:
                // The default is the choice's index, 0 for every choice row here.
                return std::make_unique<juce::AudioParameterChoice> (id, d.name, choicesOf (d), (int) d.defaultValue);
            case Kind::boolean:
                // On when the default is above one half.
                return std::make_unique<juce::AudioParameterBool> (id, d.name, d.defaultValue > 0.5f);
        }

        // Reached only for a Kind value outside the four cases.
        jassertfalse;
        return {};
    }
} // namespace

// Built at static initialisation from the table.
const std::array<const char*, count> ids = idsOf (table);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& d : table)
        layout.add (makeParameter (d));

    return layout;
}

int indexOf (const juce::String& id)
{
    // A linear, case-sensitive search over all ids.
    for (size_t i = 0; i < ids.size(); ++i)
        if (id == ids[i])
            return (int) i;

    return -1;
}

juce::Range<float> plainRange (Index index)
{
    const auto& d = table[(size_t) index];
    return { d.minimum, d.maximum };
}

juce::String textOf (Index index, float plainValue)
{
    return valueText (table[(size_t) index].unit, plainValue);
}

std::optional<float> valueOfText (Index index, const juce::String& text)
{
    const auto& d = table[(size_t) index];
    const auto typed = valueFrom (d.unit, text);
    // Clamped after parsing: a typed 9000 for attack, whose range ends at 5000, gives 5000.
    return typed.has_value() ? std::optional<float> (juce::jlimit (d.minimum, d.maximum, (float) *typed)) : std::nullopt;
}

float normalisedValue (Index index, float plainValue)
{
    const auto& d = table[(size_t) index];
    const auto clamped = juce::jlimit (d.minimum, d.maximum, plainValue);

    switch (d.kind)
    {
        case Kind::floating:
            // Skewed mapping: attack at 1 ms, with range 0..5000 and skew 0.3, gives (1 /
            // 5000)^0.3, about 0.078.
            return juce::NormalisableRange<float> (d.minimum, d.maximum, 0.0f, d.skew).convertTo0to1 (clamped);
        case Kind::integer:
        case Kind::choice:
            // Rounded to the nearest step first: tune coarse 7 gives (7 + 24) / 48, about 0.646.
            return (std::round (clamped) - d.minimum) / (d.maximum - d.minimum);
        case Kind::boolean:
            return clamped > 0.5f ? 1.0f : 0.0f;
    }

    // Only reached for a Kind outside the switch.
    return 0.0f;
}

RawValues::RawValues (juce::AudioProcessorValueTreeState& state)
{
    for (size_t i = 0; i < pointers.size(); ++i)
    {
        // The jassert catches an id the state does not know.
        pointers[i] = state.getRawParameterValue (ids[i]);
        jassert (pointers[i] != nullptr);
    }
}

SamplerEngine::Params makeEngineParams (const RawValues& values) noexcept
{
    // Starts from the record's own defaults; each row with an engine feed then overwrites its
    // field.
    SamplerEngine::Params p;

    for (const auto& d : table)
        if (d.target.engine != nullptr)
            d.target.engine (p, values.get (d.index));

    return p;
}

CharacterChain::Params makeChainParams (const RawValues& values) noexcept
{
    // The same for the chain record; rows that feed the engine or nothing are skipped.
    CharacterChain::Params p;

    for (const auto& d : table)
        if (d.target.chain != nullptr)
            d.target.chain (p, values.get (d.index));

    return p;
}

float outputGainFactor (float decibels) noexcept
{
    // -100 dB or less gives 0; -6 dB gives about 0.501.
    return juce::Decibels::decibelsToGain (decibels, -100.0f);
}

} // namespace kx::params
