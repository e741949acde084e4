/*
 * Runs the built tool's library subcommands as child processes against a library file in a scratch
 * folder. It checks both the printed texts and, through FileBackedLibraryStore, what the file
 * holds afterwards. Besides single commands and their error texts, it starts several shell scripts
 * at once, each running the tool many times on one large library. It then checks that every change
 * lands exactly once, that temporary files are removed and that a full library refuses extra
 * samples. The library file is chosen through an environment variable set around each call.
 */
#include "library/FactoryContent.h"
#include "library/LibraryStore.h"

#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <set>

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
    // Set only for the life of this guard, so the child started below inherits it and it is
    // cleared afterwards.
    const kx::test::ScopedEnvironment library ("KESTRIX_LIBRARY_FILE", libraryFile.getFullPathName());
    juce::StringArray arguments { "library" };
    arguments.addArray (args);
    return kx::test::runTool (arguments);
}

/** Starts every script at once in a shell of its own and waits for all; each must succeed. */
void runAtOnce (const juce::StringArray& scripts)
{
    // unique_ptr keeps each ChildProcess at a fixed address while the vector grows.
    std::vector<std::unique_ptr<juce::ChildProcess>> children;

    for (const auto& script : scripts)
    {
        children.push_back (std::make_unique<juce::ChildProcess>());
        // A failed start returns from runAtOnce only. Only stderr is captured, so the scripts
        // discard their stdout.
        ASSERT_TRUE (children.back()->start (juce::StringArray { "/bin/sh", "-c", script }, juce::ChildProcess::wantStdErr));
    }

    for (auto& child : children)
    {
        // All of the child's stderr is read before waiting, and it is shown if the exit code is
        // not 0.
        const auto errors = child->readAllProcessOutput();
        // Allows each child up to ten minutes.
        ASSERT_TRUE (child->waitForProcessToFinish (600000));
        EXPECT_EQ (child->getExitCode(), 0u) << errors;
    }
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
    // Kick 2 and kick 10 differ in case and number, which shows the list order. notes.txt is not
    // audio and is skipped.
    scratch.touch ("Music/Drums/kick 10.wav");
    const auto kick2 = scratch.touch ("Music/Drums/Kick 2.WAV");
    scratch.touch ("Music/Keys/Pad.flac");
    scratch.touch ("Music/Keys/notes.txt");

    const auto import = runLibraryCommand (libraryFile, { "import", scratch.file ("Music").getFullPathName() });
    ASSERT_EQ (import.exitCode, 0) << import.output;
    // Three audio files: two WAVs, one with an upper-case extension, and a FLAC.
    EXPECT_TRUE (import.output.contains ("3 WAVE(S) LOADED")) << import.output;
    EXPECT_EQ (kx::FileBackedLibraryStore (libraryFile).getTotalSampleCount(), 3);

    const auto list = runLibraryCommand (libraryFile, { "list" });
    ASSERT_EQ (list.exitCode, 0) << list.output;
    juce::StringArray lines;
    lines.addLines (list.output.trimEnd());
    // Seven lines: an empty favourites header, two category headers with their samples, and the
    // count.
    ASSERT_EQ (lines.size(), 7) << list.output;
    EXPECT_EQ (lines[0], "v  FAVORITES");
    EXPECT_EQ (lines[1], "v  DRUMS");
    // Kick 2 must come before kick 10, an order that ignores case and compares the numbers by
    // value (2 < 10).
    EXPECT_EQ (lines[2], "     Kick 2\t" + kick2.getFullPathName());
    EXPECT_TRUE (lines[3].startsWith ("     kick 10\t"));
    EXPECT_EQ (lines[4], "v  KEYS");
    EXPECT_TRUE (lines[5].startsWith ("     Pad\t"));
    EXPECT_EQ (lines[6], "3 WAVE(S) LOADED");

    // find matches a whole file name without regard to case: KICK 2.wav finds Kick 2.WAV.
    const auto byFileName = runLibraryCommand (libraryFile, { "find", "KICK 2.wav" });
    EXPECT_EQ (byFileName.exitCode, 0);
    EXPECT_EQ (byFileName.output.trim(), kick2.getFullPathName());

    // A prefix of the name also matches: pa finds Pad.
    const auto byPrefix = runLibraryCommand (libraryFile, { "find", "pa" });
    EXPECT_EQ (byPrefix.exitCode, 0);
    EXPECT_EQ (byPrefix.output.trim(), scratch.file ("Music/Keys/Pad.flac").getFullPathName());

    const auto removal = runLibraryCommand (libraryFile, { "remove", kick2.getFullPathName() });
    EXPECT_EQ (removal.exitCode, 0) << removal.output;
    EXPECT_EQ (kx::FileBackedLibraryStore (libraryFile).getTotalSampleCount(), 2);
    // remove drops only the library entry; the audio file stays on disk.
    EXPECT_TRUE (kick2.existsAsFile());

    const auto cleared = runLibraryCommand (libraryFile, { "clear" });
    EXPECT_EQ (cleared.exitCode, 0) << cleared.output;
    EXPECT_EQ (kx::FileBackedLibraryStore (libraryFile).getTotalSampleCount(), 0);
}

