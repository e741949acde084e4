#include "library/LibraryStore.h"

#include "core/OutsideNumbers.h"
#include "core/OutsideXml.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace kx
{

namespace
{
    struct StringHash
    {
        size_t operator() (const juce::String& text) const noexcept { return (size_t) text.hashCode64(); }
    };

    // Paths in the file may be anything a user typed, so they are not parsed as File paths.
    juce::File fileAt (const juce::String& path)
    {
        return juce::File::createFileWithoutCheckingPath (path);
    }

    juce::String pathOf (const juce::ValueTree& child)
    {
        return child.getProperty (lib::kPath).toString();
    }

    juce::ValueTree findChildWithPath (const juce::ValueTree& tree, const juce::String& path)
    {
        for (const auto& child : tree)
            if (pathOf (child) == path)
                return child;

        return {};
    }

    bool compareNaturally (const juce::String& a, const juce::String& b)
    {
        return a.compareNatural (b) < 0;
    }

    // Stable sorts: natural comparison is not a strict weak order for every pair of user texts,
    // and std::sort may then read past the range.
    void sortNaturally (juce::StringArray& texts)
    {
        std::stable_sort (texts.begin(), texts.end(), compareNaturally);
    }

    /** A sample child and its name, so that sorting moves two members instead of an Entry. */
    struct NamedChild
    {
        juce::String name;
        int childIndex = 0;
    };

    using NamedChildren = std::vector<NamedChild>;
    using NamedChildRange = std::pair<NamedChildren::const_iterator, NamedChildren::const_iterator>;

    // String::compareNatural ignoring case, step for step, but with ASCII characters classified
    // by the framework's char rules rather than a C library call per character: sorting the names
    // of a large library spends most of its time comparing.
    bool isSpace (juce::juce_wchar c)
    {
        return c < 128 ? juce::CharacterFunctions::isWhitespace ((char) c) : juce::CharacterFunctions::isWhitespace (c);
    }

    bool isDigit (juce::juce_wchar c)
    {
        return c < 128 ? juce::CharacterFunctions::isDigit ((char) c) : juce::CharacterFunctions::isDigit (c);
    }

    bool isLetterOrDigit (juce::juce_wchar c)
    {
        return c < 128 ? juce::CharacterFunctions::isLetterOrDigit ((char) c) : juce::CharacterFunctions::isLetterOrDigit (c);
    }

    juce::juce_wchar toUpper (juce::juce_wchar c)
    {
        if (c >= 128)
            return juce::CharacterFunctions::toUpperCase (c);

        return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    }

    /** Two runs of digits: by value, or digit by digit when either starts with a zero. */
    int compareDigitRuns (juce::CharPointer_UTF8 a, juce::CharPointer_UTF8 b)
    {
        const auto byValue = *a != '0' && *b != '0';

        for (auto bias = 0;;)
        {
            const auto c1 = a.getAndAdvance();
            const auto c2 = b.getAndAdvance();
            const auto isDigit1 = isDigit (c1);
            const auto isDigit2 = isDigit (c2);

            if (! (isDigit1 || isDigit2))
                return bias;

            if (! isDigit1)
                return -1;

            if (! isDigit2)
                return 1;

            if (c1 != c2 && ! byValue)
                return c1 < c2 ? -1 : 1;

            if (c1 != c2 && bias == 0)
                bias = c1 < c2 ? -1 : 1;
        }
    }

    int compareNaturalIgnoringCase (const juce::String& first, const juce::String& second)
    {
        auto a = first.getCharPointer();
        auto b = second.getCharPointer();

        for (auto firstLoop = true;; firstLoop = false)
        {
            const auto hasSpace1 = isSpace (*a);
            const auto hasSpace2 = isSpace (*b);

            if (! firstLoop && hasSpace1 != hasSpace2)
            {
                if (a.isEmpty())
                    return -1;

                if (b.isEmpty())
                    return 1;

                return hasSpace2 ? 1 : -1;
            }

            if (hasSpace1)
                a = a.findEndOfWhitespace();

            if (hasSpace2)
                b = b.findEndOfWhitespace();

            if (a.isDigit() && b.isDigit())
                if (const auto result = compareDigitRuns (a, b); result != 0)
                    return result;

            auto c1 = a.getAndAdvance();
            auto c2 = b.getAndAdvance();

            if (c1 != c2)
            {
                c1 = toUpper (c1);
                c2 = toUpper (c2);
            }

            if (c1 == c2)
            {
                if (c1 == 0)
                    return 0;

                continue;
            }

            const auto isAlphaNum1 = isLetterOrDigit (c1);
            const auto isAlphaNum2 = isLetterOrDigit (c2);

            if (isAlphaNum1 != isAlphaNum2)
                return isAlphaNum2 ? -1 : 1;

            return c1 < c2 ? -1 : 1;
        }
    }

    void sortByName (NamedChildren::iterator begin, NamedChildren::iterator end)
    {
        std::stable_sort (begin, end, [] (const NamedChild& a, const NamedChild& b)
                          { return compareNaturalIgnoringCase (a.name, b.name) < 0; });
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

    juce::MemoryBlock readAll (int descriptor)
    {
        juce::MemoryBlock data;
        char buffer[65536];

        for (;;)
        {
            const auto numRead = ::read (descriptor, buffer, sizeof (buffer));

            if (numRead <= 0)
                return data;

            data.append (buffer, (size_t) numRead);
        }
    }

    /** The characters XmlElement writes unescaped. */
    bool isPlainXmlChar (juce::juce_wchar c)
    {
        static const auto plain = []
        {
            std::array<bool, 128> table {};

            for (const auto* p = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:-()_+=?!$#@[]/|*%~{}'\\"; *p != 0; ++p)
                table[(size_t) *p] = true;

            return table;
        }();

        return c < 128 && plain[(size_t) c];
    }

    void appendEscaped (std::string& out, const juce::String& text)
    {
        for (auto t = text.getCharPointer();;)
        {
            const auto c = t.getAndAdvance();

            if (c == 0)
                return;

            if (isPlainXmlChar (c))
            {
                out += (char) c;
                continue;
            }

            switch (c)
            {
                case '&':
                    out += "&amp;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                default:
                    out += "&#" + std::to_string ((juce::uint32) c) + ";";
                    break;
            }
        }
    }

    /** The text XmlElement::writeTo writes with its default format for the element that
        ValueTree::createXml makes of this tree, without building that element: for a large library
        the copy costs more than the writing. */
    void appendElement (std::string& out, const juce::ValueTree& element, int indent)
    {
        constexpr int lineWrapLength = 60;
        const auto tag = element.getType().toString();

        out.append ((size_t) indent, ' ');
        out += '<';
        out += tag.toStdString();

        auto lineLength = 0;

        for (int i = 0; i < element.getNumProperties(); ++i)
        {
            if (lineLength > lineWrapLength)
            {
                out += "\r\n";
                out.append ((size_t) (indent + tag.length() + 1), ' ');
                lineLength = 0;
            }

            const auto start = out.size();
            const auto name = element.getPropertyName (i);
            const auto& value = element.getProperty (name);
            const auto* binary = value.getBinaryData();

            out += ' ';
            out += (binary != nullptr ? "base64:" + name.toString() : name.toString()).toStdString();
            out += "=\"";
            appendEscaped (out, binary != nullptr ? binary->toBase64Encoding() : value.toString());
            out += '"';
            lineLength += (int) (out.size() - start);
        }

        if (element.getNumChildren() == 0)
        {
            out += "/>";
            return;
        }

        out += '>';

        for (const auto& child : element)
        {
            out += "\r\n";
            appendElement (out, child, indent + 2);
        }

        out += "\r\n";
        out.append ((size_t) indent, ' ');
        out += "</";
        out += tag.toStdString();
        out += '>';
    }

    bool writeLibraryXml (const juce::ValueTree& tree, const juce::File& target)
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";
        appendElement (text, tree, 0);
        text += "\r\n";

        juce::FileOutputStream out (target);

        if (! out.openedOk())
            return false;

        out.setPosition (0);
        out.truncate();
        out.write (text.data(), text.size());
        out.flush();
        return out.getStatus().wasOk();
    }

    juce::int64 nanoseconds (const timespec& time)
    {
        return (juce::int64) time.tv_sec * 1000000000 + (juce::int64) time.tv_nsec;
    }

    const timespec& modifiedTime (const struct stat& info)
    {
#if JUCE_MAC
        return info.st_mtimespec;
#else
        return info.st_mtim;
#endif
    }

    const timespec& changedTime (const struct stat& info)
    {
#if JUCE_MAC
        return info.st_ctimespec;
#else
        return info.st_ctim;
#endif
    }
} // namespace

//==============================================================================
juce::CriticalSection& sameProcessLibraryLock()
{
    static juce::CriticalSection processLock;
    return processLock;
}

//==============================================================================
/** First child per path, for the bulk operations that would otherwise search the tree per file. */
class FileBackedLibraryStore::PathIndex
{
public:
    explicit PathIndex (const juce::ValueTree& tree)
    {
        children.reserve ((size_t) tree.getNumChildren());

        for (const auto& child : tree)
            add (child);
    }

    juce::ValueTree find (const juce::String& path) const
    {
        const auto found = children.find (path);
        return found != children.end() ? found->second : juce::ValueTree();
    }

    void add (const juce::ValueTree& child)
    {
        children.emplace (pathOf (child), child);
    }

private:
    std::unordered_map<juce::String, juce::ValueTree, StringHash> children;
};

/** The categories and their samples sorted by name, built on the first listing after a change.
    The samples are kept in one array grouped by category, each group a range. */
class FileBackedLibraryStore::CategoryIndex
{
public:
    explicit CategoryIndex (const juce::ValueTree& tree)
    {
        NamedChildren unordered;
        std::vector<size_t> groupOf;
        unordered.reserve ((size_t) tree.getNumChildren());
        groupOf.reserve ((size_t) tree.getNumChildren());

        for (int i = 0; i < tree.getNumChildren(); ++i)
        {
            const auto child = tree.getChild (i);

            if (! child.hasType (lib::kSample))
                continue;

            const auto [position, isNew] = groups.try_emplace (child.getProperty (lib::kCategory).toString(), groups.size());

            if (isNew)
                names.add (position->first);

            groupOf.push_back (position->second);
            unordered.push_back ({ child.getProperty (lib::kName).toString(), i });
        }

        groupStarts.assign (groups.size() + 1, 0);

        for (const auto group : groupOf)
            ++groupStarts[group + 1];

        std::partial_sum (groupStarts.begin(), groupStarts.end(), groupStarts.begin());

        auto next = groupStarts;
        samples.resize (unordered.size());

        for (size_t i = 0; i < unordered.size(); ++i)
            samples[next[groupOf[i]]++] = std::move (unordered[i]);

        for (size_t group = 0; group < groups.size(); ++group)
            sortByName (samples.begin() + (std::ptrdiff_t) groupStarts[group], samples.begin() + (std::ptrdiff_t) groupStarts[group + 1]);

        sortNaturally (names);
    }

    NamedChildRange samplesIn (const juce::String& category) const
    {
        const auto found = groups.find (category);

        if (found == groups.end())
            return { samples.end(), samples.end() };

        return { samples.begin() + (std::ptrdiff_t) groupStarts[found->second],
                 samples.begin() + (std::ptrdiff_t) groupStarts[found->second + 1] };
    }

    juce::StringArray names;

private:
    std::unordered_map<juce::String, size_t, StringHash> groups;
    std::vector<size_t> groupStarts;
    NamedChildren samples;
};

//==============================================================================
FileBackedLibraryStore::FileBackedLibraryStore (const juce::File& file, int lockTimeout)
    : libraryFile (file),
      interProcessLock (libraryFile.getParentDirectory(), "KestrixLibraryStore"),
      lockTimeoutMs (lockTimeout)
{
    tree.addListener (&watcher);
    loadFromDisk();
}

FileBackedLibraryStore::~FileBackedLibraryStore()
{
    tree.removeListener (&watcher);
    forgetDiskIdentity();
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
    forgetDiskIdentity();
    mutation();

    const auto written = writeToDisk();

    if (written.failed())
        tree = asLoaded;

    return written;
}

void FileBackedLibraryStore::loadFromDisk()
{
    forgetDiskIdentity();
    fileUnreadable = false;

    struct stat info
    {
    };

    // Only a plain file is read: a pipe or device in its place would block or never end.
    if (libraryFile.getFullPathName().isEmpty() || ::stat (libraryFile.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return;

    const auto descriptor = ::open (libraryFile.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (descriptor < 0)
    {
        fileUnreadable = true;
        return;
    }

    const auto data = readAll (descriptor);
    const auto xml = parseOutsideXml (juce::String::createStringFromData (data.getData(), (int) data.getSize()));
    const auto loaded = xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();

    if (! loaded.isValid() || loaded.getType() != tree.getType())
    {
        fileUnreadable = data.getSize() > 0;
        ::close (descriptor);
        return;
    }

    tree = loaded;
    rememberDiskIdentity (descriptor);
}

void FileBackedLibraryStore::reloadUnlessUnchanged()
{
    if (! fileMatchesDiskIdentity())
        loadFromDisk();
}

juce::Result FileBackedLibraryStore::writeToDisk()
{
    const auto path = libraryFile.getFullPathName();
    libraryFile.getParentDirectory().createDirectory();

    const juce::TemporaryFile temporary (libraryFile);

    if (! writeLibraryXml (tree, temporary.getFile()))
        return juce::Result::fail ("Could not write the library file: " + path);

    if (! keepUnreadableFileAside())
        return juce::Result::fail ("Could not keep the unreadable library file aside, nothing was changed: " + path);

    const auto descriptor = ::open (temporary.getFile().getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    const auto replaced = std::rename (temporary.getFile().getFullPathName().toRawUTF8(), path.toRawUTF8()) == 0
                       || temporary.overwriteTargetFileWithTemporary();

    if (! replaced)
    {
        if (descriptor >= 0)
            ::close (descriptor);

        return juce::Result::fail ("Could not replace the library file: " + path);
    }

    fileUnreadable = false;

    if (descriptor >= 0)
        rememberDiskIdentity (descriptor);

    return juce::Result::ok();
}

bool FileBackedLibraryStore::keepUnreadableFileAside() const
{
    if (! fileUnreadable)
        return true;

    auto stamp = juce::Time::currentTimeMillis();
    auto aside = libraryFile.getSiblingFile (libraryFile.getFileName() + ".unreadable-" + juce::String (stamp));

    while (aside.exists())
        aside = libraryFile.getSiblingFile (libraryFile.getFileName() + ".unreadable-" + juce::String (++stamp));

    return libraryFile.copyFileTo (aside);
}

void FileBackedLibraryStore::rememberDiskIdentity (int descriptor)
{
    forgetDiskIdentity();

    struct stat info
    {
    };

    if (::fstat (descriptor, &info) != 0)
    {
        ::close (descriptor);
        return;
    }

    diskIdentity = { descriptor,
                     (juce::int64) info.st_dev,
                     (juce::int64) info.st_ino,
                     (juce::int64) info.st_size,
                     nanoseconds (modifiedTime (info)),
                     nanoseconds (changedTime (info)) };
}

void FileBackedLibraryStore::forgetDiskIdentity()
{
    if (diskIdentity.descriptor >= 0)
        ::close (diskIdentity.descriptor);

    diskIdentity = {};
}

bool FileBackedLibraryStore::fileMatchesDiskIdentity() const
{
    struct stat info
    {
    };

    return diskIdentity.descriptor >= 0
        && ::stat (libraryFile.getFullPathName().toRawUTF8(), &info) == 0
        && (juce::int64) info.st_dev == diskIdentity.device
        && (juce::int64) info.st_ino == diskIdentity.inode
        && (juce::int64) info.st_size == diskIdentity.size
        && nanoseconds (modifiedTime (info)) == diskIdentity.modifiedNs
        && nanoseconds (changedTime (info)) == diskIdentity.changedNs;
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

void FileBackedLibraryStore::restoreFromValueTree (const juce::ValueTree& stateTree)
{
    if (! stateTree.isValid() || stateTree.getType() != state::kMetadataStore)
        return;

    const auto isUnknown = [] (const PathIndex& index, const juce::ValueTree& child)
    {
        const auto path = pathOf (child);
        return path.isNotEmpty() && ! index.find (path).isValid();
    };

    if (stateTree.getNumChildren() == 0)
        return;

    const juce::ScopedLock instanceLock (lock);

    if (const PathIndex known (tree); std::none_of (stateTree.begin(), stateTree.end(), [&] (const juce::ValueTree& child)
                                                    { return isUnknown (known, child); }))
        return;

    mutateAndPersist ([&]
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
        } });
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

const FileBackedLibraryStore::CategoryIndex& FileBackedLibraryStore::categoryIndex() const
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
