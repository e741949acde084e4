/*
 * Reads a subcommand's arguments against its Syntax. Arguments::parse walks the list once: text
 * starting with "--" is looked up as an option, anything else is a positional, and every option
 * except a flag takes the next argument as its value. Values are checked on the way in by valueOf,
 * parseParameter and numberIn, so the accessors return only accepted values, or empty or none when
 * an option was not given. The first problem ends parsing with a one-line message and leaves
 * parsed partly filled. Option factories, path resolution, number checking and preset lookup
 * shared by the commands live here too.
 */
#include "tools/Arguments.h"

#include "core/Locations.h"
#include "core/OutsideNumbers.h"
#include "engine/RootNoteDetector.h"
#include "plugin/Parameters.h"
#include "plugin/PresetBrowser.h"

#include <algorithm>
#include <cmath>

namespace kx::tool
{

namespace
{
    // Splits at the first "=": the id before it must name a known parameter, and the text after it
    // must be a number in that parameter's plain range.
    juce::Result parseParameter (const Option& option, const juce::String& text, ParameterSetting& setting)
    {
        const auto id = text.upToFirstOccurrenceOf ("=", false, false).trim();

        if (! text.contains ("=") || id.isEmpty())
            return juce::Result::fail (refusal (option.name, option.takes, text));

        if (params::indexOf (id) < 0)
            return juce::Result::fail ("unknown parameter \"" + id + "\"");

        const auto value = numberIn (text.fromFirstOccurrenceOf ("=", false, false));

        if (! value.has_value())
            return juce::Result::fail ("parameter " + id + " needs a number, got \"" + text + "\"");

        const auto range = params::plainRange ((params::Index) params::indexOf (id));

        // juce::Range::contains excludes the end, so the top value is let through separately; for
        // a 0..1 range, "gain=1" is accepted and 1.01 is refused.
        if (! range.contains ((float) *value) && ! juce::approximatelyEqual ((float) *value, range.getEnd()))
            return juce::Result::fail ("parameter " + id + " takes values from " + juce::String (range.getStart()) + " to " + juce::String (range.getEnd()));

        setting = { id, (float) *value };
        return juce::Result::ok();
    }

    // The number, note or choice index the text stands for; none when the option refuses it.
    // Text and files take any value.
    std::optional<double> valueOf (const Option& option, const juce::String& text)
    {
        // For number kinds, the option's lowest and highest bounds are inclusive; "2.5" for a
        // wholeNumber option is refused even when it lies in range.
        switch (option.kind)
        {
            case ValueKind::number:
            case ValueKind::wholeNumber:
            {
                const auto number = numberIn (text);
                const auto whole = number.has_value() && *number == std::floor (*number);

                if (! number.has_value() || *number < option.lowest || *number > option.highest
                    || (option.kind == ValueKind::wholeNumber && ! whole))
                    return std::nullopt;

                return number;
            }
            case ValueKind::note:
            {
                const auto note = RootNoteDetector::parseTypedNote (text);
                return note.has_value() ? std::optional<double> (*note) : std::nullopt;
            }
            case ValueKind::choice:
            {
                // The index of the first choice matching in any case becomes the stored number, so
                // wholeNumber() later returns that index.
                for (int i = 0; i < option.choices.size(); ++i)
                    if (text.equalsIgnoreCase (option.choices[i]))
                        return (double) i;

                return std::nullopt;
            }
            case ValueKind::flag:
            case ValueKind::text:
            case ValueKind::file:
            case ValueKind::parameter:
                break;
        }

        // Flags, text, files and parameters store 0.0, because their number is never read.
        return 0.0;
    }
} // namespace

Option Option::flag (const juce::String& name)
{
    return { name, ValueKind::flag, {}, 0.0, 0.0, {} };
}

Option Option::text (const juce::String& name)
{
    return { name, ValueKind::text, {}, 0.0, 0.0, {} };
}

Option Option::file (const juce::String& name)
{
    return { name, ValueKind::file, {}, 0.0, 0.0, {} };
}

Option Option::number (const juce::String& name, double lowest, double highest, const juce::String& takes)
{
    return { name, ValueKind::number, takes, lowest, highest, {} };
}

Option Option::wholeNumber (const juce::String& name, double lowest, double highest, const juce::String& takes)
{
    return { name, ValueKind::wholeNumber, takes, lowest, highest, {} };
}

Option Option::note (const juce::String& name)
{
    return { name, ValueKind::note, "a MIDI note from 0 to 127 or a note name such as C3 (60) or F#2", 0.0, 0.0, {} };
}

Option Option::choice (const juce::String& name, const juce::StringArray& choices, const juce::String& takes)
{
    return { name, ValueKind::choice, takes, 0.0, 0.0, choices };
}

Option Option::parameters (const juce::String& name)
{
    return { name, ValueKind::parameter, "id=value", 0.0, 0.0, {} };
}

juce::Result Arguments::parse (const juce::StringArray& args, const Syntax& syntax, Arguments& parsed)
{
    // Options and positionals may be mixed in any order. A value is taken by position, so it may
    // itself start with "--".
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (! arg.startsWith ("--"))
        {
            // With anyNumberOfPositionals as the limit, this can never trigger.
            if (parsed.plain.size() >= syntax.mostPositionals)
                return juce::Result::fail ("unexpected argument \"" + arg + "\"");

            parsed.plain.add (arg);
            continue;
        }

        const auto option = std::find_if (syntax.options.begin(), syntax.options.end(), [&arg] (const Option& candidate)
                                          { return candidate.name == arg; });

        if (option == syntax.options.end())
            return juce::Result::fail ("unknown option " + arg);

        // A repeated option fails even when both values are the same; only parameter options may
        // repeat, and each one adds a setting.
        if (option->kind != ValueKind::parameter && parsed.values.count (arg) > 0)
            return juce::Result::fail (arg + " is given twice");

        if (option->kind == ValueKind::flag)
        {
            // A flag is stored with an empty Value, so has() finds it and number() returns 0.
            parsed.values[arg] = {};
            continue;
        }

        if (i + 1 >= args.size())
            return juce::Result::fail (arg + " needs a value");

        const auto text = args[++i];

        if (option->kind == ValueKind::parameter)
        {
            ParameterSetting setting;

            if (const auto read = parseParameter (*option, text, setting); read.failed())
                return read;

            parsed.settings.push_back (setting);
            continue;
        }

        const auto number = valueOf (*option, text);

        if (! number.has_value())
            return juce::Result::fail (refusal (option->name, option->takes, text));

        // Only file options resolve a path; for other kinds, file stays juce::File().
        parsed.values[arg] = { text, option->kind == ValueKind::file ? fileFrom (text) : juce::File(), *number };
    }

