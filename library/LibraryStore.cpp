/*
 * Keeps the library document in memory and turns each change into a write of the library file.
 * persistChange takes the three ChangeLocks, then stateLock, reloads the file if another writer
 * replaced it, runs the change against a Draft, and writes the Draft's DocumentChange. Only after
 * a successful write does takeIn apply that change to the document and its indexes. Entries
 * restored from a project are held in unsavedRestore and added again after every read. When
 * restoreFromValueTree cannot write them, a RestoreWriter thread retries with growing pauses until
 * a write takes them in or lockTimeoutMs has passed. Queries take stateLock and answer from
 * indexes built on first use.
 */
#include "library/LibraryStore.h"

#include "core/OutsideNumbers.h"
#include "library/LibraryText.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>

namespace kx
{

namespace
{
    // Prefix of every restore failure; it ends in a space so that the cause can follow it
    // directly.
    const juce::String restoreNotSaved ("Could not save the sample settings restored from the project, they are kept until a later change is saved. ");

    // The background writer's tries: each waits this long for the locks, the pauses between them
    // grow from the first to the longest.
    constexpr int kRetryLockWaitMs = 500;
    // Pauses double from here and stop at kLongestRetryPauseMs: 100, 200, 400, 800, 1600, 2000,
    // 2000 ms.
    constexpr int kFirstRetryPauseMs = 100;
    constexpr int kLongestRetryPauseMs = 2000;
    // Used both when the writer is destroyed and when a writer that gave up is waited for before
    // it starts again.
    constexpr int kWriterStopTimeoutMs = 10000;

    // Paths in the file may be anything a user typed, so they are not parsed as File paths.
    juce::File fileAt (const juce::String& path)
    {
        return juce::File::createFileWithoutCheckingPath (path);
    }

    // Splits the wildcard on ';' or ',', keeping quoted parts whole, then trims and drops empty
    // patterns. For example, "*.wav;*.aif" gives two patterns, and "Kick.WAV" matches the first
    // because case is ignored. An empty wildcard leaves no pattern, so nothing is found.
    juce::Array<juce::File> findAudioFiles (const juce::File& folder, const juce::String& wildcard)
    {
        juce::StringArray patterns;
        patterns.addTokens (wildcard, ";,", "\"'");
        patterns.trim();
        patterns.removeEmptyStrings();

        juce::Array<juce::File> found;

        // Walks every file below the folder, following symlinks except those that would loop back.
        for (const auto& item : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
        {
            const auto name = item.getFile().getFileName();

            if (std::any_of (patterns.begin(), patterns.end(), [&name] (const juce::String& pattern)
                             { return name.matchesWildcard (pattern, true); }))
                found.add (item.getFile());
        }

        return found;
    }

    // Below a second it shows milliseconds; otherwise it shows whole seconds, cut down. For
    // example, 500 gives "500 ms", 1500 gives "1 s" and 60000 gives "60 s".
    juce::String durationText (int milliseconds)
    {
        return milliseconds < 1000 ? juce::String (milliseconds) + " ms" : juce::String (milliseconds / 1000) + " s";
    }

    // For example, 1 gives "1 FILE", 3 gives "3 FILES" and 0 gives "0 FILES".
    juce::String filesText (int count)
    {
        return count == 1 ? "1 FILE" : juce::String (count) + " FILES";
    }

    /** Takes the mutex before the time runs out. It polls, as the file lock does: the system's
        timed lock is one that ThreadSanitizer cannot follow. */
    bool lockBefore (std::mutex& mutex, std::chrono::steady_clock::time_point giveUpAt)
    {
        // Pauses run 1, 2, 4, 8, 8 … ms. The mutex is tried before the deadline is checked, so a
        // free mutex is still taken after the time has run out.
        for (auto pauseMs = 1;; pauseMs = std::min (pauseMs * 2, 8))
        {
            if (mutex.try_lock())
                return true;

            if (std::chrono::steady_clock::now() >= giveUpAt)
                return false;

            juce::Thread::sleep (pauseMs);
        }
    }

    /** The three locks of a change, in their order, all had within one wait. */
    class ChangeLocks
    {
    public:
        // Each lock is tried only once the one before it is held, and all three share one
        // deadline. If 120 of 500 ms go on the two mutexes, the file lock gets the remaining 380
        // ms. Mutexes taken before a later lock fails are let go by their unique_locks.
        ChangeLocks (std::mutex& storeLock, FileLock& fileLock, int waitMs)
            : file (fileLock)
        {
            const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds (waitMs);

            if (lockBefore (storeLock, giveUpAt))
                store = std::unique_lock (storeLock, std::adopt_lock);

            if (store.owns_lock() && lockBefore (sameProcessLibraryLock(), giveUpAt))
                process = std::unique_lock (sameProcessLibraryLock(), std::adopt_lock);

            if (process.owns_lock())
            {
                // Once the deadline has passed this is negative, so it is clamped to 0 below.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (giveUpAt - std::chrono::steady_clock::now());
                fileLocked = file.enter ((int) std::max<std::chrono::milliseconds::rep> (0, left.count()));
            }
        }

        // The file lock is left in the body; after that the members release the process mutex and
        // then the store mutex, the reverse of the order they were taken in.
        ~ChangeLocks()
        {
            if (fileLocked)
                file.exit();
        }

        // fileLocked is set only after both mutexes are held, so true means all three locks are
        // held.
        bool areHeld() const noexcept { return fileLocked; }

    private:
        FileLock& file;
        std::unique_lock<std::mutex> store, process;
        bool fileLocked = false;

        JUCE_DECLARE_NON_COPYABLE (ChangeLocks)
    };
} // namespace

//==============================================================================
/** A mutation's changes, made to trees of the children it touches and kept apart from the library
    until the file is written with them. */
class FileBackedLibraryStore::Draft
{
public:
    // Registers itself as the store's draft so that ensureEntry(File) reaches it. Its sample count
    // starts from the store's and follows appends and removals, so fullness checks see pending
    // changes.
    explicit Draft (FileBackedLibraryStore& owner)
        : store (owner),
          numSamples (owner.numSamples)
    {
        store.draft = this;
    }

