/*
 * Writes a ValueTree as text in the framework XML writer's exact form, and reads that form back
 * without the framework's parser. appendOpening and appendElement produce the text. They escape
 * each value through appendEscaped and wrap attributes by the same running length that
 * ExactReader::readAttributes checks, so text written here reads back. ExactReader keeps one
 * cursor into a string_view: a caller reads the root start, takes each child with skipChild or
 * readChild, then finishes with readRootEnd or readEnd, and a failed public read moves the cursor
 * back rather than leaving it partway. decode undoes the escaping, and parseChild hands any child
 * not in the exact form to parseOutsideXml.
 */
#include "library/LibraryText.h"

#include "core/OutsideXml.h"

#include <array>

namespace kx::libtext
{

namespace
{
    // Both appendOpening and readAttributes break the line before the next attribute once the
    // attributes already on it pass this many characters, so the two must share this value.
    constexpr int kLineWrapLength = 60;
    // Numeric references above the highest Unicode code point are refused.
    constexpr juce::uint32 kLastCodePoint = 0x10ffff;

    /** The characters the writer writes as they are. */
    bool isPlain (juce::juce_wchar c)
    {
        // Built once, on the first call; it marks the ASCII characters that are written without
        // escaping.
        static const auto plain = []
        {
            std::array<bool, 128> table {};

            for (const auto* p = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:-()_+=?!$#@[]/|*%~{}'\\"; *p != 0; ++p)
                table[(size_t) *p] = true;

            return table;
        }();

        // The range check comes first, so the table is only ever indexed below 128; everything
        // else gets escaped.
        return (juce::uint32) c < 128 && plain[(size_t) c];
    }

    /** The characters the parser takes into a name. */
    bool isNameChar (char c)
    {
        // ':' and '.' count as name characters, so a name like "base64:data" reads as a single
        // name, which readAttributes then refuses.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':' || c == '.';
    }

    // These are the four characters written by name; the apostrophe is in the plain set and so is
    // never escaped.
    const char* namedEntity (juce::juce_wchar c)
    {
        switch (c)
        {
            case '&':
                return "&amp;";
            case '"':
                return "&quot;";
            case '>':
                return "&gt;";
            case '<':
                return "&lt;";
            default:
                return nullptr;
        }
    }

    // Walks the string up to its terminating zero. Plain characters are copied, the four named
    // ones become entities and anything else becomes a decimal reference, so 'é' (233) becomes
    // "&#233;" and a line feed becomes "&#10;".
    void appendEscaped (std::string& out, const juce::String& text)
    {
        for (auto t = text.getCharPointer();;)
        {
            const auto c = t.getAndAdvance();

            if (c == 0)
                return;

            if (isPlain (c))
                out += (char) c;
            else if (const auto* entity = namedEntity (c))
                out += entity;
            else
                out.append ("&#").append (std::to_string ((juce::uint32) c)).append (";");
        }
    }

    // A code point takes at most four UTF-8 bytes, so eight is room enough; how far the writer
    // advanced gives the count of bytes to append.
    void appendUtf8 (std::string& out, juce::juce_wchar c)
    {
        char bytes[8];
        juce::CharPointer_UTF8 writer (bytes);
        writer.write (c);
        out.append (bytes, (size_t) (writer.getAddress() - bytes));
    }

    /** The character an entity the writer writes stands for at the start of text (just after its
        '&'), and its length up to and including the ';'; 0 for any other entity. */
    juce::juce_wchar readWrittenEntity (std::string_view text, size_t& length)
    {
        // Named entities are matched first, against their text without the '&': "amp;x" gives '&'
        // with length 4.
        for (const auto c : { '&', '"', '>', '<' })
        {
            const std::string_view entity (namedEntity (c) + 1);

            if (text.substr (0, entity.size()) == entity)
            {
                length = entity.size();
                return c;
            }
        }

        // A decimal reference must start with a digit from 1 to 9, since the writer never writes
        // leading zeros, and needs at least one digit and its ';'.
        if (text.size() < 3 || text[0] != '#' || text[1] < '1' || text[1] > '9')
            return 0;

        juce::uint32 code = 0;

        // Digits start at index 1, and ';' must come no later than index 8. That caps the number
        // at seven digits, enough for 1114111 and small enough that code cannot overflow.
        for (size_t i = 1; i < text.size() && i <= 8; ++i)
        {
            if (text[i] == ';')
            {
                // The writer spells every other character as it is or by name.
                const auto isSurrogate = code >= 0xd800 && code <= 0xdfff;

                // Refusing anything the writer would have spelled another way keeps accepted text
                // identical to writer output. For example, "#65;" is 'A', which the writer writes
                // as is, so it gives 0.
                if (isPlain ((juce::juce_wchar) code) || namedEntity ((juce::juce_wchar) code) != nullptr || isSurrogate || code > kLastCodePoint)
                    return 0;

                // The length covers '#', the digits and ';': in "#233;" the ';' is at index 4, so
                // the length is 5.
                length = i + 1;
                return (juce::juce_wchar) code;
            }

            if (text[i] < '0' || text[i] > '9')
                return 0;

            code = code * 10 + (juce::uint32) (text[i] - '0');
        }

        return 0;
    }

    /** Whether the property's name came before it. */
    bool isRepeated (const juce::ValueTree& element, int index)
    {
        // Compares against every earlier property, so the cost grows with the square of the count;
        // appendOpening uses it to write only the first of a repeated name.
        for (int earlier = 0; earlier < index; ++earlier)
            if (element.getPropertyName (earlier) == element.getPropertyName (index))
                return true;

        return false;
    }

    juce::Identifier identifierOf (std::string_view name)
    {
        // Names here come from readName and are ASCII, so the count passed equals the view's byte
        // length, and the view need not end in a zero.
        return juce::String (juce::CharPointer_UTF8 (name.data()), name.size());
    }
} // namespace

//==============================================================================
void appendOpening (std::string& out, const juce::ValueTree& element, int indent)
{
    // The opening ends after the last attribute; appendElement adds "/>" or ">".
    const auto type = element.getType().toString();

    out.append ((size_t) indent, ' ');
    out += '<';
    out += type.toStdString();

    // Counts the characters of attributes written since the last line break, each with its leading
    // space, but not the indent or "<Type".
    auto lineLength = 0;

    for (int i = 0; i < element.getNumProperties(); ++i)
    {
        const auto name = element.getPropertyName (i);

        // Only a tree read from XML that gives an attribute twice holds a name twice; the tree
        // answers the first, so that is the one the library holds.
        if (isRepeated (element, i))
            continue;

        // Wraps before the next attribute. With indent 2 and type "Sample" the new line gets 9
        // spaces, so that attribute's leading space lines up with the first one's after "<Sample".
        if (lineLength > kLineWrapLength)
        {
            out += kNewLine;
            out.append ((size_t) (indent + type.length() + 1), ' ');
            lineLength = 0;
        }

        const auto start = out.size();
        const auto& value = element.getProperty (name);
        // Binary values go out as base64 text under the name prefixed with "base64:"; every other
        // value goes out as its string form.
        const auto* binary = value.getBinaryData();

        out += ' ';
        out += (binary != nullptr ? "base64:" + name.toString() : name.toString()).toStdString();
        out += "=\"";
        appendEscaped (out, binary != nullptr ? binary->toBase64Encoding() : value.toString());
        out += '"';
        lineLength += (int) (out.size() - start);
    }
}

void appendElement (std::string& out, const juce::ValueTree& element, int indent)
{
    // Each child goes on a new line two spaces deeper, and the closing tag sits on its own line at
    // the element's indent; an element without children closes with "/>" on the same line.
    appendOpening (out, element, indent);

    if (element.getNumChildren() == 0)
    {
        out += "/>";
        return;
    }

    out += '>';

    for (const auto& child : element)
    {
        out += kNewLine;
        appendElement (out, child, indent + 2);
    }

    out += kNewLine;
    out.append ((size_t) indent, ' ');
    out += "</";
    out += element.getType().toString().toStdString();
    out += '>';
}

// Indented by kChildIndent, with the line ends around it left to the caller, which matches what
// readChild and readChildElement expect.
std::string childText (const juce::ValueTree& child)
{
    std::string text;
    appendElement (text, child, kChildIndent);
    return text;
}

juce::String decode (std::string_view writtenValue)
{
    // Without any '&' the bytes are taken as UTF-8 directly.
    const auto firstEntity = writtenValue.find ('&');

    if (firstEntity == std::string_view::npos)
        return juce::String (juce::CharPointer_UTF8 (writtenValue.data()), writtenValue.size());

    std::string decoded (writtenValue.substr (0, firstEntity));

    // Expects a value that readValue accepted, where every '&' starts an entity readWrittenEntity
    // can read.
    for (auto i = firstEntity; i < writtenValue.size();)
    {
        if (writtenValue[i] != '&')
        {
            decoded += writtenValue[i++];
            continue;
        }

        size_t length = 0;
        appendUtf8 (decoded, readWrittenEntity (writtenValue.substr (i + 1), length));
        // length counts from after the '&'. For "a&amp;b", "a" is copied, "amp;" at index 1 reads
        // with length 4, '&' is appended, the index moves to 6 and "b" is copied.
        i += length + 1;
    }

    return juce::String::fromUTF8 (decoded.data(), (int) decoded.size());
}

//==============================================================================
bool ExactReader::readText (std::string_view expected)
{
    // substr stops at the end of the text, so a shorter remainder simply fails to compare.
    if (text.substr (position, expected.size()) != expected)
        return false;

    position += expected.size();
    return true;
}

bool ExactReader::readName (std::string_view& name)
{
    // Takes the longest run of name characters; an empty run fails with the cursor unmoved.
    auto end = position;

    while (end < text.size() && isNameChar (text[end]))
        ++end;

    if (end == position)
        return false;

    name = text.substr (position, end - position);
    position = end;
    return true;
}

// Only plain ASCII and entities the writer writes may appear between the quotes; a byte of 128 or
// more, a '<' or a stray '&' fails the read.
bool ExactReader::readValue (std::string_view& value)
{
    if (! readText ("=\""))
        return false;

    for (auto end = position; end < text.size();)
    {
        const auto c = text[end];

        if (c == '"')
        {
            value = text.substr (position, end - position);
            position = end + 1;
            return true;
        }

        if (c == '&')
        {
            size_t length = 0;

            if (readWrittenEntity (text.substr (end + 1), length) == 0)
                return false;

            end += length + 1;
        }
        else if (isPlain ((unsigned char) c))
        {
            ++end;
        }
        else
        {
            return false;
        }
    }

    // The text ended before the closing quote.
    return false;
}

// Mirrors appendOpening: the same running length, counted from each attribute's leading space,
// decides where a line break and its indent must stand. The tag's '/' or '>' is seen but not
// taken.
bool ExactReader::readAttributes (int indent, size_t typeLength, std::vector<RawAttribute>& attributes)
{
    attributes.clear();

    for (auto lineLength = 0;;)
    {
        if (text.substr (position, 1) == "/" || text.substr (position, 1) == ">")
            return true;

        if (lineLength > kLineWrapLength)
        {
            if (! readText (kNewLine))
                return false;

            // The continuation line must hold exactly indent plus type length plus one spaces, as
            // appendOpening writes them.
            const auto wrapIndent = (size_t) indent + typeLength + 1;

            if (text.size() - position < wrapIndent || text.substr (position, wrapIndent).find_first_not_of (' ') != std::string_view::npos)
                return false;

            position += wrapIndent;
            lineLength = 0;
        }

        const auto start = position;
        RawAttribute attribute;

        if (! readText (" ") || ! readName (attribute.name) || ! readValue (attribute.value))
            return false;

        // The framework turns these into binary values, and keeps repeated names apart.
        if (attribute.name.substr (0, 7) == "base64:")
            return false;

        // A name given twice sends the text to the framework's parser instead.
        for (const auto& earlier : attributes)
            if (earlier.name == attribute.name)
                return false;

        attributes.push_back (attribute);
        lineLength += (int) (position - start);
    }
}

bool ExactReader::readRootStart (std::string_view rootType, std::string_view& opening, bool& hasChildren)
{
    std::vector<RawAttribute> attributes;
    // The opening slice starts right after the declaration, so the cursor must begin at the start
    // of the text; a failure sets it back to 0.
    const auto openingStart = kDeclaration.size();

    if (readText (kDeclaration) && readText ("<") && readText (rootType) && readAttributes (0, rootType.size(), attributes))
    {
        opening = text.substr (openingStart, position - openingStart);
        // ">" means children follow; otherwise the tag must close with "/>".
        hasChildren = readText (">");

        if (hasChildren || readText ("/>"))
            return true;
    }

    position = 0;
    return false;
}

bool ExactReader::skipChild (std::string_view childLine)
{
    const auto start = position;

    // The child line carries its own leading line end. The line end after it is checked but left
    // in place for the next child or the root's closing tag to take.
    if (readText (childLine) && text.substr (position, kNewLine.size()) == kNewLine)
        return true;

    position = start;
    return false;
}

bool ExactReader::readChild (std::string_view& childLine, std::string_view& type, std::vector<RawAttribute>& attributes)
{
    const auto start = position;

    // childLine spans the leading line end and the child, the exact slice a later skipChild
    // compares against.
    if (readText (kNewLine) && readChildElement (type, attributes))
    {
        childLine = text.substr (start, position - start);
        return true;
    }

    position = start;
    return false;
}

bool ExactReader::readChildElement (std::string_view& type, std::vector<RawAttribute>& attributes)
{
    const auto start = position;

    // "  <" is the kChildIndent spaces; only children that close themselves are accepted, so any
    // deeper text goes to the framework.
    if (readText ("  <") && readName (type) && readAttributes (kChildIndent, type.size(), attributes) && readText ("/>"))
        return true;

    position = start;
    return false;
}

bool ExactReader::readRootEnd (std::string_view rootType)
{
    const auto start = position;

    // The closing tag must be followed by one line end and nothing else.
    if (readText (kNewLine) && readText ("</") && readText (rootType) && readText (">") && readEnd())
        return true;

    position = start;
    return false;
}

bool ExactReader::readEnd()
{
    // The remainder is compared whole first, so a failure takes nothing.
    return text.substr (position) == kNewLine && readText (kNewLine);
}

//==============================================================================
std::optional<juce::String> readAttribute (std::string_view childText, std::string_view name)
{
    ExactReader reader (childText);
    std::string_view type;
    std::vector<RawAttribute> attributes;

    // The whole text must be one child in the exact form; otherwise, or when that attribute is
    // absent, nothing is returned.
    if (reader.readChildElement (type, attributes) && reader.isAtEnd())
        for (const auto& attribute : attributes)
            if (attribute.name == name)
                return decode (attribute.value);

    return std::nullopt;
}

juce::ValueTree parseChild (std::string_view childText)
{
    ExactReader reader (childText);
    std::string_view type;
    std::vector<RawAttribute> attributes;

    // The exact form builds the tree straight from the slices, decoding each value.
    if (reader.readChildElement (type, attributes) && reader.isAtEnd())
    {
        juce::ValueTree child (identifierOf (type));

        for (const auto& attribute : attributes)
            child.setProperty (identifierOf (attribute.name), decode (attribute.value), nullptr);

        return child;
    }

    // Any other text goes through parseOutsideXml; when that gives nothing, the result is an
    // invalid tree.
    const auto xml = parseOutsideXml (juce::String::fromUTF8 (childText.data(), (int) childText.size()));
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

} // namespace kx::libtext
