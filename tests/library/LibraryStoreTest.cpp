/*
 * Exercises FileBackedLibraryStore, which keeps sample entries as children of an XML library file:
 * importing and rescanning folders, saving, removing and clearing entries, restoring entries from
 * a project's state, and the sorted lists and searches over them. Each test works in a fresh
 * ScratchFolder and checks results both through the store's own queries and by parsing the file
 * back with readLibrary or opening a second store on it, so what is written is pinned down, not
 * only what is held in memory. Later tests cover files that cannot be read or replaced, another
 * process holding the lock, and the background writer that saves a blocked restore once it can.
 */
#include "library/LibraryStore.h"
#include "engine/SampleLoader.h"
#include "library/FileLock.h"

#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>

namespace kx
{
namespace
{

    using test::ScratchFolder;

    // Uses the wildcard of the formats SampleLoader registers, so imports match the file types the
    // loader reads; the tests expect .wav in either case, .flac and .aif to match and .txt and
    // .asd not to.
    juce::String audioWildcard()
    {
        SampleLoader loader;
        loader.registerBasicFormats();
        return loader.formatManager.getWildcardForAllFormats();
    }

    // An absent or unparsable file gives an invalid tree, whose child lookups come back invalid,
    // so a check fails instead of crashing.
    juce::ValueTree readLibrary (const juce::File& file)
    {
        const auto xml = juce::XmlDocument::parse (file);
        return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    }

    // Matches the path property against the full path as a whole string.
    juce::ValueTree childWithPath (const juce::ValueTree& library, const juce::File& file)
    {
        return library.getChildWithProperty (lib::kPath, file.getFullPathName());
    }

    // Joined with | so one string compare checks names and their order.
    juce::String namesOf (const std::vector<FileBackedLibraryStore::Entry>& entries)
    {
        juce::StringArray names;

        for (const auto& entry : entries)
            names.add (entry.name);

        return names.joinIntoString ("|");
    }

    // Names in stored order, space separated, so one compare pins the order of an entry's keys.
    juce::String propertyNames (const juce::ValueTree& tree)
    {
        juce::StringArray names;

        for (int i = 0; i < tree.getNumProperties(); ++i)
            names.add (tree.getPropertyName (i).toString());

        return names.joinIntoString (" ");
    }

    // Counts only direct children of the library, by type.
    int countChildren (const juce::ValueTree& library, const juce::Identifier& type)
    {
        return (int) std::count_if (library.begin(), library.end(), [&type] (const juce::ValueTree& child)
                                    { return child.hasType (type); });
    }

    std::string repeated (const std::string& text, int times)
    {
        std::string result;

        for (int i = 0; i < times; ++i)
            result += text;

        return result;
    }

    // scratch is declared first so it exists when libraryFile is built from it; the library sits
    // in a content folder no test creates beforehand.
    class LibraryStoreTest : public ::testing::Test
    {
    protected:
        ScratchFolder scratch;
        const juce::File libraryFile = scratch.file ("content/library.xml");
        const juce::String wildcard = audioWildcard();
    };

    TEST_F (LibraryStoreTest, ImportListsEveryAudioFileBelowTheFolderOnce)
    {
        const auto kick = scratch.touch ("Music/Drums/Kick.wav");
        const auto snare = scratch.touch ("Music/Drums/Snare.WAV");
        const auto pad = scratch.touch ("Music/Keys/Deep/Pad.flac");
        scratch.touch ("Music/Drums/readme.txt");
        // The name ends in .asd, so it does not match the audio wildcard even though it contains
        // .wav.
        scratch.touch ("Music/Drums/Kick.wav.asd");

        FileBackedLibraryStore store (libraryFile);
        ASSERT_TRUE (store.importFolder (scratch.file ("Music"), wildcard).wasOk());
        // Importing the same folder again must add neither samples nor a second root entry.
        ASSERT_TRUE (store.importFolder (scratch.file ("Music"), wildcard).wasOk());

        EXPECT_EQ (store.getTotalSampleCount(), 3);

        const auto library = readLibrary (libraryFile);
        ASSERT_TRUE (library.hasType (lib::kLibrary));
        EXPECT_EQ (countChildren (library, lib::kRootDir), 1);
        EXPECT_EQ (countChildren (library, lib::kSample), 3);
        // The root folder entry comes first and holds the imported folder's full path.
        EXPECT_EQ (library.getChild (0).getProperty (lib::kPath).toString(), scratch.file ("Music").getFullPathName());

        const auto padEntry = childWithPath (library, pad);
        // An imported sample carries exactly these keys in this order; its name is the file name
        // without extension and its category the folder directly holding it, Deep rather than
        // Keys.
        EXPECT_EQ (propertyNames (padEntry), "path name category uuid missing");
        EXPECT_EQ (padEntry.getProperty (lib::kName).toString(), "Pad");
        EXPECT_EQ (padEntry.getProperty (lib::kCategory).toString(), "Deep");
        EXPECT_EQ (padEntry.getProperty (lib::kMissing).toString(), "0");

        const auto uuid = padEntry.getProperty (lib::kUuid).toString();
        // 32 lowercase hex characters, different for each entry.
        EXPECT_EQ (uuid.length(), 32);
        EXPECT_TRUE (uuid.containsOnly ("0123456789abcdef")) << uuid;
        EXPECT_NE (uuid, childWithPath (library, kick).getProperty (lib::kUuid).toString());

        EXPECT_TRUE (childWithPath (library, snare).isValid());
        // lookup answers only entries that carry settings, and an import writes none.
        EXPECT_FALSE (store.lookup (kick.getFullPathName()).has_value()) << "an imported entry carries no settings";
    }

