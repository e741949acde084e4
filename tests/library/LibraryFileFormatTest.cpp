/*
 * Tests that the library document's reader and writer agree with the framework's XML parser and
 * writer. Helpers build libraries as value trees, from an empty one up to awkward names and 50,000
 * generated samples. Bytes the framework wrote must read as the framework's tree and be written
 * back unchanged. Documents built from trees, or edited through a DocumentChange, must give the
 * framework's bytes. Text in other forms must go through the parser and come out in the writer's
 * form, and what the outside-XML guard refuses must be refused. A read given the previous document
 * must also reuse the children that did not change.
 */
#include "core/LibraryIds.h"
#include "core/OutsideXml.h"
#include "library/LibraryDocument.h"
#include "library/SampleMetadata.h"

#include <gtest/gtest.h>

#include <functional>

// The library file is shared with other instances and older versions, which read and write it
// through the framework's XML parser and writer. Whatever the store writes must be the writer's
// bytes for the same library, and whatever it reads must be the parser's library.
namespace kx
{
namespace
{

    /** What every version of Kestrix has written for this library. */
    std::string writtenByTheFramework (const juce::ValueTree& library)
    {
        juce::MemoryOutputStream out;
        // Default format options give the exact text the reader must reproduce byte for byte.
        library.createXml()->writeTo (out, {});
        // Copies exactly getDataSize bytes, so no terminator ends up in the string.
        return { static_cast<const char*> (out.getData()), out.getDataSize() };
    }

    /** What every version of Kestrix has read from this text. */
    juce::ValueTree readByTheFramework (const std::string& text)
    {
        const auto xml = juce::XmlDocument::parse (juce::String::createStringFromData (text.data(), (int) text.size()));
        // Text that fails to parse gives an invalid tree rather than a null dereference.
        return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    }

    std::shared_ptr<const std::string> shared (const std::string& text)
    {
        // Both readers take the text as a shared pointer to const, so each call here hands over
        // its own copy.
        return std::make_shared<const std::string> (text);
    }

    juce::String utf8 (const char* text)
    {
        // Reads the bytes as UTF-8, so escaped multi-byte sequences become single characters in
        // the tree.
        return juce::String (juce::CharPointer_UTF8 (text));
    }

    juce::ValueTree sample (const juce::String& path, const juce::String& name, const juce::String& category)
    {
        // Every sample carries the same uuid and a false missing flag, so trees built here hold
        // the same attributes in the same order.
        return juce::ValueTree (lib::kSample)
            .setProperty (lib::kPath, path, nullptr)
            .setProperty (lib::kName, name, nullptr)
            .setProperty (lib::kCategory, category, nullptr)
            .setProperty (lib::kUuid, "0123456789abcdef0123456789abcdef", nullptr)
            .setProperty (lib::kMissing, false, nullptr);
    }

    juce::ValueTree library (std::initializer_list<juce::ValueTree> children)
    {
        juce::ValueTree tree (lib::kLibrary);

        for (const auto& child : children)
            tree.appendChild (child, nullptr);

        return tree;
    }

    /** Names a user's files may carry: markup characters, quotes, characters beyond ASCII, control
        characters a file name may hold, and names long enough to wrap more than once. */
    juce::ValueTree awkwardLibrary()
    {
        // 12 repeats of a 27-character phrase give a 324-character name, used as path part, name
        // and category at once.
        const auto longName = juce::String::repeatedString ("very long name with spaces ", 12);
        SampleMetadata settings;
        settings.rootNote = 61;
        settings.favorite = true;
        settings.collections = { "Live & Loud", "<B>" };
        settings.analysis = "pitch \"C#4\" > 0.9";
        settings.loopStart = 12.5;
        settings.loopEnd = 4000.0;
        auto withSettings = sample ("/Samples/Kick & Snare/\"Quoted\" <one>.wav", "\"Quoted\" <one>", "Kick & Snare");
        // Adds the settings as attributes on the entry, so quotes, ampersands and angle brackets
        // appear in setting values as well as in the path and name.
        writeMetaToEntry (withSettings, settings);

        // The last three children are a sample with empty values, a sample with no attributes and
        // an element of another type. The reader must keep each of them as the framework does.
        return library ({
            juce::ValueTree (lib::kRootDir).setProperty (lib::kPath, "/Samples & \"Loops\" <new>", nullptr),
            withSettings,
            sample (utf8 ("/Samples/Ch\xc5\x93ur/\xe9\x9f\xb3 \xf0\x9f\x8e\xb9.wav"), utf8 ("\xe9\x9f\xb3 \xf0\x9f\x8e\xb9"), utf8 ("Ch\xc5\x93ur")),
            sample ("/Samples/Odd/tab\there\nline\rreturn\x01"
                    "bell.wav",
                    "tab\there\nline\rreturn\x01"
                    "bell",
                    "Odd"),
            sample ("/Samples/" + longName + "/" + longName + ".wav", longName, longName),
            sample ("/Samples/Marks/a 'quoted' {set} [of] ~marks~ ^` $#@!%*=+|\\;:,.?().wav", "a 'quoted' {set} [of] ~marks~ ^`", "Marks"),
            sample ({}, {}, {}),
            juce::ValueTree (lib::kSample),
            juce::ValueTree ("Note").setProperty ("text", "kept by a later version", nullptr),
        });
    }