    ~Draft() { store.draft = nullptr; }

    /** The first child with the path that the mutation has not taken out, of the library first. */
    LibraryChild* findInLibrary (const juce::String& path) const
    {
        // The path index gives the first child with this path. When the draft has taken that child
        // out, the document is walked for a later child with the same path that is still in.
        auto* first = store.pathIndex().find (path);

        if (first == nullptr || removed.count (first) == 0)
            return first;

        for (const auto& child : store.document.children)
            if (child->path == path && removed.count (child.get()) == 0)
                return child.get();

        return nullptr;
    }

    bool contains (const juce::String& path) const
    {
        return findInLibrary (path) != nullptr || appendedPaths.count (path) > 0;
    }

    /** The child's tree, which the mutation may change. */
    juce::ValueTree edit (LibraryChild& child)
    {
        // Only the first edit of a child builds its tree. ValueTree copies share their data, so
        // later edits reach the same tree held in edited.
        const auto [found, isNew] = edited.try_emplace (&child);

        if (isNew)
            found->second = child.toTree();

        return found->second;
    }

    juce::ValueTree append (const juce::ValueTree& child)
    {
        appended.push_back (child);
        // Only Sample trees count toward the library's size; root folders and other kinds do not.
        numSamples += child.hasType (lib::kSample) ? 1 : 0;
        // try_emplace keeps the first tree appended for a path.
        appendedPaths.try_emplace (pathOf (child), child);
        return child;
    }

    // Looks first in the library, then among this draft's appends, and otherwise creates a Sample.
    // For "/x/Drums/Kick.wav" the new Sample gets the name "Kick", the category "Drums" and a
    // fresh Uuid.
    juce::ValueTree ensureEntry (const juce::String& path)
    {
        if (auto* child = findInLibrary (path))
            return edit (*child);

        if (const auto found = appendedPaths.find (path); found != appendedPaths.end())
            return found->second;

        const auto file = fileAt (path);
        return append (juce::ValueTree (lib::kSample)
                           .setProperty (lib::kPath, path, nullptr)
                           .setProperty (lib::kName, file.getFileNameWithoutExtension(), nullptr)
                           .setProperty (lib::kCategory, file.getParentDirectory().getFileName(), nullptr)
                           .setProperty (lib::kUuid, juce::Uuid().toString(), nullptr));
    }

