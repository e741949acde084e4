/*
 * Exercises isSafeToParseAsXml, the gate for XML text that comes from outside the program,
 * together with parseOutsideXml and valueTreeFromOutsideXml. Each case states whether the gate
 * accepts the text. Refused texts must also make parseOutsideXml return nullptr, and accepted ones
 * must parse and come back. The cases cover the kMaxOutsideXmlDepth limit, shapes that would trap
 * the parser in a loop, entities, binary attributes, and text between tags, which is removed
 * before a value tree is built.
 */
#include "core/OutsideXml.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

namespace kx
{
namespace
{
    // Concatenates text the given number of times, so zero or fewer times gives an empty string.
    juce::String repeated (const juce::String& text, int times)
    {
        juce::MemoryOutputStream out;

        for (int i = 0; i < times; ++i)
            out << text;

        return out.toString();
    }

    // Builds depth elements each inside the last, for example nested (2) is "<a><a></a></a>".
    juce::String nested (int depth)
    {
        return repeated ("<a>", depth) + repeated ("</a>", depth);
    }

    // Each refused text would send the parser hundreds of thousands of levels deep; each accepted
    // one is a shape that real files take, however much it looks like nesting.
    TEST (OutsideXml, RefusesTextThatWouldNestTooDeepAndAcceptsWhatOnlyLooksDeep)
    {
        // Far beyond kMaxOutsideXmlDepth, so a gate that lost count partway would still let a
        // dangerous depth through.
        constexpr int deep = 300000;

        const struct
        {
            const char* what;
            juce::String text;
            bool safe;
        } cases[] = {
            { "as deep as allowed", nested (kMaxOutsideXmlDepth), true },
            { "one level deeper", nested (kMaxOutsideXmlDepth + 1), false },
            { "plainly deep", nested (deep), false },
            { "deep without closing tags", "<?xml version=\"1.0\"?>\n" + repeated ("<a x=\"1\">", deep), false },
            { "deep after a stray quote in a tag", "<r><a \"" + repeated ("<b>", deep) + "\"/></r>", false },
            { "deep after an unquoted value", "<r><a x=1 " + repeated ("<b>", deep) + "/></r>", false },
            { "deep after a value that holds a closing tag", "<r a=\"</r>\">" + repeated ("<b>", deep), false },
            { "deep where values hold \"/>\"", "<r>" + repeated ("<b c=\"/>\">", deep), false },
            { "deep after a tag without a name", "<r><a>< !" + repeated ("<b>", deep), false },
            { "deep after a document type inside the document", "<r><!DOCTYPE x [" + repeated ("<b>", deep) + "]>", false },
            { "an entity that expands itself", "<!DOCTYPE r [<!ENTITY e \"<b>&e;</b>\">]><r>&e;</r>", false },
            { "an undeclared entity", "<r>&nbsp;</r>", false },
            { "an entity the parser would look for up to the next ';'", "<r a=\"&x\" b='" + repeated ("<b>", deep) + ";'/>", false },
            { "a numeric entity that runs on", "<r>&#1234567890123;</r>", false },
            { "flat and long", "<KestrixLibrary>" + repeated ("\r\n  <Sample path=\"/a/b.wav\" name=\"b\"/>", 50000) + "</KestrixLibrary>", true },
            { "deep only inside a comment", "<r><!--" + repeated ("<b>", deep) + "--></r>", true },
            { "deep only inside character data", "<r><![CDATA[" + repeated ("<b>", deep) + "]]></r>", true },
            { "deep only inside a value", "<r a=\"" + repeated ("<b>", deep) + "\"/>", true },
            { "deep only after the document element", "<r/>" + repeated ("<b>", deep), true },
            { "entities as Kestrix writes them", "<r path=\"/R&amp;B/&#233;t&#xE9; &quot;x&quot; &lt;&gt; &apos;\">a &amp; b</r>", true },
            { "a document type without entities", "<!DOCTYPE r><r><b/></r>", true },
            { "empty", "", true },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // SCOPED_TRACE names the failing case, because the texts themselves are too long to
            // print usefully.
            EXPECT_EQ (isSafeToParseAsXml (c.text), c.safe);

            // Refused texts must also be refused by parseOutsideXml itself, so the gate cannot be
            // bypassed by calling the parser directly.
            if (! c.safe)
                EXPECT_EQ (parseOutsideXml (c.text), nullptr);
        }
    }

