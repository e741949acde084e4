#pragma once

#include "core/LibraryIds.h"
#include "library/FileLock.h"
#include "library/LibraryFile.h"
#include "library/MetadataStore.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kx
{

class CategoryIndex;
class PathIndex;

namespace lib
{
    /** Import and rescan stop creating samples once the library holds this many. */
    constexpr int kMaxSamples = 50000;
} // namespace lib

/** Serialises the reload-change-write of every library store in this process. */
juce::CriticalSection& sameProcessLibraryLock();

/** The library catalogue, kept in one XML file shared by every instance and process.

    Every change reloads the file, applies itself and writes the whole file back under three
    locks (this store's, the process-wide one and a file lock beside the library file). A change
    that cannot take the file lock or write the file fails with a text, writes nothing and leaves
    the library in memory as it was, but for entries restored from a project, which are kept.
    Queries answer from memory only, so another writer's changes show up after this store's next
    mutation. */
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

    /** How long a change waits by default for other processes' changes to finish before it gives up. */
    static constexpr int kLockTimeoutMs = 60000;

    /** An empty file means library.xml in the content folder. Reads the file; writes nothing. */
    explicit FileBackedLibraryStore (const juce::File& file, int lockTimeoutMs = kLockTimeoutMs);
    ~FileBackedLibraryStore() override;

    std::optional<SampleMetadata> lookup (const juce::String& path) const override;
    juce::Result save (const juce::String& path, const SampleMetadata& metadata) override;
    juce::ValueTree toValueTree() const override;

    /** Adds the state's entries whose paths the library does not hold and writes the file. When
        the write fails the entries are still answered from memory and go into the file with the
        next change that is written. */
    juce::Result restoreFromValueTree (const juce::ValueTree& stateTree) override;

    /** Runs the change on the newest file content and writes the result back at once. */
    juce::Result mutateAndPersist (const std::function<void()>& mutation);

    void loadFromDisk();

    /** The child holding this file's path, created as a Sample when there is none.
        Only valid inside a mutation. */
    juce::ValueTree ensureEntry (const juce::File& file);

    /** The wildcard is the format manager's getWildcardForAllFormats(); it is matched ignoring
        case, as the loader accepts extensions. progress hears each file taken, of all found. */
    juce::Result importFolder (const juce::File& folder, const juce::String& wildcard,
                               const std::function<void (int done, int total)>& progress = {});
    juce::Result rescan (const juce::String& wildcard);
    juce::Result removeSample (const juce::String& path);
    juce::Result clearLibrary();

    int getTotalSampleCount() const;
    std::vector<Entry> getFavorites() const;
    std::vector<Entry> getSamplesInCategory (const juce::String& category) const;
    juce::StringArray getCategories() const;
    Entry entryFromTree (const juce::ValueTree& child) const;
    bool containsPath (const juce::String& path) const;
    std::optional<juce::String> findPathByFileName (const juce::String& fileName) const;
    std::optional<juce::String> findPathByNamePrefix (const juce::String& prefix) const;

    juce::File getLibraryFile() const { return libraryFile.getFile(); }

    /** Moves on every change to the library in memory, reloads included, so that a listing can be
        kept until it does. */
    juce::uint64 getChangeCount() const;

private:
    void reloadUnlessUnchanged();

    juce::ValueTree ensureEntryForPath (const juce::String& fullPath, PathIndex* index);
    void addRestoredEntries (const juce::ValueTree& stateTree);
    const CategoryIndex& categoryIndex() const;

    juce::ValueTree tree { lib::kLibrary };
    LibraryFile libraryFile;
    juce::CriticalSection lock;
    FileLock interProcessLock;
    int lockTimeoutMs;

    /** Entries restored from a project that no write has taken into the file yet. Every read of
        the file adds them again, so they stay in memory until a change is written with them. */
    juce::ValueTree unsavedRestore;

    /** Drops the category index whenever the tree changes in a way that affects it. */
    struct TreeWatcher : juce::ValueTree::Listener
    {
        explicit TreeWatcher (FileBackedLibraryStore& s)
            : store (s)
        {
        }

        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override;
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { store.invalidateListing(); }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { store.invalidateListing(); }
        void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { store.invalidateListing(); }
        void valueTreeRedirected (juce::ValueTree&) override { store.invalidateListing(); }

        FileBackedLibraryStore& store;
    };

    void invalidateListing();

    mutable std::unique_ptr<CategoryIndex> categories;
    juce::uint64 changeCount = 0;
    TreeWatcher watcher { *this };

    JUCE_DECLARE_NON_COPYABLE (FileBackedLibraryStore)
};

} // namespace kx
