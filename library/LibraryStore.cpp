#include "library/LibraryStore.h"

#include "core/OutsideNumbers.h"
#include "library/LibraryIndexes.h"

#include <algorithm>
#include <unordered_map>

namespace kx
{

namespace
{
    // Paths in the file may be anything a user typed, so they are not parsed as File paths.
    juce::File fileAt (const juce::String& path)
    {
        return juce::File::createFileWithoutCheckingPath (path);
    }

    juce::ValueTree findChildWithPath (const juce::ValueTree& tree, const juce::String& path)
    {
        for (const auto& child : tree)
            if (pathOf (child) == path)
                return child;

        return {};
    }

    /** A state child naming a path that the index does not hold. */
    bool isUnknown (const PathIndex& index, const juce::ValueTree& child)
    {
        const auto path = pathOf (child);
        return path.isNotEmpty() && ! index.find (path).isValid();
    }

    juce::Array<juce::File> findAudioFiles (const juce::File& folder, const juce::String& wildcard)
    {
        juce::StringArray patterns;
        patterns.addTokens (wildcard, ";,", "\"'");
        patterns.trim();
        patterns.removeEmptyStrings();

        juce::Array<juce::File> found;

        for (const auto& item : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::noCycles))
        {
            const auto name = item.getFile().getFileName();

            if (std::any_of (patterns.begin(), patterns.end(), [&name] (const juce::String& pattern)
                             { return name.matchesWildcard (pattern, true); }))
                found.add (item.getFile());
        }

        return found;
    }
} // namespace

//==============================================================================
juce::CriticalSection& sameProcessLibraryLock()
{
    static juce::CriticalSection processLock;
    return processLock;
}

//==============================================================================
FileBackedLibraryStore::FileBackedLibraryStore (const juce::File& file, int lockTimeout)
    : libraryFile (file),
      interProcessLock (file.getParentDirectory(), "KestrixLibraryStore"),
      lockTimeoutMs (lockTimeout)
{
    tree.addListener (&watcher);
    loadFromDisk();
}

FileBackedLibraryStore::~FileBackedLibraryStore()
{
    tree.removeListener (&watcher);
}

//==============================================================================
juce::Result FileBackedLibraryStore::mutateAndPersist (const std::function<void()>& mutation)
{
    const juce::ScopedLock instanceLock (lock);
    const juce::ScopedLock processLock (sameProcessLibraryLock());
    const ScopedFileLock otherProcesses (interProcessLock, lockTimeoutMs);

    // Writing without the lock would silently drop another process's change.
    if (! otherProcesses.isLocked())
        return juce::Result::fail ("Could not lock the library file, nothing was changed: " + interProcessLock.getLockFile().getFullPathName());

    reloadUnlessUnchanged();
    const auto asLoaded = tree.createCopy();

    // From here until a successful write the tree may differ from the file.
    libraryFile.forget();
    mutation();

    const auto written = libraryFile.write (tree);

    if (written.failed())
        tree = asLoaded;
    else
        unsavedRestore = {};

    return written;
}

void FileBackedLibraryStore::loadFromDisk()
{
    if (const auto loaded = libraryFile.read(); loaded.isValid())
    {
        tree = loaded;

        if (unsavedRestore.isValid())
            addRestoredEntries (unsavedRestore);
    }
}

void FileBackedLibraryStore::reloadUnlessUnchanged()
{
    if (! libraryFile.isUnchanged())
        loadFromDisk();
}

//==============================================================================
juce::ValueTree FileBackedLibraryStore::ensureEntry (const juce::File& file)
{
    return ensureEntryForPath (file.getFullPathName(), nullptr);
}

