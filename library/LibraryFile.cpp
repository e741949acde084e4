/*
 * Reads the library file whole through a plain descriptor and parses it. On a successful read it
 * keeps that descriptor open, with the file's device, inode, size and times, so one later stat can
 * tell whether the path still holds the file last read or written. Writes go to a temporary file
 * beside the target, in gathered system calls that join pieces lying next to each other in memory.
 * That file is synced and then renamed over the target. A file that exists but holds no library is
 * marked unreadable by read and copied aside by write before it is replaced.
 */
#include "library/LibraryFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kx
{

namespace
{
    // Reads until the end of the file or the first failed read and returns what it got; reserving
    // the size stat reported means a file that has not grown is read without the string
    // reallocating.
    std::string readAll (int descriptor, size_t expectedSize)
    {
        std::string data;
        data.reserve (expectedSize + 1);
        char buffer[65536];

        for (;;)
        {
            const auto numRead = ::read (descriptor, buffer, sizeof (buffer));

            if (numRead <= 0)
                return data;

            data.append (buffer, (size_t) numRead);
        }
    }

    /** Gathers pieces of text and writes them with as few calls as the system allows. */
    class GatheredWrite
    {
    public:
        explicit GatheredWrite (int descriptorToWrite)
            : descriptor (descriptorToWrite)
        {
        }

        /** Pieces that lie one after the other in memory are written as one. */
        void add (std::string_view piece)
        {
            if (piece.empty())
                return;

            // Unchanged children lie one after another in the shared storage, so a run of them
            // becomes one piece: a 40-byte piece at address 100 followed by a 10-byte one at 140
            // becomes one 50-byte piece.
            if (! pieces.empty() && static_cast<const char*> (pieces.back().iov_base) + pieces.back().iov_len == piece.data())
            {
                pieces.back().iov_len += piece.size();
                return;
            }

            pieces.push_back ({ const_cast<char*> (piece.data()), piece.size() });

            // writev takes at most IOV_MAX pieces per call, so a full list is written out before
            // it grows past that.
            if (pieces.size() == (size_t) IOV_MAX)
                flush();
        }

        // Writes and empties the list; ok stays false after any failed write, so later flushes
        // write nothing and report the failure.
        bool flush()
        {
            auto* next = pieces.data();
            auto numLeft = (int) pieces.size();

            while (numLeft > 0 && ok)
            {
                const auto written = ::writev (descriptor, next, numLeft);

                if (written < 0)
                {
                    // An interrupted call is tried again; any other failure ends the loop.
                    ok = errno == EINTR;
                    continue;
                }

                // A short write leaves part of a piece to go.
                for (auto done = (size_t) written; numLeft > 0 && done > 0;)
                {
                    // A short write drops the pieces it finished and trims the one it stopped in:
                    // with pieces of 10 and 20 bytes and 15 written, the first is dropped and the
                    // second starts 5 bytes in with 15 left.
                    const auto taken = std::min (done, next->iov_len);
                    next->iov_base = static_cast<char*> (next->iov_base) + taken;
                    next->iov_len -= taken;
                    done -= taken;

                    if (next->iov_len == 0)
                    {
                        ++next;
                        --numLeft;
                    }
                }
            }

            pieces.clear();
            return ok;
        }

    private:
        const int descriptor;
        std::vector<iovec> pieces;
        bool ok = true;
    };

    bool writeDocument (const LibraryDocument& document, const DocumentChange& change, const juce::File& target)
    {
        const auto descriptor = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

        if (descriptor < 0)
            return false;

        GatheredWrite out (descriptor);
        change.writeText (document, [&out] (std::string_view piece)
                          { out.add (piece); });

        // Synced before it replaces the file, so that the new name never points at lost data.
        const auto written = out.flush() && ::fsync (descriptor) == 0;
        // close runs before written is checked, so the descriptor is closed on every path after
        // the open.
        return ::close (descriptor) == 0 && written;
    }

    juce::int64 nanoseconds (const timespec& time)
    {
        // Seconds are widened to 64 bits before scaling: 2 s and 5 ns give 2000000005.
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
LibraryFile::LibraryFile (const juce::File& fileToUse)
    : file (fileToUse)
{
}

LibraryFile::~LibraryFile()
{
    forget();
}

std::optional<LibraryDocument> LibraryFile::read (const LibraryDocument* previous)
{
    // Forgotten first, so a read that fails leaves the file taken as changed.
    forget();
    unreadable = false;

    struct stat info
    {
    };

    // Only a plain file is read: a pipe or device in its place would block or never end.
    if (file.getFullPathName().isEmpty() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return std::nullopt;

    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (descriptor < 0)
    {
        // The file is there but cannot be opened, so write will try to copy it aside before
        // replacing it.
        unreadable = true;
        return std::nullopt;
    }

    const auto data = std::make_shared<const std::string> (readAll (descriptor, (size_t) info.st_size));
    auto loaded = readLibraryDocument (data, previous);

    if (! loaded.has_value())
    {
        // An empty file is replaced without a copy; one whose bytes are no library is kept aside
        // first.
        unreadable = ! data->empty();
        ::close (descriptor);
        return std::nullopt;
    }

    // The descriptor stays open, so the inode number recorded for the file cannot pass to another
    // file.
    remember (descriptor);
    return loaded;
}

bool LibraryFile::isUnchanged() const
{
    struct stat info
    {
    };

    // A rename over the path gives a new device or inode; an edit in place changes the size or a
    // time, and the changed time moves even when the modified time is set back.
    return identity.descriptor >= 0
        && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
        && (juce::int64) info.st_dev == identity.device
        && (juce::int64) info.st_ino == identity.inode
        && (juce::int64) info.st_size == identity.size
        && nanoseconds (modifiedTime (info)) == identity.modifiedNs
        && nanoseconds (changedTime (info)) == identity.changedNs;
}

void LibraryFile::forget()
{
    if (identity.descriptor >= 0)
        ::close (identity.descriptor);

    identity = {};
}

juce::Result LibraryFile::write (const LibraryDocument& document, const DocumentChange& change)
{
    const auto path = file.getFullPathName();
    file.getParentDirectory().createDirectory();

    const juce::TemporaryFile temporary (file);

    // The new text is complete before anything else happens, so a failed write leaves the old file
    // untouched and nothing copied aside.
    if (! writeDocument (document, change, temporary.getFile()))
        return juce::Result::fail ("Could not write the library file: " + path);

    if (! keepUnreadableFileAside())
        return juce::Result::fail ("Could not keep the unreadable library file aside, nothing was changed: " + path);

    // Opened before the rename, so the descriptor holds the inode that becomes the library file
    // whatever the path holds later.
    const auto descriptor = ::open (temporary.getFile().getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    const auto replaced = std::rename (temporary.getFile().getFullPathName().toRawUTF8(), path.toRawUTF8()) == 0
        || temporary.overwriteTargetFileWithTemporary();

    if (! replaced)
    {
        if (descriptor >= 0)
            ::close (descriptor);

        return juce::Result::fail ("Could not replace the library file: " + path);
    }

    unreadable = false;

    // remember runs after the rename, so the times it records include the rename's own change.
    if (descriptor >= 0)
        remember (descriptor);

    return juce::Result::ok();
}

bool LibraryFile::keepUnreadableFileAside() const
{
    if (! unreadable)
        return true;

    // Takes the first free name of the form name.unreadable-N, counting up from the current time
    // in milliseconds: if ...-1000 exists, ...-1001 is tried.
    auto stamp = juce::Time::currentTimeMillis();
    auto aside = file.getSiblingFile (file.getFileName() + ".unreadable-" + juce::String (stamp));

    while (aside.exists())
        aside = file.getSiblingFile (file.getFileName() + ".unreadable-" + juce::String (++stamp));

    return file.copyFileTo (aside);
}

void LibraryFile::remember (int descriptor)
{
    // An earlier descriptor is closed first; if fstat then fails, the new one is closed too and
    // the file stays forgotten.
    forget();

    struct stat info
    {
    };

    if (::fstat (descriptor, &info) != 0)
    {
        ::close (descriptor);
        return;
    }

    identity = { descriptor,
                 (juce::int64) info.st_dev,
                 (juce::int64) info.st_ino,
                 (juce::int64) info.st_size,
                 nanoseconds (modifiedTime (info)),
                 nanoseconds (changedTime (info)) };
}

} // namespace kx
