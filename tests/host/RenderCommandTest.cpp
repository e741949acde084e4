/*
 * Tests the command-line tool's render, presets and vault commands by running it as a separate
 * process through runTool and checking its exit code, its one-line error output and the WAV files
 * it writes. Helpers write one-note MIDI files, read WAVs, and measure peak level and frequency
 * over time windows given in seconds. The cases cover rejection of bad arguments, pitch against a
 * sample's root note, autoload and looping set from the environment, and saved state reproducing
 * identical audio. Further cases cover factory presets, takes recorded into a vault folder, and
 * sample edits. The last case checks that a render never connects to the X display named in
 * DISPLAY.
 */
#include "support/TestAudio.h"
#include "support/TestSignals.h"
#include "tools/HostedPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

// Note-on at tick 0 and note-off at seconds × 960 ticks, then every timestamp is doubled; for
// example 2.0 s gives 1920, doubled to 3840 ticks, which is four quarter notes at 960 per quarter,
// or 2 s at 120 bpm.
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

    // JUCE's FileOutputStream writes after any existing contents, so the old file is removed first
    // to get a file holding only this MIDI data.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    EXPECT_TRUE (midi.writeTo (stream));
    return file;
}

float peakBetween (const juce::AudioBuffer<float>& audio, double sampleRate, double from, double to)
{
    // Converts seconds to frame indices and clamps the end to the buffer, reading channel 0 only;
    // for example 0.1 to 0.4 s at 48000 Hz covers frames 4800 to 19200.
    const auto first = (int) (from * sampleRate);
    const auto last = juce::jmin (audio.getNumSamples(), (int) (to * sampleRate));
    return audio.getMagnitude (0, first, last - first);
}

/** Renders the saved state into second.wav and checks it sounds, frame for frame, as first.wav. */
void expectSameAudioFromState (const kx::test::ScratchFolder& scratch, const juce::File& state)
{
    const auto second = runKestrix ({ "render", "--load-state", state.getFullPathName(), "--out", (scratch / "second.wav").getFullPathName() });
    ASSERT_EQ (second.exitCode, 0) << second.output;

    // Both reads write the same rate variable; only the audio of each file is compared.
    double rate = 0.0;
    const auto a = readWav (scratch / "first.wav", rate);
    const auto b = readWav (scratch / "second.wav", rate);
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    // Guards against a silent pair passing the frame-by-frame comparison.
    ASSERT_GT (a.getMagnitude (0, a.getNumSamples()), 0.1f);

    // Exact equality rather than a tolerance: rendering from the saved state must be
    // sample-identical to the first render.
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (channel, i), b.getSample (channel, i)) << "channel " << channel << ", frame " << i;
}

TEST (RenderCommand, RejectsBadInputWithOneLineAndNonZeroExit)
{
    const ScratchFolder scratch;
    const auto notMidi = scratch / "notes.mid";
    notMidi.replaceWithText ("no MIDI here");

    // A hosted state in the framework's binary XML whose text would overflow its parser's stack.
    const auto deepState = scratch / "deep.state";
    {
        juce::MemoryOutputStream text;
        // 300000 opening tags and no closing tags give an element nested 300000 levels deep.
        for (int i = 0; i < 300000; ++i)
            text << "<VST3PluginState>";

        juce::MemoryOutputStream binary;
        // The binary form is a header word, the text length, the text bytes and a terminating zero
        // byte.
        binary.writeInt (0x21324356);
        binary.writeInt ((int) text.getDataSize());
        binary.write (text.getData(), text.getDataSize());
        binary.writeByte (0);
        deepState.replaceWithData (binary.getData(), binary.getDataSize());
    }

    // Each argument list is wrong in exactly one way: a missing option or value, an unknown
    // parameter or option, a bad number, an unreadable MIDI file, a missing bundle or sample, an
    // over-deep state, or an unknown command.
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
        { "render", "--out", (scratch / "x.wav").getFullPathName(), "--load-state", deepState.getFullPathName() },
        { "nonsense" },
    };

    for (const auto& arguments : cases)
    {
        const auto run = runKestrix (arguments);
        EXPECT_NE (run.exitCode, 0) << arguments.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains ("kestrix: ")) << run.output;
        // Checked after every case, so no failed render may leave any output file behind.
        EXPECT_FALSE ((scratch / "x.wav").exists());
    }
}