    return juce::Result::ok();
}

const Arguments::Value* Arguments::find (const juce::String& option) const
{
    const auto found = values.find (option);
    return found != values.end() ? &found->second : nullptr;
}

bool Arguments::has (const juce::String& option) const
{
    return find (option) != nullptr;
}

juce::String Arguments::text (const juce::String& option) const
{
    const auto* value = find (option);
    return value != nullptr ? value->text : juce::String();
}

juce::File Arguments::file (const juce::String& option) const
{
    const auto* value = find (option);
    return value != nullptr ? value->file : juce::File();
}

std::optional<double> Arguments::number (const juce::String& option) const
{
    const auto* value = find (option);
    return value != nullptr ? std::optional<double> (value->number) : std::nullopt;
}

// The cast truncates, but wholeNumber, note and choice values were checked to be whole when read.
std::optional<int> Arguments::wholeNumber (const juce::String& option) const
{
    const auto value = number (option);
    return value.has_value() ? std::optional<int> ((int) *value) : std::nullopt;
}

juce::String refusal (const juce::String& option, const juce::String& takes, const juce::String& value)
{
    return option + " takes " + takes + ", got \"" + value + "\"";
}

juce::File fileFrom (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

std::optional<double> numberIn (const juce::String& text)
{
    // The trimmed text must fully match an optional sign, digits with at most one point and at
    // least one digit, then an optional exponent with digits. For example, "1-2" stops at "-" with
    // text left over and is refused, while "-.5e3" passes.
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();

    const auto skipDigits = [&p]
    {
        auto count = 0;

        for (; *p >= '0' && *p <= '9'; ++p)
            ++count;

        return count;
    };

    const auto skipSign = [&p]
    {
        if (*p == '+' || *p == '-')
            ++p;
    };

    skipSign();
    auto mantissaDigits = skipDigits();

    if (*p == '.')
    {
        ++p;
        mantissaDigits += skipDigits();
    }

    if (mantissaDigits == 0)
        return std::nullopt;

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        skipSign();

        if (skipDigits() == 0)
            return std::nullopt;
    }

    // Any character left after the grammar, such as a second point, refuses the whole text.
    if (! p.isEmpty())
        return std::nullopt;

    const auto number = numberFrom (trimmed);
    // Conversion runs only after the grammar check, and a result that is not finite is refused.
    return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
}

juce::Result readPreset (const juce::String& nameOrPath, juce::ValueTree& tree)
{
    // A name found by the preset browser in the content folder wins over a file of the same name
    // in the working folder.
    auto file = PresetBrowser (Locations::fromEnvironment().contentDir).find (nameOrPath);

    // A juce::File() result from find means no match, so the text is then tried as a path relative
    // to the working folder.
    if (file == juce::File() && fileFrom (nameOrPath).existsAsFile())
        file = fileFrom (nameOrPath);

    if (file == juce::File())
        return juce::Result::fail ("no preset named \"" + nameOrPath + "\" (kestrix presets lists them)");

    return PresetBrowser::read (file, tree);
}

} // namespace kx::tool
