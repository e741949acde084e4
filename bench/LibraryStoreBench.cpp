#include "BenchSupport.h"
#include "library/FileLock.h"
#include "library/LibraryStore.h"
#include "plugin/LibraryActions.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace
{

constexpr int kLibrarySize = 50000;
constexpr int kCategories = 500;
constexpr int kImportFolders = 20;
constexpr int kImportFilesPerFolder = 100;
constexpr int kImportSize = kImportFolders * kImportFilesPerFolder;
const juce::String kWildcard ("*.wav;*.bwf;*.aiff;*.aif;*.flac;*.ogg;*.mp3;*.m4a");

/** Writes a generated library of 50,000 samples as the framework's XML writer writes it, whole and
    without its last samples; the paths of all its samples. */
juce::StringArray writeWholeAndWithRoom (const juce::File& samplesRoot, const std::function<juce::String (int)>& categoryOf,
                                         const juce::File& whole, const juce::File& withRoom, int numLeftOut)
{
    auto tree = kx::bench::generatedLibrary (samplesRoot, kLibrarySize, categoryOf);
    juce::StringArray paths;

    for (const auto& sample : tree)
        if (sample.hasType (kx::lib::kSample))
            paths.add (sample[kx::lib::kPath].toString());

    tree.createXml()->writeTo (whole, {});

    for (int i = 0; i < numLeftOut; ++i)
        tree.removeChild (tree.getNumChildren() - 1, nullptr);

    tree.createXml()->writeTo (withRoom, {});
    return paths;
}

/** A scratch folder holding a 50,000-sample library written straight from a tree (500 folders of
    100 samples, listed folder by folder as imports add them; every 25th a favourite with stored
    settings), the same without its last 2,000 samples, and 2,000 empty .wav files to import.
    The store only looks at file names. */
class LargeLibrary
{
public:
    LargeLibrary()
    {
        folder.createDirectory();
        writeLibrary();
        createImportFiles();
    }

    ~LargeLibrary() { folder.deleteRecursively(); }

    /** Puts a generated file in place of whatever a benchmark wrote. */
    void reset (const juce::File& generated) const { generated.copyFileTo (libraryFile); }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kestrix-library-bench", {});
    const juce::File full = folder.getChildFile ("full.xml");
    const juce::File roomForImport = folder.getChildFile ("room-for-import.xml");
    const juce::File libraryFile = folder.getChildFile ("library.xml");
    const juce::File importRoot = folder.getChildFile ("New Packs");
    juce::StringArray paths;

private:
    void writeLibrary()
    {
        paths = writeWholeAndWithRoom (
            folder.getChildFile ("Samples"), [] (int i)
            { return "Pack " + juce::String (i / (kLibrarySize / kCategories)); },
            full, roomForImport, kImportSize);
    }

    void createImportFiles() const
    {
        for (int f = 0; f < kImportFolders; ++f)
            for (int i = 0; i < kImportFilesPerFolder; ++i)
                importRoot.getChildFile ("Pack " + juce::String (f)).getChildFile ("Tom " + juce::String (i) + ".wav").create();
    }
};

const LargeLibrary& largeLibrary()
{
    static const LargeLibrary library;
    return library;
}

// The import fills the library from 48,000 to the 50,000 cap; past it nothing would be added.
void importFolderOf2000NewFilesInto48000 (benchmark::State& state)
{
    const auto& library = largeLibrary();

    for (auto _ : state)
    {
        state.PauseTiming();
        library.reset (library.roomForImport);
        auto store = std::make_unique<kx::FileBackedLibraryStore> (library.libraryFile);
        state.ResumeTiming();

        const auto result = store->importFolder (library.importRoot, kWildcard);

        state.PauseTiming();

        if (result.failed() || store->getTotalSampleCount() != kLibrarySize)
        {
            state.SkipWithError ("the import did not add the 2,000 files");
            break;
        }

        store.reset();
        state.ResumeTiming();
    }
}

void saveOneSampleIn50000 (benchmark::State& state)
{
    const auto& library = largeLibrary();
    library.reset (library.full);
    kx::FileBackedLibraryStore store (library.libraryFile);
    kx::SampleMetadata metadata;
    int next = 0;

    for (auto _ : state)
    {
        metadata.rootNote = 40 + next % 30;
        store.save (library.paths[(next * 7919) % kLibrarySize], metadata);
        ++next;
    }
}

// What another instance's write costs this store at its next mutation: the whole file is read again.
void saveOneSampleIn50000AfterAnotherWriter (benchmark::State& state)
{
    const auto& library = largeLibrary();
    library.reset (library.full);
    kx::FileBackedLibraryStore store (library.libraryFile);
    kx::FileBackedLibraryStore other (library.libraryFile);
    kx::SampleMetadata metadata;
    int next = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        metadata.rootNote = 40 + next % 30;
        other.save (library.paths[(next * 104729) % kLibrarySize], metadata);
        state.ResumeTiming();

        store.save (library.paths[(next * 7919) % kLibrarySize], metadata);
        ++next;
    }
}