TEST (RenderCommand, PlaysALoadedSampleAnOctaveUpAtRootPlusTwelve)
{
    const ScratchFolder scratch;
    const auto sample = kx::test::writeWav (scratch / "Sine A3.wav", kx::test::makeSine (1, 44100 * 2, 44100.0, 440.0), 44100.0);
    const auto out = scratch / "octave.wav";

    // Note 81 is the sample's root A3 (69) plus twelve semitones.
    const auto run = runKestrix ({ "render", "--sample", sample.getFullPathName(), "--midi", writeMidi (scratch / "a4.mid", 81, 1.0).getFullPathName(),
                                   "--out", out.getFullPathName(), "--tail", "0.2" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("Kestrix")) << run.output;
    EXPECT_TRUE (run.output.contains ("Vandrel")) << run.output;
    // The tool's output must contain these names and the parameter count.
    EXPECT_TRUE (run.output.contains ("27 parameters")) << run.output;

    double rate = 0.0;
    const auto audio = readWav (out, rate);
    // The 44100 Hz sample comes out at 48000 Hz in stereo.
    ASSERT_EQ (rate, 48000.0);
    ASSERT_EQ (audio.getNumChannels(), 2);
    ASSERT_GT (audio.getNumSamples(), 48000);

    // Measures from 0.1 s (frame 4800) over 0.8 s (38400 frames), skipping the note's onset and
    // staying inside the one-second note; an octave up from 440 Hz is 880 Hz.
    const auto frequency = kx::test::measureFrequency (audio.getReadPointer (0, 4800), 38400, rate);
    EXPECT_NEAR (frequency, 880.0, 2.0);
}

TEST (RenderCommand, AutomaticLoadFollowsTheEnvironment)
{
    const ScratchFolder scratch;
    // Half a second of tone: a held note outlives it only through the sustain loop.
    const auto sample = kx::test::writeWav (scratch / "Tone A3.wav", kx::test::makeSine (1, 22050, 44100.0, 440.0), 44100.0);
    const auto midi = writeMidi (scratch / "held.mid", 69, 2.0);

    // Both variables are set only for this one render; the scoped objects restore them when the
    // lambda returns.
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

    // When KESTRIX_AUTOLOAD names a folder rather than a file, the render must be silent.
    const auto [fromFolder, rate0] = renderWith (scratch.get().getFullPathName(), "1");
    EXPECT_EQ (fromFolder.getMagnitude (0, fromFolder.getNumSamples()), 0.0f);

    // "true" does not switch looping on: the half-second tone must sound within 0.1 to 0.4 s, and
    // the window from 1.0 to 1.9 s must be silent.
    const auto [notLooped, rate1] = renderWith (sample.getFullPathName(), "true");
    EXPECT_GT (peakBetween (notLooped, rate1, 0.1, 0.4), 0.1f);
    EXPECT_EQ (peakBetween (notLooped, rate1, 1.0, 1.9), 0.0f);

    // With "1", the held two-second note keeps sounding past the sample's end through the loop.
    const auto [looped, rate2] = renderWith (sample.getFullPathName(), "1");
    EXPECT_GT (peakBetween (looped, rate2, 1.0, 1.9), 0.1f);
}

TEST (RenderCommand, SavedStateReproducesTheSameAudio)
{
    const ScratchFolder scratch;
    const auto sample = kx::test::writeWav (scratch / "Pad C3.wav", kx::test::makeSine (2, 44100, 44100.0, 261.63), 44100.0);
    const auto state = scratch / "state.bin";

    // Loop mode and two parameter values are saved with the state, so the second render must
    // reproduce all of them.
    const auto first = runKestrix ({ "render", "--sample", sample.getFullPathName(), "--loop", "--param", "drive=40", "--param", "glideMode=2",
                                     "--save-state", state.getFullPathName(), "--out", (scratch / "first.wav").getFullPathName() });
    ASSERT_EQ (first.exitCode, 0) << first.output;

    expectSameAudioFromState (scratch, state);
}

} // namespace

