/*
 * Runs the built tool's resolve-drag command against a scratch content folder and checks what it
 * prints for drag texts, passed as an argument or on standard input, and the exit codes it
 * returns. Before each test the fixture writes a silent 441000-sample WAV at 44.1 kHz and persists
 * one library entry. Its environment members point the tool at the content folder and library file
 * for as long as the fixture lives. A successful run prints the resolved path and, for a clip with
 * a range, a trim line in samples; an unresolved text prints one message and exits non-zero.
 */
#include "library/LibraryStore.h"

#include "support/TestAudio.h"

#include <gtest/gtest.h>

namespace
{

using kx::test::ScratchFolder;

/** A content folder with its library, a 10 s file at 44.1 kHz on disk and one library sample,
    named to the tool through the environment. */
class ResolveDragCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stops here with a clear message, rather than failing every run below, when the tool
        // binary has not been built.
        ASSERT_TRUE (juce::File (KESTRIX_TOOL_PATH).existsAsFile()) << "build the kestrix tool first";

        // 441000 samples at 44100 Hz make the 10 s file that the clip cases are measured against.
        juce::AudioBuffer<float> silence (1, 441000);
        silence.clear();
        kx::test::writeWav (kick, silence, 44100.0);

        kx::FileBackedLibraryStore library (libraryFile);
        // The snare entry is written to library.xml before any tool run, so the name-prefix case
        // can find it.
        ASSERT_TRUE (library.mutateAndPersist ([&]
                                               { library.ensureEntry (snare); })
                         .wasOk());
    }

    // The tool writes its resolution steps to droplog.txt in the content folder, which the first
    // test inspects.
    juce::String dropLog() const { return content.getChildFile ("droplog.txt").loadFileAsString(); }

    // Members initialise in declaration order, so the scratch folder exists before the paths built
    // from it. Both environment variables are set before any test body starts the tool.
    ScratchFolder scratch;
    const juce::File content = scratch / "content";
    const juce::File libraryFile = content.getChildFile ("library.xml");
    const juce::File kick = scratch / "My Song/Audio Files/Kick Loop.wav";
    const juce::File snare = scratch.touch ("Lib/Snare Tight.wav");
    const kx::test::ScopedEnvironment contentDir { "KESTRIX_CONTENT_DIR", content.getFullPathName() };
    const kx::test::ScopedEnvironment libraryVariable { "KESTRIX_LIBRARY_FILE", libraryFile.getFullPathName() };
};

TEST_F (ResolveDragCommandTest, PrintsTheFileAndTheTrimADragWouldLoad)
{
    const auto path = kick.getFullPathName();

    // Worked: the seconds clip 1.0..2.0 at 44100 Hz becomes 44100..88200, the same as the sample
    // clip. A clip of 0..440999.5 lies within half a sample of the file's 441000 samples and is
    // expected as trim -1..-1. A path after a track name and a %20-escaped file URL both reduce to
    // the bare path.
    const struct
    {
        const char* what;
        juce::String text;
        juce::String expected;
    } cases[] = {
        { "file URL with escaped spaces", "file://" + path.replace (" ", "%20"), path + "\n" },
        { "path after a track name", "Audio 1" + path, path + "\n" },
        { "clip in samples", "<clip start=\"44100\" end=\"88200\" file=\"" + path + "\"/>", path + "\ntrim 44100..88200\n" },
        { "clip in seconds", "<clip start=\"1.0\" end=\"2.0\" file=\"" + path + "\"/>", path + "\ntrim 44100..88200\n" },
        { "clip from the start to the end", "<clip start=\"0\" end=\"440999.5\" file=\"" + path + "\"/>", path + "\ntrim -1..-1\n" },
        { "library sample by name prefix", "snare", snare.getFullPathName() + "\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // With false, the output holds only what the command prints on success; the failure test
        // shows that its message is left out in this mode.
        const auto run = kx::test::runTool ({ "resolve-drag", c.text }, false);
        EXPECT_EQ (run.exitCode, 0);
        EXPECT_EQ (run.output, c.expected);
    }

    // Only the seconds case carries start="1.0", so this line shows that the raw attributes are
    // logged before conversion.
    EXPECT_TRUE (dropLog().contains ("  [resolve] xml parsed; attrs: clip.start=1.0  clip.end=2.0  clip.file=")) << dropLog();
    // The applied range is logged in samples with CRLF line endings; the numbers are built with
    // juce::String(double) so their text matches.
    EXPECT_TRUE (dropLog().contains ("  [resolve] event range applied: " + juce::String (44100.0) + ".." + juce::String (88200.0) + " smp\r\n")) << dropLog();
}

TEST_F (ResolveDragCommandTest, ReadsTheTextFromStandardInput)
{
    const auto text = "\n  Snare Tight  \n<clip start=\"44100\" end=\"88200\"/>\n";

    juce::ChildProcess process;
    // sh receives the tool path as $0 and the text as $1. printf '%s' writes the text unchanged
    // with no added newline, and "-" makes the command read it from standard input.
    ASSERT_TRUE (process.start (juce::StringArray { "/bin/sh", "-c", "printf '%s' \"$1\" | \"$0\" resolve-drag -", KESTRIX_TOOL_PATH, text },
                                juce::ChildProcess::wantStdOut));
    // Reads until the pipe closes, then waits for the exit code.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);

    EXPECT_EQ (process.getExitCode(), 0u);
    // The blank lines and the padding around "Snare Tight" are ignored, and the clip line without
    // a file attribute adds no trim line.
    EXPECT_EQ (output, snare.getFullPathName() + "\n");
}

TEST_F (ResolveDragCommandTest, UnresolvedDragPrintsWhyAndFails)
{
    const struct
    {
        juce::String text;
        juce::String message;
    } cases[] = {
        { "nothing like it", "CAN'T RESOLVE 'NOTHING LIKE IT' / IMPORT AUDIO FOLDER + RESCAN, OR BOUNCE SELECTION FIRST" },
        { "\n \n", "SESSION DRAG CARRIED NO USABLE DATA" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // In the mode the successful cases use, a failed resolve prints nothing; the message
        // appears only in the default mode's output below.
        EXPECT_EQ (kx::test::runTool ({ "resolve-drag", c.text }, false).output, juce::String());

        const auto run = kx::test::runTool ({ "resolve-drag", c.text });
        // An unresolved text exits with 1, distinct from the usage error's 2 below.
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_EQ (run.output, "kestrix: " + c.message + "\n");
    }

    const auto noText = kx::test::runTool ({ "resolve-drag" });
    EXPECT_EQ (noText.exitCode, 2);
    EXPECT_TRUE (noText.output.contains ("usage: kestrix resolve-drag")) << noText.output;

    EXPECT_TRUE (kx::test::runTool ({ "--help" }).output.contains ("resolve-drag TEXT | -"));
}

} // namespace
