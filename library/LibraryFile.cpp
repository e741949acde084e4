#include "library/LibraryFile.h"

#include "core/LibraryIds.h"
#include "core/OutsideXml.h"
#include "library/LibraryText.h"
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx
{

namespace
{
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

    bool writeLibraryXml (const juce::ValueTree& tree, const juce::File& target)
    {
        std::string text (libtext::kDeclaration);
        libtext::appendElement (text, tree, 0);
        text += libtext::kNewLine;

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
LibraryFile::LibraryFile (const juce::File& fileToUse)
    : file (fileToUse)
{
}

LibraryFile::~LibraryFile()
{
    forget();
}

juce::ValueTree LibraryFile::read()
{
    forget();
    unreadable = false;

    struct stat info
    {
    };

    // Only a plain file is read: a pipe or device in its place would block or never end.
    if (file.getFullPathName().isEmpty() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return {};

    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (descriptor < 0)
    {
        unreadable = true;
        return {};
    }

    const auto data = readAll (descriptor);
    const auto xml = parseOutsideXml (juce::String::createStringFromData (data.getData(), (int) data.getSize()));
    const auto loaded = xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();

    if (! loaded.isValid() || loaded.getType() != lib::kLibrary)
    {
        unreadable = data.getSize() > 0;
        ::close (descriptor);
        return {};
    }

    remember (descriptor);
    return loaded;
}

bool LibraryFile::isUnchanged() const
{
    struct stat info
    {
    };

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

juce::Result LibraryFile::write (const juce::ValueTree& tree)
{
    const auto path = file.getFullPathName();
    file.getParentDirectory().createDirectory();

    const juce::TemporaryFile temporary (file);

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

    unreadable = false;

    if (descriptor >= 0)
        remember (descriptor);

    return juce::Result::ok();
}

bool LibraryFile::keepUnreadableFileAside() const
{
    if (! unreadable)
        return true;

    auto stamp = juce::Time::currentTimeMillis();
    auto aside = file.getSiblingFile (file.getFileName() + ".unreadable-" + juce::String (stamp));

    while (aside.exists())
        aside = file.getSiblingFile (file.getFileName() + ".unreadable-" + juce::String (++stamp));

    return file.copyFileTo (aside);
}

void LibraryFile::remember (int descriptor)
{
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
