/*
 * Tests how file-backed library stores that share one library file within a process see each
 * other's writes. A store reads the file only when it mutates or is told to load, so between
 * mutations its queries answer from its own last view. The tests trace that step by step and check
 * that a file renamed over or edited behind a store is read again. They also compare a store kept
 * current through random changes with a freshly read store after every round, and check that saves
 * from several threads, through one shared store or one store each, all reach the file.
 */
#include "engine/SampleLoader.h"
#include "library/LibraryStore.h"

#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace kx
{
namespace
{

    using test::ScratchFolder;

    // Sets only the root note, so saves can be told apart later by reading that note back.
    SampleMetadata withRoot (int rootNote)
    {
        SampleMetadata metadata;
        metadata.rootNote = rootNote;
        return metadata;
    }

    TEST (LibraryStoresInOneProcess, SeeEachOthersChangesOnlyAfterTheirOwnMutation)
    {
        ScratchFolder scratch;
        const auto file = scratch.file ("library.xml");
        const auto kick = scratch.file ("Drums/Kick.wav");
        kick.create();
        scratch.file ("Drums/Snare.wav").create();

        SampleLoader loader;
        loader.registerBasicFormats();

        FileBackedLibraryStore a (file);
        FileBackedLibraryStore b (file);

        // Imports both files in Drums through the loader's wildcard, so a holds two samples while
        // b has read nothing yet.
        ASSERT_TRUE (a.importFolder (scratch.file ("Drums"), loader.formatManager.getWildcardForAllFormats()).wasOk());
        EXPECT_EQ (a.getTotalSampleCount(), 2);
        EXPECT_EQ (b.getTotalSampleCount(), 0) << "queries never read the file";
        EXPECT_TRUE (b.getCategories().isEmpty());
        EXPECT_FALSE (b.findPathByFileName ("Kick.wav").has_value());

        // b reads the file before its change, so it picks up a's two imports and adds Pad: 2 + 1 =
        // 3.
        b.save ("/lib/Keys/Pad.wav", withRoot (50));
        EXPECT_EQ (b.getTotalSampleCount(), 3) << "b's mutation started from a's import";
        EXPECT_EQ (FileBackedLibraryStore (file).getTotalSampleCount(), 3);
        // a has not mutated since b wrote, so it still lacks Pad.
        EXPECT_FALSE (a.lookup ("/lib/Keys/Pad.wav").has_value());

        // a's save reads b's Pad from the file first; its root note of 50 shows the metadata came
        // across as well.
        a.save ("/lib/Bass/Sub.wav", withRoot (30));
        ASSERT_TRUE (a.lookup ("/lib/Keys/Pad.wav").has_value());
        EXPECT_EQ (a.lookup ("/lib/Keys/Pad.wav")->rootNote, 50);

        // b removes Kick from the file; a keeps answering with Kick until its own next write reads
        // the file.
        b.removeSample (kick.getFullPathName());
        EXPECT_TRUE (a.findPathByFileName ("Kick.wav").has_value());

        a.save ("/lib/Keys/Pad.wav", withRoot (52));
        EXPECT_FALSE (a.findPathByFileName ("Kick.wav").has_value());

        // The file ends with Kick and Snare imported, Pad and Sub added and Kick removed, so 2 + 2
        // - 1 = 3, with Pad at its later root note 52.
        FileBackedLibraryStore fresh (file);
        EXPECT_EQ (fresh.getTotalSampleCount(), 3);
        EXPECT_EQ (fresh.lookup ("/lib/Keys/Pad.wav")->rootNote, 52);
        EXPECT_EQ (fresh.lookup ("/lib/Bass/Sub.wav")->rootNote, 30);
        EXPECT_TRUE (fresh.findPathByFileName ("Snare.wav").has_value());
    }

    // The store skips reading a file it wrote itself; a file that merely looks the same must still be read.
    TEST (LibraryStoresInOneProcess, AFileReplacedBehindTheStoreIsReadAgain)
    {
        ScratchFolder scratch;
        const auto file = scratch.file ("library.xml");

        FileBackedLibraryStore store (file);
        store.save ("/lib/a.wav", withRoot (40));
        const auto written = file.loadFileAsString();

        struct stat before
        {
        };
        // Records the library file's access and modification times so the replacement can be given
        // the same ones.
        ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &before), 0);

        const auto replacement = scratch.file ("other-writer.xml");
        // The same text with a's path and name changed to b's, written to a second file in the
        // folder.
        ASSERT_TRUE (replacement.replaceWithText (written.replace ("/lib/a.wav", "/lib/b.wav").replace ("name=\"a\"", "name=\"b\"")));
        // The old times are copied onto the replacement before it is renamed over the library.
        // After that, only the file's identity differs, so a check on times alone would wrongly
        // skip the read.
        const timespec times[] = { before.st_atim, before.st_mtim };
        ASSERT_EQ (::utimensat (AT_FDCWD, replacement.getFullPathName().toRawUTF8(), times, 0), 0);
        ASSERT_EQ (std::rename (replacement.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);

        // This save must read the renamed-in file, so a is gone and b is kept beside the new c.
        store.save ("/lib/c.wav", withRoot (41));

        EXPECT_FALSE (store.lookup ("/lib/a.wav").has_value()) << "the other writer's file replaced it";
        EXPECT_TRUE (store.lookup ("/lib/b.wav").has_value());
        EXPECT_TRUE (store.lookup ("/lib/c.wav").has_value());

        // An edit in place keeps the file's identity but not its time.
        const auto current = file.loadFileAsString();
        // The pause lets the rewrite's modification time differ from the store's own last write.
        juce::Thread::sleep (30);
        // Truncating and rewriting in place keeps the file's identity, so only its content and
        // time change.
        std::ofstream (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc) << current.replace ("/lib/b.wav", "/lib/d.wav").toStdString();

        store.save ("/lib/e.wav", withRoot (42));

        EXPECT_FALSE (store.lookup ("/lib/b.wav").has_value());
        EXPECT_TRUE (store.lookup ("/lib/d.wav").has_value());
        // d, c and e remain: b was edited to d and a never returns.
        EXPECT_EQ (FileBackedLibraryStore (file).getTotalSampleCount(), 3);
    }

    /** Everything a list of the library shows, as text. */
    juce::String listingOf (const FileBackedLibraryStore& store)
    {
        juce::StringArray lines;
        const auto listing = store.getListing();
        // Each section becomes a "v" heading followed by one line per sample, holding name, path
        // and a star or "missing" mark. Any difference in order, flags or membership therefore
        // shows in the string comparison.
        const auto add = [&lines] (const juce::String& heading, const ListedSamples& samples)
        {
            lines.add ("v " + heading);

            for (const auto& sample : samples)
                lines.add (sample->name + " " + sample->path + (sample->favorite ? " *" : "") + (sample->missing ? " missing" : ""));
        };

        add ("FAVORITES", *listing->favorites);

        for (const auto& category : listing->categories)
            add (category.name, *category.samples);

        // The last line pairs the listing's own count with the store's total, so the two must
        // agree as well as match the fresh store.
        lines.add (juce::String (listing->numSamples) + " / " + juce::String (store.getTotalSampleCount()));
        return lines.joinIntoString ("\n");
    }

    // A store keeps its listing and its paths up to date through its own changes and through
    // reads of other writers' changes; at every step they are what a store reading the file
    // afresh lists and finds.
    TEST (LibraryStoresInOneProcess, AStoreKeptUpToDateAnswersAsAFreshStoreDoes)
    {
        ScratchFolder scratch;
        const auto file = scratch.file ("library.xml");
        // Builds the file directly from a tree. Categories and names alternate upper- and
        // lower-case first letters and repeat (30 categories, 400 names), so the listing holds
        // entries that differ only in case. For example, i = 1 gives category "pack 1", name "kick
        // 1" and path "/Samples/pack 1/kick 1 1.wav".
        juce::ValueTree library (lib::kLibrary);

        for (int i = 0; i < 3000; ++i)
        {
            const auto category = juce::String (i % 2 == 0 ? "Pack " : "pack ") + juce::String (i % 30);
            const auto name = juce::String (i % 3 == 0 ? "Kick " : "kick ") + juce::String (i % 400);
            library.appendChild (juce::ValueTree (lib::kSample, { { lib::kPath, "/Samples/" + category + "/" + name + " " + juce::String (i) + ".wav" }, { lib::kName, name }, { lib::kCategory, category }, { lib::kMissing, false } }), nullptr);
        }

        ASSERT_TRUE (library.createXml()->writeTo (file));

        FileBackedLibraryStore mine (file);
        FileBackedLibraryStore other (file);
        ASSERT_EQ (mine.getTotalSampleCount(), 3000);
        // Asks for the listing and a path once before any change, so every round checks answers
        // from a store that had already answered.
        mine.getListing();
        mine.containsPath ({});

        SampleLoader loader;
        loader.registerBasicFormats();
        // The fixed seed 5 makes the writers, operations and paths the same on every run.
        juce::Random random (5);
        // Picks from a fresh read of the file, so the path may be one the chosen writer has not
        // seen yet. Both the categories and the chosen category must be non-empty, since nextInt
        // needs a positive bound.
        const auto anyPath = [&random, &file]
        {
            const auto listing = FileBackedLibraryStore (file).getListing();
            const auto& category = listing->categories[(size_t) random.nextInt ((int) listing->categories.size())];
            return (*category.samples)[(size_t) random.nextInt ((int) category.samples->size())]->path;
        };

        for (int round = 0; round < 40; ++round)
        {
            // Either store may write, so mine sometimes changes through its own write and
            // sometimes only through the load below.
            auto& writer = random.nextBool() ? mine : other;
            const auto path = anyPath();

            switch (random.nextInt (5))
            {
                case 0:
                {
                    // A path the writer does not hold gets default metadata, so toggling makes it
                    // a favourite.
                    auto record = writer.lookup (path).value_or (SampleMetadata {});
                    record.favorite = ! record.favorite;
                    ASSERT_TRUE (writer.save (path, record).wasOk());
                    break;
                }
                case 1:
                    ASSERT_TRUE (writer.removeSample (path).wasOk());
                    break;
                case 2:
                {
                    // With 40 folder numbers, later rounds may import into a folder imported
                    // before. Each round still adds three new files named after the round.
                    const auto folder = scratch.file ("Imports/Pack " + juce::String (random.nextInt (40)));

                    for (int i = 0; i < 3; ++i)
                        folder.getChildFile ("kick " + juce::String (round) + "-" + juce::String (i) + ".wav").create();

                    ASSERT_TRUE (writer.importFolder (folder, loader.formatManager.getWildcardForAllFormats()).wasOk());
                    break;
                }
                case 3:
                    ASSERT_TRUE (writer.save ("/Saved/" + juce::String (round) + "/Take.wav", withRoot (40 + round)).wasOk());
                    break;
                default:
                    // Restores a one-sample metadata-store tree: a path under /Restored with root
                    // note 50.
                    ASSERT_TRUE (writer.restoreFromValueTree (juce::ValueTree (state::kMetadataStore, {}, { juce::ValueTree (lib::kSample, { { lib::kPath, "/Restored/" + juce::String (round) + ".wav" }, { lib::kRootNote, 50 } }) })).wasOk());
                    break;
            }

            // Loading brings other's writes into mine, so the comparison covers both mine's own
            // changes and changes it only read.
            mine.loadFromDisk();
            const FileBackedLibraryStore fresh (file);
            // Stops at the first round whose listings differ and names that round.
            ASSERT_EQ (listingOf (mine), listingOf (fresh)) << "round " << round;
            EXPECT_EQ (mine.containsPath (path), fresh.containsPath (path)) << path;
            EXPECT_EQ (mine.lookup (path).has_value(), fresh.lookup (path).has_value()) << path;
        }
    }

    TEST (LibraryStoresInOneProcess, ConcurrentSavesFromSeveralThreadsAllLand)
    {
        // 4 threads times 25 saves give 100 distinct paths, all of which the final file must hold.
        constexpr int numThreads = 4;
        constexpr int savesEach = 25;

        // First each thread saves through its own store, so they contend through the file; then
        // all threads share one store and contend inside it.
        for (const auto shareOneStore : { false, true })
        {
            SCOPED_TRACE (shareOneStore ? "one store" : "a store per thread");
            ScratchFolder scratch;
            const auto file = scratch.file ("library.xml");
            FileBackedLibraryStore shared (file);
            std::vector<std::thread> threads;

            for (int t = 0; t < numThreads; ++t)
            {
                threads.emplace_back ([&, t]
                                      {
                // Each thread builds its own store, but only uses it when stores are not shared.
                FileBackedLibraryStore own (file);
                auto& store = shareOneStore ? shared : own;

                for (int i = 0; i < savesEach; ++i)
                    store.save ("/threads/" + juce::String (t) + "/s" + juce::String (i) + ".wav", withRoot (i)); });
            }

            for (auto& thread : threads)
                thread.join();

            // A fresh store reads whatever all the threads left in the file.
            FileBackedLibraryStore result (file);
            EXPECT_EQ (result.getTotalSampleCount(), numThreads * savesEach);

            for (int t = 0; t < numThreads; ++t)
                for (int i = 0; i < savesEach; ++i)
                    EXPECT_TRUE (result.lookup ("/threads/" + juce::String (t) + "/s" + juce::String (i) + ".wav").has_value()) << t << " " << i;
        }
    }

} // namespace
} // namespace kx
