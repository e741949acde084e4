/*
 * Tests PromiseDropSupport over a plain Component standing in for the editor, with a scratch
 * content folder and callbacks that collect the files and texts reaching the editor. The tests
 * check that files posted from other threads arrive only when the message loop runs, and only
 * while the support and editor exist. They also check that text reaches the editor whole while
 * only its start is logged, and that legacy promises are delivered once the file settles and
 * dropped with the editor. Further tests cover the drop view, created through FakePlatform and
 * counted in a shared PlatformRecord, and the enter and system-drag log lines, including their
 * wording without offered types.
 */
#include "dragin/PromiseDropSupport.h"

#include "support/MessageLoop.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <thread>

namespace kx
{
namespace
{
    using test::pumpUntil;
    using test::ScratchFolder;

    /** Runs every message posted before this call. */
    void deliverPostedMessages()
    {
        // callAsync messages run in the order they were posted, so once this one runs every
        // earlier one has too. The shared_ptr keeps the flag alive if the message runs after
        // pumpUntil has given up.
        auto reached = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([reached]
                                         { *reached = true; });
        ASSERT_TRUE (pumpUntil ([reached]
                                { return *reached; }));
    }

    juce::StringArray logLines (const juce::File& contentFolder)
    {
        juce::StringArray lines;
        // The log is droplog.txt in the content folder. Splitting on CR and LF and removing empty
        // strings leaves one entry per logged line.
        lines.addTokens (contentFolder.getChildFile ("droplog.txt").loadFileAsString(), "\r\n", {});
        lines.removeEmptyStrings();
        return lines;
    }

    // Shared by the test, the fake platform and its views, so the counts can still be read after
    // the support and its view are gone.
    struct PlatformRecord
    {
        bool editorHasWindow = false;
        int viewsCreated = 0;
        int viewsAlive = 0;
        DropPlatform::DragPasteboard pasteboard;
    };

    class FakeView : public DropView
    {
    public:
        explicit FakeView (std::shared_ptr<PlatformRecord> r)
            : record (std::move (r))
        {
            ++record->viewsAlive;
        }
        ~FakeView() override { --record->viewsAlive; }

    private:
        std::shared_ptr<PlatformRecord> record;
    };

    class FakePlatform : public DropPlatform
    {
    public:
        explicit FakePlatform (std::shared_ptr<PlatformRecord> r)
            : record (std::move (r))
        {
        }

        std::unique_ptr<DropView> createView (juce::Component&, PromiseDropSupport&) override
        {
            // Returning no view models an editor not yet on a window. The attach test expects a
            // later call to try again.
            if (! record->editorHasWindow)
                return nullptr;

            ++record->viewsCreated;
            return std::make_unique<FakeView> (record);
        }

        DragPasteboard readDragPasteboard() override { return record->pasteboard; }

    private:
        std::shared_ptr<PlatformRecord> record;
    };

    /** An editor stand-in with a support whose callbacks record what reached it. */
    class PromiseDropTest : public ::testing::Test
    {
    protected:
        std::unique_ptr<PromiseDropSupport> makeSupport (std::unique_ptr<DropPlatform> platform = nullptr)
        {
            return std::make_unique<PromiseDropSupport> (
                *editor,
                content,
                [this] (const juce::File& file)
                { files.add (file); },
                [this] (const juce::String& text)
                { texts.add (text); },
                std::move (platform));
        }

        ScratchFolder scratch;
        const juce::File content = scratch / "content";
        std::unique_ptr<juce::Component> editor = std::make_unique<juce::Component>();
        juce::Array<juce::File> files;
        juce::StringArray texts;
    };

    TEST_F (PromiseDropTest, ReceivedFilesReachTheEditorOnTheMessageThreadWhileItExists)
    {
        auto support = makeSupport();
        // The poster is copied into the threads and is still called after the support is
        // destroyed, where the test expects nothing to arrive.
        const auto post = support->filePoster();
        const auto promised = support->droppedSamplesFolder().getChildFile ("Bounce.wav");
        EXPECT_TRUE (promised.getParentDirectory().isDirectory());
        EXPECT_EQ (promised.getParentDirectory(), content.getChildFile ("Dropped Samples"));

        std::thread reader ([post, promised]
                            { post (promised); });
        reader.join();
        // A post from another thread only queues a message, so nothing reaches files until the
        // loop runs.
        EXPECT_TRUE (files.isEmpty()) << "delivered off the message loop";
        deliverPostedMessages();
        ASSERT_EQ (files.size(), 1);
        EXPECT_EQ (files[0], promised);

        std::thread lateReader ([post, promised]
                                { post (promised); });
        lateReader.join();
        // Both the support and the editor are gone before the queued message runs, so it must be
        // dropped, and the count stays at 1.
        support.reset();
        editor.reset();
        deliverPostedMessages();
        EXPECT_EQ (files.size(), 1);
    }

    TEST_F (PromiseDropTest, TextGoesWholeToTheEditorAndItsStartToTheLog)
    {
        auto support = makeSupport();

        juce::String text;
        // Every seventh piece ends with a line feed, so the logged start shows "\n" escapes. The
        // text is then cut to exactly 5000 characters, more than the 2000 that are logged.
        for (int i = 0; text.length() < 5000; ++i)
            text << "region " << i << (i % 7 == 0 ? "\n" : " ");
        text = text.substring (0, 5000);

        EXPECT_TRUE (support->textDropped (text));
        ASSERT_EQ (texts.size(), 1);
        EXPECT_EQ (texts[0].length(), 5000);
        EXPECT_EQ (texts[0], text);

        const auto lines = logLines (content);
        ASSERT_EQ (lines.size(), 1);
        EXPECT_EQ (lines[0], "  [text-payload] " + text.substring (0, 2000).replace ("\n", "\\n"));
        EXPECT_TRUE (support->getLastLogResult().wasOk());

        // Empty text is refused with false and is neither delivered nor logged.
        EXPECT_FALSE (support->textDropped ({}));
        EXPECT_EQ (texts.size(), 1);
        EXPECT_EQ (logLines (content).size(), 1);

        editor.reset();
        // Once the editor is destroyed, textDropped still reports true, but nothing reaches texts.
        EXPECT_TRUE (support->textDropped ("after the editor closed"));
        EXPECT_EQ (texts.size(), 1);
    }

