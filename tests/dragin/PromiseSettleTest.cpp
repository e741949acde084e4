/*
 * Tests PromiseSettle, which watches a folder for a promised file. It delivers the file once its
 * size is above zero and the same on two polls in a row, and it gives up after kMaxPolls.
 * PromisedFileWriter stands in for the application writing the file: each step appends bytes on a
 * separate thread and returns only once they are flushed, so the test can place polls between
 * writes deterministically. The remaining tests let the timer drive the polls through the message
 * loop, including a callback that destroys the settle itself.
 */
#include "dragin/PromiseSettle.h"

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

    /** Another application writing the promised file: each step appends a chunk on its own
        thread, and the test looks at the file between steps. */
    class PromisedFileWriter
    {
    public:
        explicit PromisedFileWriter (juce::File target)
            : file (std::move (target)),
              thread ([this]
                      { run(); })
        {
        }

        ~PromisedFileWriter()
        {
            // A request of -1 makes run signal done and return, so the thread has finished before
            // the join.
            step (-1);
            thread.join();
        }

        /** Appends this many bytes (0 creates the file empty) and returns once they are on disk. */
        void step (int numBytes)
        {
            // The request is stored before go is signalled, and done.wait returns only after the
            // bytes are flushed, so the next poll sees the new size.
            request = numBytes;
            go.signal();
            done.wait();
        }

    private:
        void run()
        {
            for (;;)
            {
                go.wait();

                if (request < 0)
                {
                    done.signal();
                    return;
                }

                // juce::FileOutputStream creates a missing file and appends to an existing one, so
                // step (0) creates an empty file and each later step grows it.
                juce::FileOutputStream out (file);
                for (int i = 0; i < request; ++i)
                    out.writeByte ((char) i);

                out.flush();
                done.signal();
            }
        }

        juce::File file;
        std::atomic<int> request { 0 };
        juce::WaitableEvent go, done;
        std::thread thread;
    };

    TEST (PromiseSettle, GrowingFileIsDeliveredAfterTwoEqualPollsAboveZero)
    {
        const ScratchFolder scratch;
        juce::Array<juce::File> delivered;
        PromiseSettle settle (scratch.get(), "Bounce 1.wav", [&] (const juce::File& file)
                              { delivered.add (file); });
        PromisedFileWriter writer (scratch / "Bounce 1.wav");

        // Counting polls: the first finds no file, the second and third see size 0, and the 20
        // chunk polls (4 to 23) each see a new size. Poll 24 sees the same size as poll 23 and
        // delivers, giving a count of 24.
        settle.poll();
        writer.step (0);
        settle.poll();
        settle.poll();
        EXPECT_TRUE (delivered.isEmpty()) << "an empty file has not settled";

        for (int chunk = 0; chunk < 20; ++chunk)
        {
            writer.step (65536);
            settle.poll();
            ASSERT_TRUE (delivered.isEmpty()) << "delivered while growing, at chunk " << chunk;
        }

        settle.poll();
        ASSERT_EQ (delivered.size(), 1);
        EXPECT_EQ (delivered[0], scratch / "Bounce 1.wav");
        EXPECT_EQ (delivered[0].getSize(), 20 * 65536);
        EXPECT_TRUE (settle.isFinished());

        // A poll after the settle has finished neither delivers again nor raises the count.
        settle.poll();
        EXPECT_EQ (delivered.size(), 1);
        EXPECT_EQ (settle.getPollCount(), 24);
    }

    TEST (PromiseSettle, TimerDeliversAFinishedFileOnItsSecondPoll)
    {
        const ScratchFolder scratch;
        ASSERT_TRUE ((scratch / "Take.wav").replaceWithText ("RIFF and the rest"));
        juce::Array<juce::File> delivered;

        PromiseSettle settle (
            scratch.get(), "Take.wav", [&] (const juce::File& file)
            { delivered.add (file); },
            1);
        settle.start();

        ASSERT_TRUE (pumpUntil ([&]
                                { return settle.isFinished(); }));
        ASSERT_EQ (delivered.size(), 1);
        EXPECT_EQ (delivered[0], scratch / "Take.wav");
        // The file is complete from the start: the first poll records its size, and the second
        // sees the same size and delivers.
        EXPECT_EQ (settle.getPollCount(), 2);
    }

    TEST (PromiseSettle, FileThatStaysEmptyOrNeverComesIsGivenUpAfterTheLastPoll)
    {
        const ScratchFolder scratch;
        scratch.touch ("Empty.wav");
        ASSERT_TRUE (scratch.file ("Folder.wav").createDirectory().wasOk());

        // An empty file, a missing file and a folder with the file's name are never delivered.
        // Polling stops at kMaxPolls, and a manual poll afterwards is not counted.
        for (const auto* name : { "Empty.wav", "Never.wav", "Folder.wav" })
        {
            SCOPED_TRACE (name);
            auto numDelivered = 0;
            PromiseSettle settle (
                scratch.get(), name, [&] (const juce::File&)
                { ++numDelivered; },
                1);
            settle.start();

            ASSERT_TRUE (pumpUntil ([&]
                                    { return settle.isFinished(); }));
            EXPECT_EQ (numDelivered, 0);
            EXPECT_EQ (settle.getPollCount(), PromiseSettle::kMaxPolls);

            settle.poll();
            EXPECT_EQ (settle.getPollCount(), PromiseSettle::kMaxPolls);
        }

        EXPECT_EQ (PromiseSettle::kMaxPolls, 100);
        EXPECT_EQ (PromiseSettle::kIntervalMs, 200);
    }

    TEST (PromiseSettle, CallbackMayDestroyTheSettle)
    {
        const ScratchFolder scratch;
        ASSERT_TRUE ((scratch / "Take.wav").replaceWithText ("data"));
        juce::File delivered;

        std::unique_ptr<PromiseSettle> settle;
        settle = std::make_unique<PromiseSettle> (
            scratch.get(), "Take.wav", [&] (const juce::File& file)
            {
            // The callback destroys the settle that is calling it, so poll must not touch the
            // settle's members once the callback returns.
            settle.reset();
            delivered = file; },
            1);
        settle->start();

        // The pointer becomes null only when the callback has run, so this waits for delivery.
        ASSERT_TRUE (pumpUntil ([&]
                                { return settle == nullptr; }));
        EXPECT_EQ (delivered, scratch / "Take.wav");
    }
} // namespace
} // namespace kx
