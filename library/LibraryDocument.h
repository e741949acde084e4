#pragma once

#include "library/LibraryText.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx
{

/** One child of the library root: its text as the file holds it, and what queries read from it.
    Its content never changes once made, so listings handed out can share it. */
struct LibraryChild
{
    enum class Kind : juce::uint8
    {
        sample,
        rootDir,
        other
    };

    /** The line end before the child and the child as the framework's XML writer writes it. */
    std::string_view line;

    /** Holds the line's bytes: the whole file as it was read, so that unchanged children lie
        there one after the other and are written in one piece, or the child's own. */
    std::shared_ptr<const std::string> storage;

    Kind kind = Kind::other;
    juce::String path, name, category;
    bool missing = false;
    bool favorite = false;

    /** It carries a root note, so its settings are stored. */
    bool hasSettings = false;

    /** The missing mark is written as "0" or "1", so setting it to what it says changes no text. */
    bool missingWrittenAsDigit = false;

    /** Rises from child to child along the document; -1 until the child is in one. */
    int position = -1;

    bool isSample() const noexcept { return kind == Kind::sample; }

    /** The child's text without the line end before it. */
    std::string_view text() const noexcept { return line.substr (libtext::kNewLine.size()); }

    /** Every property as text, as a read of the file gives them. */
    juce::ValueTree toTree() const;

    static std::shared_ptr<LibraryChild> fromTree (const juce::ValueTree& tree);
};

using LibraryChildren = std::vector<std::shared_ptr<LibraryChild>>;

/** The library file's content: the root's start tag and the children, each kept as its text. */
struct LibraryDocument
{
    /** "<KestrixLibrary" and the root's attributes as written. */
    std::string rootOpening;
    LibraryChildren children;

    static LibraryDocument empty();

    /** Where a child of this document stands, found by its position. */
    size_t indexOf (const LibraryChild& child) const;

    /** The file's bytes, exactly those the framework's XML writer writes for this library. */
    std::string text() const;

    /** The whole library as one tree. */
    juce::ValueTree toTree() const;
};

/** A change to a document: children replaced where they stand, children taken out (both by index,
    ascending, apart) and children added at the end. The document is not copied to describe it. */
struct DocumentChange
{
    std::vector<std::pair<size_t, std::shared_ptr<LibraryChild>>> replaced;
    std::vector<size_t> removed;
    LibraryChildren appended;

    /** The children the change takes out of the document, the replaced ones included. */
    LibraryChildren takenOut (const LibraryDocument& document) const;

    /** The children the change puts in. */
    LibraryChildren putIn() const;

    /** Makes the change, giving the new children positions that keep rising along the document. */
    void applyTo (LibraryDocument& document) const;

    /** Calls write with each piece of the file's text for the document as the change leaves it. */
    template <typename Write>
    void writeText (const LibraryDocument& document, Write&& write) const
    {
        write (libtext::kDeclaration);
        write (document.rootOpening);

        if (document.children.size() == removed.size() && appended.empty())
        {
            write (std::string_view ("/>\r\n"));
            return;
        }

        write (std::string_view (">"));
        auto nextReplaced = replaced.begin();
        auto nextRemoved = removed.begin();

        for (size_t i = 0; i < document.children.size(); ++i)
        {
            if (nextRemoved != removed.end() && *nextRemoved == i)
            {
                ++nextRemoved;
                continue;
            }

            if (nextReplaced != replaced.end() && nextReplaced->first == i)
                write ((nextReplaced++)->second->line);
            else
                write (document.children[i]->line);
        }

        for (const auto& child : appended)
            write (child->line);

        write (libtext::kRootClosing);
    }
};

/** The document the text holds, or nothing when it holds no library. Text in the writer's exact
    form is read directly, any other through the framework's parser behind the outside-XML guard.
    Children whose text is unchanged from the previous document are taken from it, not made anew. */
std::optional<LibraryDocument> readLibraryDocument (const std::shared_ptr<const std::string>& text, const LibraryDocument* previous = nullptr);

/** Only the direct read of the writer's exact form; nothing for text in any other form. */
std::optional<LibraryDocument> readExactLibraryDocument (const std::shared_ptr<const std::string>& text, const LibraryDocument* previous = nullptr);

} // namespace kx