    /** As a long-used library holds them: imports over many folders, settings and favourites. */
    juce::ValueTree generatedLibrary (int numSamples)
    {
        juce::ValueTree tree (lib::kLibrary);
        tree.appendChild (juce::ValueTree (lib::kRootDir).setProperty (lib::kPath, "/Music/Samples", nullptr), nullptr);

        for (int i = 0; i < numSamples; ++i)
        {
            // Every seventh sample takes the non-ASCII prefix with its ampersand, and i % 50
            // spreads the samples over 50 numbers. For example, i = 14 takes that prefix with 14
            // and, since 14 % 3 = 2, is named "Hat 14".
            const auto category = (i % 7 == 0 ? utf8 ("Caf\xc3\xa9 & Bar ") : juce::String ("Pack ")) + juce::String (i % 50);
            // Names cycle through an angle bracket, a double quote and plain text, so escaping
            // occurs throughout the file.
            const auto name = juce::String (i % 3 == 0 ? "Kick <" : (i % 3 == 1 ? "snare \"" : "Hat ")) + juce::String (i);
            auto entry = sample ("/Music/Samples/" + category + "/" + name + ".wav", name, category);

            // Every 25th sample gets settings; for example, i = 50 becomes a favourite with root
            // note 36 + 50 % 48 = 38.
            if (i % 25 == 0)
            {
                SampleMetadata settings;
                settings.rootNote = 36 + i % 48;
                settings.favorite = true;
                writeMetaToEntry (entry, settings);
            }

            tree.appendChild (entry, nullptr);
        }

        return tree;
    }

    juce::ValueTree withRootAttributes()
    {
        auto tree = library ({ sample ("/a.wav", "a", "A") });
        // Three root attributes, one long enough to wrap the root's opening tag, so the root's own
        // text is tested as well as its children's.
        tree.setProperty ("version", "2", nullptr).setProperty ("comment", "a root attribute long enough to wrap the root's own tag", nullptr).setProperty ("more", "after the wrap", nullptr);
        return tree;
    }

    juce::ValueTree withBinaryAndNesting()
    {
        // A MemoryBlock property and a nested Other element: the case table marks this library as
        // one the exact reader must not take.
        return library ({ sample ("/a.wav", "a", "A").setProperty ("blob", juce::var (juce::MemoryBlock ("\x01\x02\x03", 3)), nullptr),
                          juce::ValueTree ("Other", {}, { juce::ValueTree ("Inner", { { "x", 1 } }) }),
                          sample ("/b.wav", "b", "B") });
    }

    struct LibraryCase
    {
        const char* what;
        std::function<juce::ValueTree()> make;

        /** The store reads it directly; in any other form it goes through the framework's parser. */
        bool readDirectly;
    };

    // Each case builds its library afresh through make and says whether readExactLibraryDocument
    // must accept the framework's bytes for it.
    const LibraryCase libraryCases[] = {
        { "an empty library", []
          { return library ({}); },
          true },
        { "samples, a root folder and settings", []
          { return library ({ juce::ValueTree (lib::kRootDir).setProperty (lib::kPath, "/Music", nullptr), sample ("/Music/Drums/Kick.wav", "Kick", "Drums") }); },
          true },
        { "awkward names", awkwardLibrary, true },
        { "attributes on the root", withRootAttributes, true },
        { "a binary value and nested children", withBinaryAndNesting, false },
        { "50,000 samples", []
          { return generatedLibrary (50000); },
          true },
    };

