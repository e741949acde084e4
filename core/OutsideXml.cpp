#include "core/OutsideXml.h"

#include <cstring>

namespace kx
{

namespace
{
    using Cursor = juce::CharPointer_UTF8;

    bool startsWith (Cursor text, const char* prefix)
    {
        return juce::CharacterFunctions::compareUpTo (text, juce::CharPointer_ASCII (prefix), (int) std::strlen (prefix)) == 0;
    }

    /** Moves past the terminator; false when the text ends first. */
    bool skipPast (Cursor& text, const char* terminator)
    {
        const auto found = text.indexOf (juce::CharPointer_ASCII (terminator));

        if (found < 0)
            return false;

        text += found + (int) std::strlen (terminator);
        return true;
    }

    bool isIdentifierChar (juce::juce_wchar c)
    {
        if (c < 128)
            return juce::CharacterFunctions::isLetterOrDigit ((char) c) || c == '_' || c == '-' || c == ':' || c == '.';

        return c >= 160 && juce::CharacterFunctions::isLetterOrDigit (c);
    }

    Cursor endOfIdentifier (Cursor text)
    {
        while (isIdentifierChar (*text))
            ++text;

        return text;
    }

    /** Whitespace, comments and processing instructions, which the parser skips between tokens.
        False when the text ends. */
    bool skipSpace (Cursor& text)
    {
        for (;;)
        {
            text.incrementToEndOfWhitespace();

            if (text.isEmpty())
                return false;

            if (startsWith (text, "<!--"))
            {
                text += 4;

                if (! skipPast (text, "-->"))
                    return false;
            }
            else if (startsWith (text, "<?"))
            {
                text += 2;

                if (! skipPast (text, "?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    /** At an '&': the five predefined entities and bounded numeric ones are the only forms the
        parser reads without jumping to whatever ';' comes next. */
    bool skipEntity (Cursor& text)
    {
        ++text;

        for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (text.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), (int) std::strlen (name)) == 0)
            {
                text += (int) std::strlen (name);
                return true;
            }
        }

        if (*text != '#')
            return false;

        ++text;
        const auto hex = *text == 'x' || *text == 'X';
        const auto maxDigits = hex ? 8 : 12;

        if (hex)
            ++text;

        auto numDigits = 0;

        for (; *text != ';'; ++text)
        {
            const auto isDigit = hex ? juce::CharacterFunctions::getHexDigitValue (*text) >= 0 : (*text >= '0' && *text <= '9');

            if (! isDigit || ++numDigits > maxDigits)
                return false;
        }

        ++text;
        return numDigits > 0;
    }

    enum class Step
    {
        goOn,
        stop,
        refuse
    };

    /** From the opening quote to just past the closing one. */
    Step skipQuoted (Cursor& text)
    {
        const auto quote = text.getAndAdvance();

        for (;;)
        {
            const auto c = *text;

            if (c == 0)
                return Step::stop;

            if (c == quote)
            {
                ++text;
                return Step::goOn;
            }

            if (c == '&')
            {
                if (! skipEntity (text))
                    return Step::refuse;

                continue;
            }

            ++text;
        }
    }

    /** Text between tags, up to the next '<' that is not a comment. */
    Step skipCharacters (Cursor& text)
    {
        for (;;)
        {
            const auto c = *text;

            if (c == 0)
                return Step::stop;

            if (c == '<')
            {
                if (! startsWith (text, "<!--"))
                    return Step::goOn;

                text += 4;

                if (! skipPast (text, "-->"))
                    return Step::stop;

                continue;
            }

            if (c == '&')
            {
                if (! skipEntity (text))
                    return Step::refuse;

                continue;
            }

            ++text;
        }
    }

    /** What a start tag turned out to be, read from just after its '<' the way the parser reads it. */
    enum class Tag
    {
        withChildren,
        childless,
        unfinished,
        refused
    };

    Tag readTag (Cursor& text)
    {
        // The parser looks for a missing name past whitespace, comments and instructions, and from
        // there can go round in circles; no file of ours has a tag without a name.
        if (endOfIdentifier (text) == text)
            return Tag::refused;

        text = endOfIdentifier (text);

        for (;;)
        {
            if (! skipSpace (text))
                return Tag::unfinished;

            const auto c = *text;

            if (c == '/' && text[1] == '>')
            {
                text += 2;
                return Tag::childless;
            }

            if (c == '>')
            {
                ++text;
                return Tag::withChildren;
            }

            if (! isIdentifierChar (c))
                return Tag::childless;

            text = endOfIdentifier (text);

            if (! skipSpace (text))
                return Tag::unfinished;

            if (text.getAndAdvance() != '=')
                return Tag::childless;

            if (! skipSpace (text))
                return Tag::unfinished;

            if (*text != '"' && *text != '\'')
                return Tag::childless;

            if (const auto step = skipQuoted (text); step != Step::goOn)
                return step == Step::stop ? Tag::unfinished : Tag::refused;
        }
    }

    /** A document type declaration, its angle brackets counted as the parser counts them. */
    bool skipDoctype (Cursor& text)
    {
        for (int open = 0;;)
        {
            const auto c = text.getAndAdvance();

            if (c == 0)
                return false;

            if (c == '<')
                ++open;
            else if (c == '>' && --open == 0)
                return true;
        }
    }
} // namespace

bool isSafeToParseAsXml (const juce::String& text)
{
    auto cursor = text.getCharPointer();

    // Before the document element only a declaration of the document type may be skipped whole;
    // the parser reads everything after the document element closes as trailing text.
    for (auto depth = 0, documentElements = 0; documentElements == 0 || depth > 0;)
    {
        if (const auto step = skipCharacters (cursor); step != Step::goOn)
            return step == Step::stop;

        const auto inDocument = depth > 0;

        if (inDocument && startsWith (cursor, "<![CDATA["))
        {
            if (! skipPast (cursor, "]]>"))
                return true;
        }
        else if (! inDocument && startsWith (cursor, "<!DOCTYPE"))
        {
            if (! skipDoctype (cursor))
                return true;
        }
        else if (startsWith (cursor, "<?"))
        {
            // As the parser does, the end is looked for after the opening: in "<?>" it is not there yet.
            cursor += 2;

            if (! skipPast (cursor, "?>"))
                return true;

            // Inside an element the parser skips an instruction to find text, rolls back to read
            // that text from before the instruction, stops at its '<' and starts over: forever.
            if (auto next = cursor; inDocument && skipSpace (next) && *next != '<')
                return false;
        }
        else if (inDocument && startsWith (cursor, "</"))
        {
            --depth;

            if (! skipPast (cursor, ">"))
                return true;
        }
        else
        {
            ++cursor;

            if (++depth > kMaxOutsideXmlDepth)
                return false;

            const auto tag = readTag (cursor);

            if (tag == Tag::refused)
                return false;

            if (tag == Tag::unfinished)
                return true;

            if (tag == Tag::childless)
                --depth;

            if (! inDocument)
                ++documentElements;
        }
    }

    return true;
}

namespace
{
    /** The framework's binary text is the byte count, a dot, then six bits per character. */
    bool isPlausibleBinary (const juce::String& text)
    {
        const auto dot = text.indexOfChar ('.');
        const auto count = text.substring (0, dot);

        if (dot <= 0 || dot > 10 || ! count.containsOnly ("0123456789"))
            return false;

        return count.getLargeIntValue() <= ((juce::int64) (text.length() - dot - 1) * 6 + 7) / 8;
    }

    // ValueTree::fromXml decodes "base64:" attributes into binary properties, trusting the count
    // written before the data: "-1.0" asks for the whole address space.
    bool hasImplausibleBinary (const juce::XmlElement& element)
    {
        for (int i = 0; i < element.getNumAttributes(); ++i)
            if (element.getAttributeName (i).startsWith ("base64:") && ! isPlausibleBinary (element.getAttributeValue (i)))
                return true;

        for (const auto* child : element.getChildIterator())
            if (hasImplausibleBinary (*child))
                return true;

        return false;
    }

    // Kestrix's files hold nothing between their tags; the value-tree conversion has no place for
    // text and treats it as a programming error.
    void dropTextElements (juce::XmlElement& element)
    {
        element.deleteAllTextElements();

        for (auto* child : element.getChildIterator())
            dropTextElements (*child);
    }
} // namespace

std::unique_ptr<juce::XmlElement> parseOutsideXml (const juce::String& text)
{
    if (! isSafeToParseAsXml (text))
        return nullptr;

    auto xml = juce::XmlDocument::parse (text);

    if (xml != nullptr && hasImplausibleBinary (*xml))
        return nullptr;

    return xml;
}

juce::ValueTree valueTreeFromOutsideXml (juce::XmlElement& xml)
{
    dropTextElements (xml);
    return juce::ValueTree::fromXml (xml);
}

std::unique_ptr<juce::XmlElement> parseOutsideXml (const juce::File& file)
{
    return parseOutsideXml (file.loadFileAsString());
}

} // namespace kx
