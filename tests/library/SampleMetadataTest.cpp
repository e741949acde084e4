/*
 * Tests that sample settings and library entries survive being written to value trees and read
 * back, mostly by way of a round trip through XML text. importedEntry stands for an entry straight
 * after import, and editedSettings sets every field to a value an empty entry would not read as.
 * Between them they show which entries yield metadata, the order and stored types of written keys,
 * how the uuid is kept or made, and how token trees and library-entry trees lay out the loop. The
 * last tests show how values no sample can use come back as defaults or limits.
 */
#include "library/SampleMetadata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kx
{
namespace
{

    // Has a uuid but neither a root note nor a favourite flag, so metaFromEntry gives nothing for
    // it until one of those is added.
    juce::ValueTree importedEntry()
    {
        return juce::ValueTree (lib::kSample)
            .setProperty (lib::kPath, "/samples/Drums/Kick.wav", nullptr)
            .setProperty ("name", "Kick", nullptr)
            .setProperty ("category", "Drums", nullptr)
            .setProperty (lib::kUuid, "0123456789abcdef0123456789abcdef", nullptr)
            .setProperty ("missing", false, nullptr);
    }

    // What the library file does to an entry: every value comes back as text.
    juce::ValueTree throughXml (const juce::ValueTree& entry)
    {
        const auto xml = entry.createXml();
        // Serialising and parsing turns every int, bool and double into a string, so a reader that
        // only accepts the stored types would fail here.
        return juce::ValueTree::fromXml (*juce::parseXML (xml->toString()));
    }

    SampleSettings editedSettings()
    {
        SampleSettings settings;
        settings.rootNote = 57;
        settings.sustainLoop = true;
        settings.loopStart = 1200.0;
        settings.loopEnd = 48000.0;
        settings.trimStart = 10.0;
        settings.trimEnd = 96000.0;
        settings.fadeInMs = 12.5f;
        settings.fadeOutMs = 0.25f;
        settings.fadeInCurve = 7; // out of the editor's range, kept as it is
        settings.fadeOutCurve = 4;
        return settings;
    }

    // Metadata exists only once the entry holds a root note or a favourite flag that is true; the
    // uuid, path and other imported keys are not enough.
    TEST (SampleMetadataRead, OnlyEntriesWithARootNoteOrFavouriteHaveSettings)
    {
        EXPECT_FALSE (metaFromEntry (importedEntry()).has_value());
        EXPECT_FALSE (metaFromEntry (juce::ValueTree()).has_value());
        // A favourite flag that is present but false does not count.
        EXPECT_FALSE (metaFromEntry (importedEntry().setProperty (lib::kFavorite, false, nullptr)).has_value());

        // With only the flag set, every other field reads as its default: root note 60, loop and
        // trim positions -1 for unset, and fades, curves, collections and analysis empty or zero.
        const auto favourite = metaFromEntry (juce::ValueTree (lib::kSample).setProperty (lib::kFavorite, true, nullptr));
        ASSERT_TRUE (favourite.has_value());
        EXPECT_TRUE (favourite->favorite);
        EXPECT_EQ (favourite->rootNote, 60);
        EXPECT_TRUE (favourite->uuid.isEmpty());
        EXPECT_FALSE (favourite->sustainLoop);
        EXPECT_EQ (favourite->loopStart, -1.0);
        EXPECT_EQ (favourite->loopEnd, -1.0);
        EXPECT_EQ (favourite->trimStart, -1.0);
        EXPECT_EQ (favourite->trimEnd, -1.0);
        EXPECT_EQ (favourite->fadeInMs, 0.0f);
        EXPECT_EQ (favourite->fadeOutMs, 0.0f);
        EXPECT_EQ (favourite->fadeInCurve, 0);
        EXPECT_EQ (favourite->fadeOutCurve, 0);
        EXPECT_TRUE (favourite->collections.isEmpty());
        EXPECT_TRUE (favourite->analysis.isEmpty());

        // The root note comes back as 64 from the text "64", and the uuid already on the entry is
        // read into the record.
        const auto rooted = metaFromEntry (throughXml (importedEntry().setProperty (lib::kRootNote, 64, nullptr).setProperty (lib::kFavorite, false, nullptr)));
        ASSERT_TRUE (rooted.has_value());
        EXPECT_EQ (rooted->rootNote, 64);
        EXPECT_FALSE (rooted->favorite);
        EXPECT_EQ (rooted->uuid, "0123456789abcdef0123456789abcdef");
    }

    // Writing even a default record fills in all fourteen metadata keys, appended in a fixed order
    // after the path that was already there.
    TEST (SampleMetadataWrite, EveryKeyIsWrittenInOrderAfterTheExistingOnes)
    {
        auto entry = juce::ValueTree (lib::kSample).setProperty (lib::kPath, "/a.wav", nullptr);
        writeMetaToEntry (entry, SampleMetadata {});

        const juce::Identifier expected[] = { lib::kPath, lib::kUuid, lib::kRootNote, lib::kSustainLoop,
                                              lib::kLoopStart, lib::kLoopEnd, lib::kFavorite, lib::kCollections,
                                              lib::kAnalysis, lib::kTrimStart, lib::kTrimEnd, lib::kFadeInMs,
                                              lib::kFadeOutMs, lib::kFadeInCurve, lib::kFadeOutCurve };

        ASSERT_EQ (entry.getNumProperties(), (int) std::size (expected));

        for (int i = 0; i < entry.getNumProperties(); ++i)
            EXPECT_EQ (entry.getPropertyName (i), expected[i]) << i;

        // Before any XML trip the values keep their own types, and collections are stored as one
        // string.
        EXPECT_TRUE (entry[lib::kRootNote].isInt());
        EXPECT_TRUE (entry[lib::kSustainLoop].isBool());
        EXPECT_TRUE (entry[lib::kLoopStart].isDouble());
        EXPECT_TRUE (entry[lib::kFadeInMs].isDouble());
        EXPECT_TRUE (entry[lib::kFadeOutCurve].isInt());
        EXPECT_TRUE (entry[lib::kCollections].isString());
        // A default record writes the default values, not blanks: root note 60 and trim end -1.
        EXPECT_EQ ((int) entry[lib::kRootNote], 60);
        EXPECT_EQ ((double) entry[lib::kTrimEnd], -1.0);
    }

    TEST (SampleMetadataWrite, UuidIsKeptReplacedOrCreated)
    {
        const juce::String existing = "0123456789abcdef0123456789abcdef";

        // A default record carries an empty uuid, so the entry's existing one stays.
        auto kept = importedEntry();
        writeMetaToEntry (kept, SampleMetadata {});
        EXPECT_EQ (kept[lib::kUuid].toString(), existing);

        auto replaced = importedEntry();
        SampleMetadata withUuid;
        withUuid.uuid = "fedcba9876543210fedcba9876543210";
        writeMetaToEntry (replaced, withUuid);
        EXPECT_EQ (replaced[lib::kUuid].toString(), withUuid.uuid);

        // An entry without a uuid gets a new one of 32 lowercase hex digits.
        auto created = juce::ValueTree (lib::kSample);
        writeMetaToEntry (created, SampleMetadata {});
        const auto fresh = created[lib::kUuid].toString();
        EXPECT_EQ (fresh.length(), 32);
        EXPECT_TRUE (fresh.containsOnly ("0123456789abcdef")) << fresh;
    }

    TEST (SampleMetadataWrite, RecordSurvivesTheLibraryFile)
    {
        // The fields are in the order settings, uuid, favorite, collections, analysis.
        const SampleMetadata written { editedSettings(), "00000000000000000000000000000001", false, { "Drums|Perc", "", "Bass" }, "bright" };

        auto entry = importedEntry();
        writeMetaToEntry (entry, written);
        // Collections are joined with "|" and empty names are kept, so the list "Drums|Perc", "",
        // "Bass" becomes "Drums|Perc||Bass".
        EXPECT_EQ (entry[lib::kCollections].toString(), "Drums|Perc||Bass");

        const auto read = metaFromEntry (throughXml (entry));
        ASSERT_TRUE (read.has_value());
        EXPECT_EQ (read->uuid, written.uuid);
        EXPECT_EQ (read->rootNote, 57);
        EXPECT_TRUE (read->sustainLoop);
        EXPECT_EQ (read->loopStart, 1200.0);
        EXPECT_EQ (read->loopEnd, 48000.0);
        EXPECT_EQ (read->trimStart, 10.0);
        EXPECT_EQ (read->trimEnd, 96000.0);
        EXPECT_EQ (read->fadeInMs, 12.5f);
        EXPECT_EQ (read->fadeOutMs, 0.25f);
        EXPECT_EQ (read->fadeInCurve, 7);
        EXPECT_EQ (read->fadeOutCurve, 4);
        // Reading splits on every "|", so that text comes back as four names, "Drums", "Perc", ""
        // and "Bass", not the three written.
        EXPECT_EQ (read->collections, (juce::StringArray { "Drums", "Perc", "", "Bass" }));
        EXPECT_EQ (read->analysis, "bright");
        EXPECT_FALSE (read->favorite);
    }

    // Compares field by field with exact equality, floats included, so any rounding in a writer or
    // reader fails the test.
    void expectSameSettings (const SampleSettings& read, const SampleSettings& written)
    {
        EXPECT_EQ (read.rootNote, written.rootNote);
        EXPECT_EQ (read.sustainLoop, written.sustainLoop);
        EXPECT_EQ (read.loopStart, written.loopStart);
        EXPECT_EQ (read.loopEnd, written.loopEnd);
        EXPECT_EQ (read.trimStart, written.trimStart);
        EXPECT_EQ (read.trimEnd, written.trimEnd);
        EXPECT_EQ (read.fadeInMs, written.fadeInMs);
        EXPECT_EQ (read.fadeOutMs, written.fadeOutMs);
        EXPECT_EQ (read.fadeInCurve, written.fadeInCurve);
        EXPECT_EQ (read.fadeOutCurve, written.fadeOutCurve);
    }

    TEST (SampleSettingsTrees, TokenAndLibraryEntryDifferOnlyInTheLoop)
    {
        const auto looped = editedSettings();
        auto unlooped = looped;
        unlooped.sustainLoop = false;
        unlooped.loopStart = -1.0;
        unlooped.loopEnd = -1.0;

        // Each case gives the name the loop switch is stored under and the value loopStart holds
        // when no loop is stored.
        struct Case
        {
            SettingsTree kind;
            juce::Identifier loopSwitch;
            juce::var noLoop;
        };

        // A token calls its switch loopOn and writes 0 for an absent loop, while a library entry
        // calls it sustainLoop and writes -1.0.
        for (const auto& c : { Case { SettingsTree::token, "loopOn", 0 }, Case { SettingsTree::libraryEntry, "sustainLoop", -1.0 } })
        {
            for (const auto& written : { looped, unlooped })
            {
                SCOPED_TRACE (c.loopSwitch.toString() + (written.hasStoredLoop() ? " looped" : " unlooped"));

                juce::ValueTree tree ("Tree");
                writeRootAndLoop (tree, written, c.kind);
                writeTrimAndFades (tree, written);

                // Both kinds write the same ten keys in the same order, differing only in the
                // second name.
                const juce::Identifier expected[] = { "rootNote", c.loopSwitch, "loopStart", "loopEnd", "trimStart", "trimEnd",
                                                      "fadeInMs", "fadeOutMs", "fadeInCurve", "fadeOutCurve" };
                ASSERT_EQ (tree.getNumProperties(), (int) std::size (expected));
                for (int i = 0; i < tree.getNumProperties(); ++i)
                    EXPECT_EQ (tree.getPropertyName (i), expected[i]) << i;

                const auto start = tree["loopStart"];
                // A token stores loop positions as whole ints, and a library entry stores them as
                // doubles.
                EXPECT_EQ (start.isInt(), c.kind == SettingsTree::token);
                // The looped case writes its start of 1200 and the unlooped case writes the kind's
                // no-loop value.
                EXPECT_EQ (start, written.hasStoredLoop() ? juce::var (1200) : c.noLoop);

                expectSameSettings (readSettings (throughXml (tree), c.kind), written);
            }
        }
    }

    TEST (SampleSettingsTrees, EmptyTreesReadAsDefaultsAndTokensKeepWholeFramesOnly)
    {
        // A tree with none of the keys reads the same as default-constructed settings, for both
        // kinds.
        for (const auto kind : { SettingsTree::token, SettingsTree::libraryEntry })
            expectSameSettings (readSettings (juce::ValueTree ("Tree"), kind), SampleSettings {});

        // A token keeps whole frames only: 10.75 reads as 10 and 900.5 reads as 900.
        const auto token = readSettings (juce::ValueTree ("Tree").setProperty ("loopStart", 10.75, nullptr).setProperty ("loopEnd", 900.5, nullptr), SettingsTree::token);
        EXPECT_EQ (token.loopStart, 10.0);
        EXPECT_EQ (token.loopEnd, 900.0);

        // A start of 900 after an end of 10 reads as no stored loop at all.
        const auto backwards = readSettings (juce::ValueTree ("Tree").setProperty ("loopStart", 900, nullptr).setProperty ("loopEnd", 10, nullptr), SettingsTree::token);
        EXPECT_FALSE (backwards.hasStoredLoop());
    }

    // States, presets and library files come from outside: a value that no position, fade or
    // note can take must not reach the code that converts it to frames.
    TEST (SampleSettingsTrees, ValuesBeyondAnyUseReadAsDefaultsOrLimits)
    {
        constexpr auto infinity = std::numeric_limits<double>::infinity();
        constexpr auto intMax = std::numeric_limits<int>::max();

        // Each key holds a value no field can take: huge, infinite, NaN, or an integer past int
        // range.
        const auto tree = juce::ValueTree ("Tree")
                              .setProperty ("rootNote", 1.0e300, nullptr)
                              .setProperty ("trimStart", std::nan (""), nullptr)
                              .setProperty ("trimEnd", 1.0e300, nullptr)
                              .setProperty ("fadeInMs", infinity, nullptr)
                              .setProperty ("fadeOutMs", -1.0e300, nullptr)
                              .setProperty ("fadeInCurve", -infinity, nullptr)
                              .setProperty ("fadeOutCurve", (juce::int64) 1 << 40, nullptr)
                              .setProperty ("loopStart", -1.0e300, nullptr)
                              .setProperty ("loopEnd", 1.0e300, nullptr);

        for (const auto kind : { SettingsTree::token, SettingsTree::libraryEntry })
        {
            const auto settings = readSettings (tree, kind);
            // Too-large notes, positions and curves are clamped to int max. NaN trim start and
            // infinite or negative fades and curves fall back to -1 or 0.
            EXPECT_EQ (settings.rootNote, intMax);
            EXPECT_EQ (settings.trimStart, -1.0);
            EXPECT_EQ (settings.trimEnd, (double) intMax);
            EXPECT_EQ (settings.fadeInMs, 0.0f);
            EXPECT_EQ (settings.fadeOutMs, 0.0f);
            EXPECT_EQ (settings.fadeInCurve, 0);
            EXPECT_EQ (settings.fadeOutCurve, intMax);
        }

        // A library entry clamps the loop the same way, -1e300 becoming -1 and 1e300 becoming int
        // max.
        const auto entry = readSettings (tree, SettingsTree::libraryEntry);
        EXPECT_EQ (entry.loopStart, -1.0);
        EXPECT_EQ (entry.loopEnd, (double) intMax);
        // A token reading the same values ends up with no stored loop.
        EXPECT_FALSE (readSettings (tree, SettingsTree::token).hasStoredLoop());
    }

} // namespace
} // namespace kx
