#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The library file's text exactly as the framework's XML writer gives it (XmlElement::writeTo with
// its default format, for the element ValueTree::createXml makes), written and read one child of
// the root at a time, so that a change writes the children it did not touch from their text.
namespace kx::libtext
{

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";
constexpr std::string_view kNewLine = "\r\n";
constexpr std::string_view kRootType = "KestrixLibrary";
constexpr std::string_view kRootClosing = "\r\n</KestrixLibrary>\r\n";
constexpr int kChildIndent = 2;

/** "<Type" and the attributes, wrapped as the writer wraps them at this indent; a name the tree
    holds twice is written once, with the value the tree answers for it. */
void appendOpening (std::string& out, const juce::ValueTree& element, int indent);

/** The element and everything below it, as the writer writes it at this indent. */
void appendElement (std::string& out, const juce::ValueTree& element, int indent);

/** A child of the root as the writer writes it: indented, without the line ends around it. */
std::string childText (const juce::ValueTree& child);

/** An attribute as written: the value still escaped. */
struct RawAttribute
{
    std::string_view name;
    std::string_view value;
};

/** The value of an attribute that readElement accepted. */
juce::String decode (std::string_view writtenValue);

/** Walks text that should be in the writer's form. Every read takes only that exact form and
    leaves the cursor where it was when the text differs in any way, even one the framework's
    parser would accept; the caller then parses the whole text with the framework. Text it accepts
    is plain ASCII, holds no entity the writer would not write and no element deeper than the
    children of the root, so it is text the outside-XML guard lets through. */
class ExactReader
{
public:
    explicit ExactReader (std::string_view textToRead)
        : text (textToRead)
    {
    }

    /** The declaration and the root's start tag; opening is "<" with the root's type and
        attributes, hasChildren whether the tag ends in ">" rather than "/>". */
    bool readRootStart (std::string_view rootType, std::string_view& opening, bool& hasChildren);

    /** Exactly this line (a line end and a child's text) followed by another line end. */
    bool skipChild (std::string_view childLine);

    /** A line end and a child without children of its own; the two as one line, the child's type
        and attributes. */
    bool readChild (std::string_view& childLine, std::string_view& type, std::vector<RawAttribute>& attributes);

    /** A child without children of its own, indented but with no line end before it. */
    bool readChildElement (std::string_view& type, std::vector<RawAttribute>& attributes);

    /** The root's closing tag after its children, its line end, and nothing after them. */
    bool readRootEnd (std::string_view rootType);

    /** The line end after a childless root, and nothing after it. */
    bool readEnd();

    bool isAtEnd() const noexcept { return position == text.size(); }

private:
    bool readAttributes (int indent, size_t typeLength, std::vector<RawAttribute>& attributes);
    bool readName (std::string_view& name);
    bool readValue (std::string_view& value);
    bool readText (std::string_view expected);

    std::string_view text;
    size_t position = 0;
};

/** One attribute's value from a child's text in the exact form; nothing when the text has no such
    attribute or is in another form. */
std::optional<juce::String> readAttribute (std::string_view childText, std::string_view name);

/** A child's text (as childText writes it) as a tree: the exact form read directly, any other
    through the framework's parser behind the outside-XML guard; invalid when neither reads it. */
juce::ValueTree parseChild (std::string_view text);

} // namespace kx::libtext
