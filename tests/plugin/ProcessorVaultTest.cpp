#include "plugin/PluginProcessor.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using kx::KestrixProcessor;

void setPlain (KestrixProcessor& processor, const char* id, float plainValue)
{
    kx::test::setPlainValue (processor.parameters, id, plainValue);
}

class ProcessorVault : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 480;

    juce::Array<juce::File> vaultFiles (const juce::String& pattern = "*") const
    {
        return scratch.file ("vault").findChildFiles (juce::File::findFiles, false, pattern);
    }

    // Plays a held note; the engine's output passes the chain and the output gain before the take.
    void playBlocks (KestrixProcessor& processor, int numBlocks, int numChannels = 2, bool startNote = true)
    {
        juce::AudioBuffer<float> block (numChannels, blockSize);
        for (int i = 0; i < numBlocks; ++i)
        {
            juce::MidiBuffer midi;
            if (i == 0 && startNote)
                midi.addEvent (juce::MidiMessage::noteOn (1, 69, 1.0f), 0);
            block.clear();
            processor.processBlock (block, midi);
        }
    }

    void pumpUntilSaved (KestrixProcessor& processor)
    {
        for (int i = 0; i < 200 && processor.lastVaultFile.isEmpty() && processor.vaultMessage.isEmpty(); ++i)
        {
            playBlocks (processor, 1, 2, false);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
    }

    kx::test::ScratchFolder scratch;
    kx::test::ScopedEnvironment vault { "KESTRIX_VAULT_DIR", scratch.file ("vault").getFullPathName() };
    kx::test::ScopedEnvironment library { "KESTRIX_LIBRARY_FILE", scratch.file ("library.xml").getFullPathName() };
    juce::File tone = kx::test::writeWav (scratch.file ("Tone A3.wav"), kx::test::makeSine (1, 48000 * 2, rate, 440.0), rate);
};

TEST_F (ProcessorVault, TakeRecordsTheFinalOutputAndTheTimerSavesIt)
{
    KestrixProcessor processor;
    ASSERT_TRUE (processor.loadSampleFile (tone).wasOk());
    processor.prepareToPlay (rate, blockSize);
    setPlain (processor, "outputGain", -12.0f);
    playBlocks (processor, 20);

    EXPECT_EQ (processor.vaultTakeAction(), "VAULT ROLLING / PLAY - CLICK AGAIN TO STOP");
    playBlocks (processor, 50, 2, false);
    EXPECT_EQ (processor.vaultTakeAction(), "TAKE STOPPED / CUTTING TO 48K");
    pumpUntilSaved (processor);

    ASSERT_TRUE (processor.vaultMessage.isEmpty()) << processor.vaultMessage;
    const juce::File take (processor.lastVaultFile);
    EXPECT_EQ (take.getFileName(), "Tone A3 TAKE 001.wav");
    EXPECT_TRUE (vaultFiles ("*.tmp*").isEmpty());

    const auto audio = kx::test::readWav (take).audio;
    ASSERT_EQ (audio.getNumChannels(), 2);

    // The tone is 0.5 at full level; after -12 dB output gain the take peaks near 0.126.
    const auto peak = audio.getMagnitude (0, audio.getNumSamples());
    EXPECT_NEAR (peak, 0.5f * juce::Decibels::decibelsToGain (-12.0f), 0.01f);
}

TEST_F (ProcessorVault, PrepareOrDestructionAbandonsATakeAndItsTemporaryFile)
{
    {
        KestrixProcessor processor;
        processor.prepareToPlay (rate, blockSize);
        processor.vaultTakeAction();
        EXPECT_EQ (vaultFiles ("*.tmp*").size(), 1);

        processor.prepareToPlay (rate, blockSize);
        EXPECT_TRUE (vaultFiles().isEmpty());

        processor.vaultTakeAction();
        playBlocks (processor, 10);
    }

    EXPECT_TRUE (vaultFiles().isEmpty());
}

