#pragma once

#include "core/LibraryIds.h"
#include "library/FileLock.h"
#include "library/LibraryFile.h"
#include "library/LibraryIndexes.h"
#include "library/MetadataStore.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kx
{

namespace lib
{
    /** Import and rescan stop creating samples once the library holds this many. */
    constexpr int kMaxSamples = 50000;
} // namespace lib

/** Serialises the reload-change-write of every library store in this process. */
std::mutex& sameProcessLibraryLock();

/** The library catalogue, kept in one XML file shared by every instance and process.

    Every change reloads the file when another writer has replaced it, applies itself and writes the
    whole file back under three locks, taken in this order: this store's, the process-wide one and
    a file lock beside the library file. Each child of the library is kept as the text the file
    holds for it, so a change turns into text only the children it touches, and a reload takes
    only the children another writer changed. A change that cannot take the locks or write the
    file fails with a text, writes nothing and leaves the library in memory as it was, but for
    entries restored from a project, which are kept.

    Queries answer from memory only, so another writer's changes show up after this store's next
    mutation or reload; they wait for this store's own work in memory and on the file, never for
    another process. */
class FileBackedLibraryStore : public MetadataStore
{
public:
    struct Entry
    {
        juce::String path;
        juce::String name;
        juce::String category;
        juce::String uuid;
        bool missing = false;
        SampleMetadata metadata;
    };

    /** What an import did with the files it found that the library did not hold: added them, or
        left them out because the library was full. */
    struct ImportCounts
    {
        int added = 0;
        int leftOut = 0;
    };

    /** How long a change waits by default for other processes' changes to finish before it gives up. */
    static constexpr int kLockTimeoutMs = 60000;

    /** How long a restore waits for the locks on its caller's thread; when that is not enough, a
        writer in the background goes on trying, for as long as a change would wait. */
    static constexpr int kRestoreWaitMs = 50;

    /** An empty file means library.xml in the content folder. Reads the file; writes nothing. */
    explicit FileBackedLibraryStore (const juce::File& file, int lockTimeoutMs = kLockTimeoutMs);
    ~FileBackedLibraryStore() override;

    std::optional<SampleMetadata> lookup (const juce::String& path) const override;
    juce::Result save (const juce::String& path, const SampleMetadata& metadata) override;
    juce::ValueTree toValueTree() const override;

    /** Adds the state's entries whose paths the library does not hold, in memory at once, and
        writes the file if the locks can be had within kRestoreWaitMs; if not, it fails saying why
        and a background writer keeps trying. Entries not yet written are answered from memory and
        go into the file with the next change that is written. */
    juce::Result restoreFromValueTree (const juce::ValueTree& stateTree) override;

    /** Fails while entries restored from a project are not in the file: with the restore's own
        failure while the background writer tries, then with how long it tried once it gives up.
        Succeeds again once any write takes them into the file. */
    juce::Result getRestoreOutcome() const override;

    /** Runs the change on the newest file content and writes the result back at once. */
    juce::Result mutateAndPersist (const std::function<void()>& mutation);

    /** Reads the file again, taking in only the children it holds differently. */
    void loadFromDisk();

    /** The child holding this file's path, created as a Sample when there is none; changes made to
        it are written with the mutation. Only valid inside a mutation. */
    juce::ValueTree ensureEntry (const juce::File& file);

    /** The wildcard is the format manager's getWildcardForAllFormats(); it is matched ignoring
        case, as the loader accepts extensions. progress hears each file looked at, of all found.
        Fails, after writing what fitted, when files were left out because the library holds
        lib::kMaxSamples; counts, when given, says how many were added and left out. */
    juce::Result importFolder (const juce::File& folder, const juce::String& wildcard,
                               const std::function<void (int done, int total)>& progress = {},
                               ImportCounts* counts = nullptr);
    juce::Result rescan (const juce::String& wildcard);
    juce::Result removeSample (const juce::String& path);
    juce::Result clearLibrary();

    int getTotalSampleCount() const;
    std::vector<Entry> getFavorites() const;
    std::vector<Entry> getSamplesInCategory (const juce::String& category) const;
    juce::StringArray getCategories() const;

    /** The favourites and the categories in list order as one picture, cheap to take after any
        change; what it holds stays as it was when taken. */
    std::shared_ptr<const LibraryListing> getListing() const;

    static Entry entryOf (const LibraryChild& child);

    bool containsPath (const juce::String& path) const;
    std::optional<juce::String> findPathByFileName (const juce::String& fileName) const;
    std::optional<juce::String> findPathByNamePrefix (const juce::String& prefix) const;

    juce::File getLibraryFile() const { return libraryFile.getFile(); }

    /** Moves on every change to the library in memory, reloads included, so that a listing can be
        kept until it does. */
    juce::uint64 getChangeCount() const;

private:
    class Draft;
    class RestoreWriter;

    juce::Result persistChange (const std::function<void (Draft&)>& change, int lockWaitMs);
    void reloadUnlessUnchanged();
    void takeIn (const DocumentChange& change);
    void takeInRead (LibraryDocument next);
    void updateIndexes (const LibraryChildren& removed, const LibraryChildren& added);
    void addUnsavedRestore();
    void addRestoredEntries (Draft& draft, const juce::ValueTree& stateTree);
    void saveRestoreInBackground();
    bool retrySavingRestore (int lockWaitMs, bool isLastTry);

    const PathIndex& pathIndex() const;
    const ListingIndex& listingIndex() const;

    LibraryFile libraryFile;
    FileLock interProcessLock;
    const int lockTimeoutMs;

    /** This store's place in the lock order: one reload-change-write at a time. */
    std::mutex changeLock;

    /** Guards what follows; held for work in memory and on the file, never while waiting for
        another process. */
    mutable juce::CriticalSection stateLock;

    LibraryDocument document = LibraryDocument::empty();
    int numSamples = 0;
    mutable std::unique_ptr<PathIndex> paths;
    mutable std::unique_ptr<ListingIndex> listing;
    juce::uint64 changeCount = 0;

    /** Entries restored from a project that no write has taken into the file yet. Every read of
        the file adds them again, so they stay in memory until a change is written with them. */
    juce::ValueTree unsavedRestore;
    juce::Result restoreOutcome = juce::Result::ok();
    bool restoreWriterBusy = false;
    std::unique_ptr<RestoreWriter> restoreWriter;

    /** The running mutation's changes, for ensureEntry. */
    Draft* draft = nullptr;

    JUCE_DECLARE_NON_COPYABLE (FileBackedLibraryStore)
};

} // namespace kx
