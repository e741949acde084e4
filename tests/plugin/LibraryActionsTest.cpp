/*
 * Tests the library actions on a processor whose content, library file, vault and collect folder
 * all live in a scratch folder. Collecting copies the token into Collected below the collect root,
 * reuses an existing file of the same size, or reloads a token already inside the root. It
 * registers that root and carries the token's stored settings and uuid over. Failures leave the
 * library file unchanged. Checks read the library file through a fresh store or as XML, as another
 * instance would. Further tests cover the favourite toggle, the status texts of import, rescan,
 * remove and clear, the factory first run, and an import into a full library.
 */
#include "plugin/LibraryActions.h"
#include "library/FactoryContent.h"
#include "plugin/PluginProcessor.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using kx::KestrixProcessor;

class LibraryActions : public ::testing::Test
{
protected:
    kx::Locations locations() const
    {
        // Called from processor's initialiser, which works only because scratch and collectRoot
        // are declared before processor and so are built first.
        kx::Locations where;
        where.contentDir = scratch / "content";
        where.libraryFile = scratch / "content/library.xml";
        where.vaultDir = scratch / "vault";
        where.collectDir = collectRoot;
        // An earlier run installed the factory content, so the library holds only what a test puts in.
        kx::FactoryContent::ensure (where.contentDir, {});
        return where;
    }

    juce::File writeTone (const juce::String& relativePath, int numFrames = 24000) const
    {
        const auto file = scratch / relativePath;
        file.getParentDirectory().createDirectory();
        // By default 24,000 frames at 48 kHz, half a second.
        return kx::test::writeWav (file, kx::test::makeSine (1, numFrames, 48000.0, 440.0), 48000.0);
    }

    void load (const juce::File& file)
    {
        ASSERT_TRUE (processor.loadSampleFile (file).wasOk());
    }

    juce::String tokenPath()
    {
        return processor.token.view().path;
    }

    /** The library as another instance would read it from the file. */
    juce::StringArray rootFolders() const
    {
        juce::StringArray roots;

        // If the file is missing or does not parse, the list is empty.
        if (const auto xml = juce::XmlDocument::parse (processor.library.getLibraryFile()))
            for (const auto* child : xml->getChildWithTagNameIterator ("RootDir"))
                roots.add (child->getStringAttribute ("path"));

        return roots;
    }

    std::optional<kx::SampleMetadata> storedOnDisk (const juce::File& file) const
    {
        // A new store on the same file, so the lookup reflects what was written to disk rather
        // than this processor's memory.
        return kx::FileBackedLibraryStore (processor.library.getLibraryFile()).lookup (file.getFullPathName());
    }

    kx::test::ScratchFolder scratch;
    const juce::File collectRoot = scratch / "Bank";
    const juce::File collected = collectRoot.getChildFile ("Collected");
    KestrixProcessor processor { locations() };
};

TEST_F (LibraryActions, CollectingCopiesTheTokenIntoCollectedAndMakesTheCopyTheToken)
{
    const auto source = writeTone ("Elsewhere/Tone A3.wav");
    load (source);
    processor.token.overrideRootNote (64);
    // Saving writes the override to the library, which gives the source a stored entry and uuid.
    ASSERT_TRUE (processor.token.saveMetadata().wasOk());
    const auto sourceUuid = storedOnDisk (source)->uuid;

    const auto outcome = kx::collectToken (processor);

    ASSERT_TRUE (outcome.result.wasOk()) << outcome.statusText;
    EXPECT_EQ (outcome.statusText, "TOKEN BANKED / TONE A3.WAV");
    const auto copy = collected.getChildFile ("Tone A3.wav");
    EXPECT_TRUE (copy.hasIdenticalContentTo (source));
    EXPECT_EQ (tokenPath(), copy.getFullPathName());
    // The collect root becomes the library's only root folder.
    EXPECT_EQ (rootFolders(), juce::StringArray (collectRoot.getFullPathName()));

    const auto stored = storedOnDisk (copy);
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ (stored->rootNote, 64);
    // The copy's entry keeps the source's uuid and root note, and the loaded token keeps the
    // override.
    EXPECT_EQ (stored->uuid, sourceUuid);
    EXPECT_EQ (processor.token.rootDecision.note, 64);
}