juce::ValueTree FileBackedLibraryStore::ensureEntryForPath (const juce::String& fullPath, PathIndex* index)
{
    if (auto existing = index != nullptr ? index->find (fullPath) : findChildWithPath (tree, fullPath); existing.isValid())
        return existing;

    const auto file = fileAt (fullPath);
    juce::ValueTree entry (lib::kSample);
    entry.setProperty (lib::kPath, fullPath, nullptr)
        .setProperty (lib::kName, file.getFileNameWithoutExtension(), nullptr)
        .setProperty (lib::kCategory, file.getParentDirectory().getFileName(), nullptr)
        .setProperty (lib::kUuid, juce::Uuid().toString(), nullptr);

    tree.appendChild (entry, nullptr);

    if (index != nullptr)
        index->add (entry);

    return entry;
}

juce::Result FileBackedLibraryStore::importFolder (const juce::File& folder, const juce::String& wildcard, const std::function<void (int done, int total)>& progress)
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return juce::Result::fail ("Not a folder: " + folder.getFullPathName());

    const auto files = findAudioFiles (folder, wildcard);
    auto numNew = 0;

    const auto changed = mutateAndPersist ([&]
                                           {
        const auto folderPath = folder.getFullPathName();
        const auto isRoot = [&folderPath] (const juce::ValueTree& child) { return child.hasType (lib::kRootDir) && pathOf (child) == folderPath; };

        if (std::none_of (tree.begin(), tree.end(), isRoot))
            tree.appendChild (juce::ValueTree (lib::kRootDir).setProperty (lib::kPath, folderPath, nullptr), nullptr);

        PathIndex index (tree);
        auto numSamples = getTotalSampleCount();
        auto numTaken = 0;

        for (const auto& file : files)
        {
            if (numSamples >= lib::kMaxSamples)
                break;

            const auto path = file.getFullPathName();
            const auto existed = index.find (path).isValid();
            ensureEntryForPath (path, &index).setProperty (lib::kMissing, false, nullptr);

            if (! existed)
            {
                ++numNew;
                ++numSamples;
            }

            if (progress)
                progress (++numTaken, files.size());
        } });

    if (changed.failed())
        return changed;

    if (numNew == 0 && files.isEmpty())
        return juce::Result::fail ("No audio files found in " + folder.getFileName());

    return juce::Result::ok();
}

juce::Result FileBackedLibraryStore::rescan (const juce::String& wildcard)
{
    // The file system is walked before the file lock is taken, so other processes wait only for
    // the reload, the change and the write.
    std::unordered_map<juce::String, juce::Array<juce::File>, StringHash> filesByRoot;
    std::unordered_map<juce::String, bool, StringHash> fileExists;

    const auto existsAsFile = [&fileExists] (const juce::String& path)
    {
        const auto [found, isNew] = fileExists.try_emplace (path, false);

        if (isNew)
            found->second = path.isNotEmpty() && fileAt (path).existsAsFile();

        return found->second;
    };

    const auto filesBelow = [&filesByRoot, &wildcard] (const juce::String& folderPath) -> const juce::Array<juce::File>&
    {
        const auto [found, isNew] = filesByRoot.try_emplace (folderPath);

        if (isNew && folderPath.isNotEmpty() && fileAt (folderPath).isDirectory())
            found->second = findAudioFiles (fileAt (folderPath), wildcard);

        return found->second;
    };

    {
        const juce::ScopedLock instanceLock (lock);
        reloadUnlessUnchanged();

        for (const auto& child : tree)
        {
            if (child.hasType (lib::kRootDir))
                for (const auto& file : filesBelow (pathOf (child)))
                    fileExists.emplace (file.getFullPathName(), true);
            else if (child.hasType (lib::kSample))
                existsAsFile (pathOf (child));
        }
    }

    return mutateAndPersist ([&]
                             {
        std::vector<juce::ValueTree> roots;
        std::copy_if (tree.begin(), tree.end(), std::back_inserter (roots), [] (const juce::ValueTree& child) { return child.hasType (lib::kRootDir); });

        PathIndex index (tree);
        auto numSamples = getTotalSampleCount();

        for (const auto& root : roots)
        {
            for (const auto& file : filesBelow (pathOf (root)))
            {
                if (numSamples >= lib::kMaxSamples)
                    break;

                const auto path = file.getFullPathName();

                if (! index.find (path).isValid())
                    ++numSamples;

                ensureEntryForPath (path, &index);
            }
        }

        for (auto child : tree)
            if (child.hasType (lib::kSample))
                child.setProperty (lib::kMissing, ! existsAsFile (pathOf (child)), nullptr); });
}