TEST_F (ProcessorVault, ATakeStoppedJustBeforeClosingIsStillVaulted)
{
    constexpr double hostRate = 44100.0;
    int recordedFrames = 0;
    {
        KestrixProcessor processor;
        ASSERT_TRUE (processor.loadSampleFile (tone).wasOk());
        processor.prepareToPlay (hostRate, blockSize);

        processor.vaultTakeAction();
        playBlocks (processor, 200);
        EXPECT_EQ (processor.vaultTakeAction(), "TAKE STOPPED / CUTTING TO 48K");
        playBlocks (processor, 1, 2, false);

        ASSERT_EQ (processor.recorder.getState(), kx::vault::Recorder::finished);
        recordedFrames = processor.recorder.getFramesWritten();
    }

    const auto take = scratch.file ("vault").getChildFile ("Tone A3 TAKE 001.wav");
    ASSERT_TRUE (take.existsAsFile());
    EXPECT_TRUE (vaultFiles ("*.tmp*").isEmpty());

    const auto file = kx::test::readWav (take);
    EXPECT_EQ (file.sampleRate, 48000.0);
    ASSERT_EQ (file.audio.getNumChannels(), 2);
    EXPECT_EQ (file.audio.getNumSamples(), (int) std::ceil (recordedFrames * 48000.0 / hostRate));
    EXPECT_NEAR (kx::test::measureFrequency (file.audio.getReadPointer (0, 4800), 76800, 48000.0), 440.0, 1.0);
}

TEST_F (ProcessorVault, TakeBeforePrepareIsRefused)
{
    KestrixProcessor processor;
    EXPECT_EQ (processor.vaultTakeAction(), "Vault recorder is not prepared (no audio yet)");
}

TEST_F (ProcessorVault, MonoBusRecordsTheSameSignalOnBothChannels)
{
    KestrixProcessor processor;
    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor.setBusesLayout (mono));
    ASSERT_TRUE (processor.loadSampleFile (tone).wasOk());
    processor.prepareToPlay (rate, blockSize);

    processor.vaultTakeAction();
    playBlocks (processor, 30, 1);
    processor.vaultTakeAction();
    for (int i = 0; i < 200 && processor.lastVaultFile.isEmpty() && processor.vaultMessage.isEmpty(); ++i)
    {
        playBlocks (processor, 1, 1, false);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    const auto audio = kx::test::readWav (juce::File (processor.lastVaultFile)).audio;
    ASSERT_EQ (audio.getNumChannels(), 2);
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.1f);

    for (int i = 0; i < audio.getNumSamples(); ++i)
        ASSERT_EQ (audio.getSample (0, i), audio.getSample (1, i)) << i;
}

TEST_F (ProcessorVault, PrintingUsesTheTokenRootAndParameters)
{
    KestrixProcessor processor;
    const auto silent = processor.vaultPrintOne (69, scratch.file ("none.wav"));
    EXPECT_EQ (silent.error, "No sample loaded.");

    ASSERT_TRUE (processor.loadSampleFile (tone).wasOk());
    setPlain (processor, "glideMode", 2.0f);
    const auto printed = processor.vaultPrintAction();
    EXPECT_TRUE (printed.startsWith ("PRINTED / ")) << printed;
    EXPECT_TRUE (kx::vault::Store::vaultDir().getChildFile ("Tone A3 A3.wav").existsAsFile());

    EXPECT_EQ (processor.vaultScaleAction(), kx::vault::kitScaleText (1));
    EXPECT_EQ (processor.vaultKitScale, 1);
    EXPECT_EQ (processor.vaultBitsAction(), kx::vault::bitDepthText (24));
    EXPECT_EQ (processor.vaultBits, 24);
    EXPECT_FALSE (processor.vaultStereoAction().isEmpty());
    EXPECT_FALSE (processor.vaultStereo);
}

} // namespace
