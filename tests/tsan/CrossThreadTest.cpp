/*
 * Drives one processor, library store or note queue from two threads at once, as hosts, the editor
 * and the audio thread do. AudioThread runs processBlock in a loop with notes until it is
 * destroyed, and counts the blocks it has finished. waitForBlocks lets the test thread wait for a
 * number of further blocks. After the threads are joined, the checks stay coarse: a block count, a
 * saved scale, a total of samples or favourites, or the order of notes received.
 */
#include "library/LibraryStore.h"
#include "plugin/PluginProcessor.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kx
{
namespace
{
    /** Plays blocks with notes on a thread of its own until told to stop. */
    class AudioThread
    {
    public:
        // The thread starts inside the member initialiser and reads stop and blocks at once. Those
        // members are declared before thread, so they are already built when it starts. Declaring
        // thread first would make the lambda read atomics that have not been initialised.
        AudioThread (KestrixProcessor& processor, int blockSize)
            : thread ([this, &processor, blockSize]
                      {
                          juce::AudioBuffer<float> block (2, blockSize);
                          juce::MidiBuffer midi;

                          for (int i = 0; ! stop.load(); ++i)
                          {
                              midi.clear();
                              // Even blocks start a note and odd blocks stop the one just started.
                              // For example, block 4 plays note 52 and block 5 releases 48 + 4 %
                              // 24 = 52. The event's offset inside the block is i % blockSize.
                              midi.addEvent (i % 2 == 0 ? juce::MidiMessage::noteOn (1, 48 + i % 24, 1.0f)
                                                        : juce::MidiMessage::noteOff (1, 48 + (i - 1) % 24),
                                             i % blockSize);
                              // Each block starts from silence, so nothing left over from the
                              // previous block is fed back in.
                              block.clear();
                              processor.processBlock (block, midi);
                              ++blocks;
                          } })
        {
        }

        ~AudioThread()
        {
            // stop must be set before join, because the loop only ends when it sees stop.
            stop = true;
            thread.join();
        }

        std::atomic<int> blocks { 0 };

    private:
        std::atomic<bool> stop { false };
        std::thread thread;
    };

    void waitForBlocks (const AudioThread& audio, int count)
    {
        // The target is fixed once, from the count at the call. There is no timeout, so a stalled
        // audio thread hangs the test.
        for (const auto target = audio.blocks.load() + count; audio.blocks.load() < target;)
            std::this_thread::yield();
    }

    // Hosts save and restore state, and move parameters, from threads of their own while audio runs.
    TEST (CrossThread, StateAndParametersFromAnotherThreadWhileAudioRuns)
    {
        test::ScratchFolder scratch;
        const auto tone = test::writeWav (scratch / "Tone A3.wav", test::makeSine (2, 22050, 44100.0, 220.0), 44100.0);

        KestrixProcessor processor;
        processor.prepareToPlay (48000.0, 256);
        ASSERT_TRUE (processor.loadSampleFile (tone).wasOk());

        juce::MemoryBlock chunk;
        // This state is captured before audio starts, so every host round restores the same state
        // while blocks run.
        processor.getStateInformation (chunk);

        AudioThread audio (processor, 256);

        std::thread host ([&]
                          {
                              for (int i = 0; i < 20; ++i)
                              {
                                  juce::MemoryBlock saved;
                                  processor.getStateInformation (saved);
                                  processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
                                  // drive steps 0, 5 ... 95 and filterLP steps 2000 ... 3900
                                  // across the 20 rounds.
                                  test::setPlainValue (processor.parameters, "drive", (float) (i * 5));
                                  test::setPlainValue (processor.parameters, "filterLP", 2000.0f + (float) i * 100.0f);
                              } });
        host.join();
        // Once the host has finished, audio must still make ten more blocks, which shows the
        // restores left it running.
        waitForBlocks (audio, 10);

        EXPECT_GT (audio.blocks.load(), 0);
    }

    // The take button and the timer on the message thread, pushes on the audio thread.
    TEST (CrossThread, TakesStartAndStopWhileAudioPushes)
    {
        KestrixProcessor processor;
        processor.prepareToPlay (48000.0, 128);
        AudioThread audio (processor, 128);

        for (int take = 0; take < 5; ++take)
        {
            // The first toggle of each round must succeed. vault.message must stay empty through
            // all five stop-and-collect rounds and the last collect.
            ASSERT_TRUE (processor.vault.toggleTake().result.wasOk()) << processor.vault.message;
            waitForBlocks (audio, 50);
            processor.vault.toggleTake();
            waitForBlocks (audio, 20);
            processor.vault.collectTake();
        }

        waitForBlocks (audio, 20);
        processor.vault.collectTake();
        EXPECT_TRUE (processor.vault.message.isEmpty()) << processor.vault.message;
    }

    // The editor stores its scale on the message thread whenever the window is resized; hosts save
    // the state from threads of their own at any moment.
    TEST (CrossThread, TheEditorScaleIsSavedWhileTheEditorResizes)
    {
        KestrixProcessor processor;
        std::atomic<bool> saving { true };

        std::thread host ([&]
                          {
                              for (int i = 0; i < 200; ++i)
                              {
                                  juce::MemoryBlock saved;
                                  processor.getStateInformation (saved);
                              }
                              saving = false; });

        // The scale cycles through 0.75, 1.0, 1.25 and 1.5 until the host thread has saved 200
        // times.
        for (int i = 0; saving.load(); ++i)
            processor.guiScale = 0.75f + 0.25f * (float) (i % 4);

        host.join();
        const auto saved = processor.buildStateTree (true);
        // Both threads are finished here, so the saved property, stored as a double, must equal
        // the last value the loop wrote.
        EXPECT_EQ ((float) (double) saved.getProperty (state::kGuiScale), processor.guiScale.load());
    }

    TEST (CrossThread, TwoThreadsShareOneLibraryStore)
    {
        test::ScratchFolder scratch;
        FileBackedLibraryStore store (scratch / "library.xml");
        std::vector<std::thread> threads;

        // Each thread saves 20 paths under its own number, so no path repeats. Reopening the file
        // must then count 2 * 20 = 40, which shows no save was lost.
        for (int t = 0; t < 2; ++t)
            threads.emplace_back ([&, t]
                                  {
                                      for (int i = 0; i < 20; ++i)
                                      {
                                          SampleMetadata metadata;
                                          metadata.rootNote = i;
                                          EXPECT_TRUE (store.save ("/threads/" + juce::String (t) + "/s" + juce::String (i) + ".wav", metadata).wasOk());
                                          EXPECT_GE (store.getTotalSampleCount(), 1);
                                          store.getCategories();
                                      } });

        for (auto& thread : threads)
            thread.join();

        EXPECT_EQ (FileBackedLibraryStore (scratch / "library.xml").getTotalSampleCount(), 40);
    }

    // The restore's background writer changes the library while another thread lists it as the
    // panel does, holding a listing and reading its samples without the store's lock.
    TEST (CrossThread, ARestoreWrittenInTheBackgroundWhileAnotherThreadListsTheLibrary)
    {
        test::ScratchFolder scratch;
        FileBackedLibraryStore store (scratch / "library.xml");

        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE (store.save ("/lib/Pack " + juce::String (i % 4) + "/s" + juce::String (i) + ".wav", {}).wasOk());

        // Holding the store's lock file as another process would makes restoreFromValueTree report
        // failure. The final count of 60 (20 originals, 20 restored, 20 late saves) and the 20
        // favourites show that the restored entries still reach the file once the lock is
        // released.
        FileLock otherProcess (scratch.get(), "KestrixLibraryStore");
        ASSERT_TRUE (otherProcess.enter (0));

        juce::ValueTree restored (state::kMetadataStore);

        for (int i = 0; i < 20; ++i)
            restored.appendChild (juce::ValueTree (lib::kSample, { { lib::kPath, "/project/Pack " + juce::String (i % 5) + "/t" + juce::String (i) + ".wav" }, { lib::kFavorite, true } }), nullptr);

        EXPECT_TRUE (store.restoreFromValueTree (restored).failed());

        std::atomic<bool> listing { true };
        std::thread panel ([&]
                           {
                               while (listing.load())
                               {
                                   // Each listing is a shared snapshot. The samples in it are read
                                   // without the store's lock while the writer changes the
                                   // library.
                                   const auto shown = store.getListing();

                                   for (const auto& category : shown->categories)
                                       for (const auto& sample : *category.samples)
                                           FileBackedLibraryStore::entryOf (*sample);

                                   store.lookup ("/project/Pack 1/t1.wav");
                               } });

        // Releasing the lock lets the pending restore write go ahead while the panel thread is
        // still listing.
        otherProcess.exit();

        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE (store.save ("/lib/Late/s" + juce::String (i) + ".wav", {}).wasOk());

        listing = false;
        panel.join();

        const FileBackedLibraryStore reader (scratch / "library.xml");
        EXPECT_EQ (reader.getTotalSampleCount(), 60);
        EXPECT_EQ (reader.getFavorites().size(), 20u);
    }

    // The strip pushes on the message thread while the audio thread drains: every note arrives,
    // once and in order, through many turns of the ring.
    TEST (CrossThread, ScreenNotesArriveInOrderThroughTheRing)
    {
        ScreenNoteQueue queue;
        // Twenty times the capacity makes the ring wrap about twenty times.
        constexpr int count = 20 * ScreenNoteQueue::capacity;
        int received = 0, outOfOrder = 0;

        std::thread audio ([&]
                           {
                               juce::MidiBuffer midi;
                               // received and outOfOrder are touched only by this thread until the
                               // join, after which the test thread reads them.
                               while (received < count)
                               {
                                   midi.clear();
                                   queue.drainInto (midi);
                                   for (const auto metadata : midi)
                                       outOfOrder += metadata.getMessage().getNoteNumber() == received++ % 128 ? 0 : 1;
                               } });

        for (int i = 0; i < count; ++i)
            while (! queue.push (i % 128, 0.5f))
                std::this_thread::yield();

        audio.join();
        EXPECT_EQ (received, count);
        EXPECT_EQ (outOfOrder, 0);
    }

    // The editor reads what the audio thread publishes for it while it plays the notes the editor
    // queues.
    TEST (CrossThread, TheEditorQueuesNotesAndReadsPlayheadsAndHeldNotesWhileAudioRuns)
    {
        KestrixProcessor processor;
        processor.prepareToPlay (48000.0, 256);
        processor.engine.setSample (test::makeSineSample (2, 48000, 48000.0, 220.0, 0.5f));
        AudioThread audio (processor, 256);

        auto playheadsSeen = 0;
        auto heldSeen = 0;

        for (int i = 0; i < 200; ++i)
        {
            // Two pushes at velocity 0.8 alternate with two at 0.0, one push per finished block.
            processor.screenNotes.push (60 + i % 12, i % 4 < 2 ? 0.8f : 0.0f);
            waitForBlocks (audio, 1);

            for (const auto& playhead : processor.engine.playheads)
                playheadsSeen += playhead.load() >= 0.0f ? 1 : 0;

            for (int note = 48; note < 72; ++note)
                heldSeen += processor.heldNotes.isHeld (note) ? 1 : 0;
        }

        EXPECT_GT (playheadsSeen, 0);
        EXPECT_GT (heldSeen, 0);
    }

} // namespace
} // namespace kx
