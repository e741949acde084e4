/*
 * Covers the processor's vault: recording a take of the final output and saving it from the
 * message thread, dropping a take and its temporary file on re-prepare or destruction, refusing a
 * take before prepare, copying a mono bus to both channels, and printing a note along with the
 * vault's setting toggles. The fixture points the vault folder and the library file into a scratch
 * folder through environment variables, and it writes a two-second 440 Hz tone there. Most tests
 * follow the same steps: load the tone, prepare, play blocks over a held note, toggle a take on
 * and then off, and pump audio and the message loop until the vault reports either a file or a
 * message.
 */
#include "plugin/PluginProcessor.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using kx::KestrixProcessor;

// Lets tests pass the processor instead of its parameter tree to kx::test::setPlainValue.
void setPlain (KestrixProcessor& processor, const char* id, float plainValue)
{
    kx::test::setPlainValue (processor.parameters, id, plainValue);
}

class ProcessorVault : public ::testing::Test
{
protected:
    // At 48 kHz, each 480-sample block lasts 10 ms, so block counts below convert directly to
    // time, e.g. 50 blocks = 0.5 s.
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 480;

    // Lists only files, not folders, directly inside the scratch vault folder; the "*.tmp*"
    // pattern finds what an unfinished or abandoned take leaves behind.
    juce::Array<juce::File> vaultFiles (const juce::String& pattern = "*") const
    {
        return scratch.file ("vault").findChildFiles (juce::File::findFiles, false, pattern);
    }

    // Plays a held note; the engine's output passes the chain and the output gain before the take.
    void playBlocks (KestrixProcessor& processor, int numBlocks, int numChannels = 2, bool startNote = true)
    {
        // One buffer serves every block and is cleared before each call, so what processBlock
        // leaves in it comes only from the processor itself.
        juce::AudioBuffer<float> block (numChannels, blockSize);
        for (int i = 0; i < numBlocks; ++i)
        {
            juce::MidiBuffer midi;
            // Note 69 at full velocity is sent only in the first block, and later blocks carry no
            // MIDI so the note keeps sounding; callers pass startNote false to go on playing
            // without retriggering it.
            if (i == 0 && startNote)
                midi.addEvent (juce::MidiMessage::noteOn (1, 69, 1.0f), 0);
            block.clear();
            processor.processBlock (block, midi);
        }
    }