TEST_F (LibraryCommandTest, ErrorsPrintTheStoresTextsAndFail)
{
    const auto file = scratch.touch ("Music/Kick.wav");
    scratch.touch ("Notes/readme.txt");

    // Every case must exit non-zero and print its text. contains() lets the remove and usage cases
    // check only the start of the message.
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

// The guarantee the file lock exists for: importers in different processes, started at the same
// moment on a library of realistic size, each reload-change-write in turn, so none overwrites
// another's entries and every command that reports success has really written.
TEST_F (LibraryCommandTest, ConcurrentImportsFromSeveralProcessesAllLand)
{
    constexpr int numProcesses = 5;
    constexpr int importsEach = 6;
    // 5 processes × 6 imports × 5 files gives 150 new samples, plus one root element for each of
    // the 30 imports.
    constexpr int filesEach = 5;

    for (const auto librarySize : { 49000, 10000 })
    {
        SCOPED_TRACE (juce::String (librarySize) + " entries");
        ScratchFolder folder;
        const auto library = folder.file ("content/library.xml");
        // The generated entries have the paths /generated/Pack/s<i>.wav, which are checked one by
        // one below.
        kx::test::writeGeneratedLibrary (library, librarySize);

        juce::StringArray expectedPaths, scripts;
        const kx::test::ScopedEnvironment libraryVariable ("KESTRIX_LIBRARY_FILE", library.getFullPathName());

        for (int p = 0; p < numProcesses; ++p)
        {
            juce::String script = "for folder in";

            for (int i = 0; i < importsEach; ++i)
            {
                const auto importFolder = folder.file ("Imports/p" + juce::String (p) + "-" + juce::String (i));
                script << " '" << importFolder.getFullPathName() << "'";

                for (int f = 0; f < filesEach; ++f)
                    expectedPaths.add (folder.touch ("Imports/p" + juce::String (p) + "-" + juce::String (i) + "/hit " + juce::String (f) + ".wav").getFullPathName());
            }

            // Each script runs its six imports one after another, and exits 1 at the first failure
            // so that runAtOnce sees it.
            script << "; do '" << toolBinary().getFullPathName() << "' library import \"$folder\" >/dev/null || exit 1; done";
            scripts.add (script);
        }

        runAtOnce (scripts);

        const auto xml = juce::XmlDocument::parse (library);
        ASSERT_NE (xml, nullptr);
        std::set<juce::String> paths;

        for (const auto* sample : xml->getChildWithTagNameIterator ("Sample"))
            paths.insert (sample->getStringAttribute ("path"));

        // Distinct paths are the generated ones plus the 150 imported: 49000 + 150 = 49150 for the
        // larger library.
        EXPECT_EQ ((int) paths.size(), librarySize + expectedPaths.size()) << "no entry is lost or listed twice";
        // Samples plus one root for each import: 49000 + 150 + 30 = 49180 children for the larger
        // library.
        EXPECT_EQ (xml->getNumChildElements(), librarySize + expectedPaths.size() + numProcesses * importsEach) << "samples and one root per import";

        for (int i = 0; i < librarySize; ++i)
            ASSERT_EQ (paths.count ("/generated/Pack/s" + juce::String (i) + ".wav"), 1u) << i;

        for (const auto& path : expectedPaths)
            EXPECT_EQ (paths.count (path), 1u) << path;

        // Nothing may be left beside the library file except hidden files.
        EXPECT_EQ (library.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1)
            << "temporary files are removed";
    }
}

// Ten processes at once, each making twenty changes of every kind the tool makes, on a library at
// the size its cap allows: favourites toggled, folders imported, samples removed and settings
// saved by collecting. Every change reports success and every one of them is in the final file.
TEST_F (LibraryCommandTest, MixedChangesFromTenProcessesAllLand)
{
    constexpr int numProcesses = 10;
    constexpr int roundsEach = 5;
    constexpr int filesPerImport = 2;
    // 10 × 5 × (2 + 1) = 150 new entries: two imported hits and one collected copy per round.
    constexpr int numAdded = numProcesses * roundsEach * (filesPerImport + 1);

    // Adds and removals may land in any order; even all adds first stay within the cap.
    constexpr int librarySize = kx::lib::kMaxSamples - numAdded;

    kx::test::writeGeneratedLibrary (libraryFile, librarySize);
    const auto sampleAt = [] (int i)
    { return "/generated/Pack/s" + juce::String (i) + ".wav"; };

    const kx::test::ScopedEnvironment libraryVariable ("KESTRIX_LIBRARY_FILE", libraryFile.getFullPathName());
    const kx::test::ScopedEnvironment contentVariable ("KESTRIX_CONTENT_DIR", scratch.file ("content").getFullPathName());

    // An earlier run installed the factory content, so that the first process here finds only this library.
    kx::FactoryContent::ensure (scratch.file ("content"), {});
    // A 0.1 s tone at 48 kHz, 4800 frames, written once per round for collect to copy.
    const auto tone = kx::test::makeSine (1, 4800, 48000.0, 261.63);

    std::set<juce::String> expected, favourites, collected;

    // The expected set starts with the whole generated library, and each round then edits it.
    for (int i = 0; i < librarySize; ++i)
        expected.insert (sampleAt (i));

    juce::StringArray scripts;

    for (int p = 0; p < numProcesses; ++p)
    {
        const auto quoted = [] (const juce::String& text)
        { return "'" + text + "'"; };
        const auto tool = quoted (toolBinary().getFullPathName()) + " library ";
        const auto bank = scratch.file ("Bank " + juce::String (p));
        // set -e makes the script exit non-zero at the first failing command, which runAtOnce
        // reports.
        juce::String script ("set -e\n");

        for (int round = 0; round < roundsEach; ++round)
        {
            // Each process and round gets its own samples: process 3 in round 2 favours s302 and
            // removes s352, so no two scripts touch the same entry.
            const auto favourite = sampleAt (p * 100 + round);
            const auto removed = sampleAt (p * 100 + 50 + round);
            const auto folder = scratch.file ("Imports/p" + juce::String (p) + "-" + juce::String (round));
            const auto source = kx::test::writeWav (scratch.file ("Field/p" + juce::String (p) + "/Tone " + juce::String (round) + ".wav"), tone, 48000.0);

            for (int f = 0; f < filesPerImport; ++f)
                expected.insert (scratch.touch ("Imports/p" + juce::String (p) + "-" + juce::String (round) + "/hit " + juce::String (f) + ".wav").getFullPathName());

            // The copy lands in the Collected folder of the process's own bank, so the copies of
            // different processes never share a path.
            const auto copy = bank.getChildFile ("Collected").getChildFile (source.getFileName()).getFullPathName();
            expected.insert (copy);
            collected.insert (copy);
            expected.erase (removed);
            favourites.insert (favourite);

            // Each round runs four separate tools, one after another: favorite, import, remove and
            // collect.
            script << tool << "favorite " << quoted (favourite) << " >/dev/null\n"
                   << tool << "import " << quoted (folder.getFullPathName()) << " >/dev/null\n"
                   << tool << "remove " << quoted (removed) << " >/dev/null\n"
                   << "KESTRIX_COLLECT_DIR=" << quoted (bank.getFullPathName()) << " " << tool << "collect " << quoted (source.getFullPathName()) << " >/dev/null\n";
        }

        scripts.add (script);
    }

    runAtOnce (scripts);

    const kx::FileBackedLibraryStore result (libraryFile);
    std::set<juce::String> listed, listedFavourites;

    for (const auto& category : result.getCategories())
        for (const auto& entry : result.getSamplesInCategory (category))
            if (! listed.insert (entry.path).second)
                ADD_FAILURE() << "listed twice: " << entry.path;

    for (const auto& entry : result.getFavorites())
        listedFavourites.insert (entry.path);

    // One removal per round, 50 in all. With the cap C: (C − 150) − 50 + 150 = C − 50.
    EXPECT_EQ (result.getTotalSampleCount(), librarySize - numProcesses * roundsEach + numAdded);
    EXPECT_TRUE (listed == expected) << listed.size() << " listed, " << expected.size() << " expected";
    EXPECT_TRUE (listedFavourites == favourites);

    for (const auto& path : collected)
        EXPECT_TRUE (result.lookup (path).has_value()) << "the collected settings of " << path;

    // Only names starting with library are counted, so a leftover temporary file would raise the
    // count.
    EXPECT_EQ (libraryFile.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "library*"), 1)
        << "temporary files are removed";
}

