#include "support/TestAudio.h"

#include <gtest/gtest.h>

namespace
{
using kx::test::ScopedEnvironment;
using kx::test::ScratchFolder;

kx::test::ToolRun runKestrix (const juce::StringArray& arguments)
{
    return kx::test::runTool (arguments);
}

juce::AudioBuffer<float> readWav (const juce::File& file, double& sampleRate)
{
    auto contents = kx::test::readWav (file);
    sampleRate = contents.sampleRate;
    return std::move (contents.audio);
}

juce::File writeMidi (const juce::File& file, int note, double seconds)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, note), seconds * 960.0);

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960); // at the default 120 bpm: 1920 ticks per second
    for (auto* event : track)
        event->message.setTimeStamp (event->message.getTimeStamp() * 2.0);
    midi.addTrack (track);

    file.deleteFile();
    juce::FileOutputStream stream (file);
    EXPECT_TRUE (midi.writeTo (stream));
    return file;
}

float peakBetween (const juce::AudioBuffer<float>& audio, double sampleRate, double from, double to)
{
    const auto first = (int) (from * sampleRate);
    const auto last = juce::jmin (audio.getNumSamples(), (int) (to * sampleRate));
    return audio.getMagnitude (0, first, last - first);
}

TEST (RenderCommand, RejectsBadInputWithOneLineAndNonZeroExit)
{
    const ScratchFolder scratch;
    const auto notMidi = scratch / "notes.mid";
    notMidi.replaceWithText ("no MIDI here");

    const juce::StringArray cases[] = {
        { "render" },
        { "render", "--out" },
        { "render", "--out", (scratch / "x.wav").getFullPathName(), "--param", "drive" },
        { "render", "--out", (scratch / "x.wav").getFullPathName(), "--param", "nope=1" },
        { "render", "--out", (scratch / "x.wav").getFullPathName(), "--param", "drive=lots" },
        { "render", "--out", (scratch / "x.wav").getFullPathName(), "--param", "drive=101" },
        { "render", "--out", (scratch / "x.wav").getFullPathName(), "--rate", "0" },
        { "render", "--out", (scratch / "x.wav").getFullPathName(), "--block", "2.5" },
        { "render", "--out", (scratch / "x.wav").getFullPathName(), "--midi", notMidi.getFullPathName() },
        { "render", "--out", (scratch / "x.wav").getFullPathName(), "--bundle", (scratch / "none.vst3").getFullPathName() },
        { "render", "--out", (scratch / "x.wav").getFullPathName(), "--sample", (scratch / "none.wav").getFullPathName() },
        { "render", "--out", (scratch / "x.wav").getFullPathName(), "--surprise", "1" },
        { "nonsense" },
    };

    for (const auto& arguments : cases)
    {
        const auto run = runKestrix (arguments);
        EXPECT_NE (run.exitCode, 0) << arguments.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains ("kestrix: ")) << run.output;
        EXPECT_FALSE ((scratch / "x.wav").exists());
    }
}

