#pragma once

#include "library/LibraryDocument.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace kx
{

/** The library's XML file on disk: reads it, tells whether it is still what was last read or
    written, and replaces it whole.

    The file is replaced by writing a file beside it and renaming that over it, so a reader sees
    the old file or the new one, never a part. A file that exists but holds no library is copied
    aside before it is first replaced. Takes no lock: the store serialises its calls. */
class LibraryFile
{
public:
    explicit LibraryFile (const juce::File& file);
    ~LibraryFile();

    const juce::File& getFile() const noexcept { return file; }

    /** The library the file holds, or nothing when there is no plain file or it holds no library
        (which it then remembers, to keep the file aside before replacing it). Children the
        previous document holds with the same text are taken from it. */
    std::optional<LibraryDocument> read (const LibraryDocument* previous = nullptr);

    /** True when the file is, by its identity, size and times, the one last read or written. */
    bool isUnchanged() const;

    /** Stops taking the file as unchanged until the next read or write. */
    void forget();

    /** Writes the document as the change leaves it beside the file and puts it in the file's
        place; a failure says why. */
    juce::Result write (const LibraryDocument& document, const DocumentChange& change = {});

private:
    /** What the file was when it was last read or written. The open descriptor keeps the inode
        alive, so its number cannot be handed to a newer file. */
    struct Identity
    {
        int descriptor = -1;
        juce::int64 device = 0, inode = 0, size = 0, modifiedNs = 0, changedNs = 0;
    };

    bool keepUnreadableFileAside() const;
    void remember (int descriptor);

    const juce::File file;
    Identity identity;

    /** The file exists but is no library: a copy is kept aside before it is overwritten. */
    bool unreadable = false;

    JUCE_DECLARE_NON_COPYABLE (LibraryFile)
};

} // namespace kx