    /** Sets the mark, leaving alone a child whose text already says it. */
    void setMissing (LibraryChild& child, bool missing)
    {
        // The mark is skipped only when the child is not yet edited, its missing flag already
        // equals the value, and missingWrittenAsDigit is set; in every other case it goes into the
        // edited tree.
        if (! (child.missingWrittenAsDigit && child.missing == missing && edited.count (&child) == 0))
            edit (child).setProperty (lib::kMissing, missing, nullptr);
    }

    void remove (LibraryChild& child)
    {
        // insert reports false for a child already removed, so removing it twice counts once.
        if (removed.insert (&child).second)
            numSamples -= child.isSample() ? 1 : 0;
    }

    void remove (const juce::String& path)
    {
        if (auto* child = findInLibrary (path))
        {
            remove (*child);
        }
        else if (const auto found = appendedPaths.find (path); found != appendedPaths.end())
        {
            // Removing a tree this draft appended undoes the append: its count, its place in the
            // list and its path entry.
            numSamples -= found->second.hasType (lib::kSample) ? 1 : 0;
            // ValueTree equality compares identity, so this finds the very tree that was appended.
            appended.erase (std::find (appended.begin(), appended.end(), found->second));
            appendedPaths.erase (found);
        }
    }

    bool isRemoved (const LibraryChild& child) const { return removed.count (&child) > 0; }

    const std::vector<juce::ValueTree>& appendedChildren() const noexcept { return appended; }

    int getNumSamples() const noexcept { return numSamples; }

    /** The mutation's changes to the document. */
    DocumentChange finish() const
    {
        // Turns edits, removals and appends into document indexes and new children; nothing is
        // applied here.
        DocumentChange change;
        const auto& document = store.document;

        for (const auto& [child, tree] : edited)
        {
            // Edits to a child that was later removed are dropped, since the removal wins.
            if (isRemoved (*child))
                continue;

            auto made = LibraryChild::fromTree (tree);

            // An edit whose rebuilt line equals the child's current line is left out, so a change
            // that ends where it began writes nothing for that child.
            if (made->line != child->line)
                change.replaced.emplace_back (document.indexOf (*child), std::move (made));
        }

        for (const auto* child : removed)
            change.removed.push_back (document.indexOf (*child));

        for (const auto& tree : appended)
            change.appended.push_back (LibraryChild::fromTree (tree));

        // Replacements and removals are sorted by document index.
        std::sort (change.replaced.begin(), change.replaced.end(), [] (const auto& a, const auto& b)
                   { return a.first < b.first; });
        std::sort (change.removed.begin(), change.removed.end());
        return change;
    }

private:
    FileBackedLibraryStore& store;
    // Edited trees, keyed by the library child they replace.
    std::unordered_map<LibraryChild*, juce::ValueTree> edited;
    std::unordered_set<const LibraryChild*> removed;
    std::vector<juce::ValueTree> appended;
    // Path of each appended tree to the first tree appended with it, for contains, ensureEntry and
    // remove.
    std::unordered_map<juce::String, juce::ValueTree, StringHash> appendedPaths;
    // The library's sample count as this draft would leave it.
    int numSamples;
};

//==============================================================================
/** Goes on trying to write entries restored from a project that the restore could not write. */
class FileBackedLibraryStore::RestoreWriter : public juce::Thread
{
public:
    explicit RestoreWriter (FileBackedLibraryStore& owner)
        : juce::Thread ("Kestrix library restore"),
          store (owner)
    {
    }

    // Asks the thread to stop and waits up to kWriterStopTimeoutMs for it.
    ~RestoreWriter() override { stopThread (kWriterStopTimeoutMs); }