    TEST_F (LibraryStoreTest, ImportingAgainClearsMissingAndKeepsIdentifiers)
    {
        const auto kick = scratch.touch ("Music/Kick.wav");
        scratch.touch ("Music/Snare.wav");

        FileBackedLibraryStore store (libraryFile);
        ASSERT_TRUE (store.importFolder (scratch.file ("Music"), wildcard).wasOk());
        const auto uuid = childWithPath (readLibrary (libraryFile), kick).getProperty (lib::kUuid).toString();

        kick.deleteFile();
        // The rescan marks the deleted file missing in the written library.
        store.rescan (wildcard);
        ASSERT_TRUE ((bool) childWithPath (readLibrary (libraryFile), kick).getProperty (lib::kMissing));

        kick.create();
        // With the file back, importing again succeeds though nothing is new; it clears the
        // missing flag and keeps the first uuid without adding a second entry or root.
        ASSERT_TRUE (store.importFolder (scratch.file ("Music"), wildcard).wasOk()) << "success also when nothing is new";

        const auto library = readLibrary (libraryFile);
        EXPECT_FALSE ((bool) childWithPath (library, kick).getProperty (lib::kMissing));
        EXPECT_EQ (childWithPath (library, kick).getProperty (lib::kUuid).toString(), uuid);
        EXPECT_EQ (countChildren (library, lib::kSample), 2);
        EXPECT_EQ (countChildren (library, lib::kRootDir), 1);
    }

    TEST_F (LibraryStoreTest, ImportReportsWhatIsNotAnAudioFolder)
    {
        const auto file = scratch.touch ("Music/Kick.wav");
        scratch.touch ("Notes/readme.txt");
        scratch.file ("Empty").createDirectory();

        // A folder with no audio is named by its file name; anything that is not an existing
        // folder, a file, a missing path or a default File with an empty path, is reported by its
        // full path.
        const struct
        {
            juce::File folder;
            juce::String message;
        } cases[] = {
            { scratch.file ("Notes"), "No audio files found in Notes" },
            { scratch.file ("Empty"), "No audio files found in Empty" },
            { file, "Not a folder: " + file.getFullPathName() },
            { scratch.file ("Gone"), "Not a folder: " + scratch.file ("Gone").getFullPathName() },
            { juce::File(), "Not a folder: " },
        };

        FileBackedLibraryStore store (libraryFile);

        for (const auto& c : cases)
        {
            const auto result = store.importFolder (c.folder, wildcard);
            EXPECT_TRUE (result.failed());
            EXPECT_EQ (result.getErrorMessage(), c.message);
        }

        // No failed import adds anything.
        EXPECT_EQ (store.getTotalSampleCount(), 0);
    }

    TEST_F (LibraryStoreTest, ImportAndRescanStopAtFiftyThousandSamples)
    {
        const auto listedButMissing = scratch.touch ("A/old.wav");
        scratch.touch ("A/new.wav");
        scratch.touch ("B/b1.wav");
        scratch.touch ("B/b2.wav");
        // kMaxSamples - 2 generated entries plus one for A/old.wav marked missing though its file
        // exists: the store starts one short of full.
        test::writeGeneratedLibrary (libraryFile, lib::kMaxSamples - 2,
                                     "  <Sample path=\"" + listedButMissing.getFullPathName() + "\" name=\"old\" category=\"A\" missing=\"1\"/>\r\n");

        FileBackedLibraryStore store (libraryFile);
        ASSERT_EQ (store.getTotalSampleCount(), lib::kMaxSamples - 1);

        FileBackedLibraryStore::ImportCounts counts;
        // B holds two files but one slot is free: one is added, one left out, the import fails,
        // and the counts land in the struct passed last.
        const auto partly = store.importFolder (scratch.file ("B"), wildcard, {}, &counts);
        EXPECT_TRUE (partly.failed()) << "a file was left out";
        EXPECT_EQ (partly.getErrorMessage(), "LIBRARY FULL / 1 ADDED, 1 FILE NOT ADDED");
        EXPECT_EQ (counts.added, 1);
        EXPECT_EQ (counts.leftOut, 1);
        EXPECT_EQ (store.getTotalSampleCount(), lib::kMaxSamples) << "one of the two files fits";
        // A second store reading the file sees the full count, so the partial import was written.
        EXPECT_EQ (FileBackedLibraryStore (libraryFile).getTotalSampleCount(), lib::kMaxSamples) << "and is written";

        // Importing into a full library: new.wav is left out, old.wav is not counted because it is
        // already listed, and its missing flag stays set because no file of the folder is visited.
        const auto full = store.importFolder (scratch.file ("A"), wildcard, {}, &counts);
        EXPECT_TRUE (full.failed()) << "a full library says so";
        EXPECT_EQ (full.getErrorMessage(), "LIBRARY FULL / 1 FILE NOT ADDED");
        EXPECT_EQ (counts.added, 0);
        EXPECT_EQ (counts.leftOut, 1) << "the file it lists already is not counted";
        EXPECT_EQ (store.getTotalSampleCount(), lib::kMaxSamples);
        EXPECT_FALSE (store.findPathByFileName ("new.wav").has_value());
        EXPECT_EQ (childWithPath (readLibrary (libraryFile), listedButMissing).getProperty (lib::kMissing).toString(), "1") << "the full import visits no file";

        scratch.touch ("B/b3.wav");
        // Rescanning a full library adds no new file such as b3.wav, yet it still clears the
        // missing flag of a listed file it finds; two root entries are expected afterwards.
        store.rescan (wildcard);
        EXPECT_EQ (store.getTotalSampleCount(), lib::kMaxSamples);

        const auto library = readLibrary (libraryFile);
        EXPECT_EQ (countChildren (library, lib::kSample), lib::kMaxSamples);
        EXPECT_EQ (countChildren (library, lib::kRootDir), 2);
        EXPECT_EQ (childWithPath (library, listedButMissing).getProperty (lib::kMissing).toString(), "0") << "the rescan found it";
    }

