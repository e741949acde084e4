/*
 * Loads the built VST3 bundle through the tool's hosting code and checks it as a host would. The
 * checks cover the bundle layout, the reported identity, buses and MIDI, the published parameter
 * list and its ids, and state save and restore. They also cover processing across rates and block
 * sizes, automation from another thread, and opening the editor. loadBuiltPlugin opens a fresh
 * instance at a chosen rate and block size. runBlocks feeds note events, checks that every output
 * sample is finite and returns the peak.
 */
#include "plugin/Parameters.h"
#include "tools/HostedPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
juce::File builtBundle()
{
    // The macro names the folder holding the shared library, two levels inside the bundle. Going
    // up twice gives the bundle folder itself, which the layout test checks.
    return juce::File (KESTRIX_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::String error;
    auto plugin = kx::tool::loadVst3 (builtBundle(), sampleRate, blockSize, error);
    // This uses EXPECT rather than ASSERT because the helper returns a value. Callers then ASSERT
    // on the pointer.
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

float runBlocks (juce::AudioPluginInstance& plugin, int blockSize, int numBlocks)
{
    juce::AudioBuffer<float> buffer (plugin.getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer midi;
    auto peak = 0.0f;

    for (int i = 0; i < numBlocks; ++i)
    {
        buffer.clear();
        midi.clear();
        // Note-ons cycle through 48..71. Each block's note-off targets the note 12 steps away in
        // that cycle; for example, block 12 starts 60 and releases 48, which block 0 started.
        // Voices therefore overlap across blocks, and block 0 releases a note that is not yet
        // sounding.
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + i % 24, 0.9f), 0);
        midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (i + 12) % 24), blockSize - 1);
        plugin.processBlock (buffer, midi);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto* data = buffer.getReadPointer (c);
            for (int s = 0; s < blockSize; ++s)
            {
                // Every sample must be finite, which catches NaN or infinity at any rate or block
                // size.
                EXPECT_TRUE (std::isfinite (data[s]));
                peak = std::max (peak, std::abs (data[s]));
            }
        }
    }

    return peak;
}

TEST (Vst3Bundle, HasTheLinuxBundleLayout)
{
    EXPECT_TRUE (builtBundle().getChildFile ("Contents/x86_64-linux/Kestrix.so").existsAsFile());
    EXPECT_EQ (builtBundle().getFileName(), "Kestrix.vst3");
}

TEST (Vst3Host, ReportsIdentityBusesAndMidi)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    const auto description = plugin->getPluginDescription();
    EXPECT_EQ (description.name, "Kestrix");
    EXPECT_EQ (description.manufacturerName, "Vandrel");
    EXPECT_EQ (description.version, "0.11.1");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_TRUE (description.category.contains ("Instrument")) << description.category;

    EXPECT_EQ (plugin->getBusCount (true), 0);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
}

TEST (Vst3Host, PublishesTheTwentySevenParametersInOrder)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    const auto own = kx::tool::pluginOwnParameters (*plugin);
    // The list from pluginOwnParameters must hold exactly params::count entries, and a bypass
    // parameter must exist as well.
    ASSERT_EQ (own.size(), (int) kx::params::count);
    EXPECT_NE (plugin->getBypassParameter(), nullptr);

    for (int i = 0; i < own.size(); ++i)
    {
        const auto* id = kx::params::ids[(size_t) i];
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (own[i]);
        ASSERT_NE (hosted, nullptr);
        // Each hosted id must equal vst3ParameterId of the internal id at the same index, and
        // lookup by that id must return the same object. This pins the order to params::ids.
        EXPECT_EQ (hosted->getParameterID(), kx::tool::vst3ParameterId (id)) << id;
        EXPECT_EQ (kx::tool::findHostedParameter (*plugin, id), own[i]) << id;
    }

    EXPECT_EQ (own[0]->getName (100), "Attack");
    // Index 26 is the last of the 27 parameters.
    EXPECT_EQ (own[26]->getName (100), "Reverse");
}

TEST (Vst3Host, StateRoundTripsThroughTheHostChunk)
{
    auto source = loadBuiltPlugin();
    auto restored = loadBuiltPlugin();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (restored, nullptr);

    // Plain values in each parameter's own units, converted to the 0..1 range by normalisedValue
    // below.
    const std::pair<const char*, float> settings[] = { { "drive", 37.0f }, { "glideMode", 1.0f }, { "voices", 3.0f }, { "lofiOn", 1.0f } };

    // Before prepareToPlay: hosts restore projects before they start audio.
    for (const auto& [id, plain] : settings)
        kx::tool::findHostedParameter (*source, id)->setValueNotifyingHost (kx::params::normalisedValue ((kx::params::Index) kx::params::indexOf (id), plain));

    juce::MemoryBlock chunk;
    source->getStateInformation (chunk);
    ASSERT_GT (chunk.getSize(), 0u);

    // A second instance loads the chunk, and the normalised values must agree within 1e-6.
    restored->setStateInformation (chunk.getData(), (int) chunk.getSize());

    for (const auto& [id, plain] : settings)
        EXPECT_NEAR (kx::tool::findHostedParameter (*restored, id)->getValue(),
                     kx::tool::findHostedParameter (*source, id)->getValue(), 1.0e-6f)
            << id;
}

// VST3 forbids blocks above the announced maximum (JUCE's wrapper overflows its scratch buffers
// when a host breaks that rule), so larger blocks are covered by the processor's own tests.
TEST (Vst3Host, SurvivesAnyRateBlockSizeAndRepeatedPrepare)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    for (const auto rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const auto announced : { 1, 64, 511 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (announced));
            // Releasing before each prepare covers re-preparation at a new rate and block size.
            plugin->releaseResources();
            plugin->prepareToPlay (rate, announced);

            // Within each preparation, no block exceeds the announced size. The runs use full
            // blocks, then single samples, then 37 samples or fewer; for example, an announced
            // size of 1 stays at 1.
            runBlocks (*plugin, announced, 8);
            runBlocks (*plugin, 1, 16);
            runBlocks (*plugin, juce::jmin (announced, 37), 5);
        }
    }

    // Releasing twice in a row must not fail.
    plugin->releaseResources();
    plugin->releaseResources();
}

TEST (Vst3Host, ParametersMayMoveFromAnotherThreadWhileAudioRuns)
{
    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 128);

    std::atomic<bool> done { false };
    // Sweeps every parameter through 0.0, 0.1 … 1.0 (step % 11 over 10) until the audio loop below
    // ends.
    std::thread automation ([&]
                            {
        const auto own = kx::tool::pluginOwnParameters (*plugin);
        for (int step = 0; ! done; ++step)
            for (auto* parameter : own)
                parameter->setValueNotifyingHost ((float) (step % 11) / 10.0f); });

    runBlocks (*plugin, 128, 200);
    // done is set only after 200 blocks of 128 samples have run. The thread is joined before
    // release, so no parameter change overlaps releaseResources.
    done = true;
    automation.join();
    plugin->releaseResources();
}

TEST (Vst3Host, EditorOpensAndClosesRepeatedly)
{
    // The test is skipped rather than failed when no X display is available.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (the test command runs under Xvfb)";

    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        // Pumps the message loop for 50 ms so the editor can finish setting up before its width is
        // read.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_GT (editor->getWidth(), 0);
        // The processor is told about the deletion before the unique_ptr destroys the editor at
        // the end of the iteration.
        plugin->editorBeingDeleted (editor.get());
    }
}

} // namespace
