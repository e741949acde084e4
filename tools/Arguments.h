#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace kx::tool
{

/** What follows an option on the command line. */
enum class ValueKind
{
    flag,
    text,
    /** A path, relative to the working folder unless absolute. */
    file,
    /** A number within the option's lowest..highest. */
    number,
    /** A number within the option's lowest..highest without a fraction. */
    wholeNumber,
    /** A MIDI note 0..127 as a number or a name such as C3 (60) or F#2. */
    note,
    /** One of the option's choices, in any case. */
    choice,
    /** id=value: a plug-in parameter and a value in its own range. The only kind that may repeat. */
    parameter
};

/** One row of a command's table of options. takes describes the value for the line that refuses one. */
struct Option
{
    static Option flag (const juce::String& name);
    static Option text (const juce::String& name);
    static Option file (const juce::String& name);
    static Option number (const juce::String& name, double lowest, double highest, const juce::String& takes);
    static Option wholeNumber (const juce::String& name, double lowest, double highest, const juce::String& takes);
    static Option note (const juce::String& name);
    static Option choice (const juce::String& name, const juce::StringArray& choices, const juce::String& takes);
    static Option parameters (const juce::String& name);

    juce::String name;
    ValueKind kind = ValueKind::flag;
    juce::String takes;
    double lowest = 0.0;
    double highest = 0.0;
    juce::StringArray choices;
};

/** What a command accepts: its options, and how many plain arguments besides them. */
struct Syntax
{
    std::vector<Option> options;
    int mostPositionals = 0;
};

constexpr int anyNumberOfPositionals = std::numeric_limits<int>::max();

struct ParameterSetting
{
    juce::String id;
    float value = 0.0f;
};

/** A command's arguments read against its syntax. Every value is checked while reading, so a
    command finds only well-formed values here; whether options go together is the command's to say. */
class Arguments
{
public:
    /** Fails with the one line to show for the first mistake: an unknown or repeated option, a
        missing or refused value, or a plain argument beyond what the syntax takes. */
    static juce::Result parse (const juce::StringArray& args, const Syntax& syntax, Arguments& parsed);

    /** Whether the option was given; --param is read through parameters(). */
    bool has (const juce::String& option) const;

    /** The value as given; empty when the option is absent. */
    juce::String text (const juce::String& option) const;

    /** The value resolved against the working folder; juce::File() when the option is absent. */
    juce::File file (const juce::String& option) const;

    std::optional<double> number (const juce::String& option) const;

    /** A whole number's value, a note's MIDI number or the index of a choice in the option's choices. */
    std::optional<int> wholeNumber (const juce::String& option) const;

    /** Every --param in the order given. */
    const std::vector<ParameterSetting>& parameters() const noexcept { return settings; }

    const juce::StringArray& positionals() const noexcept { return plain; }

private:
    struct Value
    {
        juce::String text;
        juce::File file;
        double number = 0.0;
    };

    const Value* find (const juce::String& option) const;

    std::map<juce::String, Value> values;
    std::vector<ParameterSetting> settings;
    juce::StringArray plain;
};

/** The one line for a value an option does not take: NAME takes TAKES, got "VALUE". */
juce::String refusal (const juce::String& option, const juce::String& takes, const juce::String& value);

/** A path from the command line: relative to the working folder unless absolute. */
juce::File fileFrom (const juce::String& text);

/** The whole text as a finite number, surrounding white space aside: "1-2", "." and "inf" are none. */
std::optional<double> numberIn (const juce::String& text);

/** The state tree of a preset given by name (user presets first, as the editor finds them) or as
    a preset file's path. */
juce::Result readPreset (const juce::String& nameOrPath, juce::ValueTree& tree);

} // namespace kx::tool