TEST (RenderCommand, PlaysALoadedSampleAnOctaveUpAtRootPlusTwelve)
{
    const ScratchFolder scratch;
    const auto sample = kx::test::writeWav (scratch / "Sine A3.wav", kx::test::makeSine (1, 44100 * 2, 44100.0, 440.0), 44100.0);
    const auto out = scratch / "octave.wav";

    const auto run = runKestrix ({ "render", "--sample", sample.getFullPathName(), "--midi", writeMidi (scratch / "a4.mid", 81, 1.0).getFullPathName(),
                                   "--out", out.getFullPathName(), "--tail", "0.2" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("Kestrix")) << run.output;
    EXPECT_TRUE (run.output.contains ("Vandrel")) << run.output;
    EXPECT_TRUE (run.output.contains ("27 parameters")) << run.output;

    double rate = 0.0;
    const auto audio = readWav (out, rate);
    ASSERT_EQ (rate, 48000.0);
    ASSERT_EQ (audio.getNumChannels(), 2);
    ASSERT_GT (audio.getNumSamples(), 48000);

    const auto frequency = kx::test::measureFrequency (audio.getReadPointer (0, 4800), 38400, rate);
    EXPECT_NEAR (frequency, 880.0, 2.0);
}

TEST (RenderCommand, AutomaticLoadFollowsTheEnvironment)
{
    const ScratchFolder scratch;
    // Half a second of tone: a held note outlives it only through the sustain loop.
    const auto sample = kx::test::writeWav (scratch / "Tone A3.wav", kx::test::makeSine (1, 22050, 44100.0, 440.0), 44100.0);
    const auto midi = writeMidi (scratch / "held.mid", 69, 2.0);

    const auto renderWith = [&] (const juce::String& autoload, const juce::String& autoloop)
    {
        const ScopedEnvironment load ("KESTRIX_AUTOLOAD", autoload);
        const ScopedEnvironment loop ("KESTRIX_AUTOLOOP", autoloop);
        const auto out = scratch / "held.wav";
        const auto run = runKestrix ({ "render", "--midi", midi.getFullPathName(), "--out", out.getFullPathName(), "--tail", "0" });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        double rate = 0.0;
        return std::make_pair (readWav (out, rate), rate);
    };

    const auto [fromFolder, rate0] = renderWith (scratch.get().getFullPathName(), "1");
    EXPECT_EQ (fromFolder.getMagnitude (0, fromFolder.getNumSamples()), 0.0f);

    const auto [notLooped, rate1] = renderWith (sample.getFullPathName(), "true");
    EXPECT_GT (peakBetween (notLooped, rate1, 0.1, 0.4), 0.1f);
    EXPECT_EQ (peakBetween (notLooped, rate1, 1.0, 1.9), 0.0f);

    const auto [looped, rate2] = renderWith (sample.getFullPathName(), "1");
    EXPECT_GT (peakBetween (looped, rate2, 1.0, 1.9), 0.1f);
}

TEST (RenderCommand, SavedStateReproducesTheSameAudio)
{
    const ScratchFolder scratch;
    const auto sample = kx::test::writeWav (scratch / "Pad C3.wav", kx::test::makeSine (2, 44100, 44100.0, 261.63), 44100.0);
    const auto state = scratch / "state.bin";

    const auto first = runKestrix ({ "render", "--sample", sample.getFullPathName(), "--loop", "--param", "drive=40", "--param", "glideMode=2",
                                     "--save-state", state.getFullPathName(), "--out", (scratch / "first.wav").getFullPathName() });
    ASSERT_EQ (first.exitCode, 0) << first.output;

    const auto second = runKestrix ({ "render", "--load-state", state.getFullPathName(), "--out", (scratch / "second.wav").getFullPathName() });
    ASSERT_EQ (second.exitCode, 0) << second.output;

    double rate = 0.0;
    const auto a = readWav (scratch / "first.wav", rate);
    const auto b = readWav (scratch / "second.wav", rate);
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    ASSERT_GT (a.getMagnitude (0, a.getNumSamples()), 0.1f);

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (channel, i), b.getSample (channel, i)) << "channel " << channel << ", frame " << i;
}

} // namespace

namespace
{
TEST (RenderCommand, FactoryPresetsPlayThroughTheBundleFromAFreshContentFolder)
{
    const ScratchFolder scratch;
    const ScopedEnvironment content ("KESTRIX_CONTENT_DIR", (scratch / "content").getFullPathName());

    const auto out = scratch / "organ.wav";
    const auto run = runKestrix ({ "render", "--preset", "Arcade Organ", "--summary", "--out", out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.startsWith ("Arcade Organ")) << run.output;

    double rate = 0.0;
    const auto audio = readWav (out, rate);
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.1f);

    const auto listing = runKestrix ({ "presets" });
    EXPECT_EQ (listing.exitCode, 0);
    EXPECT_EQ (juce::StringArray::fromLines (listing.output.trim()).size(), 8) << listing.output;

    EXPECT_NE (runKestrix ({ "render", "--preset", "No Such Prize", "--out", out.getFullPathName() }).exitCode, 0);
}
} // namespace

namespace
{
TEST (RenderCommand, TakeGoesThroughThePluginsOwnRecorderIntoTheVault)
{
    const ScratchFolder scratch;
    const ScopedEnvironment vault ("KESTRIX_VAULT_DIR", (scratch / "vault").getFullPathName());
    const auto sample = kx::test::writeWav (scratch / "Lead A3.wav", kx::test::makeSine (1, 44100, 44100.0, 440.0), 44100.0);
    const auto out = scratch / "take render.wav";

    const auto run = runKestrix ({ "render", "--take", "--sample", sample.getFullPathName(), "--out", out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto take = scratch / "vault/Lead A3 TAKE 001.wav";
    ASSERT_TRUE (take.existsAsFile()) << run.output;
    EXPECT_TRUE (run.output.contains (take.getFullPathName())) << run.output;

    double renderRate = 0.0, takeRate = 0.0;
    const auto rendered = readWav (out, renderRate);
    const auto recorded = readWav (take, takeRate);
    EXPECT_EQ (takeRate, 48000.0);
    EXPECT_GE (recorded.getNumSamples(), rendered.getNumSamples());
    EXPECT_NEAR (recorded.getMagnitude (0, recorded.getNumSamples()), rendered.getMagnitude (0, rendered.getNumSamples()), 1.0e-3f);

    const auto listing = runKestrix ({ "vault" });
    EXPECT_TRUE (listing.output.contains ("Lead A3 TAKE 001.wav")) << listing.output;

    EXPECT_NE (runKestrix ({ "render", "--take", "--load-state", out.getFullPathName(), "--out", out.getFullPathName() }).exitCode, 0);
}
} // namespace