// The cap stays; an import that meets it says what it left out, and fails when it added nothing.
TEST_F (LibraryCommandTest, AnImportIntoAFullLibrarySaysWhatItLeftOut)
{
    // Leaves two free places under the cap.
    kx::test::writeGeneratedLibrary (libraryFile, kx::lib::kMaxSamples - 2);

    for (int i = 0; i < 3; ++i)
    {
        scratch.touch ("Partly/hit " + juce::String (i) + ".wav");
        scratch.touch ("Nothing/hit " + juce::String (i) + ".wav");
    }

    const auto partly = runLibraryCommand (libraryFile, { "import", scratch.file ("Partly").getFullPathName() });
    EXPECT_EQ (partly.exitCode, 0) << "some files were added";
    // Three files meet two free places: two are added and one is left out, and the library is then
    // at its cap.
    EXPECT_EQ (partly.output.trim(), "LIBRARY FULL / 2 ADDED, 1 FILE NOT ADDED\n50000 WAVE(S) LOADED");

    const auto nothing = runLibraryCommand (libraryFile, { "import", scratch.file ("Nothing").getFullPathName() });
    // Nothing could be added, so the command fails with exit 1 and counts all three files as not
    // added.
    EXPECT_EQ (nothing.exitCode, 1);
    EXPECT_EQ (nothing.output.trim(), "kestrix: LIBRARY FULL / 3 FILES NOT ADDED");
    EXPECT_EQ (kx::FileBackedLibraryStore (libraryFile).getTotalSampleCount(), kx::lib::kMaxSamples);
}