// The listing as the library panel builds it after a change: each round first saves the settings
// of one more sample (untimed), which makes the store rebuild its listing from the whole tree.
void listEveryCategoryOf50000 (benchmark::State& state)
{
    const auto& library = largeLibrary();
    library.reset (library.full);
    kx::FileBackedLibraryStore store (library.libraryFile);
    size_t listed = 0;
    int round = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        store.save (library.folder.getChildFile ("Saved/Sample " + juce::String (round++) + ".wav").getFullPathName(), {});
        listed = 0;
        state.ResumeTiming();

        for (const auto& category : store.getCategories())
            listed += store.getSamplesInCategory (category).size();

        benchmark::DoNotOptimize (listed);
    }

    if (listed != (size_t) store.getTotalSampleCount())
        state.SkipWithError ("the listing missed samples");
}

} // namespace

BENCHMARK (importFolderOf2000NewFilesInto48000)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (saveOneSampleIn50000)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (saveOneSampleIn50000AfterAnotherWriter)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (listEveryCategoryOf50000)->Unit (benchmark::kMillisecond)->Iterations (5);

namespace
{

constexpr int kRoomForImports = 100;
constexpr int kFilesPerImport = 5;
constexpr int kChangesTimed = 20;

/** The library the scale targets are set for: 50,000 samples over 50 categories, written by the
    framework's XML writer, and the same without its last 100 samples to import into. */
class FiftyCategoryLibrary
{
public:
    FiftyCategoryLibrary()
    {
        folder.createDirectory();
        paths = writeWholeAndWithRoom (
            folder.getChildFile ("Samples"), [] (int i)
            { return "Pack " + juce::String (i % 50); },
            full, roomForImports, kRoomForImports);

        for (int i = 0; i < kRoomForImports; ++i)
            importFolder (i / kFilesPerImport).getChildFile ("Tom " + juce::String (i) + ".wav").create();
    }

    ~FiftyCategoryLibrary() { folder.deleteRecursively(); }

    juce::File importFolder (int round) const { return folder.getChildFile ("Imports/Pack " + juce::String (round)); }

    /** A store on a fresh copy of the generated file. */
    std::unique_ptr<kx::FileBackedLibraryStore> open (const juce::File& generated) const
    {
        generated.copyFileTo (libraryFile);
        return std::make_unique<kx::FileBackedLibraryStore> (libraryFile);
    }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kestrix-library-scale-bench", {});
    const juce::File full = folder.getChildFile ("full.xml");
    const juce::File roomForImports = folder.getChildFile ("room-for-imports.xml");
    const juce::File libraryFile = folder.getChildFile ("library.xml");
    juce::StringArray paths;
};

const FiftyCategoryLibrary& fiftyCategoryLibrary()
{
    static const FiftyCategoryLibrary library;
    return library;
}

const juce::String& pathOfRound (int round)
{
    return fiftyCategoryLibrary().paths[(round * 7919) % kLibrarySize];
}

/** Times one change per round, its write included, on a store that has listed the library once,
    as the plug-in's panel has. */
void timeChanges (benchmark::State& state, const juce::File& generated, const std::function<juce::Result (kx::FileBackedLibraryStore&, int)>& change)
{
    const auto store = fiftyCategoryLibrary().open (generated);
    store->getCategories();
    int round = 0;

    for (auto _ : state)
    {
        if (const auto changed = change (*store, round++); changed.failed())
        {
            state.SkipWithError (changed.getErrorMessage().toRawUTF8());
            break;
        }
    }
}

void toggleFavoriteIn50000 (benchmark::State& state)
{
    timeChanges (state, fiftyCategoryLibrary().full, [] (kx::FileBackedLibraryStore& store, int round)
                 { return kx::toggleFavorite (store, pathOfRound (round)); });
}

void importFiveFilesInto50000 (benchmark::State& state)
{
    timeChanges (state, fiftyCategoryLibrary().roomForImports, [] (kx::FileBackedLibraryStore& store, int round)
                 { return store.importFolder (fiftyCategoryLibrary().importFolder (round), kWildcard); });
}

void removeOneSampleFrom50000 (benchmark::State& state)
{
    timeChanges (state, fiftyCategoryLibrary().full, [] (kx::FileBackedLibraryStore& store, int round)
                 { return store.removeSample (pathOfRound (round)); });
}

void saveMetadataIn50000 (benchmark::State& state)
{
    timeChanges (state, fiftyCategoryLibrary().full, [] (kx::FileBackedLibraryStore& store, int round)
                 {
        kx::SampleMetadata metadata;
        metadata.rootNote = 40 + round % 30;
        metadata.loopStart = 100.0;
        metadata.loopEnd = 4000.0;
        metadata.fadeInMs = 12.0f;
        return store.save (pathOfRound (round), metadata); });
}

// What this store pays to take in another instance's change, up to the point where it can list
// the library again: each round the other store toggles a favourite (untimed).
void reloadAfterAnotherWriterIn50000 (benchmark::State& state)
{
    const auto store = fiftyCategoryLibrary().open (fiftyCategoryLibrary().full);
    kx::FileBackedLibraryStore other (fiftyCategoryLibrary().libraryFile);
    store->getCategories();
    int round = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        kx::toggleFavorite (other, pathOfRound (round++));
        state.ResumeTiming();

        store->loadFromDisk();
        benchmark::DoNotOptimize (store->getCategories());
    }

