/*
 * Exercises the vault take path end to end: a Desk toggles recording, the test feeds host-sized
 * blocks into its Recorder, and collectTake turns a finished take into a numbered 48 kHz WAV in
 * the vault folder. Most fixture tests follow the same order: prepare at a host rate, click to
 * arm, push audio, click to request a stop, push at least the fade-out tail so the recorder
 * reaches finished, then pump. File contents are checked frame by frame against takeGain. Other
 * tests cover take numbering, refusals, abandoned takes and pushing without allocation.
 */
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"
#include "vault/Recorder.h"
#include "vault/VaultDesk.h"
#include "vault/VaultTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace kx::vault
{
namespace
{
    using test::readWav;

    // Tolerance of two steps of a 24-bit sample on a full scale of plus or minus one, so a value
    // that has been through 24-bit writing and reading still compares equal to the float
    // expectation.
    constexpr float quantisation24 = 2.0f / 8388608.0f;

    /** The linear fades a take gets: in over its first frames, out towards its end. */
    float takeGain (int frame, int fadeFrames, int endFrame)
    {
        // The fade-in reaches 1 inclusively: with fadeFrames 240, frame 0 gets 1/240 and frame 239
        // gets exactly 1, so no frame is fully silent.
        auto gain = frame < fadeFrames ? (float) (frame + 1) / (float) fadeFrames : 1.0f;

        // The fade-out covers the last fadeFrames frames before endFrame: with endFrame 48240 and
        // 240 fade frames, frame 48000 stays at 1, frame 48001 gets 239/240 and the final frame
        // 48239 gets 1/240. The jmax holds frames at or past endFrame at zero, and both fades
        // multiply when a take is shorter than two fades.
        if (endFrame - frame < fadeFrames)
            gain *= (float) juce::jmax (endFrame - frame, 0) / (float) fadeFrames;

        return gain;
    }

    class TakeTest : public ::testing::Test
    {
    protected:
        // The IO thread is started in the body, after every member, including desk, has been
        // constructed.
        TakeTest()
        {
            thread.startThread();
        }

        ~TakeTest() override
        {
            // Waits up to 2000 ms for the thread to stop before the members are destroyed.
            thread.stopThread (2000);
        }

        /** Pushes frames [start, start + count) of the signal in host blocks of blockSize. */
        void push (const juce::AudioBuffer<float>& signal, int start, int count, int blockSize, bool mono = false)
        {
            // The last block is shorter when count is not a multiple of blockSize; for example,
            // 57600 frames in blocks of 333 end with a block of 324 frames.
            for (int done = 0; done < count; done += blockSize)
            {
                const auto n = juce::jmin (blockSize, count - done);
                // In mono mode the right pointer is null, so the recorder gets only the left
                // channel, which the content test then expects in both channels of the recorded
                // file.
                recorder.push (signal.getReadPointer (0, start + done), mono ? nullptr : signal.getReadPointer (1, start + done), n);
            }
        }

        juce::String click()
        {
            // Returns the status text the desk gives for the toggle, which the tests compare
            // against exact strings.
            return desk.toggleTake().statusText;
        }

        // The desk's token callback reads tokenName, so the name must be set before collectTake
        // runs. The settings given here decide the channel count and bit depth of the vault file.
        void pump (const juce::String& name = "Token", const Settings& settings = {})
        {
            tokenName = name;
            desk.settings = settings;
            desk.collectTake();
        }

        // Keeps only entries whose names contain ".tmp", the recorder's in-progress files, so a
        // test can see when a take's temporary file exists or has been removed.
        juce::StringArray temporaryFiles() const
        {
            juce::StringArray names;

            for (const auto& name : test::childNames (vault.dir))
                if (name.contains (".tmp"))
                    names.add (name);

            return names;
        }

        test::ScratchVault vault;
        juce::TimeSliceThread thread { "Kestrix Vault IO" };
        juce::String tokenName;
        // The token factory captures this and reads tokenName each time it is called, so every
        // pump names the take after the name that pump was given.
        Desk desk { vault.dir, [this]
                    {
                        Token token;
                        token.name = tokenName;
                        return token;
                    } };
        // These references alias the desk's own recorder, store, message and last file, so they
        // always show the desk's current state rather than a snapshot.
        Recorder& recorder = desk.getRecorder();
        const Store& store = desk.getStore();
        const juce::String& vaultMessage = desk.message;
        const juce::String& lastVaultFile = desk.lastFile;
    };

    TEST_F (TakeTest, OneSecondBecomesTheFirstNumberedTakeWithFades)
    {
        desk.prepare (48000.0);
        // 48480 frames: the 48000 pushed before the stop click plus one 480-frame block after it,
        // which covers the 240-frame fade-out tail at 48 kHz.
        const auto signal = test::makeConstant (2, 48480, 0.5f);

        EXPECT_EQ (click(), "VAULT ROLLING / PLAY - CLICK AGAIN TO STOP");
        EXPECT_EQ (recorder.getState(), Recorder::armed);
        // Arming already creates one hidden temporary file in the vault.
        EXPECT_EQ (temporaryFiles().size(), 1);
        EXPECT_TRUE (temporaryFiles()[0].startsWith (".kx_take_")) << temporaryFiles()[0];

        push (signal, 0, 48000, 480);
        EXPECT_EQ (click(), "TAKE STOPPED / CUTTING TO 48K");
        // The block after the stop supplies the tail; only then does the recorder report finished.
        push (signal, 48000, 480, 480);

        EXPECT_EQ (recorder.getState(), Recorder::finished);
        // A finished take that has not been pumped blocks a new take, and the refusal is also
        // stored as the desk message.
        EXPECT_EQ (click(), "A take is already rolling");
        EXPECT_EQ (vaultMessage, "A take is already rolling");

        // The '?' in the token name is dropped from the file stem, and settings {false, 24} ask
        // for a mono 24-bit file.
        pump ("Kick?", { false, 24 });

        const auto dest = vault.dir.getChildFile ("Kick TAKE 001.wav");
        EXPECT_EQ (lastVaultFile, dest.getFullPathName());
        EXPECT_TRUE (temporaryFiles().isEmpty());
        EXPECT_EQ (recorder.getState(), Recorder::idle);
        ASSERT_EQ (store.items.size(), 1u);

        const auto file = readWav (dest);
        EXPECT_EQ (file.sampleRate, 48000.0);
        EXPECT_EQ (file.bitsPerSample, 24u);
        ASSERT_EQ (file.audio.getNumChannels(), 1);
        // The file holds the 48000 frames from before the stop plus the 240-frame fade-out, not
        // the whole 480-frame block pushed after the stop.
        ASSERT_EQ (file.audio.getNumSamples(), 48000 + 240);

        for (int i = 0; i < file.audio.getNumSamples(); ++i)
            ASSERT_NEAR (file.audio.getSample (0, i), 0.5f * takeGain (i, 240, 48240), quantisation24) << "frame " << i;
    }

    TEST_F (TakeTest, TakesAtOtherRatesAreConvertedTo48kHz)
    {
        desk.prepare (44100.0);
        // At 44.1 kHz the fade is 220 frames.
        EXPECT_EQ (recorder.getFadeFrames(), 220);

        click();
        const auto signal = test::makeSine (2, 44100 + 512, 44100.0, 441.0);
        push (signal, 0, 44100, 441);
        click();
        push (signal, 44100, 512, 512);
        // Settings {true, 16} ask for stereo 16-bit output.
        pump ("Pad", { true, 16 });

        const auto file = readWav (vault.dir.getChildFile ("Pad TAKE 001.wav"));
        EXPECT_EQ (file.sampleRate, 48000.0);
        EXPECT_EQ (file.bitsPerSample, 16u);
        EXPECT_EQ (file.audio.getNumChannels(), 2);
        // The 44100 frames plus the 220 tail frames at 44.1 kHz come out as 48240 frames after
        // conversion to 48 kHz.
        EXPECT_EQ (file.audio.getNumSamples(), 48240);
        // Measurement starts at frame 1000 to stay clear of the fade-in.
        EXPECT_NEAR (test::measureFrequency (file.audio.getReadPointer (0, 1000), 46000, 48000.0), 441.0, 0.5);
    }

    struct ContentCase
    {
        int blockSize;
        bool mono;
    };

    class TakeContentTest : public TakeTest
        , public ::testing::WithParamInterface<ContentCase>
    {
    };

    TEST_P (TakeContentTest, RecordsEveryPushedFrameOnceWithItsFades)
    {
        const auto [blockSize, mono] = GetParam();
        // 57600 is not a multiple of any block size used, so every case ends on a partial block.
        // The block pushed after the stop is always at least as long as the 240-frame tail.
        constexpr int beforeStop = 57'600;

        desk.prepare (48000.0);
        const auto signal = test::makeNoise (2, beforeStop + blockSize, 0.8f, 42);

        // Drives the recorder directly, bypassing the desk, so collect hands back the take with
        // its temporary file and frame count.
        ASSERT_TRUE (recorder.start (vault.dir).wasOk());
        push (signal, 0, beforeStop, blockSize, mono);
        recorder.requestStop();
        push (signal, beforeStop, blockSize, blockSize, mono);

        ASSERT_EQ (recorder.getState(), Recorder::finished);
        const auto take = recorder.collect();
        ASSERT_TRUE (take.has_value());
        EXPECT_EQ (take->frames, beforeStop + 240);

        const auto file = readWav (take->file);
        ASSERT_EQ (file.audio.getNumChannels(), 2);
        ASSERT_EQ (file.audio.getNumSamples(), beforeStop + 240);
        EXPECT_EQ (file.sampleRate, 48000.0);

        for (int channel = 0; channel < 2; ++channel)
        {
            // In mono runs, both file channels must equal the left input.
            const auto sourceChannel = mono ? 0 : channel;

            for (int i = 0; i < file.audio.getNumSamples(); ++i)
            {
                const auto expected = signal.getSample (sourceChannel, i) * takeGain (i, 240, beforeStop + 240);
                ASSERT_NEAR (file.audio.getSample (channel, i), expected, quantisation24) << "channel " << channel << ", frame " << i;
            }
        }

        // The file came from collect rather than from the desk, so the test removes it itself.
        take->file.deleteFile();
    }

    // Covers blocks of 8192, 5000 and 333 frames in stereo, plus 8192 in mono, so the stop request
    // lands at different points inside a block.
    INSTANTIATE_TEST_SUITE_P (HostBlocks, TakeContentTest,
                              ::testing::Values (ContentCase { 8192, false }, ContentCase { 5000, false },
                                                 ContentCase { 333, false }, ContentCase { 8192, true }));

    TEST_F (TakeTest, TenMinutesEndTheTakeWithAFadeOut)
    {
        // A 1000 Hz host rate makes the ten-minute limit 600000 frames, small enough to check
        // every frame.
        constexpr double lowRate = 1000.0;
        constexpr int tenMinutes = 600'000;

        desk.prepare (lowRate);
        ASSERT_TRUE (recorder.start (vault.dir).wasOk());
        EXPECT_EQ (recorder.getMaxFrames(), tenMinutes);
        EXPECT_EQ (recorder.getFadeFrames(), 32);

        const auto signal = test::makeNoise (2, tenMinutes + 8192, 0.8f, 42);
        // More audio than the limit is pushed and no stop is requested, so the recorder must
        // finish on its own.
        push (signal, 0, tenMinutes + 8192, 8192);

        ASSERT_EQ (recorder.getState(), Recorder::finished);
        const auto take = recorder.collect();
        ASSERT_TRUE (take.has_value());
        EXPECT_EQ (take->frames, tenMinutes);

        const auto file = readWav (take->file);
        ASSERT_EQ (file.audio.getNumSamples(), tenMinutes);

        for (int i = 0; i < tenMinutes; ++i)
            ASSERT_NEAR (file.audio.getSample (1, i), signal.getSample (1, i) * takeGain (i, 32, tenMinutes), quantisation24) << "frame " << i;

        take->file.deleteFile();
    }

    TEST_F (TakeTest, NumbersContinueAcrossTokens)
    {
        // Existing takes under other token names set the next number: the highest is 012, so the
        // new take becomes 013.
        test::writeWav (vault.dir.getChildFile ("A TAKE 007.wav"), test::makeConstant (2, 480, 0.1f), 48000.0);
        test::writeWav (vault.dir.getChildFile ("B TAKE 012.wav"), test::makeConstant (2, 480, 0.1f), 48000.0);

        desk.prepare (48000.0);
        click();
        const auto signal = test::makeConstant (2, 4800, 0.25f);
        push (signal, 0, 4800, 480);
        click();
        // Reuses the first 480 frames of the signal as the tail block.
        push (signal, 0, 480, 480);
        pump ("C");

        EXPECT_EQ (lastVaultFile, vault.dir.getChildFile ("C TAKE 013.wav").getFullPathName());
        EXPECT_TRUE (vaultMessage.isEmpty()) << vaultMessage;
    }

    TEST (TakeNumbers, FollowTheHighestNumberOfAnyStem)
    {
        // fileItem builds a plain file entry and kitItem a kit entry, each from a name only.
        const auto fileItem = [] (const juce::String& name)
        { return Item { {}, name, false, 1, 1.0, 0 }; };
        const auto kitItem = [] (const juce::String& name)
        { return Item { {}, name, true, 8, 0.0, 0 }; };

        struct Case
        {
            std::vector<Item> items;
            int expected;
        };

        // Cases, in order: no items start at 1; a name without TAKE is ignored; the highest number
        // across all stems plus one wins; kit entries do not count, so K TAKE 050 leaves the
        // answer at 3; only the last TAKE number in a name counts; a non-numeric number is
        // ignored; and text after the number, such as "(2)", does not stop 1000 from counting.
        const Case cases[] = {
            { {}, 1 },
            { { fileItem ("Kick C3") }, 1 },
            { { fileItem ("A TAKE 007"), fileItem ("B TAKE 012") }, 13 },
            { { fileItem ("A TAKE 002"), kitItem ("K TAKE 050 KIT MINOR C3") }, 3 },
            { { fileItem ("Old TAKE 9 TAKE 3") }, 4 },
            { { fileItem ("Odd TAKE x") }, 1 },
            { { fileItem ("Long TAKE 1000 (2)") }, 1001 },
        };

        for (const auto& c : cases)
            EXPECT_EQ (nextTakeNumber (c.items), c.expected) << (c.items.empty() ? juce::String ("empty") : c.items.front().name);
    }

    TEST_F (TakeTest, StopBeforeAnyAudioCapturesNothing)
    {
        desk.prepare (48000.0);
        click();
        // Stopping while only armed goes straight to the stopped status.
        EXPECT_EQ (click(), "TAKE STOPPED / CUTTING TO 48K");

        const auto signal = test::makeConstant (2, 512, 0.5f);
        push (signal, 0, 512, 512);
        // Pumping a take with no frames reports "Nothing captured", writes no file and removes the
        // temporary file, leaving the vault empty.
        pump();

        EXPECT_EQ (vaultMessage, "Nothing captured");
        EXPECT_TRUE (lastVaultFile.isEmpty());
        EXPECT_TRUE (test::childNames (vault.dir).isEmpty()) << test::childNames (vault.dir).joinIntoString (", ");
        EXPECT_EQ (recorder.getState(), Recorder::idle);
    }

    TEST_F (TakeTest, StartBeforePrepareIsRefused)
    {
        // Without prepare there is no rate, so the click is refused and no vault folder is made.
        EXPECT_EQ (click(), "Vault recorder is not prepared (no audio yet)");
        EXPECT_EQ (vaultMessage, "Vault recorder is not prepared (no audio yet)");
        EXPECT_EQ (recorder.getState(), Recorder::idle);
        EXPECT_FALSE (vault.dir.exists());
    }

    TEST_F (TakeTest, StartFailsWhenTheVaultCannotBeMade)
    {
        // A plain file at the vault path makes folder creation fail.
        ASSERT_TRUE (vault.dir.replaceWithText ("a file where the vault should be"));
        desk.prepare (48000.0);

        EXPECT_EQ (click(), "Could not create " + vault.dir.getFullPathName());
        EXPECT_EQ (recorder.getState(), Recorder::idle);
    }

    TEST_F (TakeTest, PrepareAbandonsATakeThatHasNotEndedAndDeletesItsFile)
    {
        // Runs once abandoning an armed take and once abandoning a rolling one in the same
        // fixture, so the second pass starts from a desk that has already been prepared twice.
        for (const auto heardAudio : { false, true })
        {
            desk.prepare (48000.0);
            click();

            if (heardAudio)
                push (test::makeConstant (2, 512, 0.5f), 0, 512, 512);

            EXPECT_EQ (recorder.getState(), heardAudio ? Recorder::rolling : Recorder::armed);
            // Re-preparing at 96 kHz drops the unfinished take, deletes its file and sets the fade
            // to 480 frames.
            desk.prepare (96000.0);

            EXPECT_EQ (recorder.getState(), Recorder::idle) << "heard audio: " << heardAudio;
            EXPECT_EQ (recorder.getFadeFrames(), 480);
            EXPECT_FALSE (recorder.collect().has_value());
            EXPECT_TRUE (test::childNames (vault.dir).isEmpty()) << test::childNames (vault.dir).joinIntoString (", ");
        }
    }

    TEST_F (TakeTest, PrepareKeepsAFinishedTakeForThePump)
    {
        desk.prepare (48000.0);
        click();
        push (test::makeConstant (2, 4800, 0.5f), 0, 4800, 480);
        click();
        push (test::makeConstant (2, 480, 0.5f), 0, 480, 480);
        // A finished take survives a re-prepare at another rate, and the next pump still writes
        // it.
        desk.prepare (44100.0);
        pump ("Kept");

        EXPECT_EQ (lastVaultFile, vault.dir.getChildFile ("Kept TAKE 001.wav").getFullPathName());
        EXPECT_TRUE (temporaryFiles().isEmpty());
    }

    TEST_F (TakeTest, DestroyingARollingRecorderDeletesItsFile)
    {
        {
            // A standalone recorder, prepared on the fixture's IO thread, shows that its
            // destructor removes the temporary file of a rolling take.
            Recorder rolling;
            rolling.prepare (48000.0, thread);
            ASSERT_TRUE (rolling.start (vault.dir).wasOk());
            const auto signal = test::makeConstant (2, 512, 0.5f);
            rolling.push (signal.getReadPointer (0), signal.getReadPointer (1), 512);
            ASSERT_EQ (temporaryFiles().size(), 1);
        }

        EXPECT_TRUE (temporaryFiles().isEmpty());
    }

    TEST_F (TakeTest, PushNeverAllocates)
    {
        desk.prepare (48000.0);
        ASSERT_TRUE (recorder.start (vault.dir).wasOk());
        const auto signal = test::makeNoise (2, 8192, 0.8f, 42);

        std::size_t allocations = 0;
        std::size_t deallocations = 0;
        {
            // The counter covers stereo and mono pushes, the stop request, and pushes after the
            // take has finished.
            const test::ScopedAllocationCounter counter;
            recorder.push (signal.getReadPointer (0), signal.getReadPointer (1), 8192);

            for (int i = 0; i < 16; ++i)
                recorder.push (signal.getReadPointer (0), nullptr, 512);

            recorder.requestStop();
            // Two 8192-frame blocks follow the stop: the first finishes the take and the second
            // reaches a recorder that has already finished.
            recorder.push (signal.getReadPointer (0), signal.getReadPointer (1), 8192);
            recorder.push (signal.getReadPointer (0), signal.getReadPointer (1), 8192);

            allocations = counter.getAllocations();
            deallocations = counter.getDeallocations();
        }

        EXPECT_EQ (recorder.getState(), Recorder::finished);
        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (deallocations, 0u);
    }
} // namespace
} // namespace kx::vault