    // Each refused text keeps the parser going round one spot for ever; each accepted one it leaves.
    TEST (OutsideXml, RefusesTextThatWouldKeepTheParserLooping)
    {
        // Processing instructions and nameless tags that come before text are refused. The same
        // instructions before an element, a closing tag or the end of the text, and comments
        // before text, are accepted.
        const struct
        {
            const char* what;
            const char* text;
            bool safe;
        } cases[] = {
            { "an instruction before text", "<r><?x?>t</r>", false },
            { "an instruction inside text", "<r>t<?x?>u</r>", false },
            { "an instruction and a comment before text", "<r>\r\n  <?x?><!-- c -->\r\n  t</r>", false },
            { "a preset with an instruction before text", "<Kestrix><PARAMS/><?xml version=\"1.0\"?>ev/a.wav\"/></Kestrix>", false },
            { "a tag whose name follows an instruction", "<r><<?x?>\rb><c/>t<?x?></b></r>", false },
            { "a tag without a name", "<r>< b/></r>", false },
            { "an instruction opening as \"<?>\" before text", "<r>a<?> <b\"?>t</r>", false },
            { "an instruction opening as \"<?>\" before an element", "<r><?>b<c?><d/></r>", true },
            { "an instruction before an element", "<r><?x?>\r\n<b/></r>", true },
            { "an instruction before the closing tag", "<r><?x?></r>", true },
            { "an instruction at the end of the text", "<r><?x?>  ", true },
            { "a comment before text", "<r><!-- c -->t</r>", true },
            { "an instruction before the document element", "<?xml version=\"1.0\"?><?x?>\r\n<r>t</r>", true },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            EXPECT_EQ (isSafeToParseAsXml (c.text), c.safe);

            // Parsing what is accepted must come back.
            if (c.safe)
                parseOutsideXml (juce::String (c.text));
        }
    }

    TEST (OutsideXml, ParsesWhatItAccepts)
    {
        // The text holds a declaration, a comment and entities in an attribute, as a saved preset
        // can, and it must parse.
        const auto xml = parseOutsideXml (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- note -->\r\n"
                                                        "<Kestrix version=\"1\"><PARAMS><PARAM id=\"drive\" value=\"3.0\"/></PARAMS>"
                                                        "<CurrentSample path=\"/R&amp;B/k&#233;ck.wav\"/></Kestrix>"));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getChildByName ("PARAMS")->getChildElement (0)->getStringAttribute ("id"), "drive");
        // The numeric entity must be decoded into the same character that the UTF-8 bytes of the
        // expected path spell.
        EXPECT_EQ (xml->getChildByName ("CurrentSample")->getStringAttribute ("path"), juce::CharPointer_UTF8 ("/R&B/k\xc3\xa9"
                                                                                                               "ck.wav"));
        // A duplicated attribute followed by one without a value makes the text unreadable, so the
        // result is nullptr.
        EXPECT_EQ (parseOutsideXml (juce::String ("<a><b x=\"1\" x></b></a>")), nullptr);

        // Converted to a tree, a binary attribute allocates whatever size it states.
        EXPECT_EQ (parseOutsideXml (juce::String ("<KestrixLibrary><Sample base64:trimEnd=\"-1.0\"/></KestrixLibrary>")), nullptr);
        // The size before the dot claims far more bytes than the four characters of data hold, so
        // the text is refused rather than turned into a large allocation.
        EXPECT_EQ (parseOutsideXml (juce::String ("<r base64:b=\"999999999.AAAA\"/>")), nullptr);
        // The encoding is cut after its first dot and the size is written as 3, the byte count of
        // "abc", so a stated size that matches the data is accepted.
        EXPECT_NE (parseOutsideXml (juce::String ("<r base64:b=\"3.") + juce::MemoryBlock ("abc", 3).toBase64Encoding().fromFirstOccurrenceOf (".", false, false) + "\"/>"), nullptr);
    }

    // The value-tree conversion has no place for text between tags and asserts on it; drag texts,
    // which are read as XML but never as trees, keep theirs.
    TEST (OutsideXml, TextBetweenTagsIsDroppedAtEveryDepthBeforeATreeIsMade)
    {
        // Text sits at the top level and inside a nested element, before and after children.
        const auto xml = parseOutsideXml (juce::String ("<Kestrix>before<PARAMS>inside<PARAM id=\"drive\"/>after</PARAMS>end</Kestrix>"));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getAllSubText(), "beforeinsideafterend");

        // The conversion takes the element it is given and strips its text in place, which the
        // last check shows.
        const auto tree = valueTreeFromOutsideXml (*xml);
        EXPECT_EQ (tree.getNumChildren(), 1);
        EXPECT_EQ (tree.getChildWithName ("PARAMS").getNumChildren(), 1);
        EXPECT_EQ (tree.getChildWithName ("PARAMS").getChild (0).getProperty ("id").toString(), "drive");
        // Once the conversion has run, the source element holds no text at any depth.
        EXPECT_EQ (xml->getAllSubText(), "");
    }

} // namespace
} // namespace kx
