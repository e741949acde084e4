#include "BenchSupport.h"
#include "library/LibraryStore.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr int kLibrarySize = 50000;
constexpr int kCategories = 500;
constexpr int kImportFolders = 20;
constexpr int kImportFilesPerFolder = 100;
constexpr int kImportSize = kImportFolders * kImportFilesPerFolder;
const juce::String kWildcard ("*.wav;*.bwf;*.aiff;*.aif;*.flac;*.ogg;*.mp3;*.m4a");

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
        auto tree = kx::bench::generatedLibrary (folder.getChildFile ("Samples"), kLibrarySize, [] (int i)
                                                 { return "Pack " + juce::String (i / (kLibrarySize / kCategories)); });

        for (const auto& sample : tree)
            if (sample.hasType (kx::lib::kSample))
                paths.add (sample[kx::lib::kPath].toString());

        tree.createXml()->writeTo (full, {});

        for (int i = 0; i < kImportSize; ++i)
            tree.removeChild (tree.getNumChildren() - 1, nullptr);

        tree.createXml()->writeTo (roomForImport, {});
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
