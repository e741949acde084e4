/*
 * Checks the command-line parser against one syntax with an option of every kind, under which a
 * second positional argument is refused. Each kind of mistake must give its exact message, and
 * each kind of value must be read as its type. File options resolve against the working folder,
 * and presets are found by name in the user preset folder or by path anywhere.
 */
#include "tools/Arguments.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

namespace
{
using kx::tool::Arguments;
using kx::tool::Option;
using kx::tool::Syntax;

const Syntax syntax { {
                          Option::flag ("--loop"),
                          Option::text ("--preset"),
                          Option::file ("--out"),
                          Option::number ("--rate", 8000.0, 384000.0, "a sample rate from 8000 to 384000 Hz"),
                          Option::wholeNumber ("--block", 1.0, 65536.0, "a whole number of frames from 1 to 65536"),
                          Option::note ("--root"),
                          Option::choice ("--kit", { "minor", "major" }, "minor or major"),
                          Option::parameters ("--param"),
                      },
                      1 };

// Parses into a throwaway Arguments and returns only the message, which is empty when parsing
// succeeds.
juce::String mistakeIn (const juce::StringArray& args)
{
    Arguments parsed;
    return Arguments::parse (args, syntax, parsed).getErrorMessage();
}

TEST (Arguments, RefusesEachMistakeWithItsLine)
{
    // Builds the message that every refused --rate value must give, quoting the text exactly as
    // typed.
    const auto rate = [] (const char* value)
    { return "--rate takes a sample rate from 8000 to 384000 Hz, got \"" + juce::String (value) + "\""; };

    // Non-numeric text, inf, hex, an overflowing exponent and values just past either bound all
    // share one message. A --param value is checked for its shape, then its id, then its number,
    // then its range.
    const struct
    {
        juce::StringArray args;
        juce::String says;
    } cases[] = {
        { { "--surprise", "1" }, "unknown option --surprise" },
        { { "--rate" }, "--rate needs a value" },
        { { "--out", "a.wav", "--out", "b.wav" }, "--out is given twice" },
        { { "--loop", "--loop" }, "--loop is given twice" },
        { { "take.wav", "more.wav" }, "unexpected argument \"more.wav\"" },
        { { "--rate", "fast" }, rate ("fast") },
        { { "--rate", "" }, rate ("") },
        { { "--rate", "1-2" }, rate ("1-2") },
        { { "--rate", "." }, rate (".") },
        { { "--rate", "5e" }, rate ("5e") },
        { { "--rate", "inf" }, rate ("inf") },
        { { "--rate", "0x2000" }, rate ("0x2000") },
        { { "--rate", "1e99999999999999999999" }, rate ("1e99999999999999999999") },
        { { "--rate", "7999.99" }, rate ("7999.99") },
        { { "--rate", "384001" }, rate ("384001") },
        { { "--block", "2.5" }, "--block takes a whole number of frames from 1 to 65536, got \"2.5\"" },
        { { "--root", "128" }, "--root takes a MIDI note from 0 to 127 or a note name such as C3 (60) or F#2, got \"128\"" },
        { { "--root", "H2" }, "--root takes a MIDI note from 0 to 127 or a note name such as C3 (60) or F#2, got \"H2\"" },
        { { "--kit", "dorian" }, "--kit takes minor or major, got \"dorian\"" },
        { { "--param", "drive" }, "--param takes id=value, got \"drive\"" },
        { { "--param", "=40" }, "--param takes id=value, got \"=40\"" },
        { { "--param", "wobble=1" }, "unknown parameter \"wobble\"" },
        { { "--param", "drive=lots" }, "parameter drive needs a number, got \"drive=lots\"" },
        { { "--param", "drive=101" }, "parameter drive takes values from 0 to 100" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        // Labels each failure with its arguments, since every case fails at the same line.
        EXPECT_EQ (mistakeIn (c.args), c.says);
    }
}

TEST (Arguments, ReadsEveryKindOfValue)
{
    Arguments parsed;
    // The arguments include surrounding spaces, exponent notation, a sharp note name and
    // upper-case choice text. --preset takes the next argument as its value, even though that
    // argument is --loop.
    const auto read = Arguments::parse ({ "--rate", " 8000 ", "--block", "1e3", "--root", "C#3", "--kit", "MAJOR", "--preset", "--loop",
                                          "--param", "drive=40", "--param", " glideMode = 2", "take.wav" },
                                        syntax, parsed);
    ASSERT_TRUE (read.wasOk()) << read.getErrorMessage();

    EXPECT_EQ (parsed.number ("--rate"), 8000.0);
    // 1e3 is a whole number written with an exponent, so it reads as 1000.
    EXPECT_EQ (parsed.wholeNumber ("--block"), 1000);
    // C#3 is 61, one above C3 at 60.
    EXPECT_EQ (parsed.wholeNumber ("--root"), 61);
    // A choice is read as its index in the list: minor is 0 and major is 1, matched without regard
    // to case.
    EXPECT_EQ (parsed.wholeNumber ("--kit"), 1);
    EXPECT_EQ (parsed.text ("--preset"), "--loop") << "a value is the next argument, whatever it looks like";
    EXPECT_FALSE (parsed.has ("--loop"));
    EXPECT_FALSE (parsed.has ("--out"));
    // An absent file option reads as a default File rather than failing.
    EXPECT_EQ (parsed.file ("--out"), juce::File());
    EXPECT_EQ (parsed.positionals().joinIntoString ("|"), "take.wav");

    ASSERT_EQ (parsed.parameters().size(), 2u);
    EXPECT_EQ (parsed.parameters()[0].id, "drive");
    EXPECT_EQ (parsed.parameters()[0].value, 40.0f);
    EXPECT_EQ (parsed.parameters()[1].id, "glideMode");
    // Spaces around a parameter's id and value are trimmed, and parameters keep the order they
    // were given in.
    EXPECT_EQ (parsed.parameters()[1].value, 2.0f);

    Arguments limits;
    // The bounds themselves are accepted: +3.84e5 is exactly 384000, and 127 is the top note.
    ASSERT_TRUE (Arguments::parse ({ "--rate", "+3.84e5", "--root", "127" }, syntax, limits).wasOk());
    EXPECT_EQ (limits.number ("--rate"), 384000.0);
    EXPECT_EQ (limits.wholeNumber ("--root"), 127);
}

TEST (Arguments, FilesResolveAgainstTheWorkingFolder)
{
    const kx::test::ScratchFolder scratch;
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (scratch.get().setAsCurrentWorkingDirectory());

    Arguments relative, absolute;
    const auto readRelative = Arguments::parse ({ "--out", "renders/take.wav" }, syntax, relative);
    const auto readAbsolute = Arguments::parse ({ "--out", "/tmp/take.wav" }, syntax, absolute);
    // The working folder is restored before the ASSERTs below, because a failing ASSERT returns
    // from the test and would leave the whole process in the scratch folder.
    previous.setAsCurrentWorkingDirectory();

    ASSERT_TRUE (readRelative.wasOk() && readAbsolute.wasOk());
    EXPECT_EQ (relative.file ("--out").getFullPathName(), (scratch / "renders/take.wav").getFullPathName());
    // text() keeps the argument as typed, while file() gives the resolved path.
    EXPECT_EQ (relative.text ("--out"), "renders/take.wav");
    EXPECT_EQ (absolute.file ("--out").getFullPathName(), "/tmp/take.wav");
}

TEST (Arguments, PresetsAreFoundByNameOrByPath)
{
    const kx::test::ScratchFolder scratch;
    // The content folder variable points into scratch, so a lookup by name searches
    // scratch/content/User Presets.
    const kx::test::ScopedEnvironment content ("KESTRIX_CONTENT_DIR", (scratch / "content").getFullPathName());
    ASSERT_TRUE (scratch.file ("content/User Presets/Mine.kestrix").create());
    ASSERT_TRUE (scratch.file ("content/User Presets/Mine.kestrix").replaceWithText ("<Kestrix presetName=\"Mine\"/>"));
    ASSERT_TRUE (scratch.file ("elsewhere/Loose.kestrix").create());
    ASSERT_TRUE (scratch.file ("elsewhere/Loose.kestrix").replaceWithText ("<Kestrix presetName=\"Loose\"/>"));

    juce::ValueTree byName, byPath, missing;
    EXPECT_TRUE (kx::tool::readPreset ("Mine", byName).wasOk());
    EXPECT_EQ (byName["presetName"].toString(), "Mine");

    EXPECT_TRUE (kx::tool::readPreset (scratch.file ("elsewhere/Loose.kestrix").getFullPathName(), byPath).wasOk());
    EXPECT_EQ (byPath["presetName"].toString(), "Loose");

    // Loose exists only outside the user folder, so it cannot be found by name.
    EXPECT_EQ (kx::tool::readPreset ("Loose", missing).getErrorMessage(), "no preset named \"Loose\" (kestrix presets lists them)");
}
} // namespace