    if (store->getFavorites().size() != other.getFavorites().size())
        state.SkipWithError ("the other store's toggles were not read");
}

juce::ValueTree restoredEntries (int round)
{
    juce::ValueTree stateTree (kx::state::kMetadataStore);

    for (int i = 0; i < 10; ++i)
    {
        kx::SampleMetadata metadata;
        metadata.rootNote = 50 + i;
        juce::ValueTree entry (kx::lib::kSample);
        entry.setProperty (kx::lib::kPath, "/Projects/Song " + juce::String (round) + "/Take " + juce::String (i) + ".wav", nullptr);
        kx::writeMetaToEntry (entry, metadata);
        stateTree.appendChild (entry, nullptr);
    }

    return stateTree;
}

// A host restoring a project whose library metadata names ten samples the library does not know,
// on the thread it calls the plug-in from (here the message thread).
void restoreTenEntriesInto50000 (benchmark::State& state)
{
    const auto store = fiftyCategoryLibrary().open (fiftyCategoryLibrary().full);
    store->getCategories();
    int round = 0;

    for (auto _ : state)
        benchmark::DoNotOptimize (store->restoreFromValueTree (restoredEntries (round++)));
}

// The same while another process holds the library's lock for longer than the restore may wait.
void restoreTenEntriesInto50000WhileTheLockIsHeld (benchmark::State& state)
{
    const auto store = fiftyCategoryLibrary().open (fiftyCategoryLibrary().full);
    store->getCategories();
    kx::FileLock otherProcess (fiftyCategoryLibrary().folder, "KestrixLibraryStore");

    if (! otherProcess.enter (0))
        state.SkipWithError ("the lock could not be taken");

    int round = 0;

    for (auto _ : state)
        benchmark::DoNotOptimize (store->restoreFromValueTree (restoredEntries (round++)));

    if (! store->lookup ("/Projects/Song 0/Take 3.wav").has_value())
        state.SkipWithError ("the restored entries are not answered from memory");
}

// The heap the store holds for a 50,000-sample library it has read, listed and looked up a path in.
void storeMemoryAt50000 (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto before = mallinfo2();
        const auto store = fiftyCategoryLibrary().open (fiftyCategoryLibrary().full);
        store->containsPath (pathOfRound (0));
        size_t listed = 0;

        for (const auto& category : store->getCategories())
            listed += store->getSamplesInCategory (category).size();

        const auto after = mallinfo2();
        state.counters["heapMB"] = (double) ((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd)) / (1024.0 * 1024.0);
        benchmark::DoNotOptimize (listed);
    }
}

} // namespace

BENCHMARK (toggleFavoriteIn50000)->Unit (benchmark::kMillisecond)->Iterations (kChangesTimed);
BENCHMARK (importFiveFilesInto50000)->Unit (benchmark::kMillisecond)->Iterations (kRoomForImports / kFilesPerImport);
BENCHMARK (removeOneSampleFrom50000)->Unit (benchmark::kMillisecond)->Iterations (kChangesTimed);
BENCHMARK (saveMetadataIn50000)->Unit (benchmark::kMillisecond)->Iterations (kChangesTimed);
BENCHMARK (reloadAfterAnotherWriterIn50000)->Unit (benchmark::kMillisecond)->Iterations (kChangesTimed);
BENCHMARK (restoreTenEntriesInto50000)->Unit (benchmark::kMillisecond)->Iterations (kChangesTimed);
BENCHMARK (restoreTenEntriesInto50000WhileTheLockIsHeld)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (storeMemoryAt50000)->Unit (benchmark::kMillisecond)->Iterations (1);
