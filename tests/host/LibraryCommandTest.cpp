#include "library/LibraryStore.h"

#include "support/TestAudio.h"

#include <gtest/gtest.h>

namespace
{

using kx::test::ScratchFolder;

juce::File toolBinary()
{
    return juce::File (KESTRIX_TOOL_PATH);
}

/** Runs `kestrix library ...` with KESTRIX_LIBRARY_FILE naming the given file. */
kx::test::ToolRun runLibraryCommand (const juce::File& libraryFile, const juce::StringArray& args)
{
    const kx::test::ScopedEnvironment library ("KESTRIX_LIBRARY_FILE", libraryFile.getFullPathName());
    juce::StringArray arguments { "library" };
    arguments.addArray (args);
    return kx::test::runTool (arguments);
}

class LibraryCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (toolBinary().existsAsFile()) << "build the kestrix tool first: " << toolBinary().getFullPathName();
    }

    ScratchFolder scratch;
    const juce::File libraryFile = scratch.file ("content/library.xml");
};

TEST_F (LibraryCommandTest, ImportsListsFindsAndRemovesThroughTheLibraryFile)
{
    scratch.touch ("Music/Drums/kick 10.wav");
    const auto kick2 = scratch.touch ("Music/Drums/Kick 2.WAV");
    scratch.touch ("Music/Keys/Pad.flac");
    scratch.touch ("Music/Keys/notes.txt");

    const auto import = runLibraryCommand (libraryFile, { "import", scratch.file ("Music").getFullPathName() });
    ASSERT_EQ (import.exitCode, 0) << import.output;
    EXPECT_TRUE (import.output.contains ("3 WAVE(S) LOADED")) << import.output;
    EXPECT_EQ (kx::FileBackedLibraryStore (libraryFile).getTotalSampleCount(), 3);

    const auto list = runLibraryCommand (libraryFile, { "list" });
    ASSERT_EQ (list.exitCode, 0) << list.output;
    juce::StringArray lines;
    lines.addLines (list.output.trimEnd());
    ASSERT_EQ (lines.size(), 7) << list.output;
    EXPECT_EQ (lines[0], "v  FAVORITES");
    EXPECT_EQ (lines[1], "v  DRUMS");
    EXPECT_EQ (lines[2], "     Kick 2\t" + kick2.getFullPathName());
    EXPECT_TRUE (lines[3].startsWith ("     kick 10\t"));
    EXPECT_EQ (lines[4], "v  KEYS");
    EXPECT_TRUE (lines[5].startsWith ("     Pad\t"));
    EXPECT_EQ (lines[6], "3 WAVE(S) LOADED");

    const auto byFileName = runLibraryCommand (libraryFile, { "find", "KICK 2.wav" });
    EXPECT_EQ (byFileName.exitCode, 0);
    EXPECT_EQ (byFileName.output.trim(), kick2.getFullPathName());

    const auto byPrefix = runLibraryCommand (libraryFile, { "find", "pa" });
    EXPECT_EQ (byPrefix.exitCode, 0);
    EXPECT_EQ (byPrefix.output.trim(), scratch.file ("Music/Keys/Pad.flac").getFullPathName());

    const auto removal = runLibraryCommand (libraryFile, { "remove", kick2.getFullPathName() });
    EXPECT_EQ (removal.exitCode, 0) << removal.output;
    EXPECT_EQ (kx::FileBackedLibraryStore (libraryFile).getTotalSampleCount(), 2);
    EXPECT_TRUE (kick2.existsAsFile());

    const auto cleared = runLibraryCommand (libraryFile, { "clear" });
    EXPECT_EQ (cleared.exitCode, 0) << cleared.output;
    EXPECT_EQ (kx::FileBackedLibraryStore (libraryFile).getTotalSampleCount(), 0);
}

TEST_F (LibraryCommandTest, ErrorsPrintTheStoresTextsAndFail)
{
    const auto file = scratch.touch ("Music/Kick.wav");
    scratch.touch ("Notes/readme.txt");

    const struct
    {
        juce::StringArray args;
        juce::String message;
    } cases[] = {
        { { "import", scratch.file ("Notes").getFullPathName() }, "No audio files found in Notes" },
        { { "import", file.getFullPathName() }, "Not a folder: " + file.getFullPathName() },
        { { "remove", scratch.file ("Music/Other.wav").getFullPathName() }, "Not in the library: " },
        { { "find", "nothing" }, "NO LIBRARY MATCH" },
        { { "import" }, "usage: " },
        { { "shuffle" }, "usage: " },
    };

    for (const auto& c : cases)
    {
        const auto run = runLibraryCommand (libraryFile, c.args);
        EXPECT_NE (run.exitCode, 0) << c.args.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains (c.message)) << c.args.joinIntoString (" ") << ": " << run.output;
    }
}

// The guarantee the inter-process lock exists for: writers in different processes, started at
// the same moment, each reload-change-write in turn, so no process overwrites another's entries.
TEST_F (LibraryCommandTest, ConcurrentSavesFromSeveralProcessesAllLand)
{
    constexpr int numProcesses = 5;
    constexpr int savesEach = 30;
    const auto startSignal = scratch.file ("start");

    std::vector<std::unique_ptr<juce::ChildProcess>> children;

    for (int p = 0; p < numProcesses; ++p)
    {
        children.push_back (std::make_unique<juce::ChildProcess>());
        ASSERT_TRUE (children.back()->start (juce::StringArray { toolBinary().getFullPathName(), "library", "save-many", libraryFile.getFullPathName(),
                                                                 "p" + juce::String (p), juce::String (savesEach), startSignal.getFullPathName() },
                                             juce::ChildProcess::wantStdErr));
    }

    const auto allReady = [&]
    {
        return scratch.get().getNumberOfChildFiles (juce::File::findFiles, "start.*.ready") == numProcesses;
    };

    for (const auto giveUpAt = juce::Time::getMillisecondCounter() + 60000; ! allReady() && juce::Time::getMillisecondCounter() < giveUpAt;)
        juce::Thread::sleep (5);

    ASSERT_TRUE (allReady());
    ASSERT_TRUE (startSignal.create());

    for (auto& child : children)
    {
        const auto errors = child->readAllProcessOutput();
        ASSERT_TRUE (child->waitForProcessToFinish (120000));
        EXPECT_EQ (child->getExitCode(), 0) << errors;
    }

    const auto xml = juce::XmlDocument::parse (libraryFile);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KestrixLibrary"));

    const kx::FileBackedLibraryStore library (libraryFile);
    EXPECT_EQ (library.getTotalSampleCount(), numProcesses * savesEach);

    for (int p = 0; p < numProcesses; ++p)
    {
        for (int i = 0; i < savesEach; ++i)
        {
            const auto saved = library.lookup ("/kestrix-concurrency/p" + juce::String (p) + "/sample " + juce::String (i) + ".wav");
            ASSERT_TRUE (saved.has_value()) << "process " << p << " save " << i;
            EXPECT_EQ (saved->rootNote, i);
            EXPECT_EQ (saved->analysis, "p" + juce::String (p));
        }
    }

    EXPECT_EQ (scratch.file ("content").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "temporary files are removed";
}

} // namespace