    TEST (LibraryFileFormat, AFileTheFrameworkWroteIsReadAsTheFrameworkReadsItAndWrittenBackByteForByte)
    {
        for (const auto& c : libraryCases)
        {
            SCOPED_TRACE (c.what);
            const auto bytes = writtenByTheFramework (c.make());
            const auto read = readLibraryDocument (shared (bytes));

            ASSERT_TRUE (read.has_value());
            // The document must hold what the framework's parser gives, and its text must be the
            // very bytes read.
            EXPECT_TRUE (read->toTree().isEquivalentTo (readByTheFramework (bytes)));
            EXPECT_TRUE (read->text() == bytes) << "written differently";
            // Even when the exact reader refuses, readLibraryDocument must still succeed by way of
            // the parser.
            EXPECT_EQ (readExactLibraryDocument (shared (bytes)).has_value(), c.readDirectly);
        }
    }

    // Children made from trees, as changes make them, hold typed values rather than the text a
    // read gives; the bytes must still be the writer's.
    TEST (LibraryFileFormat, ChildrenMadeFromTreesAreWrittenAsTheFrameworkWritesThem)
    {
        for (const auto& c : libraryCases)
        {
            SCOPED_TRACE (c.what);
            const auto tree = c.make();
            LibraryDocument document;
            // Writes the root's opening tag at depth 0 into the document, then converts each child
            // from its tree, as a change would.
            libtext::appendOpening (document.rootOpening, tree, 0);

            for (const auto& child : tree)
                document.children.push_back (LibraryChild::fromTree (child));

            EXPECT_TRUE (document.text() == writtenByTheFramework (tree)) << "written differently";
        }
    }

    TEST (LibraryFileFormat, AChangeWritesWhatTheFrameworkWritesForTheChangedLibrary)
    {
        auto tree = awkwardLibrary();
        auto document = *readLibraryDocument (shared (writtenByTheFramework (tree)));

        // Child 2 is the first plain sample, after the root folder at 0 and the sample with
        // settings at 1; making it a favourite is the replacement.
        auto favourite = document.children[2]->toTree();
        favourite.setProperty (lib::kFavorite, true, nullptr);
        const auto added = sample (utf8 ("/New/\xc3\xa9t\xc3\xa9 & <hiver>.wav"), utf8 ("\xc3\xa9t\xc3\xa9 & <hiver>"), "New");

        DocumentChange change;
        // Indices refer to the document as read: 2 is replaced, 0 (the root folder) and 4 (the
        // long-name sample) are removed, and the new sample is appended.
        change.replaced.emplace_back (2, LibraryChild::fromTree (favourite));
        change.removed = { 0, 4 };
        change.appended.push_back (LibraryChild::fromTree (added));

        tree.getChild (2).setProperty (lib::kFavorite, true, nullptr);
        // The tree removes 4 before 0, so removing 0 does not first shift the long-name sample
        // down to 3.
        tree.removeChild (4, nullptr);
        tree.removeChild (0, nullptr);
        tree.appendChild (added.createCopy(), nullptr);
        const auto expected = writtenByTheFramework (tree);

        std::string written;
        // writeText streams the changed file as pieces without touching the document; applyTo then
        // changes the document, and both must give the same bytes.
        change.writeText (document, [&written] (std::string_view piece)
                          { written += piece; });
        EXPECT_TRUE (written == expected) << "written differently";

        change.applyTo (document);
        EXPECT_TRUE (document.text() == expected) << "the document took the change differently";
    }

