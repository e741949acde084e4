/*
 * Checks how the command-line tool behaves towards terminals and scripts. Commands run either
 * piped, with stdout and stderr captured apart, or under script so that both streams are a
 * terminal. Long operations must draw progress only on a terminal and erase it before their final
 * report, and a pipe must carry none of it. Failing commands must write one line on stderr and
 * nothing on stdout. A folder variable holding a relative path is ignored with a warning.
 */
#include "Processes.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using kx::test::runCommand;
using kx::test::ScratchFolder;

juce::String shellQuoted (const juce::String& text)
{
    // Wraps the text in single quotes for the shell and turns each quote into '\'' so it survives.
    // For example, it's becomes 'it'\''s'.
    return "'" + text.replace ("'", "'\\''") + "'";
}

/** Runs the tool with stdout and stderr on a terminal, as in an interactive shell. */
kx::test::CommandRun runOnTerminal (const juce::StringArray& arguments)
{
    // script runs a single shell command line, so the tool path and each argument are quoted to
    // survive spaces and quotes.
    juce::StringArray words { shellQuoted (KESTRIX_TOOL_PATH) };
    for (const auto& argument : arguments)
        words.add (shellQuoted (argument));

    // -q hides script's own messages, -e passes on the child's exit code, -c gives the command,
    // and /dev/null discards the typescript. Both streams reach the same terminal, so only out is
    // read from these runs.
    return runCommand ({ "script", "-qec", words.joinIntoString (" "), "/dev/null" });
}

kx::test::CommandRun runPiped (const juce::StringArray& arguments)
{
    // Without script the streams are pipes, so out and err arrive separately.
    juce::StringArray command { KESTRIX_TOOL_PATH };
    command.addArray (arguments);
    return runCommand (command);
}

/** The terminal's text without the redrawn progress lines: each starts with a carriage return
    and ends by clearing the rest of the line. */
juce::String withoutProgress (juce::String text)
{
    // The terminal turns line ends into CR LF. These become LF first, so that only progress
    // redraws keep a lone CR.
    text = text.replace ("\r\n", "\n");

    for (auto start = text.indexOfChar ('\r'); start >= 0; start = text.indexOfChar ('\r'))
    {
        // Each redraw runs from its CR to the three-character erase-line sequence, hence end + 3.
        // For example, a, CR, rendering 50 %, ESC [K, b becomes ab.
        const auto end = text.indexOf (start, "\033[K");
        // A CR with no erase sequence after it stops the clean-up. The rest is left for the check
        // that no CR or ESC remains.
        if (end < 0)
            break;
        text = text.substring (0, start) + text.substring (end + 3);
    }

    return text;
}

// progress is a line expected on a terminal, and its first word must never appear in a pipe.
// report is how the final report line starts in both cases.
struct LongOperation
{
    const char* name;
    juce::StringArray arguments;
    juce::String progress;
    juce::String report;
};

TEST (ToolProgress, ShowsOnATerminalAndNeverInPipes)
{
    const ScratchFolder scratch;
    const kx::test::ScopedEnvironment library ("KESTRIX_LIBRARY_FILE", (scratch / "library.xml").getFullPathName());

    // A folder of the size users import: thousands of files.
    constexpr int numFiles = 3000;
    // 3000 files spread over 30 folders of 100 each, from i / 100, so the import lasts long enough
    // to show progress.
    for (int i = 0; i < numFiles; ++i)
        scratch.touch ("Import/Pack " + juce::String (i / 100) + "/hit " + juce::String (i) + ".wav");

    const auto sample = kx::test::writeWav (scratch / "Sine A3.wav", kx::test::makeSine (1, 44100, 44100.0, 440.0), 44100.0);

    // The three operations are a render with a 12 s tail, an import of the 3000 files, and an
    // eight-pad kit print. Each expects its last progress value on the terminal, for example
    // importing 3000 / 3000.
    const LongOperation operations[] = {
        { "render", { "render", "--sample", sample.getFullPathName(), "--tail", "12", "--out", (scratch / "long.wav").getFullPathName() }, "rendering  100 %", "wrote     " },
        { "library import", { "library", "import", (scratch / "Import").getFullPathName() }, "importing  3000 / 3000", "LIBRARY IMPORTED / " },
        { "print kit", { "print", "--sample", sample.getFullPathName(), "--kit", "minor", "--vault", (scratch / "vault").getFullPathName() }, "printing pads  8 / 8", "KIT PRINTED / " },
    };

    for (const auto& operation : operations)
    {
        SCOPED_TRACE (operation.name);

        const auto piped = runPiped (operation.arguments);
        EXPECT_EQ (piped.exitCode, 0) << piped.err;
        // In a pipe stderr must be empty too, so progress is not simply moved there.
        EXPECT_EQ (piped.err, "");
        // Only the first word of the progress text is checked, for example rendering, so any form
        // of progress in a pipe fails.
        EXPECT_FALSE (piped.out.contains (operation.progress.upToFirstOccurrenceOf (" ", false, false)));

        const auto terminal = runOnTerminal (operation.arguments);
        EXPECT_EQ (terminal.exitCode, 0) << terminal.out;
        EXPECT_TRUE (terminal.out.contains (operation.progress)) << terminal.out;

        // The progress line is cleared before the command reports, so the report reads as in a pipe.
        const auto text = withoutProgress (terminal.out);
        // Once the redraws are removed, no CR or escape may be left in the text.
        EXPECT_FALSE (text.containsAnyOf ("\r\033")) << text;
        // Prefixing a newline makes the report match only at the start of a line, both on the
        // terminal and in the pipe.
        EXPECT_TRUE (("\n" + text).contains ("\n" + operation.report)) << text;
        EXPECT_TRUE (("\n" + piped.out).contains ("\n" + operation.report)) << piped.out;
    }
}