    TEST_F (LibraryStoreTest, RescanMarksDeletedFilesAndFoldersMissingAndFindsNewFiles)
    {
        const auto kick = scratch.touch ("Drums/Kick.wav");
        const auto snare = scratch.touch ("Drums/Snare.wav");
        const auto pad = scratch.touch ("Keys/Pad.wav");

        FileBackedLibraryStore store (libraryFile);
        ASSERT_TRUE (store.importFolder (scratch.file ("Drums"), wildcard).wasOk());
        ASSERT_TRUE (store.importFolder (scratch.file ("Keys"), wildcard).wasOk());
        // An entry under no imported root and with no file behind it.
        store.save ("/nowhere/Saved.wav", {});

        kick.deleteFile();
        scratch.file ("Keys").deleteRecursively();
        // A new file in a new subfolder below an existing root, with an extension other than .wav.
        const auto hat = scratch.touch ("Drums/Sub/Hat.aif");

        store.rescan (wildcard);

        const auto library = readLibrary (libraryFile);
        // The deleted Keys folder keeps its root entry, and its sample is marked missing rather
        // than removed.
        EXPECT_EQ (countChildren (library, lib::kRootDir), 2) << "a vanished root folder stays listed";
        // Kick, Snare, Pad, Hat and the saved entry.
        EXPECT_EQ (store.getTotalSampleCount(), 5);

        const struct
        {
            juce::File file;
            bool missing;
        } expectations[] = {
            { kick, true },
            { snare, false },
            { pad, true },
            { hat, false },
            { juce::File ("/nowhere/Saved.wav"), true },
        };

        for (const auto& expected : expectations)
        {
            const auto entry = childWithPath (library, expected.file);
            ASSERT_TRUE (entry.isValid()) << expected.file.getFullPathName();
            EXPECT_EQ ((bool) entry.getProperty (lib::kMissing), expected.missing) << expected.file.getFullPathName();
        }

        // Category lists include missing entries, flagged as missing.
        const auto keys = store.getSamplesInCategory ("Keys");
        ASSERT_EQ (keys.size(), 1u);
        EXPECT_TRUE (keys.front().missing);
    }

    TEST_F (LibraryStoreTest, ClearRemovesSamplesAndRootsOnly)
    {
        const auto kick = scratch.touch ("Drums/Kick.wav");
        // Three generated entries and a child of an unknown type; clearing takes out every sample
        // and root, generated and imported alike, and keeps the Note as it was.
        test::writeGeneratedLibrary (libraryFile, 3, "  <Note text=\"kept\"/>\r\n");

        FileBackedLibraryStore store (libraryFile);
        ASSERT_TRUE (store.importFolder (scratch.file ("Drums"), wildcard).wasOk());
        store.clearLibrary();

        const auto library = readLibrary (libraryFile);
        ASSERT_TRUE (library.hasType (lib::kLibrary));
        ASSERT_EQ (library.getNumChildren(), 1);
        EXPECT_EQ (library.getChild (0).getType().toString(), "Note");
        EXPECT_EQ (library.getChild (0).getProperty ("text").toString(), "kept");
        EXPECT_EQ (store.getTotalSampleCount(), 0);
        EXPECT_TRUE (store.getCategories().isEmpty());
        // Clearing touches only the library, not the audio file on disk.
        EXPECT_TRUE (kick.existsAsFile());
    }

    TEST_F (LibraryStoreTest, RemoveTakesOutOneEntryAndLeavesTheFile)
    {
        const auto kick = scratch.touch ("Drums/Kick.wav");
        const auto snare = scratch.touch ("Drums/Snare.wav");

        FileBackedLibraryStore store (libraryFile);
        ASSERT_TRUE (store.importFolder (scratch.file ("Drums"), wildcard).wasOk());

        // Neither an unlisted path nor the listed path in upper case removes anything: removal
        // matches the path exactly.
        store.removeSample (scratch.file ("Drums/Other.wav").getFullPathName());
        store.removeSample (kick.getFullPathName().toUpperCase());
        EXPECT_EQ (countChildren (readLibrary (libraryFile), lib::kSample), 2);

        store.removeSample (kick.getFullPathName());

        const auto library = readLibrary (libraryFile);
        EXPECT_FALSE (childWithPath (library, kick).isValid());
        EXPECT_TRUE (childWithPath (library, snare).isValid());
        EXPECT_EQ (store.getTotalSampleCount(), 1);
        EXPECT_TRUE (kick.existsAsFile());
    }

    TEST_F (LibraryStoreTest, PathsThatDifferInCaseAreTwoEntriesButSearchesIgnoreCase)
    {
        const auto lower = scratch.touch ("Drums/kick.wav");
        const auto upper = scratch.touch ("Drums/KICK.wav");

        FileBackedLibraryStore store (libraryFile);
        // Saved before the import, so the upper-case entry is first in library order; the import
        // then adds the lower-case file as its own entry.
        store.save (upper.getFullPathName(), {});
        ASSERT_TRUE (store.importFolder (scratch.file ("Drums"), wildcard).wasOk());

        EXPECT_EQ (store.getTotalSampleCount(), 2);
        // File name search ignores case and returns the first match in library order.
        EXPECT_EQ (store.findPathByFileName ("Kick.WAV"), upper.getFullPathName()) << "the first in library order";
        // Prefix search runs on the name without extension and ignores case; a whole name counts
        // as its own prefix, and an empty prefix matches nothing.
        EXPECT_EQ (store.findPathByNamePrefix ("kI"), upper.getFullPathName());
        EXPECT_EQ (store.findPathByNamePrefix ("kick"), upper.getFullPathName());
        EXPECT_FALSE (store.findPathByFileName ("kick").has_value()) << "the file name includes its extension";
        EXPECT_FALSE (store.findPathByNamePrefix ({}).has_value());
        EXPECT_FALSE (store.findPathByNamePrefix ("snare").has_value());

        // With the first match removed, the other entry is found.
        store.removeSample (upper.getFullPathName());
        EXPECT_EQ (store.findPathByFileName ("KICK.WAV"), lower.getFullPathName());
    }