namespace
{
TEST (RenderCommand, FactoryPresetsPlayThroughTheBundleFromAFreshContentFolder)
{
    const ScratchFolder scratch;
    // The content folder starts out absent, so the preset must come from the bundle itself.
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
    // The presets command must list exactly eight lines.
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

    // The take file is named after the sample with " TAKE 001" appended, inside the vault folder.
    const auto take = scratch / "vault/Lead A3 TAKE 001.wav";
    ASSERT_TRUE (take.existsAsFile()) << run.output;
    EXPECT_TRUE (run.output.contains (take.getFullPathName())) << run.output;

    double renderRate = 0.0, takeRate = 0.0;
    const auto rendered = readWav (out, renderRate);
    const auto recorded = readWav (take, takeRate);
    EXPECT_EQ (takeRate, 48000.0);
    // The recording may run longer than the render but must match its peak within 0.001.
    EXPECT_GE (recorded.getNumSamples(), rendered.getNumSamples());
    EXPECT_NEAR (recorded.getMagnitude (0, recorded.getNumSamples()), rendered.getMagnitude (0, rendered.getNumSamples()), 1.0e-3f);

    const auto listing = runKestrix ({ "vault" });
    EXPECT_TRUE (listing.output.contains ("Lead A3 TAKE 001.wav")) << listing.output;

    // --take together with --load-state pointing at a WAV file rather than a saved state must
    // fail.
    EXPECT_NE (runKestrix ({ "render", "--take", "--load-state", out.getFullPathName(), "--out", out.getFullPathName() }).exitCode, 0);
}
} // namespace