juce::Result FileBackedLibraryStore::removeSample (const juce::String& path)
{
    return mutateAndPersist ([&]
                             {
        if (const auto child = findChildWithPath (tree, path); child.isValid())
            tree.removeChild (child, nullptr); });
}

juce::Result FileBackedLibraryStore::clearLibrary()
{
    return mutateAndPersist ([this]
                             {
        for (auto i = tree.getNumChildren(); --i >= 0;)
        {
            const auto child = tree.getChild (i);

            if (child.hasType (lib::kSample) || child.hasType (lib::kRootDir))
                tree.removeChild (i, nullptr);
        } });
}

//==============================================================================
juce::Result FileBackedLibraryStore::save (const juce::String& path, const SampleMetadata& metadata)
{
    return mutateAndPersist ([&]
                             { writeMetaToEntry (ensureEntryForPath (path, nullptr), metadata); });
}

juce::ValueTree FileBackedLibraryStore::toValueTree() const
{
    return juce::ValueTree (state::kMetadataStore);
}

juce::Result FileBackedLibraryStore::restoreFromValueTree (const juce::ValueTree& stateTree)
{
    if (! stateTree.isValid() || stateTree.getType() != state::kMetadataStore || stateTree.getNumChildren() == 0)
        return juce::Result::ok();

    const juce::ScopedLock instanceLock (lock);

    if (const PathIndex known (tree); std::any_of (stateTree.begin(), stateTree.end(), [&] (const juce::ValueTree& child)
                                                   { return isUnknown (known, child); }))
    {
        if (! unsavedRestore.isValid())
            unsavedRestore = juce::ValueTree (state::kMetadataStore);

        for (const auto& child : stateTree)
            unsavedRestore.appendChild (child.createCopy(), nullptr);
    }

    // Restoring known samples writes nothing, unless an earlier restore is still to be saved.
    if (! unsavedRestore.isValid())
        return juce::Result::ok();

    const auto written = mutateAndPersist ([this]
                                           { addRestoredEntries (unsavedRestore); });

    if (written.wasOk())
        return written;

    // The failed change left the library as it was; the restored entries are kept all the same.
    addRestoredEntries (unsavedRestore);
    return juce::Result::fail ("Could not save the sample settings restored from the project, they are kept until a later change is saved. "
                               + written.getErrorMessage());
}

void FileBackedLibraryStore::addRestoredEntries (const juce::ValueTree& stateTree)
{
    PathIndex index (tree);

    for (const auto& child : stateTree)
    {
        if (! isUnknown (index, child))
            continue;

        const auto path = pathOf (child);
        auto entry = ensureEntryForPath (path, &index);
        entry.copyPropertiesFrom (child, nullptr);
        entry.setProperty (lib::kPath, path, nullptr);
    }
}

//==============================================================================
std::optional<SampleMetadata> FileBackedLibraryStore::lookup (const juce::String& path) const
{
    const juce::ScopedLock instanceLock (lock);
    return metaFromEntry (findChildWithPath (tree, path));
}

int FileBackedLibraryStore::getTotalSampleCount() const
{
    const juce::ScopedLock instanceLock (lock);
    return (int) std::count_if (tree.begin(), tree.end(), [] (const juce::ValueTree& child)
                                { return child.hasType (lib::kSample); });
}

