#include "dragin/SessionDragResolver.h"
#include "dragin/DropLog.h"

#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kx
{
namespace
{
    using test::ScratchFolder;

    constexpr juce::int64 kTenSeconds = 441000;

    /** A session with files on disk, a library listing some of them, a loader that takes WAV and
        CAF files, every file 10 s at 44.1 kHz, and the log kept in memory. */
    class SessionDragTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            for (const auto* name : { "Lib/Bass Long.wav", "Lib/Bass.flac", "Lib/Snare Tight.wav" })
                listed.add (scratch.touch (name));

            listed.add (scratch.file ("Lib/Gone.wav"));

            ASSERT_TRUE (library.mutateAndPersist ([this]
                                                   {
                                    for (const auto& file : listed)
                                        library.ensureEntry (file); })
                             .wasOk());

            sources.library = &library;
            sources.canLoad = [] (const juce::File& file)
            { return file.hasFileExtension ("wav;caf"); };
            sources.audioShape = [] (const juce::File&)
            { return std::optional<AudioShape> ({ kTenSeconds, 44100.0 }); };
            sources.log = [this] (const juce::String& message)
            { logged.add (message); };
        }

        SessionDragOutcome resolve (const juce::String& text) { return resolveSessionDrag (text, sources); }

        ScratchFolder scratch;
        const juce::File kick = scratch.touch ("My Song/Audio Files/Kick Loop.wav");
        juce::Array<juce::File> listed;
        FileBackedLibraryStore library { scratch / "library.xml" };
        SessionDragSources sources;
        juce::StringArray logged;
    };

    juce::String clip (const juce::String& start, const juce::String& end, const juce::File& file)
    {
        return "<clip start=\"" + start + "\" end=\"" + end + "\" file=\"" + file.getFullPathName() + "\"/>";
    }

    TEST_F (SessionDragTest, FindsTheFileThatTheTextNames)
    {
        const auto pad = scratch.touch ("Pads/Pad.aiff");
        const auto take = scratch.touch ("Bounce/Take.caf");
        const auto shout = scratch.touch ("Vox/Shout.WAV");
        const auto hash = scratch.touch ("Vox/Take #3 ?.wav");
        const auto path = kick.getFullPathName();

        const struct
        {
            const char* what;
            juce::String text;
            juce::File expected;
        } cases[] = {
            { "plain path", path, kick },
            { "file URL with escaped spaces", "file://" + path.replace (" ", "%20"), kick },
            { "file URL of a name with # and ?", "file://" + hash.getFullPathName().replace (" ", "%20"), hash },
            { "file URL with the scheme in capitals", "FILE://" + path.replace (" ", "%20"), kick },
            { "escaped path", path.replace (" ", "%20"), kick },
            { "path after a track name", "Audio 1" + path, kick },
            { "path after a volume name", "Drive A" + path + " (bounced)", kick },
            { "path inside an attribute", "<region name=\"x\" src=\"" + path + "\"/>", kick },
            { "path after prose on its line", "clip\t" + path + "\nmore", kick },
            { "extension in other letter case", "x\t" + shout.getFullPathName(), shout },
            { "aiff found after the shorter aif fails", "drag: " + pad.getFullPathName(), pad },
            { "a missing path passes over to the next", "/nowhere/a.wav\t" + path, kick },
            { "spaces belong to the path", "/nowhere/a.wav " + path, {} },
            { "home folder", "~/Audio Files/Kick Loop.wav", kick },
            { "loadable path on a line of its own", "Take\n  \"" + take.getFullPathName() + "\"  \n", take },
            { "home folder on a line of its own", "~/../Bounce/Take.caf", take },
            { "library: file name", "Snare Tight.wav", scratch.file ("Lib/Snare Tight.wav") },
            { "library: name plus an extension before any prefix", "bass", scratch.file ("Lib/Bass.flac") },
            { "library: name prefix", "  'Snare'  \nsecond line", scratch.file ("Lib/Snare Tight.wav") },
        };

        const test::ScopedEnvironment home ("HOME", scratch.file ("My Song").getFullPathName());

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            const auto outcome = resolve (c.text);

            EXPECT_EQ (outcome.file, c.expected);
            EXPECT_EQ (outcome.resolved(), c.expected != juce::File());
            EXPECT_FALSE (outcome.trim.has_value());

            if (outcome.resolved())
            {
                EXPECT_EQ (outcome.status.text, "SESSION DRAG / " + c.expected.getFileName().toUpperCase());
                EXPECT_FALSE (outcome.status.failure);
            }
        }
    }

    TEST_F (SessionDragTest, ShorterAifIsTriedBeforeAiff)
    {
        const auto aif = scratch.touch ("Pads/Pad.aif");
        const auto aiff = scratch.touch ("Pads/Pad.aiff");

        EXPECT_EQ (findAudioPathInText ("x " + aiff.getFullPathName()), aif.getFullPathName());
        EXPECT_EQ (findAudioPathInText ("x " + aif.getFullPathName() + "x"), aif.getFullPathName());
    }

    TEST_F (SessionDragTest, FindsNoPathWhereNoneExists)
    {
        const auto folder = scratch.file ("Folder.wav");
        ASSERT_TRUE (folder.createDirectory().wasOk());

        for (const juce::String text : { "", "kick.wav", "relative/Kick Loop.wav", "/nowhere/kick.wav", "file:///nowhere/kick.wav", "/tmp" })
            EXPECT_EQ (findAudioPathInText (text), juce::String()) << text;

        EXPECT_EQ (findAudioPathInText (folder.getFullPathName()), juce::String());
    }

    TEST_F (SessionDragTest, SaysWhyNothingResolved)
    {
        const auto notes = scratch.touch ("Notes/notes.txt");
        const juce::String cantResolve ("' / IMPORT AUDIO FOLDER + RESCAN, OR BOUNCE SELECTION FIRST");

        const struct
        {
            const char* what;
            juce::String text;
            juce::String status;
        } cases[] = {
            { "empty text", "", "SESSION DRAG CARRIED NO USABLE DATA" },
            { "blank lines", "\n  \n\t\r\n ", "SESSION DRAG CARRIED NO USABLE DATA" },
            { "unknown name", "  nothing like it \n", "CAN'T RESOLVE 'NOTHING LIKE IT" + cantResolve },
            { "long name cut to 28 characters", "a name much longer than twenty-eight characters", "CAN'T RESOLVE 'A NAME MUCH LONGER THAN TWEN" + cantResolve },
            { "listed file that is gone", "Gon", "CAN'T RESOLVE 'GON" + cantResolve },
            { "file the loader refuses", notes.getFullPathName(), "CAN'T RESOLVE '" + notes.getFullPathName().substring (0, 28).toUpperCase() + cantResolve },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            const auto outcome = resolve (c.text);

            EXPECT_FALSE (outcome.resolved());
            EXPECT_EQ (outcome.file, juce::File());
            EXPECT_EQ (outcome.status.text, c.status);
            EXPECT_TRUE (outcome.status.failure);
        }

        sources.library = nullptr;
        EXPECT_EQ (resolve ("Snare Tight.wav").status.text, "CAN'T RESOLVE 'SNARE TIGHT.WAV" + cantResolve);
    }

    TEST_F (SessionDragTest, RangeAppliesOnlyToAPathFoundInTheText)
    {
        const auto take = scratch.touch ("Bounce/Take.caf");

        const auto onItsLine = resolve ("<clip start=\"44100\" end=\"88200\">\n" + take.getFullPathName() + "\n</clip>");
        EXPECT_EQ (onItsLine.file, take);
        EXPECT_FALSE (onItsLine.trim.has_value());
        EXPECT_TRUE (logged.contains ("xml parsed; attrs: clip.start=44100  clip.end=88200  ")) << logged.joinIntoString ("\n");

        const auto fromLibrary = resolve ("Snare\n<clip start=\"44100\" end=\"88200\"/>");
        EXPECT_EQ (fromLibrary.file, scratch.file ("Lib/Snare Tight.wav"));
        EXPECT_FALSE (fromLibrary.trim.has_value());

        for (const auto& line : logged)
            EXPECT_FALSE (line.startsWith ("event range applied")) << line;
    }

    TEST_F (SessionDragTest, SummarisesTheAttributesUntilItIsLong)
    {
        juce::String xml ("<Clip");

        for (int i = 0; i < 40; ++i)
            xml << " Attr" << i << "=\"" << juce::String::repeatedString ("v", i * 3) << "\"";

        resolve (xml + "/>");

        ASSERT_EQ (logged.size(), 1);
        ASSERT_TRUE (logged[0].startsWith ("xml parsed; attrs: "));
        const auto summary = logged[0].fromFirstOccurrenceOf ("attrs: ", false, false);

        juce::String expected;
        for (int i = 0; expected.length() <= 499; ++i)
            expected << "Clip.attr" << i << "=" << juce::String::repeatedString ("v", juce::jmin (i * 3, 40)) << "  ";

        EXPECT_EQ (summary, expected);
    }

    TEST_F (SessionDragTest, AppliesTheClipRangeAsSamplesOrSeconds)
    {
        const auto src = "\" src=\"" + kick.getFullPathName() + "\"/>";

        // Positions are what the range check saw, trims what setTrim gets.
        const struct
        {
            const char* what;
            juce::String text;
            std::optional<TrimRange> trim;
            double start = 0, end = 0;
        } cases[] = {
            { "samples", clip ("44100", "88200", kick), TrimRange { 44100, 88200 }, 44100, 88200 },
            { "seconds, too short as samples", clip ("1.0", "2.0", kick), TrimRange { 44100, 88200 }, 44100, 88200 },
            { "start 0 leaves the start unset", clip ("0", "88200", kick), TrimRange { -1, 88200 }, 0, 88200 },
            { "start 1 leaves the start unset", clip ("1", "88200", kick), TrimRange { -1, 88200 }, 1, 88200 },
            { "start 2 is kept", clip ("2", "88200", kick), TrimRange { 2, 88200 }, 2, 88200 },
            { "end at the length leaves the end unset", clip ("44100", "441000", kick), TrimRange { 44100, -1 }, 44100, 441000 },
            { "end one frame short of the length leaves the end unset", clip ("44100", "440999", kick), TrimRange { 44100, -1 }, 44100, 440999 },
            { "end two frames short is kept", clip ("44100", "440998", kick), TrimRange { 44100, 440998 }, 44100, 440998 },
            { "end 1 % past the length is still taken", clip ("44100", "445410", kick), TrimRange { 44100, -1 }, 44100, 445410 },
            { "end more than 1 % past the length is rejected", clip ("44100", "445411", kick), std::nullopt },
            { "region of 100 frames is too short", clip ("44100", "44200", kick), std::nullopt },
            { "region of 101 frames is taken", clip ("44100", "44201", kick), TrimRange { 44100, 44201 }, 44100, 44201 },
            { "negative start is passed over", "<clip start=\"-5\" offset=\"300\" stop=\"900" + src, TrimRange { 300, 900 }, 300, 900 },
            { "an end that fits no start is passed over", "<clip start=\"300\" end=\"350\" end2=\"900" + src, TrimRange { 300, 900 }, 300, 900 },
            { "only the first eight starts are tried", "<c start1=\"-1\" start2=\"-1\" start3=\"-1\" start4=\"-1\" start5=\"-1\" start6=\"-1\" start7=\"-1\" start8=\"-1\" start9=\"0\" end=\"900" + src, std::nullopt },
            { "only the first eight ends are tried", "<c start=\"0\" end1=\"50\" end2=\"50\" end3=\"50\" end4=\"50\" end5=\"50\" end6=\"50\" end7=\"50\" end8=\"50\" end9=\"900" + src, std::nullopt },
            { "start without an end", "<clip start=\"44100" + src, std::nullopt },
            { "values in element text", "<region><file>" + kick.getFullPathName() + "</file><Begin>2</Begin><End> 3 </End></region>", TrimRange { 88200, 132300 }, 88200, 132300 },
            { "values that are not plain numbers", "<clip start=\"1e5\" end=\" 88200" + src, std::nullopt },
            { "a start word wins over an end word", "<c startend=\"50000\" end=\"90000" + src, TrimRange { 50000, 90000 }, 50000, 90000 },
            { "text that is not XML", "start=44100 end=88200 " + kick.getFullPathName(), std::nullopt },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            logged.clear();
            const auto outcome = resolve (c.text);

            ASSERT_EQ (outcome.file, kick);
            ASSERT_EQ (outcome.trim.has_value(), c.trim.has_value());
            const auto applied = logged.isEmpty() ? juce::String() : logged[logged.size() - 1];

            if (c.trim.has_value())
            {
                EXPECT_EQ (outcome.trim->start, c.trim->start);
                EXPECT_EQ (outcome.trim->end, c.trim->end);
                EXPECT_EQ (applied, "event range applied: " + juce::String (c.start) + ".." + juce::String (c.end) + " smp");
            }
            else
            {
                EXPECT_FALSE (applied.startsWith ("event range applied")) << applied;
            }
        }
    }

    TEST_F (SessionDragTest, RangeNeedsTheFilesLength)
    {
        sources.audioShape = [] (const juce::File&)
        { return std::optional<AudioShape>(); };
        const auto outcome = resolve (clip ("44100", "88200", kick));

        EXPECT_EQ (outcome.file, kick);
        EXPECT_FALSE (outcome.trim.has_value());
    }

    TEST (AudioShape, ReadsTheHeaderOfAPlainAudioFileOnly)
    {
        const ScratchFolder scratch;
        juce::AudioBuffer<float> silence (1, 48000);
        silence.clear();
        const auto wav = test::writeWav (scratch / "tone.wav", silence, 48000.0);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        const auto shape = readAudioShape (formats, wav, 1'000'000);
        ASSERT_TRUE (shape.has_value());
        EXPECT_EQ (shape->lengthInSamples, 48000);
        EXPECT_EQ (shape->sampleRate, 48000.0);

        EXPECT_EQ (readAudioShape (formats, wav, 1000)->lengthInSamples, 1000);
        EXPECT_FALSE (readAudioShape (formats, scratch.touch ("empty.wav"), 1000).has_value());
        EXPECT_FALSE (readAudioShape (formats, scratch.get(), 1000).has_value());

        const auto pipe = scratch / "pipe.wav";
        ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
        EXPECT_FALSE (readAudioShape (formats, pipe, 1000).has_value());
    }
} // namespace
} // namespace kx