namespace
{
// Half a second at 440 Hz, then half a second at 660 Hz; its name gives it the root A3 (69).
juce::File writeTwoToneSample (const juce::File& file)
{
    // 22050 frames per tone is half a second at 44100 Hz, 44100 frames in all.
    constexpr double rate = 44100.0;
    const auto low = kx::test::makeSine (1, 22050, rate, 440.0);
    const auto high = kx::test::makeSine (1, 22050, rate, 660.0);
    juce::AudioBuffer<float> both (1, 44100);
    both.copyFrom (0, 0, low, 0, 0, 22050);
    both.copyFrom (0, 22050, high, 0, 0, 22050);
    return kx::test::writeWav (file, both, rate);
}

double frequencyBetween (const juce::AudioBuffer<float>& audio, double sampleRate, double from, double to)
{
    const auto first = (int) (from * sampleRate);
    // Measures channel 0 over [from, to), with both bounds converted from seconds to frames.
    return kx::test::measureFrequency (audio.getReadPointer (0, first), (int) (to * sampleRate) - first, sampleRate);
}

TEST (RenderCommand, SampleEditsShowInTheAudio)
{
    const ScratchFolder scratch;
    const auto sample = writeTwoToneSample (scratch / "Two Tone A3.wav");
    const auto midi = writeMidi (scratch / "a3.mid", 69, 2.0);

    const auto render = [&] (const juce::StringArray& extra)
    {
        const auto out = scratch / "edited.wav";
        juce::StringArray arguments { "render", "--sample", sample.getFullPathName(), "--midi", midi.getFullPathName(),
                                      "--out", out.getFullPathName(), "--tail", "0" };
        arguments.addArray (extra);
        const auto run = runKestrix (arguments);
        EXPECT_EQ (run.exitCode, 0) << run.output;

        // With no output file, an empty buffer is returned so the caller skips the check; the
        // failed exit code has already been reported.
        if (! out.existsAsFile())
            return juce::AudioBuffer<float>();

        double rate = 0.0;
        auto audio = readWav (out, rate);
        EXPECT_EQ (rate, 48000.0);
        // The output is deleted so the next case cannot read a stale file.
        out.deleteFile();
        return audio;
    };

    constexpr double rate = 48000.0;
    const auto plain = render ({});
    // The plain render must show both halves, because every gain check divides by its peaks.
    ASSERT_NEAR (frequencyBetween (plain, rate, 0.05, 0.45), 440.0, 2.0);
    ASSERT_NEAR (frequencyBetween (plain, rate, 0.55, 0.95), 660.0, 2.0);

    // Gain of the edited render against the plain one over [from, to).
    const auto gainBetween = [&] (const juce::AudioBuffer<float>& edited, double from, double to)
    {
        return peakBetween (edited, rate, from, to) / peakBetween (plain, rate, from, to);
    };

    // Trim 22050:33075 keeps 11025 frames (0.25 s) of the 660 Hz half, so the note sounds at 660
    // Hz at first and is silent from 0.3 s on, even though it is held for 2 s.
    const auto playsOnlyTheTrimmedHighHalf = [&] (const juce::AudioBuffer<float>& edited)
    {
        EXPECT_NEAR (frequencyBetween (edited, rate, 0.02, 0.2), 660.0, 2.0);
        EXPECT_GT (peakBetween (edited, rate, 0.02, 0.2), 0.1f);
        EXPECT_EQ (peakBetween (edited, rate, 0.3, 1.5), 0.0f);
    };

    // Reversed playback puts the 660 Hz half in the first half second.
    const auto playsTheHighHalfFirst = [&] (const juce::AudioBuffer<float>& edited)
    {
        EXPECT_NEAR (frequencyBetween (edited, rate, 0.05, 0.45), 660.0, 2.0);
        EXPECT_NEAR (frequencyBetween (edited, rate, 0.55, 0.95), 440.0, 2.0);
    };

    // Returns a check that captures the expected frequency by value, allowing 3 Hz.
    const auto playsAt = [&] (double frequency)
    {
        return [=] (const juce::AudioBuffer<float>& edited)
        { EXPECT_NEAR (frequencyBetween (edited, rate, 0.02, 0.2), frequency, 3.0); };
    };

    struct Case
    {
        juce::StringArray arguments;
        std::function<void (const juce::AudioBuffer<float>&)> check;
    };

    const Case cases[] = {
        { { "--trim", "22050:33075" }, playsOnlyTheTrimmedHighHalf },
        { { "--take", "--trim", "22050:33075" }, playsOnlyTheTrimmedHighHalf },
        { { "--reverse" }, playsTheHighHalfFirst },
        { { "--param", "reverseOn=1" }, playsTheHighHalfFirst },
        { { "--fade-in", "200" }, [&] (const auto& edited)
          {
              // A 200 ms fade-in: near silence in the first 15 ms, half gain at 100 ms, full gain
              // from 300 ms.
              EXPECT_LT (gainBetween (edited, 0.0, 0.015), 0.1);
              EXPECT_NEAR (gainBetween (edited, 0.098, 0.102), 0.5, 0.04);
              EXPECT_NEAR (gainBetween (edited, 0.3, 0.45), 1.0, 0.02);
          } },
        { { "--fade-in", "200:1" }, [&] (const auto& edited)
          { EXPECT_NEAR (gainBetween (edited, 0.098, 0.102), 0.25, 0.04); } },
        { { "--fade-out", "200:0" }, [&] (const auto& edited)
          {
              // A 200 ms fade-out over the one-second sample starts at 0.8 s: full gain before it,
              // half at 0.9 s, near silence by 0.985 s.
              EXPECT_NEAR (gainBetween (edited, 0.55, 0.75), 1.0, 0.02);
              EXPECT_NEAR (gainBetween (edited, 0.898, 0.902), 0.5, 0.04);
              EXPECT_LT (gainBetween (edited, 0.985, 0.995), 0.1);
          } },
        { { "--root", "57" }, playsAt (880.0) },
        { { "--root", "A2" }, playsAt (880.0) },
        { { "--root", "C#3" }, playsAt (440.0 * std::pow (2.0, 8.0 / 12.0)) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));

        // An empty buffer means the render failed, which render() has already reported.
        if (const auto edited = render (c.arguments); edited.getNumSamples() > 0)
            c.check (edited);
    }
}