namespace
{
    std::vector<FileBackedLibraryStore::Entry> entriesOf (const FileBackedLibraryStore& store, const juce::ValueTree& tree, NamedChildRange children)
    {
        std::vector<FileBackedLibraryStore::Entry> entries;
        entries.reserve ((size_t) std::distance (children.first, children.second));

        for (auto child = children.first; child != children.second; ++child)
            entries.push_back (store.entryFromTree (tree.getChild (child->childIndex)));

        return entries;
    }
} // namespace

std::vector<FileBackedLibraryStore::Entry> FileBackedLibraryStore::getFavorites() const
{
    const juce::ScopedLock instanceLock (lock);
    NamedChildren favourites;

    for (int i = 0; i < tree.getNumChildren(); ++i)
        if (const auto child = tree.getChild (i); child.hasType (lib::kSample) && flagFrom (child.getProperty (lib::kFavorite, false)))
            favourites.push_back ({ child.getProperty (lib::kName).toString(), i });

    sortByName (favourites.begin(), favourites.end());
    return entriesOf (*this, tree, { favourites.cbegin(), favourites.cend() });
}

std::vector<FileBackedLibraryStore::Entry> FileBackedLibraryStore::getSamplesInCategory (const juce::String& category) const
{
    const juce::ScopedLock instanceLock (lock);

    return entriesOf (*this, tree, categoryIndex().samplesIn (category));
}

juce::StringArray FileBackedLibraryStore::getCategories() const
{
    const juce::ScopedLock instanceLock (lock);
    return categoryIndex().names;
}

FileBackedLibraryStore::Entry FileBackedLibraryStore::entryFromTree (const juce::ValueTree& child) const
{
    Entry entry { pathOf (child),
                  child.getProperty (lib::kName).toString(),
                  child.getProperty (lib::kCategory).toString(),
                  child.getProperty (lib::kUuid).toString(),
                  flagFrom (child.getProperty (lib::kMissing, false)),
                  {} };

    // metaFromEntry yields a record only for these; imported entries, most of a library, skip reading every key.
    if (child.hasProperty (lib::kRootNote) || flagFrom (child.getProperty (lib::kFavorite, false)))
        entry.metadata = metaFromEntry (child).value_or (SampleMetadata {});

    return entry;
}

bool FileBackedLibraryStore::containsPath (const juce::String& path) const
{
    const juce::ScopedLock instanceLock (lock);
    return findChildWithPath (tree, path).isValid();
}

std::optional<juce::String> FileBackedLibraryStore::findPathByFileName (const juce::String& fileName) const
{
    const juce::ScopedLock instanceLock (lock);

    for (const auto& child : tree)
    {
        if (! child.hasType (lib::kSample))
            continue;

        const auto path = pathOf (child);

        if (path.substring (path.lastIndexOfChar (juce::File::getSeparatorChar()) + 1).equalsIgnoreCase (fileName))
            return path;
    }

    return std::nullopt;
}

std::optional<juce::String> FileBackedLibraryStore::findPathByNamePrefix (const juce::String& prefix) const
{
    if (prefix.isEmpty())
        return std::nullopt;

    const juce::ScopedLock instanceLock (lock);

    for (const auto& child : tree)
        if (child.hasType (lib::kSample) && child.getProperty (lib::kName).toString().startsWithIgnoreCase (prefix))
            return pathOf (child);

    return std::nullopt;
}

const CategoryIndex& FileBackedLibraryStore::categoryIndex() const
{
    if (categories == nullptr)
        categories = std::make_unique<CategoryIndex> (tree);

    return *categories;
}

juce::uint64 FileBackedLibraryStore::getChangeCount() const
{
    const juce::ScopedLock instanceLock (lock);
    return changeCount;
}

void FileBackedLibraryStore::invalidateListing()
{
    categories.reset();
    ++changeCount;
}

void FileBackedLibraryStore::TreeWatcher::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    ++store.changeCount;

    // The index holds names and categories only; saved settings and "missing" leave it valid.
    if (property == lib::kName || property == lib::kCategory)
        store.invalidateListing();
}

} // namespace kx