// Drag text is whatever bytes another application put on the selection; malformed UTF-8 used to
// overrun the framework's conversion inside the path search, and overlong forms its copies.
TEST (SessionDragText, MalformedUtf8IsReplacedBeforeItIsSearched)
{
    const struct
    {
        const char* bytes;
        const char* cleaned;
    } cases[] = {
        { "T\x93\x94\x9a\x91 C3", "T???? C3" },
        { "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac" },
        { "cut \xe2\x82", "cut ??" },
        { "\xf0\x9f\x8e\xb9 keys \xff", "\xf0\x9f\x8e\xb9 keys ?" },
        { "Token%20C3.wav\r\n\xc0", "Token%20C3.wav\r\n?" },
        { "~/To\xe0\x8c\x8a\x8c)a.wav", "~/To????)a.wav" },
        { "over\xc0\xaflong \xf0\x80\x80\xaf", "over??long ????" },
        { "half \xed\xa0\x80 past \xf4\x90\x80\x80", "half ??? past ????" },
    };

    for (const auto& c : cases)
    {
        const auto text = juce::String::fromUTF8 (c.bytes);
        EXPECT_EQ (kx::withValidUtf8 (text), juce::String::fromUTF8 (c.cleaned)) << c.cleaned;
        EXPECT_TRUE (kx::findAudioPathInText (text).isEmpty());
        EXPECT_FALSE (kx::resolveSessionDrag (text, {}).resolved());
    }

    // Escapes that spell malformed UTF-8 once decoded used to send the path search round for ever.
    EXPECT_TRUE (kx::findAudioPathInText ("e:]]>/den%C2p%C2p3.wav//den%C2p3.wav\r3.wav//den%C2p3.wav\r\n").isEmpty());
    EXPECT_TRUE (kx::findAudioPathInText ("file:///tmp/%E2%82.wav").isEmpty());
    EXPECT_TRUE (kx::findAudioPathInText ("file://i o /1dev/tn%C2p%C2p3.wav//den%C2p3.wa.wavn/Tok{n C3.wav%20C3.wav\r\n").isEmpty());
    EXPECT_EQ (kx::decodeEscapes ("a%20b+c%C2p%e2%82%ac%2", true), juce::String::fromUTF8 ("a b c?p\xe2\x82\xac%2"));

    const kx::test::ScratchFolder scratch;
    const kx::DropLog log (scratch.get(), kx::DropLog::systemClock());
    ASSERT_TRUE (log.logTextPayload (juce::String::fromUTF8 ("Aev/sAudi\xff\xff\xff\xff\xff\xff\xff\xffhm/kes\xff/r")).wasOk());
    EXPECT_TRUE (log.getFile().loadFileAsString().contains ("Aev/sAudi????????hm/kes?/r"));
}