    TEST_F (LibraryStoreTest, ListsSortNamesNaturallyIgnoringCase)
    {
        FileBackedLibraryStore store (libraryFile);
        SampleMetadata favourite;
        favourite.favorite = true;

        store.save ("/lib/Drums/kick 10.wav", favourite);
        store.save ("/lib/Drums/Kick 2.wav", {});
        store.save ("/lib/Drums/snare.wav", {});
        store.save ("/lib/Drums/Clap.wav", favourite);
        // Differs from the Drums entries only in the case of its folder, so it forms a category of
        // its own.
        store.save ("/lib/drums/Ride.wav", {});
        store.save ("/lib/Pack 10/Zap.wav", {});
        store.save ("/lib/Pack 9/Zip.wav", {});
        // A restored entry gets an empty name and category, so it adds the empty category and an
        // empty name among favorites.
        store.restoreFromValueTree (juce::ValueTree (state::kMetadataStore, {}, { juce::ValueTree (lib::kSample, { { lib::kPath, "/lib/Loose/NoName.wav" }, { lib::kFavorite, true } }) }));

        const auto categories = store.getCategories();
        ASSERT_EQ (categories.size(), 5) << categories.joinIntoString ("|");
        // The empty category sorts first, and Pack 9 before Pack 10: numbers in names compare by
        // value, not character by character.
        EXPECT_EQ (categories[0], "");
        EXPECT_TRUE (categories[1].equalsIgnoreCase ("drums") && categories[2].equalsIgnoreCase ("drums") && categories[1] != categories[2]) << "names equal ignoring case have no set order";
        EXPECT_EQ (categories[3], "Pack 9");
        EXPECT_EQ (categories[4], "Pack 10");
        // Names within a category ignore case and compare numbers by value, so Kick 2 precedes
        // kick 10; the category must match exactly, so DRUMS finds nothing.
        EXPECT_EQ (namesOf (store.getSamplesInCategory ("Drums")), "Clap|Kick 2|kick 10|snare");
        EXPECT_EQ (namesOf (store.getSamplesInCategory ("drums")), "Ride");
        EXPECT_TRUE (store.getSamplesInCategory ("DRUMS").empty());
        // Favorites from all categories in one sorted list: the restored empty name, then Clap,
        // then kick 10.
        EXPECT_EQ (namesOf (store.getFavorites()), "|Clap|kick 10");

        const auto entries = store.getSamplesInCategory ("Drums");
        EXPECT_EQ (entries[2].path, "/lib/Drums/kick 10.wav");
        EXPECT_EQ (entries[2].category, "Drums");
        EXPECT_EQ (entries[2].uuid.length(), 32);
        EXPECT_FALSE (entries[2].missing);
        EXPECT_TRUE (entries[2].metadata.favorite);
        // The entry's uuid is carried in its metadata as well.
        EXPECT_EQ (entries[2].metadata.uuid, entries[2].uuid);
        EXPECT_FALSE (entries[3].metadata.favorite);
    }

    TEST_F (LibraryStoreTest, AnUnreadableLibraryIsKeptAsideBeforeItIsReplaced)
    {
        const struct
        {
            const char* what;
            std::string content;
        } cases[] = {
            { "broken XML", "<KestrixLibrary><Sample path=\"/a.wav\"" },
            { "text", "my precious notes" },
            { "another root", "<?xml version=\"1.0\"?>\n<Presets><Preset name=\"a\"/></Presets>\n" },
            { "nested too deep to parse", "<KestrixLibrary>" + repeated ("<Sample>", 300000) },
            { "an entity that expands itself", "<!DOCTYPE KestrixLibrary [<!ENTITY e \"<Sample>&e;</Sample>\">]><KestrixLibrary>&e;</KestrixLibrary>" },
        };

        // Each input becomes the library file, from broken or plain text to another root element
        // and inputs no parser should expand; the store must start empty from each.
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            ScratchFolder folder;
            const auto file = folder.file ("library.xml");
            ASSERT_TRUE (file.replaceWithData (c.content.data(), c.content.size()));

            FileBackedLibraryStore store (file);
            EXPECT_EQ (store.getTotalSampleCount(), 0);

            // After two saves exactly one kept copy is expected, so the unreadable file is set
            // aside once.
            store.save ("/lib/Kick.wav", {});
            store.save ("/lib/Snare.wav", {});

            const auto kept = folder.get().findChildFiles (juce::File::findFiles, false, "library.xml.unreadable-*");
            ASSERT_EQ (kept.size(), 1);
            // The 23 characters cut off are library.xml.unreadable-, leaving a name that ends in
            // digits only.
            EXPECT_TRUE (kept[0].getFileName().substring (23).containsOnly ("0123456789")) << kept[0].getFileName();
            juce::MemoryBlock keptContent;
            ASSERT_TRUE (kept[0].loadFileAsData (keptContent));
            // The kept copy holds the unreadable content byte for byte.
            EXPECT_EQ (keptContent.toString().toStdString(), c.content);

            const auto library = readLibrary (file);
            ASSERT_TRUE (library.hasType (lib::kLibrary));
            EXPECT_EQ (countChildren (library, lib::kSample), 2);
        }
    }