    // Stops as soon as the vault names a saved file or reports a message, or after 200 rounds
    // (about 2 s of audio). Each round plays one block and then runs the message loop for 10 ms so
    // the vault's timer gets a chance to write the take.
    void pumpUntilSaved (KestrixProcessor& processor)
    {
        for (int i = 0; i < 200 && processor.vault.lastFile.isEmpty() && processor.vault.message.isEmpty(); ++i)
        {
            playBlocks (processor, 1, 2, false);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
    }

    // Must stay declared first: members initialise in declaration order, and vault, library and
    // tone below all use scratch.
    kx::test::ScratchFolder scratch;
    kx::test::ScopedEnvironment vault { "KESTRIX_VAULT_DIR", scratch.file ("vault").getFullPathName() };
    kx::test::ScopedEnvironment library { "KESTRIX_LIBRARY_FILE", scratch.file ("library.xml").getFullPathName() };
    // One channel of 96000 samples at 48 kHz: a two-second 440 Hz sine.
    juce::File tone = kx::test::writeWav (scratch.file ("Tone A3.wav"), kx::test::makeSine (1, 48000 * 2, rate, 440.0), rate);
};

TEST_F (ProcessorVault, TakeRecordsTheFinalOutputAndTheTimerSavesIt)
{
    KestrixProcessor processor;
    ASSERT_TRUE (processor.loadSampleFile (tone).wasOk());
    processor.prepareToPlay (rate, blockSize);
    setPlain (processor, "outputGain", -12.0f);
    // 200 ms of held note before the take starts, so the take opens on sound and not on the
    // attack.
    playBlocks (processor, 20);

    EXPECT_EQ (processor.vault.toggleTake().statusText, "VAULT ROLLING / PLAY - CLICK AGAIN TO STOP");
    // Half a second (50 blocks) recorded with no new note-on.
    playBlocks (processor, 50, 2, false);
    EXPECT_EQ (processor.vault.toggleTake().statusText, "TAKE STOPPED / CUTTING TO 48K");
    pumpUntilSaved (processor);

    ASSERT_TRUE (processor.vault.message.isEmpty()) << processor.vault.message;
    const juce::File take (processor.vault.lastFile);
    EXPECT_EQ (take.getFileName(), "Tone A3 TAKE 001.wav");
    // A saved take leaves no temporary file behind.
    EXPECT_TRUE (vaultFiles ("*.tmp*").isEmpty());

    const auto audio = kx::test::readWav (take).audio;
    ASSERT_EQ (audio.getNumChannels(), 2);

    // The tone is 0.5 at full level; after -12 dB output gain the take peaks near 0.126.
    const auto peak = audio.getMagnitude (0, audio.getNumSamples());
    EXPECT_NEAR (peak, 0.5f * juce::Decibels::decibelsToGain (-12.0f), 0.01f);
}

// Re-preparing, or destroying the processor, while a take is rolling must remove the take's
// temporary file and save nothing.
TEST_F (ProcessorVault, PrepareOrDestructionAbandonsATakeAndItsTemporaryFile)
{
    {
        KestrixProcessor processor;
        processor.prepareToPlay (rate, blockSize);
        processor.vault.toggleTake().statusText;
        // Starting a take creates exactly one temporary file right away, before any audio arrives.
        EXPECT_EQ (vaultFiles ("*.tmp*").size(), 1);

        processor.prepareToPlay (rate, blockSize);
        EXPECT_TRUE (vaultFiles().isEmpty());

        // A second take is left rolling with audio in it, so that destruction at the end of the
        // block has something to abandon.
        processor.vault.toggleTake().statusText;
        playBlocks (processor, 10);
    }

    // No temporary file and no take remain after the processor is gone.
    EXPECT_TRUE (vaultFiles().isEmpty());
}

TEST_F (ProcessorVault, ATakeStoppedJustBeforeClosingIsStillVaulted)
{
    // A host rate of 44.1 kHz forces the vault to convert the take to 48 kHz.
    constexpr double hostRate = 44100.0;
    int recordedFrames = 0;
    {
        KestrixProcessor processor;
        ASSERT_TRUE (processor.loadSampleFile (tone).wasOk());
        processor.prepareToPlay (hostRate, blockSize);

        processor.vault.toggleTake().statusText;
        playBlocks (processor, 200);
        EXPECT_EQ (processor.vault.toggleTake().statusText, "TAKE STOPPED / CUTTING TO 48K");
        // One more block after stopping lets the recorder reach finished while the processor still
        // exists; the save then has to happen during destruction.
        playBlocks (processor, 1, 2, false);

        ASSERT_EQ (processor.vault.getRecorder().getState(), kx::vault::Recorder::finished);
        // Frame count at the host rate, used below to predict the converted length.
        recordedFrames = processor.vault.getRecorder().getFramesWritten();
    }

    const auto take = scratch.file ("vault").getChildFile ("Tone A3 TAKE 001.wav");
    ASSERT_TRUE (take.existsAsFile());
    EXPECT_TRUE (vaultFiles ("*.tmp*").isEmpty());

    const auto file = kx::test::readWav (take);
    EXPECT_EQ (file.sampleRate, 48000.0);
    ASSERT_EQ (file.audio.getNumChannels(), 2);
    // The converted length rounds up, e.g. 44100 recorded frames give ceil(44100 × 48000 / 44100)
    // = 48000 samples.
    EXPECT_EQ (file.audio.getNumSamples(), (int) std::ceil (recordedFrames * 48000.0 / hostRate));
    // Skips the first 0.1 s (4800 samples) and measures over 1.6 s, so the pitch is checked away
    // from the note's start.
    EXPECT_NEAR (kx::test::measureFrequency (file.audio.getReadPointer (0, 4800), 76800, 48000.0), 440.0, 1.0);
}

TEST_F (ProcessorVault, TakeBeforePrepareIsRefused)
{
    KestrixProcessor processor;
    EXPECT_EQ (processor.vault.toggleTake().statusText, "Vault recorder is not prepared (no audio yet)");
}

// On a one-channel output bus the take is still written as two channels, each holding the same
// samples.
TEST_F (ProcessorVault, MonoBusRecordsTheSameSignalOnBothChannels)
{
    KestrixProcessor processor;
    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor.setBusesLayout (mono));
    ASSERT_TRUE (processor.loadSampleFile (tone).wasOk());
    processor.prepareToPlay (rate, blockSize);

    processor.vault.toggleTake().statusText;
    playBlocks (processor, 30, 1);
    processor.vault.toggleTake().statusText;
    // Same loop as pumpUntilSaved, but playing one-channel blocks to match the mono bus.
    for (int i = 0; i < 200 && processor.vault.lastFile.isEmpty() && processor.vault.message.isEmpty(); ++i)
    {
        playBlocks (processor, 1, 1, false);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    const auto audio = kx::test::readWav (juce::File (processor.vault.lastFile)).audio;
    ASSERT_EQ (audio.getNumChannels(), 2);
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.1f);

    for (int i = 0; i < audio.getNumSamples(); ++i)
        ASSERT_EQ (audio.getSample (0, i), audio.getSample (1, i)) << i;
}

// Printing renders one note to a WAV without a take: it fails with an error when no sample is
// loaded and otherwise writes "<sample> <note>.wav" into the vault folder.
TEST_F (ProcessorVault, PrintingUsesTheTokenRootAndParameters)
{
    KestrixProcessor processor;
    const auto silent = processor.vaultPrintOne (69, scratch.file ("none.wav"));
    EXPECT_EQ (silent.error, "No sample loaded.");

    ASSERT_TRUE (processor.loadSampleFile (tone).wasOk());
    // glideMode is set before printing so the print runs with a non-default parameter.
    setPlain (processor, "glideMode", 2.0f);
    const auto printed = processor.vault.printRoot().statusText;
    EXPECT_TRUE (printed.startsWith ("PRINTED / ")) << printed;
    EXPECT_TRUE (processor.locations.vaultDir.getChildFile ("Tone A3 A3.wav").existsAsFile());

    // From a new processor, one step of the kit scale lands on 1, and the status text matches
    // kitScaleText for that value.
    EXPECT_EQ (processor.vault.nextKitScale().statusText, kx::vault::kitScaleText (1));
    EXPECT_EQ (processor.vault.kitScale, 1);
    EXPECT_EQ (processor.vault.toggleBitDepth().statusText, kx::vault::bitDepthText (24));
    EXPECT_EQ (processor.vault.settings.bits, 24);
    EXPECT_FALSE (processor.vault.toggleStereo().statusText.isEmpty());
    EXPECT_FALSE (processor.vault.settings.stereo);
}

} // namespace