TEST (ToolProgress, ShortRendersStaySilentEvenOnATerminal)
{
    const ScratchFolder scratch;
    // A 0.5 s tail finishes too quickly for any progress line to be drawn.
    const auto terminal = runOnTerminal ({ "render", "--tail", "0.5", "--out", (scratch / "short.wav").getFullPathName() });
    EXPECT_EQ (terminal.exitCode, 0) << terminal.out;
    EXPECT_FALSE (terminal.out.contains ("rendering")) << terminal.out;
}

TEST (ToolErrors, EveryCommandFailsWithOneLineOnStderrOnly)
{
    const ScratchFolder scratch;
    const kx::test::ScopedEnvironment library ("KESTRIX_LIBRARY_FILE", (scratch / "library.xml").getFullPathName());
    const auto missing = (scratch / "missing").getFullPathName();

    // The cases are an unknown command, missing arguments, bundle paths the renderer cannot use,
    // missing files and folders, unknown flags, a bad note value and a bare factory call.
    const juce::StringArray cases[] = {
        { "nonsense" },
        { "render" },
        { "render", "--out", (scratch / "x.wav").getFullPathName(), "--bundle", (scratch / "Kestrix.clap").getFullPathName() },
        { "render", "--out", (scratch / "x.wav").getFullPathName(), "--bundle", (scratch / "none.lv2").getFullPathName() },
        { "analyse" },
        { "analyse", missing },
        { "library" },
        { "library", "import", missing },
        { "library", "remove", missing },
        { "library", "find", "nothing-like-this" },
        { "presets", "--surprise" },
        { "vault", "--surprise" },
        { "print" },
        { "print", "--sample", missing, "--note", "nine" },
        { "print", "--sample", missing },
        { "factory" },
    };

    for (const auto& arguments : cases)
    {
        SCOPED_TRACE (arguments.joinIntoString (" "));
        const auto run = runPiped (arguments);
        EXPECT_NE (run.exitCode, 0);
        EXPECT_EQ (run.out, "");
        EXPECT_TRUE (run.err.startsWith ("kestrix: ")) << run.err;
        EXPECT_TRUE (run.err.endsWith ("\n")) << run.err;
        // After trimming the final newline, the message must be a single line.
        EXPECT_EQ (juce::StringArray::fromLines (run.err.trim()).size(), 1) << run.err;
    }
}

TEST (ToolErrors, AFolderVariableThatIsNotAnAbsolutePathIsIgnoredWithAWarning)
{
    const kx::test::ScopedEnvironment vault ("KESTRIX_VAULT_DIR", "relative/vault");
    const auto run = runPiped ({ "vault", "--json" });

    EXPECT_EQ (run.exitCode, 0) << run.err;
    // The warning text is matched exactly, including the trailing newline.
    EXPECT_EQ (run.err, "kestrix: warning: KESTRIX_VAULT_DIR IGNORED / NOT AN ABSOLUTE PATH: relative/vault\n");
    // The relative value must not be resolved against the working directory and created there.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("relative").exists());
}
} // namespace
