#include "library/LibraryFile.h"

#include "core/LibraryIds.h"
#include "core/OutsideXml.h"

#include <array>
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
    const auto loaded = xml != nullptr ? valueTreeFromOutsideXml (*xml) : juce::ValueTree();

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