    TEST_F (PromiseDropTest, LegacyPromiseIsLoadedOnceItsFileHasSettled)
    {
        auto support = makeSupport();
        support->legacyPromiseDropped ("Region 3.wav");

        const auto promised = content.getChildFile ("Dropped Samples/Region 3.wav");
        // The file is written only after the promise; pumpUntil waits while the settle polls it
        // until its size holds steady.
        ASSERT_TRUE (promised.replaceWithText ("written by the other application"));

        ASSERT_TRUE (pumpUntil ([this]
                                { return ! files.isEmpty(); }));
        EXPECT_EQ (files[0], promised);
    }

    TEST_F (PromiseDropTest, LegacyPromiseEndsWithTheEditor)
    {
        auto support = makeSupport();
        support->legacyPromiseDropped ("Late.wav");
        support.reset();
        editor.reset();

        const auto promised = content.getChildFile ("Dropped Samples/Late.wav");
        ASSERT_TRUE (promised.replaceWithText ("arrives after the window closed"));

        // Runs the loop for five poll intervals, enough for a live settle to have delivered the
        // file; with the support gone, nothing may arrive.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5 * PromiseSettle::kIntervalMs);
        EXPECT_TRUE (files.isEmpty());
    }

    TEST_F (PromiseDropTest, DropViewIsLaidOverTheEditorOnceAndGoesWithTheSupport)
    {
        const auto record = std::make_shared<PlatformRecord>();
        auto support = makeSupport (std::make_unique<FakePlatform> (record));

        // Without a window no view is made. Once there is one, repeated attach calls create
        // exactly one view, and destroying the support destroys it.
        support->attach();
        EXPECT_EQ (record->viewsCreated, 0);
        EXPECT_FALSE (support->hasView());

        record->editorHasWindow = true;
        support->attach();
        support->attach();
        EXPECT_EQ (record->viewsCreated, 1);
        EXPECT_EQ (record->viewsAlive, 1);
        EXPECT_TRUE (support->hasView());

        support.reset();
        EXPECT_EQ (record->viewsAlive, 0);
    }

    TEST_F (PromiseDropTest, DragTypesAreLoggedOnEnterAndWhenTheSystemDragChanges)
    {
        const auto record = std::make_shared<PlatformRecord>();
        auto support = makeSupport (std::make_unique<FakePlatform> (record));

        support->dragEntered ({ "promised-file", "text" });

        // Change counts far from any other test's, as the last one seen is kept for the process.
        record->pasteboard = { 900001, { "file-url" } };
        support->pollDragPasteboardLog();
        support->pollDragPasteboardLog();
        record->pasteboard = { 900002, {} };
        support->pollDragPasteboardLog();
        record->pasteboard = { 900003, { "text", "rtf" } };
        support->pollDragPasteboardLog();

        auto second = makeSupport (std::make_unique<FakePlatform> (record));
        second->pollDragPasteboardLog();

        const auto lines = logLines (content);
        ASSERT_EQ (lines.size(), 3) << lines.joinIntoString ("\n");
        EXPECT_TRUE (lines[0].endsWith ("  [enter]  types: promised-file | text | ")) << lines[0];
        EXPECT_TRUE (lines[1].endsWith ("  [system-drag]  types: file-url | ")) << lines[1];
        EXPECT_TRUE (lines[2].endsWith ("  [system-drag]  types: text | rtf | ")) << lines[2];
    }

    TEST_F (PromiseDropTest, WithoutTheOfferedTypesTheEnterLineSaysWhatTheDragDelivered)
    {
        auto support = makeSupport();
        // Without offered types the enter line states what was delivered, with singular and plural
        // forms: "1 file" against "3 files", "1 character" against "12 characters".
        support->filesEntered (1);
        support->filesEntered (3);
        support->textEntered (1);
        support->textEntered (12);

        const auto lines = logLines (content);
        ASSERT_EQ (lines.size(), 4) << lines.joinIntoString ("\n");
        EXPECT_TRUE (lines[0].endsWith ("  [enter]  delivered: 1 file")) << lines[0];
        EXPECT_TRUE (lines[1].endsWith ("  [enter]  delivered: 3 files")) << lines[1];
        EXPECT_TRUE (lines[2].endsWith ("  [enter]  delivered: text, 1 character")) << lines[2];
        EXPECT_TRUE (lines[3].endsWith ("  [enter]  delivered: text, 12 characters")) << lines[3];
        EXPECT_TRUE (support->getLastLogResult().wasOk());
    }

    TEST (TokenReceived, NamesTheFileInCapitals)
    {
        // The status uppercases the whole file name, extension included.
        const auto status = tokenReceivedStatus (juce::File ("/samples/Kick 2.wav"));
        EXPECT_EQ (status.text, "TOKEN RECEIVED / KICK 2.WAV");
        EXPECT_FALSE (status.failure);
    }
} // namespace
} // namespace kx