    // Other programs, hand edits and older files may hold the same library in another form; it is
    // read as the framework reads it, and the next write puts it in the writer's form.
    TEST (LibraryFileFormat, TextInAnyOtherFormIsReadThroughTheFrameworksParser)
    {
        // The cases mostly keep the writer's declaration and CRLF line ends, so each differs from
        // the writer's form chiefly in the way its name gives.
        const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";
        const std::string kick = "  <Sample path=\"/a/Kick.wav\" name=\"Kick\" category=\"a\" uuid=\"0123456789abcdef0123456789abcdef\"\r\n          missing=\"0\"/>";

        const struct
        {
            const char* what;
            std::string text;
        } cases[] = {
            { "line feeds only", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<KestrixLibrary>\n  <Sample path=\"/a/Kick.wav\" name=\"Kick\"/>\n</KestrixLibrary>\n" },
            { "one line", "<KestrixLibrary><Sample path=\"/a/Kick.wav\" name=\"Kick\" category=\"a\"/></KestrixLibrary>" },
            { "single quotes", declaration + "<KestrixLibrary>\r\n  <Sample path='/a/Kick.wav' name='Kick'/>\r\n</KestrixLibrary>\r\n" },
            { "entities the writer does not use", declaration + "<KestrixLibrary>\r\n  <Sample path=\"/a/&#x4b;ick&apos;s.wav\" name=\"&#75;ick\"/>\r\n</KestrixLibrary>\r\n" },
            { "upper-case entity", declaration + "<KestrixLibrary>\r\n  <Sample path=\"/a/Kick &AMP; Snare.wav\" name=\"Kick\"/>\r\n</KestrixLibrary>\r\n" },
            { "characters beyond ASCII as they are", declaration + "<KestrixLibrary>\r\n  <Sample path=\"/a/Caf\xc3\xa9.wav\" name=\"Caf\xc3\xa9\"/>\r\n</KestrixLibrary>\r\n" },
            { "a byte order mark", "\xef\xbb\xbf" + declaration + "<KestrixLibrary>\r\n" + kick + "\r\n</KestrixLibrary>\r\n" },
            { "a comment and a document type", declaration + "<!DOCTYPE KestrixLibrary>\r\n<!-- by hand -->\r\n<KestrixLibrary>\r\n" + kick + "\r\n  <!-- note -->\r\n</KestrixLibrary>\r\n" },
            { "wrapped elsewhere", declaration + "<KestrixLibrary>\r\n  <Sample path=\"/a/Kick.wav\"\r\n name=\"Kick\" category=\"a\"/>\r\n</KestrixLibrary>\r\n" },
            { "an empty root with a closing tag", declaration + "<KestrixLibrary></KestrixLibrary>\r\n" },
            { "text after the root", declaration + "<KestrixLibrary>\r\n" + kick + "\r\n</KestrixLibrary>\r\ntrailing words" },
            { "a closing tag of another name", declaration + "<KestrixLibrary>\r\n" + kick + "\r\n</Other>\r\n" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            const auto expected = readByTheFramework (c.text);
            // Each text must still be a library to the framework's parser, even with trailing
            // words or a closing tag of another name.
            ASSERT_TRUE (expected.hasType (lib::kLibrary));

            // The exact reader must refuse every case, and the general reader must give the
            // parser's tree written back in the writer's form.
            EXPECT_FALSE (readExactLibraryDocument (shared (c.text)).has_value());
            const auto read = readLibraryDocument (shared (c.text));
            ASSERT_TRUE (read.has_value());
            EXPECT_TRUE (read->toTree().isEquivalentTo (expected));
            EXPECT_TRUE (read->text() == writtenByTheFramework (expected)) << "written differently";
        }
    }

    // The framework's parser keeps both and its tree answers the first: that is the value the
    // library holds, written once where the name came first, so the file reads back the same.
    TEST (LibraryFileFormat, AnAttributeGivenTwiceCountsOnceWithTheValueTheTreeAnswers)
    {
        // path appears twice in one Sample, with a different value each time.
        const std::string text = "<KestrixLibrary><Sample path=\"/a/Kick.wav\" name=\"Kick\" path=\"/b/Kick.wav\"/></KestrixLibrary>";
        const auto read = readLibraryDocument (shared (text));

        ASSERT_TRUE (read.has_value());
        ASSERT_EQ (read->children.size(), 1u);
        EXPECT_EQ (read->children[0]->path, readByTheFramework (text).getChild (0).getProperty (lib::kPath).toString());
        // The first value wins, matching what the framework's tree answers for path.
        EXPECT_EQ (read->children[0]->path, "/a/Kick.wav");

        const auto asHeld = library ({ juce::ValueTree (lib::kSample, { { lib::kPath, "/a/Kick.wav" }, { lib::kName, "Kick" } }) });
        // The rewritten text holds path once, before name, so reading it back gives the same
        // library.
        EXPECT_TRUE (read->text() == writtenByTheFramework (asHeld)) << "written differently";
        EXPECT_TRUE (readByTheFramework (read->text()).isEquivalentTo (asHeld));
    }

    // Text from outside may be hostile: what the guard for outside XML refuses is refused, however
    // much of the file looks like the writer's.
    TEST (LibraryFileFormat, WhatTheGuardRefusesIsRefused)
    {
        // A well-formed start in the writer's form, so each refused text differs from an accepted
        // one only in its last child.
        const std::string start = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KestrixLibrary>\r\n  <Sample path=\"/a/Kick.wav\" name=\"Kick\"/>\r\n";
        const std::string end = "\r\n</KestrixLibrary>\r\n";
        std::string deep;

        // 300 nested Sample openings, none of them closed.
        for (int i = 0; i < 300; ++i)
            deep += "<Sample>";

        const struct
        {
            const char* what;
            std::string text;
        } cases[] = {
            { "a declared entity", "<!DOCTYPE KestrixLibrary [<!ENTITY e \"x\">]>\r\n<KestrixLibrary>\r\n  <Sample name=\"&e;\"/>" + end },
            { "an unknown entity", start + "  <Sample path=\"/b/&e;.wav\" name=\"b\"/>" + end },
            { "a number too long", start + "  <Sample path=\"/b/&#12345678901234;.wav\" name=\"b\"/>" + end },
            { "an entity without its end", start + "  <Sample path=\"/b/&amp.wav\" name=\"b\"/>" + end },
            { "nesting too deep", start + "  " + deep + end },
            { "a tag without a name", start + "  < path=\"/b.wav\"/>" + end },
            { "an instruction before text inside", start + "  <Sample><?pi?>text</Sample>" + end },
            { "a binary value larger than its text", start + "  <Sample base64:blob=\"999999.AAAA\"/>" + end },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // The guard itself must refuse each text, so both readers are checked against a
            // refusal the guard makes.
            ASSERT_TRUE (parseOutsideXml (juce::String::createStringFromData (c.text.data(), (int) c.text.size())) == nullptr);
            EXPECT_FALSE (readExactLibraryDocument (shared (c.text)).has_value());
            EXPECT_FALSE (readLibraryDocument (shared (c.text)).has_value());
        }
    }

    // Another instance changed a few children: the read takes the others from the document read
    // before, and what it takes is the file's library all the same.
    TEST (LibraryFileFormat, AReadAfterAnotherWriterTakesTheUnchangedChildrenFromThePreviousRead)
    {
        auto tree = generatedLibrary (3000);
        const auto before = *readLibraryDocument (shared (writtenByTheFramework (tree)));

        // Child 1202 is sample 1201, since the root folder is child 0. 1201 % 25 = 1, so it has no
        // settings and making it a favourite is a real change.
        ASSERT_FALSE (tree.getChild (1202).hasProperty (lib::kFavorite));
        tree.getChild (1202).setProperty (lib::kFavorite, true, nullptr);
        // Removing 10 and then 11 drops original children 10 and 12, because 12 has moved to 11
        // after the first removal.
        tree.removeChild (10, nullptr);
        tree.removeChild (11, nullptr);
        tree.appendChild (sample ("/New/One.wav", "One", "New"), nullptr);
        // Appends a copy of child 5, equal in content to a child the previous read already holds.
        tree.appendChild (tree.getChild (5).createCopy(), nullptr);

        const auto bytes = writtenByTheFramework (tree);
        // Passing the previous document lets the read take unchanged children from it by pointer.
        const auto after = readLibraryDocument (shared (bytes), &before);
        ASSERT_TRUE (after.has_value());
        EXPECT_TRUE (after->toTree().isEquivalentTo (tree));
        EXPECT_TRUE (after->text() == bytes);

        // Counts children that are the very objects held by the previous read, not merely equal to
        // them.
        auto numTaken = 0;

        for (const auto& child : after->children)
            numTaken += std::find (before.children.begin(), before.children.end(), child) != before.children.end() ? 1 : 0;

        // The file holds 1 + 3000 - 2 + 2 = 3001 children, and 2998 must be taken. Even the copy
        // of child 5 is read anew, as it sits in a new place.
        EXPECT_EQ (numTaken, tree.getNumChildren() - 3) << "all but the changed child and the two added ones";
        // Once 10 and 12 are removed, position 10 holds original 11 as the same object.
        EXPECT_EQ (after->children[10], before.children[11]);
        // Position 1200 holds original 1202, now a favourite, so it must be a newly read child.
        EXPECT_NE (after->children[1200], before.children[1202]);
    }

} // namespace
} // namespace kx