TEST (RenderCommand, SavedStateCarriesTheSampleEdits)
{
    const ScratchFolder scratch;
    const auto sample = writeTwoToneSample (scratch / "Two Tone A3.wav");
    const auto state = scratch / "edited.state";

    const auto first = runKestrix ({ "render", "--sample", sample.getFullPathName(), "--trim", "1000:30000", "--fade-in", "25:3",
                                     "--fade-out", "40.5:4", "--root", "F#2", "--reverse", "--save-state", state.getFullPathName(),
                                     "--out", (scratch / "first.wav").getFullPathName() });
    ASSERT_EQ (first.exitCode, 0) << first.output;

    juce::MemoryBlock saved;
    ASSERT_TRUE (state.loadFileAsData (saved));
    // Parses the saved blob into the plugin's state tree so the sample settings can be read back.
    const auto tree = kx::tool::pluginStateTree (saved);
    const auto token = tree.getChildWithName ("CurrentSample");
    ASSERT_TRUE (token.isValid()) << tree.toXmlString();

    EXPECT_EQ (token["path"].toString(), sample.getFullPathName());
    // F#2 is 54, given C3 as 60.
    EXPECT_EQ ((int) token["rootNote"], 54);
    EXPECT_EQ ((double) token["trimStart"], 1000.0);
    EXPECT_EQ ((double) token["trimEnd"], 30000.0);
    EXPECT_EQ ((double) token["fadeInMs"], 25.0);
    EXPECT_EQ ((int) token["fadeInCurve"], 3);
    EXPECT_EQ ((double) token["fadeOutMs"], 40.5);
    EXPECT_EQ ((int) token["fadeOutCurve"], 4);
    // Reverse is stored as the reverseOn parameter, not in the CurrentSample child.
    EXPECT_EQ ((float) tree.getChildWithName ("PARAMS").getChildWithProperty ("id", "reverseOn")["value"], 1.0f);

    expectSameAudioFromState (scratch, state);
}