TEST_F (LibraryCommandTest, AMutationThatWritesNothingFails)
{
    const auto music = scratch.file ("Music");
    scratch.touch ("Music/Kick.wav");
    // A folder stands at the library file's path and holds a file, so the library file cannot be
    // replaced.
    const auto libraryFolder = scratch.file ("folder-in-the-way/library.xml");
    scratch.touch ("folder-in-the-way/library.xml/notes.txt");
    // A plain file stands where the library's folder should be, so even taking the lock fails.
    const auto blockedParent = scratch.touch ("a-file");

    const struct
    {
        const char* what;
        juce::File library;
        juce::StringArray args;
        juce::String message;
    } cases[] = {
        { "a folder where the file should be", libraryFolder, { "import", music.getFullPathName() }, "Could not replace the library file: " },
        { "a file where the folder should be", blockedParent.getChildFile ("library.xml"), { "import", music.getFullPathName() }, "Could not lock the library file" },
        { "rescan", libraryFolder, { "rescan" }, "Could not replace the library file: " },
        { "clear", libraryFolder, { "clear" }, "Could not replace the library file: " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = runLibraryCommand (c.library, c.args);
        EXPECT_NE (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        // A failed write must print no text containing LIBRARY followed by a space.
        EXPECT_FALSE (run.output.contains ("LIBRARY ")) << run.output;
    }
}

TEST_F (LibraryCommandTest, CollectBanksTheFileInTheCollectFolderAsTheButtonDoes)
{
    const auto source = kx::test::writeWav (scratch.file ("Field/Bell C4.wav"), kx::test::makeSine (1, 24000, 48000.0, 523.25), 48000.0);
    const auto bank = scratch.file ("Bank");
    const kx::test::ScopedEnvironment collectDir ("KESTRIX_COLLECT_DIR", bank.getFullPathName());
    const kx::test::ScopedEnvironment contentDir ("KESTRIX_CONTENT_DIR", scratch.file ("content").getFullPathName());

    const auto run = runLibraryCommand (libraryFile, { "collect", source.getFullPathName() });

    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The status text gives the file name in upper case.
    EXPECT_EQ (run.output.trim(), "TOKEN BANKED / BELL C4.WAV");
    const auto copy = bank.getChildFile ("Collected/Bell C4.wav");
    EXPECT_TRUE (copy.hasIdenticalContentTo (source));

    const kx::FileBackedLibraryStore store (libraryFile);
    ASSERT_TRUE (store.lookup (copy.getFullPathName()).has_value());
    // 72 is C4 in the numbering where C3 is 60. The name Bell C4 and the 523.25 Hz tone agree on
    // it.
    EXPECT_EQ (store.lookup (copy.getFullPathName())->rootNote, 72);
    // The copy is filed under the Collected category.
    EXPECT_EQ (store.getSamplesInCategory ("Collected").size(), 1u);

    const auto gone = runLibraryCommand (libraryFile, { "collect", scratch.file ("Field/none.wav").getFullPathName() });
    EXPECT_EQ (gone.exitCode, 1);
    // A source that does not exist fails with exit 1 and this prefix.
    EXPECT_TRUE (gone.output.startsWith ("kestrix: LOAD FAILED / ")) << gone.output;
}

TEST_F (LibraryCommandTest, FavoriteTogglesTheMarkOfAFile)
{
    const auto kick = scratch.touch ("Music/Drums/Kick.wav");
    ASSERT_EQ (runLibraryCommand (libraryFile, { "import", scratch.file ("Music").getFullPathName() }).exitCode, 0);

    // Three runs toggle the mark on, off and on again, and the file is reread after each one.
    for (const auto expected : { true, false, true })
    {
        const auto run = runLibraryCommand (libraryFile, { "favorite", kick.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run.output.trim(), juce::String (expected ? "FAVORITE ON" : "FAVORITE OFF") + " / KICK.WAV");

        const kx::FileBackedLibraryStore store (libraryFile);
        ASSERT_TRUE (store.lookup (kick.getFullPathName()).has_value());
        EXPECT_EQ (store.lookup (kick.getFullPathName())->favorite, expected);
        EXPECT_EQ (store.getFavorites().size(), expected ? 1u : 0u);
    }

    const auto unknown = runLibraryCommand (libraryFile, { "favorite", scratch.file ("Music/none.wav").getFullPathName() });
    EXPECT_EQ (unknown.exitCode, 1);
    // Toggling a file that is not in the library fails with exit 1.
    EXPECT_TRUE (unknown.output.contains ("No such sample: ")) << unknown.output;
}

} // namespace