    void run() override
    {
        // The deadline is set once per run. Subtracting juce::uint32 counters and casting to int
        // makes leftMs negative once the deadline has passed.
        const auto giveUpAt = juce::Time::getMillisecondCounter() + (juce::uint32) store.lockTimeoutMs;

        for (auto pauseMs = kFirstRetryPauseMs; ! threadShouldExit(); pauseMs = juce::jmin (pauseMs * 2, kLongestRetryPauseMs))
        {
            wait (pauseMs);
            const auto leftMs = (int) (giveUpAt - juce::Time::getMillisecondCounter());
            // Each try waits at most 500 ms for the locks, and never more than remains. For
            // example, with 200 ms left, lockWaitMs is 200 and 200 <= 200 makes this the last try.
            const auto lockWaitMs = juce::jlimit (0, kRetryLockWaitMs, leftMs);

            // Stops when asked to exit or when retrySavingRestore reports there is nothing more to
            // try.
            if (threadShouldExit() || store.retrySavingRestore (lockWaitMs, leftMs <= lockWaitMs))
                return;
        }
    }

private:
    FileBackedLibraryStore& store;
};

//==============================================================================
std::mutex& sameProcessLibraryLock()
{
    // A function-local static, so every store in the process shares this one mutex, created on
    // first use.
    static std::mutex processLock;
    return processLock;
}

//==============================================================================
FileBackedLibraryStore::FileBackedLibraryStore (const juce::File& file, int lockTimeout)
    : libraryFile (file),
      interProcessLock (file.getParentDirectory(), "KestrixLibraryStore"),
      lockTimeoutMs (lockTimeout)
{
    // Reads the file at once; nothing is written until the first change.
    loadFromDisk();
}

FileBackedLibraryStore::~FileBackedLibraryStore()
{
    // Stops the background writer before any other member it reaches through the store is
    // destroyed.
    restoreWriter.reset();
}

//==============================================================================
juce::Result FileBackedLibraryStore::mutateAndPersist (const std::function<void()>& mutation)
{
    // The Draft is not passed on; calls the mutation makes to ensureEntry reach it through the
    // store's draft pointer.
    return persistChange ([&mutation] (Draft&)
                          { mutation(); },
                          lockTimeoutMs);
}

juce::Result FileBackedLibraryStore::persistChange (const std::function<void (Draft&)>& change, int lockWaitMs)
{
    const ChangeLocks locks (changeLock, interProcessLock, lockWaitMs);

    // Writing without the lock would silently drop another process's change.
    if (! locks.areHeld())
        return juce::Result::fail ("Could not lock the library file, nothing was changed: " + interProcessLock.getLockFile().getFullPathName());

    // stateLock is taken only once the locks are held, so queries never wait while another process
    // holds the file.
    const juce::ScopedLock state (stateLock);
    // Reloading first makes the change apply to the newest file content, so the write does not
    // undo another writer.
    reloadUnlessUnchanged();

    DocumentChange made;

    {
        // Scoped so that the draft pointer is cleared before the file is written.
        Draft changing (*this);
        change (changing);
        made = changing.finish();
    }

    // A failed write returns before takeIn, so the document stays as it was; the Draft only ever
    // changed copies.
    if (const auto written = libraryFile.write (document, made); written.failed())
        return written;

    takeIn (made);

    // restoreFromValueTree and loadFromDisk add unsaved restored entries to the document, so any
    // successful write has taken them into the file and they are no longer kept apart.
    if (unsavedRestore.isValid())
    {
        unsavedRestore = {};
        restoreOutcome = juce::Result::ok();
    }

    return juce::Result::ok();
}

void FileBackedLibraryStore::loadFromDisk()
{
    const juce::ScopedLock state (stateLock);

    // The read is given the current document so that unchanged children can be carried over. When
    // it yields nothing, memory stays as it was.
    if (auto loaded = libraryFile.read (&document))
    {
        takeInRead (std::move (*loaded));
        // Restored entries that are not yet written are added again on top of what was read.
        addUnsavedRestore();
    }
}

void FileBackedLibraryStore::reloadUnlessUnchanged()
{
    if (! libraryFile.isUnchanged())
        loadFromDisk();
}

void FileBackedLibraryStore::takeIn (const DocumentChange& change)
{
    // What goes and what comes are taken before applyTo changes the document, then passed to the
    // indexes.
    const auto removed = change.takenOut (document);
    const auto added = change.putIn();
    change.applyTo (document);
    updateIndexes (removed, added);
}

void FileBackedLibraryStore::takeInRead (LibraryDocument next)
{
    // The read keeps the order of the children it took from the current document and gives new
    // ones no position yet, so one walk along both finds what went and what came.
    LibraryChildren removed, added;
    // Example: with current [A, B, C] and next [A, C, D], where D is new: A matches; C walks past
    // B, which becomes removed; D's negative position makes it added; nothing of current is left
    // over.
    auto current = document.children.begin();

    for (size_t i = 0; i < next.children.size(); ++i)
    {
        auto& child = next.children[i];

        if (child->position < 0)
        {
            added.push_back (child);
        }
        else
        {
            for (; current != document.children.end() && *current != child; ++current)
                removed.push_back (*current);

            if (current != document.children.end())
                ++current;
        }

        // Positions are renumbered to the new order only after the negative check, so new children
        // are still recognised as new.
        child->position = (int) i;
    }

    // Children of the current document that the walk never reached are gone from the new one.
    removed.insert (removed.end(), current, document.children.end());
    document = std::move (next);
    updateIndexes (removed, added);
}

void FileBackedLibraryStore::updateIndexes (const LibraryChildren& removed, const LibraryChildren& added)
{
    const auto countSamples = [] (const LibraryChildren& children)
    { return (int) std::count_if (children.begin(), children.end(), [] (const auto& child)
                                  { return child->isSample(); }); };

    // The count moves by samples added minus samples removed, so it needs no full recount.
    numSamples += countSamples (added) - countSamples (removed);

    // Indexes not yet built are skipped; they are built from the whole document on first use.
    if (paths != nullptr)
        paths->update (document.children, removed, added);

    if (listing != nullptr)
        listing->update (removed, added);

    // A reload or change that moved no child leaves the count, and so any kept listing, as it is.
    if (! removed.empty() || ! added.empty())
        ++changeCount;
}

//==============================================================================
juce::ValueTree FileBackedLibraryStore::ensureEntry (const juce::File& file)
{
    // Outside a mutation this asserts in debug builds and returns an invalid tree.
    jassert (draft != nullptr);
    return draft != nullptr ? draft->ensureEntry (file.getFullPathName()) : juce::ValueTree();
}

juce::Result FileBackedLibraryStore::importFolder (const juce::File& folder, const juce::String& wildcard,
                                                   const std::function<void (int done, int total)>& progress, ImportCounts* counts)
{
    // An empty path or a non-folder fails before any lock is taken.
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return juce::Result::fail ("Not a folder: " + folder.getFullPathName());

    // The folder is walked before the locks are taken, so other processes do not wait for it.
    const auto files = findAudioFiles (folder, wildcard);
    ImportCounts made;

    const auto changed = persistChange ([&] (Draft& changing)
                                        {
        // Counts are reset at the start of the change so that they describe only the change that
        // is written.
        made = {};
        const auto folderPath = folder.getFullPathName();
        const auto isThisRoot = [&folderPath] (const auto& child) { return child->kind == LibraryChild::Kind::rootDir && child->path == folderPath; };
        const auto& children = document.children;

        // A root is added only when no root child already in the document has this path.
        if (std::none_of (children.begin(), children.end(), isThisRoot))
            changing.append (juce::ValueTree (lib::kRootDir).setProperty (lib::kPath, folderPath, nullptr));

        auto numDone = 0;

        for (const auto& file : files)
        {
            const auto path = file.getFullPathName();
            // contains covers both the library and this import's own appends.
            const auto isListed = changing.contains (path);

            // A full library takes no file, not even the ones it lists.
            if (changing.getNumSamples() >= lib::kMaxSamples)
            {
                // Only files the library does not already hold count as left out.
                made.leftOut += isListed ? 0 : 1;
            }
            else if (auto* listed = changing.findInLibrary (path))
            {
                // A file the library already lists is only marked as present again.
                changing.setMissing (*listed, false);
            }
            else if (! isListed)
            {
                changing.ensureEntry (path).setProperty (lib::kMissing, false, nullptr);
                ++made.added;
            }

            if (progress)
                progress (++numDone, files.size());
        } },
                                        lockTimeoutMs);

    // On a lock or write failure, counts is left untouched.
    if (changed.failed())
        return changed;

    if (counts != nullptr)
        *counts = made;

    // The root of an empty folder has already been written when this fails.
    if (files.isEmpty())
        return juce::Result::fail ("No audio files found in " + folder.getFileName());

    if (made.leftOut > 0)
        return juce::Result::fail ("LIBRARY FULL / " + (made.added > 0 ? juce::String (made.added) + " ADDED, " : juce::String()) + filesText (made.leftOut) + " NOT ADDED");

    return juce::Result::ok();
}

juce::Result FileBackedLibraryStore::rescan (const juce::String& wildcard)
{
    // The file system is walked before the file lock is taken, so other processes wait only for
    // the reload, the change and the write.
    std::unordered_map<juce::String, juce::Array<juce::File>, StringHash> filesByRoot;
    std::unordered_map<juce::String, bool, StringHash> fileExists;

    // Caches whether a path is a file, so each path touches the disk at most once. An empty path
    // counts as absent.
    const auto existsAsFile = [&fileExists] (const juce::String& path)
    {
        const auto [found, isNew] = fileExists.try_emplace (path, false);

        if (isNew)
            found->second = path.isNotEmpty() && fileAt (path).existsAsFile();

        return found->second;
    };

    // Caches the audio files below a root; a root that is not a folder gives an empty list.
    // References into an unordered_map stay valid as it grows, so the returned list stays usable.
    const auto filesBelow = [&filesByRoot, &wildcard] (const juce::String& folderPath) -> const juce::Array<juce::File>&
    {
        const auto [found, isNew] = filesByRoot.try_emplace (folderPath);

        if (isNew && folderPath.isNotEmpty() && fileAt (folderPath).isDirectory())
            found->second = findAudioFiles (fileAt (folderPath), wildcard);

        return found->second;
    };

    {
        // The first pass fills both caches under stateLock alone: files found below roots are
        // marked as existing without checking them one by one, and other samples are checked by
        // path.
        const juce::ScopedLock state (stateLock);
        reloadUnlessUnchanged();

        for (const auto& child : document.children)
        {
            if (child->kind == LibraryChild::Kind::rootDir)
                for (const auto& file : filesBelow (child->path))
                    fileExists.emplace (file.getFullPathName(), true);
            else if (child->isSample())
                existsAsFile (child->path);
        }
    }

    // The locked pass may see children a reload brought in; the caches then check those paths on
    // demand.
    return persistChange ([&] (Draft& changing)
                          {
        for (const auto& child : document.children)
        {
            if (child->kind != LibraryChild::Kind::rootDir)
                continue;

            for (const auto& file : filesBelow (child->path))
            {
                // At the limit, this root's loop stops, and the loops of later roots stop at their
                // first file.
                if (changing.getNumSamples() >= lib::kMaxSamples)
                    break;

                if (const auto path = file.getFullPathName(); ! changing.contains (path))
                    changing.ensureEntry (path);
            }
        }

        // Every sample already in the library gets its missing mark from the cache; setMissing
        // skips those already marked that way.
        for (const auto& child : document.children)
            if (child->isSample())
                changing.setMissing (*child, ! existsAsFile (child->path));

        // The loop's copy shares data with the appended tree, so setting the mark here changes the
        // tree that will be written.
        for (auto tree : changing.appendedChildren())
            if (tree.hasType (lib::kSample))
                tree.setProperty (lib::kMissing, ! existsAsFile (pathOf (tree)), nullptr); },
                          lockTimeoutMs);
}

juce::Result FileBackedLibraryStore::removeSample (const juce::String& path)
{
    // A path the library does not hold leaves the draft empty, yet the locks are still taken and
    // the file still written.
    return persistChange ([&path] (Draft& changing)
                          { changing.remove (path); },
                          lockTimeoutMs);
}

juce::Result FileBackedLibraryStore::clearLibrary()
{
    return persistChange ([this] (Draft& changing)
                          {
        // Removes every child except those of Kind::other.
        for (const auto& child : document.children)
            if (child->kind != LibraryChild::Kind::other)
                changing.remove (*child); },
                          lockTimeoutMs);
}

//==============================================================================
juce::Result FileBackedLibraryStore::save (const juce::String& path, const SampleMetadata& metadata)
{
    return persistChange ([&] (Draft& changing)
                          { writeMetaToEntry (changing.ensureEntry (path), metadata); },
                          lockTimeoutMs);
}

juce::ValueTree FileBackedLibraryStore::toValueTree() const
{
    // A tree of the right type with no children, which restoreFromValueTree below takes as nothing
    // to restore.
    return juce::ValueTree (state::kMetadataStore);
}

juce::Result FileBackedLibraryStore::restoreFromValueTree (const juce::ValueTree& stateTree)
{
    // An invalid tree, a tree of the wrong type, or an empty one is treated as nothing to restore.
    if (! stateTree.isValid() || stateTree.getType() != state::kMetadataStore || stateTree.getNumChildren() == 0)
        return juce::Result::ok();

    {
        const juce::ScopedLock state (stateLock);

        // Only when some restored path is unknown is the whole tree kept; known paths are skipped
        // later, when the entries are added.
        if (std::any_of (stateTree.begin(), stateTree.end(), [this] (const juce::ValueTree& child)
                         { return pathOf (child).isNotEmpty() && pathIndex().find (pathOf (child)) == nullptr; }))
        {
            if (! unsavedRestore.isValid())
                unsavedRestore = juce::ValueTree (state::kMetadataStore);

            for (const auto& child : stateTree)
                unsavedRestore.appendChild (child.createCopy(), nullptr);

            addUnsavedRestore();
        }

        // Restoring known samples writes nothing, unless an earlier restore is still to be saved.
        if (! unsavedRestore.isValid())
            return juce::Result::ok();
    }

    // An empty change is enough: the write takes the document, with the restored entries already
    // added, into the file. It waits only kRestoreWaitMs.
    const auto written = persistChange ([] (Draft&) {}, kRestoreWaitMs);

    if (written.wasOk())
        return written;

    const auto failure = juce::Result::fail (restoreNotSaved + written.getErrorMessage());
    const juce::ScopedLock state (stateLock);
    // The failure is recorded for getRestoreOutcome before the background writer starts.
    restoreOutcome = failure;
    saveRestoreInBackground();
    return failure;
}

juce::Result FileBackedLibraryStore::getRestoreOutcome() const
{
    const juce::ScopedLock state (stateLock);
    return restoreOutcome;
}

// Applies the restored entries to memory through a Draft without locks or a write. Both callers
// hold stateLock.
void FileBackedLibraryStore::addUnsavedRestore()
{
    if (! unsavedRestore.isValid())
        return;

    DocumentChange made;

    {
        Draft adding (*this);
        addRestoredEntries (adding, unsavedRestore);
        made = adding.finish();
    }

    takeIn (made);
}

void FileBackedLibraryStore::addRestoredEntries (Draft& changing, const juce::ValueTree& stateTree)
{
    for (const auto& child : stateTree)
    {
        const auto path = pathOf (child);

        // Empty paths and paths already held are skipped, so the first entry for a path wins.
        if (path.isEmpty() || changing.contains (path))
            continue;

        auto entry = changing.ensureEntry (path);
        // copyPropertiesFrom replaces every property the entry had, so the path is set again
        // afterwards under lib::kPath.
        entry.copyPropertiesFrom (child, nullptr);
        entry.setProperty (lib::kPath, path, nullptr);
    }
}

void FileBackedLibraryStore::saveRestoreInBackground()
{
    // Called under stateLock; the busy flag keeps to one writer run at a time.
    if (restoreWriterBusy)
        return;

    if (restoreWriter == nullptr)
        restoreWriter = std::make_unique<RestoreWriter> (*this);

    // A writer that has given up may not have left its thread yet.
    restoreWriter->waitForThreadToExit (kWriterStopTimeoutMs);
    restoreWriterBusy = true;
    restoreWriter->startThread();
}

// Returns true when the writer should stop. stateLock is let go before persistChange, which takes
// it itself.
bool FileBackedLibraryStore::retrySavingRestore (int lockWaitMs, bool isLastTry)
{
    {
        const juce::ScopedLock state (stateLock);

        // Another change has already written the entries, so there is nothing left to do.
        if (! unsavedRestore.isValid())
        {
            restoreWriterBusy = false;
            return true;
        }
    }

    const auto written = persistChange ([] (Draft&) {}, lockWaitMs);
    const juce::ScopedLock state (stateLock);

    // The writer stops on success, once another write has taken the entries in, or on the last
    // try. Only then is the failure recorded, with the full time tried.
    if (written.wasOk() || ! unsavedRestore.isValid() || isLastTry)
    {
        if (written.failed() && unsavedRestore.isValid())
            restoreOutcome = juce::Result::fail (restoreNotSaved + "Tried for " + durationText (lockTimeoutMs) + ": " + written.getErrorMessage());

        restoreWriterBusy = false;
        return true;
    }

    return false;
}

//==============================================================================
const PathIndex& FileBackedLibraryStore::pathIndex() const
{
    // Built from the whole document on first use; mutable so const queries can build it. Callers
    // hold stateLock.
    if (paths == nullptr)
        paths = std::make_unique<PathIndex> (document.children);

    return *paths;
}

const ListingIndex& FileBackedLibraryStore::listingIndex() const
{
    if (listing == nullptr)
        listing = std::make_unique<ListingIndex> (document.children);

    return *listing;
}

std::optional<SampleMetadata> FileBackedLibraryStore::lookup (const juce::String& path) const
{
    const juce::ScopedLock state (stateLock);
    const auto* child = pathIndex().find (path);

    // Settings are stored only with a root note or a favourite mark; most entries were only imported.
    if (child == nullptr || ! (child->hasSettings || child->favorite))
        return std::nullopt;

    return metaFromEntry (child->toTree());
}

int FileBackedLibraryStore::getTotalSampleCount() const
{
    const juce::ScopedLock state (stateLock);
    return numSamples;
}

namespace
{
    // Turns listed samples into Entries, keeping their order.
    std::vector<FileBackedLibraryStore::Entry> entriesOf (const ListedSamples& samples)
    {
        std::vector<FileBackedLibraryStore::Entry> entries;
        entries.reserve (samples.size());

        for (const auto& sample : samples)
            entries.push_back (FileBackedLibraryStore::entryOf (*sample));

        return entries;
    }
} // namespace

std::vector<FileBackedLibraryStore::Entry> FileBackedLibraryStore::getFavorites() const
{
    const juce::ScopedLock state (stateLock);
    return entriesOf (listingIndex().favorites());
}

std::vector<FileBackedLibraryStore::Entry> FileBackedLibraryStore::getSamplesInCategory (const juce::String& category) const
{
    const juce::ScopedLock state (stateLock);
    const auto* samples = listingIndex().samplesIn (category);
    return samples != nullptr ? entriesOf (*samples) : std::vector<Entry>();
}

juce::StringArray FileBackedLibraryStore::getCategories() const
{
    const juce::ScopedLock state (stateLock);
    return listingIndex().categoryNames();
}

std::shared_ptr<const LibraryListing> FileBackedLibraryStore::getListing() const
{
    const juce::ScopedLock state (stateLock);
    return listingIndex().listing();
}

FileBackedLibraryStore::Entry FileBackedLibraryStore::entryOf (const LibraryChild& child)
{
    Entry entry { child.path, child.name, child.category, {}, child.missing, {} };

    // Settings or a favourite mark need the full tree. Otherwise the uuid is read straight from
    // the child's text, and the tree is built only when the text does not give it.
    if (child.hasSettings || child.favorite)
    {
        const auto tree = child.toTree();
        entry.uuid = tree.getProperty (lib::kUuid).toString();
        entry.metadata = metaFromEntry (tree).value_or (SampleMetadata {});
    }
    else if (auto uuid = libtext::readAttribute (child.text(), "uuid"))
    {
        entry.uuid = std::move (*uuid);
    }
    else
    {
        entry.uuid = child.toTree().getProperty (lib::kUuid).toString();
    }

    return entry;
}

bool FileBackedLibraryStore::containsPath (const juce::String& path) const
{
    const juce::ScopedLock state (stateLock);
    return pathIndex().find (path) != nullptr;
}

std::optional<juce::String> FileBackedLibraryStore::findPathByFileName (const juce::String& fileName) const
{
    const juce::ScopedLock state (stateLock);

    for (const auto& child : document.children)
    {
        if (! child->isSample())
            continue;

        const auto& path = child->path;

        // The file name is whatever follows the last separator; with no separator, the -1 plus 1
        // takes the whole path. Matching ignores case, and the first sample in document order
        // wins.
        if (path.substring (path.lastIndexOfChar (juce::File::getSeparatorChar()) + 1).equalsIgnoreCase (fileName))
            return path;
    }

    return std::nullopt;
}

std::optional<juce::String> FileBackedLibraryStore::findPathByNamePrefix (const juce::String& prefix) const
{
    // An empty prefix answers nothing, since every name would start with it.
    if (prefix.isEmpty())
        return std::nullopt;

    const juce::ScopedLock state (stateLock);

    // Samples are searched in document order, and the first whose name starts with the prefix,
    // ignoring case, wins.
    for (const auto& child : document.children)
        if (child->isSample() && child->name.startsWithIgnoreCase (prefix))
            return child->path;

    return std::nullopt;
}

juce::uint64 FileBackedLibraryStore::getChangeCount() const
{
    const juce::ScopedLock state (stateLock);
    return changeCount;
}

} // namespace kx