TEST (RenderCommand, SampleEditsRejectBadValuesWithOneLine)
{
    const ScratchFolder scratch;
    const auto sample = writeTwoToneSample (scratch / "Two Tone A3.wav");
    const auto out = scratch / "x.wav";

    // A saved state whose sample has gone since.
    const auto gone = writeTwoToneSample (scratch / "Gone A3.wav");
    const auto goneState = scratch / "gone.state";
    // Saves a state that refers to the Gone sample, then deletes both that sample and the render
    // output.
    ASSERT_EQ (runKestrix ({ "render", "--sample", gone.getFullPathName(), "--save-state", goneState.getFullPathName(), "--out", out.getFullPathName() }).exitCode, 0);
    // The output must be gone before the loop, since every case asserts that it does not exist.
    ASSERT_TRUE (gone.deleteFile() && out.deleteFile());

    struct Case
    {
        juce::StringArray source;
        juce::StringArray edit;
        juce::String says;
    };

    const juce::StringArray withSample { "--sample", sample.getFullPathName() };
    // A bad value must be quoted in the error message.
    const auto badValue = [&] (const char* option, const char* value)
    { return Case { withSample, { option, value }, "\"" + juce::String (value) + "\"" }; };

    const Case cases[] = {
        badValue ("--root", "128"),
        badValue ("--root", "-1"),
        badValue ("--root", "60.5"),
        badValue ("--root", "H2"),
        badValue ("--root", "C10"),
        badValue ("--root", "00000000000060"),
        badValue ("--root", " "),
        badValue ("--trim", "5"),
        badValue ("--trim", "10:5"),
        badValue ("--trim", "10:10"),
        badValue ("--trim", ":100"),
        badValue ("--trim", "-1:100"),
        badValue ("--trim", "0.5:100"),
        badValue ("--trim", "a:b"),
        badValue ("--trim", "0:99999999999"),
        badValue ("--fade-in", "-5"),
        badValue ("--fade-in", "ten"),
        badValue ("--fade-in", "1e9"),
        badValue ("--fade-in", "."),
        badValue ("--fade-in", "5e"),
        badValue ("--fade-in", "10:5"),
        badValue ("--fade-in", "10:1.5"),
        badValue ("--fade-in", "10:"),
        badValue ("--fade-out", "10:-1"),
        badValue ("--fade-out", "inf"),
        badValue ("--fade-out", "1-2"),
        { withSample, { "--trim", "0:44101" }, "beyond the sample's 44100 frames" },
        { {}, { "--root", "60" }, "need a sample" },
        { {}, { "--trim", "0:100" }, "need a sample" },
        { { "--load-state", goneState.getFullPathName() }, { "--fade-out", "10" }, "cannot read the sample" },
    };

    for (const auto& c : cases)
    {
        juce::StringArray arguments { "render", "--out", out.getFullPathName() };
        arguments.addArray (c.source);
        arguments.addArray (c.edit);
        SCOPED_TRACE (c.edit.joinIntoString (" "));

        const auto run = runKestrix (arguments);
        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.startsWith ("kestrix: ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << run.output;
        // The whole error report must be a single line.
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 1) << run.output;
        EXPECT_FALSE (out.exists());
    }
}
/** A local X display of its own that counts the programs that knock and turns each away at once. */
class CountingDisplay
{
public:
    CountingDisplay()
    {
        juce::File ("/tmp/.X11-unix").createDirectory();

        // Starts searching at 7000 plus the process id modulo 1000 and takes the first number with
        // no socket file, stopping at 9000.
        for (number = 7000 + (int) (getpid() % 1000); number < 9000; ++number)
            if (! socketFile().exists())
                break;

        listener = socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // copyToUTF8 truncates the path to fit sun_path.
        socketFile().getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));
        // listening stays false if bind or listen fails; the test asserts on it.
        listening = bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 && listen (listener, 8) == 0;

        // Polls with a 20 ms timeout so the thread notices done; each accepted connection is
        // counted and closed at once.
        doorman = std::thread ([this]
                               {
                                   while (! done)
                                   {
                                       pollfd door { listener, POLLIN, 0 };
                                       if (poll (&door, 1, 20) > 0)
                                           if (const auto visitor = accept (listener, nullptr, nullptr); visitor >= 0)
                                           {
                                               ++knocks;
                                               close (visitor);
                                           }
                                   } });
    }

    ~CountingDisplay()
    {
        // done must be set before join, or the thread never leaves its loop.
        done = true;
        doorman.join();
        close (listener);
        // Removing the socket file frees this display number for a later run.
        socketFile().deleteFile();
    }

    juce::String name() const { return ":" + juce::String (number); }
    juce::File socketFile() const { return juce::File ("/tmp/.X11-unix/X" + juce::String (number)); }

    int number = 0;
    int listener = -1;
    bool listening = false;
    std::atomic<bool> done { false };
    std::atomic<int> knocks { 0 };
    std::thread doorman;
};

TEST (RenderCommand, ARenderLeavesTheDisplayItIsGivenAlone)
{
    ScratchFolder scratch;
    const auto wav = kx::test::writeWav (scratch / "tone C3.wav", kx::test::makeSine (1, 4410, 44100.0, 261.6), 44100.0);
    const CountingDisplay display;
    ASSERT_TRUE (display.listening) << display.socketFile().getFullPathName();
    // DISPLAY names only this fake display, so any connection the render makes shows up as a
    // knock.
    const ScopedEnvironment environment ("DISPLAY", display.name());

    const auto run = runKestrix ({ "render", "--sample", wav.getFullPathName(), "--root", "C3", "--out", (scratch / "out.wav").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (display.knocks.load(), 0) << "the render connected to " << display.name();
}

} // namespace
