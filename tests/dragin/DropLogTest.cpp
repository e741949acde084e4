/*
 * Tests DropLog against a clock fixed at one UTC moment with a chosen offset, so every timestamp
 * is predictable. The tests cover timestamp formatting for positive, negative and sub-hour
 * offsets, the conversion of line feeds to CRLF, the layout of enter, system-drag, resolve and
 * text-payload lines, and payloads cut to kMaxPayloadChars. Rotation tests check that a write
 * which would push the log past kMaxBytes first moves the log to the older file. The last test
 * checks that an unwritable location is reported as a failure.
 */
#include "dragin/DropLog.h"

#include "support/TestAudio.h"

#include <gtest/gtest.h>

namespace kx
{
namespace
{
    using test::ScratchFolder;

    // 2026-03-04 05:06:07.089 UTC
    const juce::Time moment (2026, 2, 4, 5, 6, 7, 89, false);

    // The clock always returns moment and always reports the given offset, whatever time it is
    // asked about.
    DropLog::Clock fixedClock (int utcOffsetSeconds)
    {
        return { []
                 { return moment; },
                 [utcOffsetSeconds] (juce::Time)
                 { return utcOffsetSeconds; } };
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    juce::String textOf (const juce::File& file)
    {
        return bytesOf (file).toString();
    }

    // moment is 05:06:07.089 UTC on 4 March, since month index 2 is March in juce::Time. An offset
    // of -7 h crosses midnight to 22:06 on 3 March, zero is written as "Z", and -30 min as
    // "-00:30".
    TEST (DropLogTime, LocalTimeWithItsOffset)
    {
        const struct
        {
            int offsetSeconds;
            const char* expected;
        } cases[] = {
            { 0, "2026-03-04T05:06:07.089Z" },
            { 5 * 3600 + 30 * 60, "2026-03-04T10:36:07.089+05:30" },
            { -5 * 3600, "2026-03-04T00:06:07.089-05:00" },
            { -7 * 3600, "2026-03-03T22:06:07.089-07:00" },
            { -30 * 60, "2026-03-04T04:36:07.089-00:30" },
            { 14 * 3600, "2026-03-04T19:06:07.089+14:00" },
        };

        for (const auto& c : cases)
            EXPECT_EQ (formatDropLogTime (moment, c.offsetSeconds), c.expected) << c.offsetSeconds;

        const auto now = juce::Time::getCurrentTime();
        // Cross-checks the formatter against juce's own ISO 8601 text for the current local time.
        EXPECT_EQ (formatDropLogTime (now, now.getUTCOffsetSeconds()), now.toISO8601 (true));
    }

    TEST (DropLog, WritesLinesWithCarriageReturnsAndTheDragTypes)
    {
        const ScratchFolder scratch;
        // An offset of 3600 makes each timestamp read 06:06:07.089+01:00. The expected text shows
        // that append adds no timestamp, drag types get a timestamp, "[tag]" and each type
        // followed by " | ", an empty list leaves just "types: ", and resolve lines carry no
        // timestamp.
        const DropLog log (scratch / "content", fixedClock (3600));

        ASSERT_TRUE (log.append ("first\nsecond\n").wasOk());
        ASSERT_TRUE (log.logDragTypes ("enter", { "text/uri-list", "text/plain" }).wasOk());
        ASSERT_TRUE (log.logDragTypes ("system-drag", {}).wasOk());
        ASSERT_TRUE (log.logResolve ("xml parsed; attrs: ").wasOk());

        EXPECT_EQ (log.getFile(), scratch.file ("content/droplog.txt"));
        EXPECT_EQ (textOf (log.getFile()),
                   "first\r\nsecond\r\n"
                   "2026-03-04T06:06:07.089+01:00  [enter]  types: text/uri-list | text/plain | \r\n"
                   "2026-03-04T06:06:07.089+01:00  [system-drag]  types: \r\n"
                   "  [resolve] xml parsed; attrs: \r\n");
    }

    TEST (DropLog, TextPayloadKeepsTheStartOnOneLine)
    {
        const ScratchFolder scratch;
        const DropLog log (scratch.get(), fixedClock (0));

        juce::String longText;
        for (int i = 0; longText.length() < 5000; ++i)
            longText << "clip " << i << " ";

        // Each of \n, \r\n and \r becomes the two characters backslash and n, so a payload never
        // spans lines.
        ASSERT_TRUE (log.logTextPayload ("one\ntwo\r\nthree\rfour").wasOk());
        ASSERT_TRUE (log.logTextPayload (longText).wasOk());

        juce::StringArray lines;
        lines.addTokens (textOf (log.getFile()), "\r\n", {});
        lines.removeEmptyStrings();

        ASSERT_EQ (lines.size(), 2) << textOf (log.getFile());
        EXPECT_EQ (lines[0], "  [text-payload] one\\ntwo\\nthree\\nfour");
        // A payload over 5000 characters is cut to its first kMaxPayloadChars, which is 2000.
        EXPECT_EQ (lines[1], "  [text-payload] " + longText.substring (0, DropLog::kMaxPayloadChars));
        EXPECT_EQ (DropLog::kMaxPayloadChars, 2000);
    }

    class DropLogRotation : public ::testing::Test
    {
    protected:
        void writeLogOfSize (juce::int64 numBytes)
        {
            // Only 'o' characters are written, with no line endings, so the file size equals
            // numBytes.
            ASSERT_TRUE (log.getFile().replaceWithText (juce::String::repeatedString ("o", (int) numBytes)));
            ASSERT_EQ (log.getFile().getSize(), numBytes);
        }

        ScratchFolder scratch;
        const DropLog log { scratch.get(), fixedClock (0) };
    };

    // 262100 bytes plus the 101 bytes of the new line (99 characters, CR and LF) comes to 262201,
    // which is over kMaxBytes (262144). The current log therefore replaces the older generation,
    // and the line starts a new log.
    TEST_F (DropLogRotation, TextThatWouldPassTheLimitStartsANewLog)
    {
        ASSERT_TRUE (log.getOlderFile().replaceWithText ("the generation before"));
        writeLogOfSize (262100);
        const auto oldLog = bytesOf (log.getFile());
        const auto line = juce::String::repeatedString ("n", 99) + "\n";

        ASSERT_TRUE (log.append (line).wasOk());

        EXPECT_EQ (bytesOf (log.getOlderFile()), oldLog);
        EXPECT_EQ (textOf (log.getFile()), juce::String::repeatedString ("n", 99) + "\r\n");
    }

    TEST_F (DropLogRotation, TheLogMayReachTheLimitExactlyCountingTheCarriageReturns)
    {
        // 99 characters and a line feed are written as 101 bytes.
        const auto line = juce::String::repeatedString ("n", 99) + "\n";

        // 262043 bytes plus 101 reaches 262144 exactly, which is allowed. The single "x" that
        // follows would pass the limit, so it starts a new log. In the last step 262044 plus 101
        // is one byte over, so the log rotates again.
        writeLogOfSize (DropLog::kMaxBytes - 101);
        ASSERT_TRUE (log.append (line).wasOk());
        EXPECT_EQ (log.getFile().getSize(), 262144);
        EXPECT_FALSE (log.getOlderFile().exists());

        ASSERT_TRUE (log.append ("x").wasOk());
        EXPECT_EQ (log.getOlderFile().getSize(), 262144);
        EXPECT_EQ (textOf (log.getFile()), "x");

        writeLogOfSize (DropLog::kMaxBytes - 100);
        ASSERT_TRUE (log.append (line).wasOk());
        EXPECT_EQ (log.getOlderFile().getSize(), DropLog::kMaxBytes - 100);
        EXPECT_EQ (log.getFile().getSize(), 101);
    }

    TEST_F (DropLogRotation, ReportsALogThatCannotBeWritten)
    {
        // A plain file sits where the log folder should be, so the log file cannot be created.
        const auto blocked = scratch.touch ("not a folder");
        const DropLog unwritable (blocked, fixedClock (0));

        const auto result = unwritable.append ("line\n");
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains ("drop log")) << result.getErrorMessage();
    }
} // namespace
} // namespace kx