TEST_F (LibraryActions, CollectingATokenBelowTheCollectRootCopiesNothingAndReloadsIt)
{
    const auto inside = writeTone ("Bank/Field/Tone A3.wav");
    load (inside);
    processor.token.overrideRootNote (62);
    auto loads = 0;
    const auto previous = processor.token.onNewToken;
    // Wraps the existing handler so reloads are counted while the processor's own reaction still
    // runs.
    processor.token.onNewToken = [&loads, previous]
    { ++loads; previous(); };

    const auto outcome = kx::collectToken (processor);

    ASSERT_TRUE (outcome.result.wasOk()) << outcome.statusText;
    EXPECT_EQ (outcome.statusText, "TOKEN BANKED / TONE A3.WAV");
    EXPECT_TRUE (collected.isDirectory());
    // Collected is created but stays empty: a token under the collect root is not copied.
    EXPECT_EQ (collected.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (tokenPath(), inside.getFullPathName());
    EXPECT_EQ (loads, 1);
    EXPECT_EQ (rootFolders(), juce::StringArray (collectRoot.getFullPathName()));
    ASSERT_TRUE (storedOnDisk (inside).has_value());
    EXPECT_EQ (storedOnDisk (inside)->rootNote, 62);
    EXPECT_EQ (processor.library.getTotalSampleCount(), 1);
}

TEST_F (LibraryActions, ANameTakenInCollectedIsReusedAtTheSameSizeAndAvoidedAtAnother)
{
    struct Case
    {
        const char* name;
        int takenFrames;
        const char* bankedAs;
    };

    const auto source = writeTone ("Elsewhere/Tone A3.wav", 24000);

    // With the same size, the file already there is taken as the copy, so one file remains. With
    // another size, the copy is written as "Tone A3(2).wav" beside it, making two.
    for (const auto& c : { Case { "same size", 24000, "Tone A3.wav" }, Case { "other size", 12000, "Tone A3(2).wav" } })
    {
        SCOPED_TRACE (c.name);
        collected.deleteRecursively();

        // Same length, other content: a reused file keeps what it held.
        const auto taken = kx::test::writeWav (collected.getChildFile ("Tone A3.wav"), kx::test::makeSine (1, c.takenFrames, 48000.0, 220.0), 48000.0);
        juce::MemoryBlock takenBytes;
        ASSERT_TRUE (taken.loadFileAsData (takenBytes));
        load (source);

        const auto outcome = kx::collectToken (processor);

        ASSERT_TRUE (outcome.result.wasOk()) << outcome.statusText;
        const auto banked = collected.getChildFile (c.bankedAs);
        EXPECT_EQ (outcome.statusText, "TOKEN BANKED / " + banked.getFileName().toUpperCase());
        EXPECT_EQ (tokenPath(), banked.getFullPathName());
        EXPECT_EQ (collected.getNumberOfChildFiles (juce::File::findFiles), banked == taken ? 1 : 2);

        juce::MemoryBlock after;
        ASSERT_TRUE (taken.loadFileAsData (after));
        // In both cases the file already there keeps its bytes.
        EXPECT_EQ (after, takenBytes);

        if (banked != taken)
        {
            EXPECT_TRUE (banked.hasIdenticalContentTo (source));
        }
    }
}

TEST_F (LibraryActions, CollectingWithoutAUsableTokenReportsWhyAndChangesNothing)
{
    const auto gone = writeTone ("Elsewhere/Gone.wav");

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        juce::String text;
    };

    // The cases run in order on the same processor.
    const Case cases[] = {
        { "no token", [] {}, "No sample loaded." },
        { "missing token", [&]
          {
              load (gone);
              // The state is saved, restored while the file is away, and the file is then put
              // back. Only the token is left without a sample, and collecting reports "No sample
              // loaded.".
              const auto state = processor.token.toStateTree();
              gone.moveFileTo (scratch / "Elsewhere/Moved.wav");
              processor.token.restoreFromStateTree (state);
              gone.getSiblingFile ("Moved.wav").moveFileTo (gone);
          },
          "No sample loaded." },
        { "file gone since loading", [&]
          {
              load (gone);
              // The token stays loaded after its file is deleted, so the error names the file.
              gone.deleteFile();
          },
          "Source file is gone: Gone.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.arrange();
        const auto libraryBefore = processor.library.getLibraryFile().loadFileAsString();

        const auto outcome = kx::collectToken (processor);

        EXPECT_TRUE (outcome.result.failed());
        EXPECT_EQ (outcome.statusText, c.text);
        EXPECT_EQ (processor.library.getLibraryFile().loadFileAsString(), libraryBefore);
        // No failing case creates the collect root.
        EXPECT_FALSE (collectRoot.exists());
    }
}

TEST_F (LibraryActions, CollectingIntoAFolderThatCannotBeMadeSaysWhich)
{
    // A file at the collect root's path blocks creating Collected below it, and the message names
    // the Collected path.
    collectRoot.replaceWithText ("a file where the collect folder should be");
    load (writeTone ("Elsewhere/Tone.wav"));

    const auto outcome = kx::collectToken (processor);

    EXPECT_TRUE (outcome.result.failed());
    EXPECT_EQ (outcome.statusText, "Could not create " + collected.getFullPathName());
}

TEST_F (LibraryActions, TheFavoriteToggleStoresDefaultsWithTheMarkThenClearsOnlyTheMark)
{
    const auto tone = writeTone ("Elsewhere/Tone A3.wav");
    load (tone);
    // The tone has no library entry before the first toggle.
    ASSERT_FALSE (processor.library.lookup (tone.getFullPathName()).has_value());

    ASSERT_TRUE (kx::toggleTokenFavorite (processor).wasOk());
    const auto marked = storedOnDisk (tone);
    ASSERT_TRUE (marked.has_value());
    EXPECT_TRUE (marked->favorite);
    // The first toggle creates the entry with default settings, root note 60, along with the mark.
    EXPECT_EQ (marked->rootNote, 60);

    ASSERT_TRUE (kx::toggleTokenFavorite (processor).wasOk());
    const auto unmarked = storedOnDisk (tone);
    ASSERT_TRUE (unmarked.has_value());
    EXPECT_FALSE (unmarked->favorite);
    EXPECT_EQ (unmarked->rootNote, 60);
    // The second toggle clears only the mark, keeping the entry and its uuid.
    EXPECT_EQ (unmarked->uuid, marked->uuid);
}

TEST_F (LibraryActions, TheFavoriteToggleKeepsStoredSettingsAndDoesNothingWithoutAToken)
{
    // With no token, the toggle reports success and writes no library file.
    ASSERT_TRUE (kx::toggleTokenFavorite (processor).wasOk());
    EXPECT_FALSE (processor.library.getLibraryFile().exists());

    const auto tone = writeTone ("Elsewhere/Tone.wav");
    kx::SampleMetadata settings;
    settings.rootNote = 48;
    settings.fadeInMs = 12.5f;
    ASSERT_TRUE (processor.library.save (tone.getFullPathName(), settings).wasOk());

    // Toggling by path keeps the root note and fade already saved for that file.
    ASSERT_TRUE (kx::toggleFavorite (processor.library, tone.getFullPathName()).wasOk());
    const auto stored = storedOnDisk (tone);
    ASSERT_TRUE (stored.has_value());
    EXPECT_TRUE (stored->favorite);
    EXPECT_EQ (stored->rootNote, 48);
    EXPECT_FLOAT_EQ (stored->fadeInMs, 12.5f);
}

TEST_F (LibraryActions, ImportRescanAndClearReportTheirTexts)
{
    const auto kick = writeTone ("Pack/Drums/Kick.wav");

    // Importing a file path rather than a folder is rejected with the path in the text.
    EXPECT_EQ (kx::importLibraryFolder (processor, kick).statusText, "Not a folder: " + kick.getFullPathName());
    EXPECT_EQ (kx::importLibraryFolder (processor, scratch / "Pack").statusText, "LIBRARY IMPORTED");
    // Kick is the only file under Pack.
    EXPECT_EQ (processor.library.getTotalSampleCount(), 1);

    kick.deleteFile();
    EXPECT_EQ (kx::rescanLibrary (processor).statusText, "LIBRARY RESCANNED");
    // After the rescan the deleted file is still listed, marked missing.
    EXPECT_TRUE (processor.library.getSamplesInCategory ("Drums").front().missing);

    // Removing the entry drops the count to zero, and the text says files stay on disk.
    EXPECT_EQ (kx::removeFromLibrary (processor, kick.getFullPathName()).statusText, "REMOVED FROM LIBRARY / FILE KEPT ON DISK");
    EXPECT_EQ (processor.library.getTotalSampleCount(), 0);

    const auto cleared = kx::clearLibrary (processor);
    EXPECT_TRUE (cleared.result.wasOk());
    EXPECT_EQ (cleared.statusText, "LIBRARY CLEARED / FILES KEPT ON DISK");
    EXPECT_TRUE (rootFolders().isEmpty());
}

TEST (FactoryLibrary, TheFirstRunListsTheFactorySamplesAndAClearedLibraryStaysCleared)
{
    kx::test::ScratchFolder scratch;
    kx::Locations where;
    where.contentDir = scratch / "content";
    where.libraryFile = scratch / "content/library.xml";
    where.vaultDir = scratch / "vault";
    where.collectDir = scratch / "collect";

    {
        KestrixProcessor firstRun (where);
        const auto factorySamples = kx::FactoryContent::samplesFolder (where.contentDir);
        // The first run installs eight factory files and lists all of them in memory and in the
        // library file.
        EXPECT_EQ (factorySamples.getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 8);
        EXPECT_EQ (firstRun.library.getTotalSampleCount(), 8);

        kx::FileBackedLibraryStore fromFile (where.libraryFile);
        EXPECT_EQ (fromFile.getTotalSampleCount(), 8);
        EXPECT_TRUE (fromFile.getLibraryFile().loadFileAsString().contains (factorySamples.getFullPathName()));

        // The library is cleared inside the scope, so the first processor is gone before the next
        // one reads the same locations.
        ASSERT_TRUE (kx::clearLibrary (firstRun).result.wasOk());
    }

    // The next run keeps the cleared library empty rather than listing the factory samples again.
    KestrixProcessor nextRun (where);
    EXPECT_EQ (nextRun.library.getTotalSampleCount(), 0);
    EXPECT_EQ (kx::FileBackedLibraryStore (where.libraryFile).getTotalSampleCount(), 0);
}

// The library keeps its cap; an import that meets it says what it left out, as a failure, so the
// status line shows it in the error colour.
TEST_F (LibraryActions, AnImportIntoAFullLibraryFailsSayingHowManyFilesItLeftOut)
{
    // The library is filled to one below its cap and then read back from disk.
    kx::test::writeGeneratedLibrary (processor.library.getLibraryFile(), kx::lib::kMaxSamples - 1);
    processor.library.loadFromDisk();

    for (const auto* name : { "One.wav", "Two.wav", "Three.wav" })
        scratch.touch ("Partly/" + juce::String (name));

    for (const auto* name : { "Four.wav", "Five.wav", "Six.wav", "Seven.wav" })
        scratch.touch ("Nothing/" + juce::String (name));

    const auto partly = kx::importLibraryFolder (processor, scratch / "Partly");
    EXPECT_TRUE (partly.result.failed());
    // Of three files, one fits and two are left out, so the import fails.
    EXPECT_EQ (partly.statusText, "LIBRARY FULL / 1 ADDED, 2 FILES NOT ADDED");
    EXPECT_EQ (processor.library.getTotalSampleCount(), kx::lib::kMaxSamples);

    const auto nothing = kx::importLibraryFolder (processor, scratch / "Nothing");
    EXPECT_TRUE (nothing.result.failed());
    // With the library full, none of the four fit, and the file on disk holds exactly the cap.
    EXPECT_EQ (nothing.statusText, "LIBRARY FULL / 4 FILES NOT ADDED");
    EXPECT_EQ (kx::FileBackedLibraryStore (processor.library.getLibraryFile()).getTotalSampleCount(), kx::lib::kMaxSamples);
}

} // namespace