    TEST_F (LibraryStoreTest, APipeInPlaceOfTheLibraryIsNeitherReadNorKept)
    {
        libraryFile.getParentDirectory().createDirectory();
        // A POSIX named pipe takes the library's place; opening one for reading waits for a
        // writer, so constructing and saving at all requires the store not to read it.
        ASSERT_EQ (mkfifo (libraryFile.getFullPathName().toRawUTF8(), 0644), 0);

        FileBackedLibraryStore store (libraryFile);
        EXPECT_EQ (store.getTotalSampleCount(), 0);
        ASSERT_TRUE (store.save ("/lib/Kick.wav", {}).wasOk());

        EXPECT_EQ (countChildren (readLibrary (libraryFile), lib::kSample), 1);
        // Only the written library remains: no kept copy of the pipe; hidden files are skipped so
        // the dot-named lock file beside it does not count.
        EXPECT_EQ (libraryFile.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles), 1);
    }

    TEST_F (LibraryStoreTest, AnEmptyLibraryFileIsReplacedWithoutACopy)
    {
        ASSERT_TRUE (libraryFile.create());

        FileBackedLibraryStore store (libraryFile);
        store.save ("/lib/Kick.wav", {});

        EXPECT_EQ (countChildren (readLibrary (libraryFile), lib::kSample), 1);
        // An empty file has nothing to keep, so no copy is made beside it.
        EXPECT_EQ (libraryFile.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles), 1);
    }

    TEST_F (LibraryStoreTest, RestoringKnownSamplesWritesNothing)
    {
        const auto kick = scratch.touch ("Drums/Kick.wav");
        FileBackedLibraryStore store (libraryFile);
        ASSERT_TRUE (store.importFolder (scratch.file ("Drums"), wildcard).wasOk());
        // Deleting the file lets the final checks show that none of the restores below wrote
        // anything.
        ASSERT_TRUE (libraryFile.deleteFile());

        juce::ValueTree metadataTree (state::kMetadataStore);
        // A child for the already-listed kick carrying settings, then one without a path and one
        // with an empty path; none may create or change an entry.
        metadataTree.appendChild (juce::ValueTree (lib::kSample).setProperty (lib::kPath, kick.getFullPathName(), nullptr).setProperty (lib::kRootNote, 40, nullptr), nullptr);
        metadataTree.appendChild (juce::ValueTree (lib::kSample).setProperty (lib::kRootNote, 41, nullptr), nullptr);
        metadataTree.appendChild (juce::ValueTree (lib::kSample).setProperty (lib::kPath, "", nullptr), nullptr);

        store.restoreFromValueTree (metadataTree);
        store.restoreFromValueTree (juce::ValueTree (state::kMetadataStore));
        // A tree of another type is ignored even though its child would be new; the invalid tree
        // after it likewise.
        store.restoreFromValueTree (juce::ValueTree ("SomethingElse", {}, { juce::ValueTree (lib::kSample, { { lib::kPath, "/new.wav" } }) }));
        store.restoreFromValueTree ({});

        EXPECT_FALSE (libraryFile.exists());
        // The restore left the imported entry without settings, so lookup still finds none.
        EXPECT_FALSE (store.lookup (kick.getFullPathName()).has_value()) << "an existing entry is never changed by a restore";
        EXPECT_EQ (store.getTotalSampleCount(), 1);
    }

    TEST_F (LibraryStoreTest, RestoreCreatesEntriesWithTheStateChildsPropertiesAndPath)
    {
        const auto kick = scratch.touch ("Drums/Kick.wav");
        FileBackedLibraryStore store (libraryFile);
        ASSERT_TRUE (store.importFolder (scratch.file ("Drums"), wildcard).wasOk());

        juce::ValueTree metadataTree (state::kMetadataStore);
        // A child of any type is taken if it has a path, and its unknown colour property is kept.
        metadataTree.appendChild (juce::ValueTree ("Anything")
                                      .setProperty (lib::kRootNote, 57, nullptr)
                                      .setProperty ("colour", "red", nullptr)
                                      .setProperty (lib::kPath, "/elsewhere/Bass.wav", nullptr)
                                      .setProperty (lib::kFavorite, true, nullptr),
                                  nullptr);
        metadataTree.appendChild (juce::ValueTree (lib::kSample).setProperty (lib::kPath, kick.getFullPathName(), nullptr).setProperty (lib::kRootNote, 40, nullptr), nullptr);
        metadataTree.appendChild (juce::ValueTree (lib::kSample).setProperty (lib::kPath, "/elsewhere/Bass.wav", nullptr).setProperty (lib::kRootNote, 30, nullptr), nullptr);

        store.restoreFromValueTree (metadataTree);

        const auto restored = readLibrary (libraryFile).getChildWithProperty (lib::kPath, "/elsewhere/Bass.wav");
        ASSERT_TRUE (restored.hasType (lib::kSample));
        // Written as a Sample with the child's properties, path moved first and the rest in the
        // child's order.
        EXPECT_EQ (propertyNames (restored), "path rootNote colour favorite");
        EXPECT_EQ (restored.getProperty ("colour").toString(), "red");

        ASSERT_TRUE (store.lookup ("/elsewhere/Bass.wav").has_value());
        // The later child for the same path, with rootNote 30, is ignored.
        EXPECT_EQ (store.lookup ("/elsewhere/Bass.wav")->rootNote, 57) << "the first child for a path wins";
        EXPECT_FALSE (store.lookup (kick.getFullPathName()).has_value());

        const auto uncategorised = store.getSamplesInCategory ({});
        ASSERT_EQ (uncategorised.size(), 1u);
        EXPECT_EQ (uncategorised.front().name, "");
        EXPECT_EQ (uncategorised.front().path, "/elsewhere/Bass.wav");
        // A restored entry takes no name, category or uuid from its path.
        EXPECT_EQ (uncategorised.front().uuid, "");
    }

    // A host restoring a project while the library cannot be written: the restore says so, the
    // project's entries are answered from memory and the next change that is written keeps them.
    TEST_F (LibraryStoreTest, ARestoreThatCannotBeWrittenSaysSoAndKeepsItsEntriesForTheNextChange)
    {
        // Every failure message starts with this text and ends with the case's cause.
        const juce::String failure = "Could not save the sample settings restored from the project, they are kept until a later change is saved. ";

        struct Case
        {
            const char* what;
            juce::File file;
            std::function<void()> block, unblock;
            juce::String cause;
        };

        // A lock on the held folder under the name the store locks with; the first case enters it
        // to keep the store out.
        FileLock otherProcess (scratch.file ("held"), "KestrixLibraryStore");
        // The blocked case creates this path's parent as a plain file, so neither the lock beside
        // the library nor the library itself can be made.
        const auto blocked = scratch.file ("blocked/library.xml");
        // The occupied case makes a directory at the library's own path, so locking works but
        // replacing the library fails.
        const auto occupied = scratch.file ("occupied/library.xml");

        const Case cases[] = {
            { "another process holds the lock", scratch.file ("held/library.xml"),
              [&]
              { ASSERT_TRUE (otherProcess.enter (0)); },
              [&]
              { otherProcess.exit(); },
              "Could not lock the library file, nothing was changed: " + otherProcess.getLockFile().getFullPathName() },
            { "the folder is a file, so neither lock nor library can be made", blocked,
              [&]
              { ASSERT_TRUE (blocked.getParentDirectory().create()); },
              [&]
              { ASSERT_TRUE (blocked.getParentDirectory().deleteFile()); },
              "Could not lock the library file, nothing was changed: " + blocked.getSiblingFile (".KestrixLibraryStore.lock").getFullPathName() },
            { "a folder stands in the library file's place", occupied,
              [&]
              { ASSERT_TRUE (occupied.getChildFile ("in the way").create()); },
              [&]
              { ASSERT_TRUE (occupied.deleteRecursively()); },
              "Could not replace the library file: " + occupied.getFullPathName() },
        };

        const juce::ValueTree metadataTree (state::kMetadataStore, {}, { juce::ValueTree (lib::kSample, { { lib::kPath, "/elsewhere/Bass.wav" }, { lib::kRootNote, 57 } }) });

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // A 50 ms lock timeout keeps each blocked attempt short.
            FileBackedLibraryStore store (c.file, 50);
            c.block();

            const auto restored = store.restoreFromValueTree (metadataTree);
            EXPECT_TRUE (restored.failed());
            EXPECT_EQ (restored.getErrorMessage(), failure + c.cause);
            ASSERT_TRUE (store.lookup ("/elsewhere/Bass.wav").has_value()) << "the restored entry is kept in memory";
            EXPECT_EQ (store.lookup ("/elsewhere/Bass.wav")->rootNote, 57);
            // Nothing was written at the library path.
            EXPECT_FALSE (c.file.existsAsFile());
            // The entry is still unsaved, so restoring the same tree again reports the failure
            // again.
            EXPECT_TRUE (store.restoreFromValueTree (metadataTree).failed()) << "restoring again still has it to save";

            c.unblock();
            // Another store writes first, so the kept store's next save must keep that entry
            // rather than write only its own view.
            ASSERT_TRUE (FileBackedLibraryStore (c.file).save ("/lib/Other.wav", {}).wasOk()) << "another writer in between";
            ASSERT_TRUE (store.save ("/lib/Snare.wav", {}).wasOk());

            const FileBackedLibraryStore reader (c.file);
            ASSERT_TRUE (reader.lookup ("/elsewhere/Bass.wav").has_value()) << "the next change wrote the restored entry";
            EXPECT_EQ (reader.lookup ("/elsewhere/Bass.wav")->rootNote, 57);
            EXPECT_TRUE (reader.containsPath ("/lib/Other.wav"));
            EXPECT_TRUE (reader.containsPath ("/lib/Snare.wav"));
            // Once the restored entry is on disk, restoring the same tree has nothing left to save
            // and succeeds.
            EXPECT_TRUE (store.restoreFromValueTree (metadataTree).wasOk()) << "nothing is left to save";
        }
    }

    /** Waits, up to a deadline far beyond any normal run, for what a background writer does. */
    bool becomesTrue (const std::function<bool()>& condition)
    {
        // Polls every 10 ms until the condition holds or 30 s pass.
        for (const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 30000.0; juce::Time::getMillisecondCounterHiRes() < giveUpAt; juce::Thread::sleep (10))
            if (condition())
                return true;

        // One more check after the deadline catches a condition that turned true during the last
        // sleep.
        return condition();
    }

    // A host restoring a project while another process holds the library: the restore answers
    // the project's entries at once and says they are not saved yet; once the lock is free a
    // writer in the background saves them, with no other change needed.
    TEST_F (LibraryStoreTest, ARestoreTheLockKeepsOutIsSavedInTheBackgroundOnceTheLockIsFree)
    {
        FileBackedLibraryStore store (libraryFile);
        ASSERT_TRUE (store.save ("/lib/Kick.wav", {}).wasOk());
        FileLock otherProcess (libraryFile.getParentDirectory(), "KestrixLibraryStore");
        // enter (0) takes the lock without waiting, so the restore's write cannot lock.
        ASSERT_TRUE (otherProcess.enter (0));

        const juce::ValueTree metadataTree (state::kMetadataStore, {}, { juce::ValueTree (lib::kSample, { { lib::kPath, "/elsewhere/Bass.wav" }, { lib::kRootNote, 57 } }) });
        const auto restored = store.restoreFromValueTree (metadataTree);

        EXPECT_TRUE (restored.failed());
        EXPECT_TRUE (restored.getErrorMessage().endsWith ("Could not lock the library file, nothing was changed: " + otherProcess.getLockFile().getFullPathName())) << restored.getErrorMessage();
        // The restore outcome holds the same failure until the background writer succeeds.
        EXPECT_EQ (store.getRestoreOutcome().getErrorMessage(), restored.getErrorMessage());
        EXPECT_EQ (store.lookup ("/elsewhere/Bass.wav").value_or (SampleMetadata {}).rootNote, 57) << "answered from memory at once";
        // A separate store reads the file, showing the entry is not on disk yet.
        EXPECT_FALSE (FileBackedLibraryStore (libraryFile).containsPath ("/elsewhere/Bass.wav"));

        otherProcess.exit();

        // No further change is made, so only the background writer can put the entry on disk once
        // the lock is released.
        EXPECT_TRUE (becomesTrue ([this]
                                  { return FileBackedLibraryStore (libraryFile).containsPath ("/elsewhere/Bass.wav"); }));
        EXPECT_TRUE (store.getRestoreOutcome().wasOk()) << store.getRestoreOutcome().getErrorMessage();
        EXPECT_EQ (FileBackedLibraryStore (libraryFile).lookup ("/elsewhere/Bass.wav").value_or (SampleMetadata {}).rootNote, 57);
        // The background save keeps the entry saved before it.
        EXPECT_TRUE (FileBackedLibraryStore (libraryFile).containsPath ("/lib/Kick.wav"));
    }

    // The background writer tries for as long as a change waits for the lock, then says so; the
    // entries stay in memory and the next change that is written saves them.
    TEST_F (LibraryStoreTest, ARestoreTheBackgroundWriterCannotSaveIsReportedAndKept)
    {
        constexpr int lockTimeoutMs = 400;
        // lockTimeoutMs bounds how long the background writer tries, and appears in its message.
        FileBackedLibraryStore store (libraryFile, lockTimeoutMs);
        ASSERT_TRUE (store.save ("/lib/Kick.wav", {}).wasOk());
        FileLock otherProcess (libraryFile.getParentDirectory(), "KestrixLibraryStore");
        ASSERT_TRUE (otherProcess.enter (0));

        const juce::ValueTree metadataTree (state::kMetadataStore, {}, { juce::ValueTree (lib::kSample, { { lib::kPath, "/elsewhere/Bass.wav" }, { lib::kRootNote, 57 } }) });
        ASSERT_TRUE (store.restoreFromValueTree (metadataTree).failed());

        // Waits for the background writer's final message rather than a fixed time.
        ASSERT_TRUE (becomesTrue ([&store]
                                  { return store.getRestoreOutcome().getErrorMessage().contains ("Tried for 400 ms: "); }));
        // The restore's prefix, then how long it tried, then the lock failure.
        EXPECT_EQ (store.getRestoreOutcome().getErrorMessage(),
                   "Could not save the sample settings restored from the project, they are kept until a later change is saved. Tried for 400 ms: "
                   "Could not lock the library file, nothing was changed: "
                       + otherProcess.getLockFile().getFullPathName());
        EXPECT_TRUE (store.lookup ("/elsewhere/Bass.wav").has_value());
        EXPECT_FALSE (FileBackedLibraryStore (libraryFile).containsPath ("/elsewhere/Bass.wav"));

        otherProcess.exit();
        // An ordinary save after the lock is free writes the kept entry and clears the restore
        // outcome.
        ASSERT_TRUE (store.save ("/lib/Snare.wav", {}).wasOk());
        EXPECT_TRUE (store.getRestoreOutcome().wasOk());
        EXPECT_TRUE (FileBackedLibraryStore (libraryFile).containsPath ("/elsewhere/Bass.wav"));
    }

    TEST_F (LibraryStoreTest, SaveCreatesOrUpdatesTheEntryOfItsPath)
    {
        FileBackedLibraryStore store (libraryFile);

        SampleMetadata metadata;
        metadata.rootNote = 45;
        metadata.collections = { "Live", "Set|B" };
        // A collection name containing | goes into a |-joined list, so it reads back split: Live,
        // Set, B.
        store.save ("/lib/Bass/Sub.wav", metadata);

        const auto created = readLibrary (libraryFile).getChild (0);
        const auto uuid = created.getProperty (lib::kUuid).toString();
        // Name from the file name without extension, category from the parent folder.
        EXPECT_EQ (created.getProperty (lib::kName).toString(), "Sub");
        EXPECT_EQ (created.getProperty (lib::kCategory).toString(), "Bass");
        EXPECT_EQ (uuid.length(), 32);

        metadata.rootNote = 47;
        store.save ("/lib/Bass/Sub.wav", metadata);
        ASSERT_TRUE (store.lookup ("/lib/Bass/Sub.wav").has_value());
        EXPECT_EQ (store.lookup ("/lib/Bass/Sub.wav")->rootNote, 47);
        // The second save left metadata.uuid empty, so the entry kept the uuid it was created
        // with.
        EXPECT_EQ (store.lookup ("/lib/Bass/Sub.wav")->uuid, uuid) << "an empty uuid keeps the entry's";
        EXPECT_EQ (store.lookup ("/lib/Bass/Sub.wav")->collections.joinIntoString (","), "Live,Set,B");

        metadata.uuid = "00000000000000000000000000000abc";
        store.save ("/lib/Bass/Sub.wav", metadata);
        // A non-empty uuid replaces the entry's, as a fresh store reading the file shows.
        EXPECT_EQ (FileBackedLibraryStore (libraryFile).lookup ("/lib/Bass/Sub.wav")->uuid, metadata.uuid);
        EXPECT_EQ (store.getTotalSampleCount(), 1);
        // lookup matches case exactly; sub.wav is another path.
        EXPECT_FALSE (store.lookup ("/lib/Bass/sub.wav").has_value());
    }

    TEST_F (LibraryStoreTest, TheFileIsXmlWithCrLfAndTheEntryKeysInOrder)
    {
        FileBackedLibraryStore store (libraryFile);

        SampleMetadata metadata;
        metadata.rootNote = 62;
        metadata.sustainLoop = true;
        metadata.favorite = false;
        metadata.collections = { "A", "B" };
        metadata.fadeInMs = 12.5f;
        metadata.fadeOutCurve = 7;
        store.save ("/lib/Drums/Kick 2.wav", metadata);
        // mutateAndPersist runs the edit and then writes; ensureEntry makes the Snare entry with
        // only the keys an entry starts with, and missing is set on it.
        store.mutateAndPersist ([&]
                                { store.ensureEntry (juce::File ("/lib/Drums/Snare.wav")).setProperty (lib::kMissing, true, nullptr); });

        // Uuids are random, so they are read back in category order, Kick 2 before Snare, which is
        // also their order in the file.
        const auto uuids = [&]
        {
            juce::StringArray found;
            for (const auto& entry : store.getSamplesInCategory ("Drums"))
                found.add (entry.uuid);
            return found;
        }();
        ASSERT_EQ (uuids.size(), 2);

        // A declaration, a blank line, CRLF after every line, attributes wrapped onto indented
        // continuation lines, and keys in a fixed order, with loop and trim points the metadata
        // did not set written as -1.0.
        const juce::String expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                      "\r\n"
                                      "<KestrixLibrary>\r\n"
                                      "  <Sample path=\"/lib/Drums/Kick 2.wav\" name=\"Kick 2\" category=\"Drums\" uuid=\""
            + uuids[0] + "\"\r\n"
                         "          rootNote=\"62\" sustainLoop=\"1\" loopStart=\"-1.0\" loopEnd=\"-1.0\"\r\n"
                         "          favorite=\"0\" collections=\"A|B\" analysis=\"\" trimStart=\"-1.0\" trimEnd=\"-1.0\"\r\n"
                         "          fadeInMs=\"12.5\" fadeOutMs=\"0.0\" fadeInCurve=\"0\" fadeOutCurve=\"7\"/>\r\n"
                         "  <Sample path=\"/lib/Drums/Snare.wav\" name=\"Snare\" category=\"Drums\" uuid=\""
            + uuids[1] + "\"\r\n"
                         "          missing=\"1\"/>\r\n"
                         "</KestrixLibrary>\r\n";

        EXPECT_EQ (libraryFile.loadFileAsString(), expected);
    }

    TEST_F (LibraryStoreTest, RewritingWritesWhatTheXmlWriterWrites)
    {
        juce::ValueTree library (lib::kLibrary);
        // Characters that need escaping inside attributes.
        library.appendChild (juce::ValueTree (lib::kRootDir).setProperty (lib::kPath, "/Samples & \"Loops\" <new>", nullptr), nullptr);
        library.appendChild (juce::ValueTree (lib::kSample)
                                 .setProperty (lib::kPath, juce::String (juce::CharPointer_UTF8 ("/Samples/Ch\xc5\x93ur/\xe9\x9f\xb3 \xf0\x9f\x8e\xb9.wav")), nullptr)
                                 .setProperty (lib::kName, "two\nlines\tand\rtabs", nullptr)
                                 .setProperty (lib::kCategory, "a 'quoted' {set} [of] ~marks~ ^`", nullptr)
                                 .setProperty (lib::kAnalysis, juce::String::repeatedString ("a long analysis text ", 12), nullptr)
                                 .setProperty ("blob", juce::var (juce::MemoryBlock ("\x01\x02\x03", 3)), nullptr),
                             nullptr);
        library.appendChild (juce::ValueTree ("Other", {}, { juce::ValueTree ("Inner", { { "x", 1 } }) }), nullptr);
        library.appendChild (juce::ValueTree (lib::kSample), nullptr);

        libraryFile.getParentDirectory().createDirectory();
        // Written by the XML writer directly, not by the store.
        ASSERT_TRUE (library.createXml()->writeTo (libraryFile));
        const auto written = libraryFile.loadFileAsString();

        FileBackedLibraryStore store (libraryFile);
        // Opening the store and removing an unlisted path must leave the file byte for byte as the
        // XML writer wrote it.
        store.removeSample ("/not/listed.wav");

        EXPECT_EQ (libraryFile.loadFileAsString(), written);
    }

    TEST_F (LibraryStoreTest, ConstructionReadsButWritesNothing)
    {
        FileBackedLibraryStore store (scratch.file ("content/library.xml"));
        // Reading a library that does not exist creates neither the file nor its folder.
        EXPECT_FALSE (scratch.file ("content").exists());
        EXPECT_EQ (store.getTotalSampleCount(), 0);

        store.save ("/lib/Kick.wav", {});
        EXPECT_TRUE (scratch.file ("content/library.xml").existsAsFile()) << "the first mutation creates the folder and the file";
        // Only the library is left in the folder, hidden files aside, so no temporary file from
        // the save remains.
        EXPECT_EQ (scratch.file ("content").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1) << "no temporary file is left";

        FileBackedLibraryStore reader (scratch.file ("content/library.xml"));
        EXPECT_EQ (reader.getTotalSampleCount(), 1);
    }

} // namespace
} // namespace kx
