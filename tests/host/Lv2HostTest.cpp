/*
 * Checks that the LV2 build of Kestrix loads into hosts and behaves like the VST3 build. Some
 * tests load the bundles in this process through the kx::tool loaders and compare parameters and
 * state. Others run the command-line tool through runKestrix and compare the WAV files it writes.
 * The rest start outside hosts (lv2info, jackd with jalv) with environment variables that
 * ScopedEnvironment sets for a scope. All of them read the two bundle paths below, which are built
 * from build-time macros, and write their files into a per-test ScratchFolder.
 */
#include "Processes.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"
#include "tools/HostedPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

namespace
{
using kx::test::runCommand;
using kx::test::ScratchFolder;

const juce::File lv2Bundle { KESTRIX_LV2_BUNDLE };
// Goes two folders up from the VST3 binary folder to the bundle folder that the loaders and the
// tool's --bundle option take.
const juce::File vst3Bundle = juce::File (KESTRIX_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();

// Puts the tool's path in front of the arguments and returns the finished run, whose exitCode, out
// and err the tests check.
kx::test::CommandRun runKestrix (const juce::StringArray& arguments)
{
    juce::StringArray command { KESTRIX_TOOL_PATH };
    command.addArray (arguments);
    return runCommand (command);
}

// Compares only the channels and samples the two buffers share, so it returns 0 when either buffer
// is empty and cannot see a length mismatch; for example, samples 0.5 and 0.4999 give 0.0001.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    auto largest = 0.0f;

    for (int channel = 0; channel < std::min (a.getNumChannels(), b.getNumChannels()); ++channel)
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            largest = std::max (largest, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

    return largest;
}

void expectSameAudio (const juce::File& first, const juce::File& second)
{
    const auto a = kx::test::readWav (first).audio;
    const auto b = kx::test::readWav (second).audio;
    // The shapes are asserted first so that largestDifference covers every sample of both files.
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    // Two silent renders would match trivially, so the first file must peak above 0.05 before the
    // comparison counts.
    ASSERT_GT (a.getMagnitude (0, a.getNumSamples()), 0.05f) << "nothing audible to compare";
    EXPECT_LE (largestDifference (a, b), 1.0e-6f);
}

TEST (Lv2Host, LoadsAsAnInstrumentWithMidiInStereoOutAndTheTwentySevenParameters)
{
    juce::String error;
    // Loads the bundle in this process at 48 kHz with 512-sample blocks; on failure the loader
    // fills error, which the assertion prints.
    const auto plugin = kx::tool::loadLv2 (lv2Bundle, 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    const auto description = plugin->getPluginDescription();
    EXPECT_EQ (description.name, "Kestrix");
    EXPECT_EQ (description.fileOrIdentifier, KESTRIX_LV2_URI);
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (plugin->getBusCount (true), 0);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (plugin->acceptsMidi());

    // A plain processor built here supplies the names, ranges and defaults that the hosted copy
    // must reproduce.
    const kx::KestrixProcessor reference;
    // Counts only the parameters the tool treats as the plug-in's own, so any parameters a host
    // adds do not change the count.
    EXPECT_EQ (kx::tool::pluginOwnParameters (*plugin).size(), (int) kx::params::count);

    for (const auto* id : kx::params::ids)
    {
        auto* hosted = kx::tool::findHostedParameter (*plugin, id);
        ASSERT_NE (hosted, nullptr) << id;
        const auto* own = reference.parameters.getParameter (id);
        EXPECT_EQ (hosted->getName (100), own->getName (100)) << id;
        // An LV2 parameter's normalised value is linear in its plain range.
        const auto& range = dynamic_cast<const juce::RangedAudioParameter&> (*own).getNormalisableRange();
        // Maps the hosted default linearly into the plain range and compares it with the
        // reference's own, possibly skewed, conversion; for a range of 0 to 100, a hosted 0.4
        // means 40, within 1e-5 × 100 = 0.001.
        EXPECT_NEAR (range.start + hosted->getDefaultValue() * (range.end - range.start), range.convertFrom0to1 (own->getDefaultValue()),
                     1.0e-5f * (range.end - range.start))
            << id;
    }
}

/** The folders an LV2 host searches: the build's bundles and the system's, which describe the plug-in classes. */
juce::String lv2Path()
{
    // LV2_PATH is colon-separated, and the build bundle's parent folder is listed ahead of the
    // system folder.
    return lv2Bundle.getParentDirectory().getFullPathName() + ":/usr/lib/lv2";
}

// Takes the text after key up to the first ";", then up to the first " .", and trims it; for
// example, "rdfs:label \"Drive\" ;" gives "\"Drive\"". A missing key gives an empty string.
juce::String valueAfter (const juce::String& block, const juce::String& key)
{
    return block.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf (";", false, false).upToFirstOccurrenceOf (" .", false, false).trim();
}

TEST (Lv2Bundle, DeclaresEveryParameterWithItsNameAndRange)
{
    const auto ttl = lv2Bundle.getChildFile ("dsp.ttl").loadFileAsString();
    const kx::KestrixProcessor reference;

    const juce::String declaration ("a lv2:Parameter ;");
    // Counts the declarations by how much text removing them deletes; 27 copies of the
    // 17-character string remove 459 characters, which gives 27.
    EXPECT_EQ ((ttl.length() - ttl.replace (declaration, "").length()) / declaration.length(), (int) kx::params::count);

    for (const auto* id : kx::params::ids)
    {
        SCOPED_TRACE (id);
        // Takes the text from the subject line "plug:<id>" through the first " .\n" that ends the
        // statement; if there is no such subject, the block is empty and the next assertion fails.
        const auto block = ttl.fromFirstOccurrenceOf ("\nplug:" + juce::String (id) + "\n", false, false).upToFirstOccurrenceOf (" .\n", true, false);
        ASSERT_TRUE (block.contains ("a lv2:Parameter ;")) << block;

        const auto* own = dynamic_cast<const juce::RangedAudioParameter*> (reference.parameters.getParameter (id));
        ASSERT_NE (own, nullptr);
        // Turtle keeps the quotes of a literal, so the expected name is quoted; a length of 1024
        // keeps the name untruncated.
        EXPECT_EQ (valueAfter (block, "rdfs:label"), own->getName (1024).quoted());
        // Bounds are compared with a tolerance because they come from printed decimals.
        EXPECT_NEAR (valueAfter (block, "lv2:minimum").getFloatValue(), own->getNormalisableRange().start, 1.0e-4f);
        EXPECT_NEAR (valueAfter (block, "lv2:maximum").getFloatValue(), own->getNormalisableRange().end, 1.0e-4f);
    }
}

TEST (Lv2Hosts, Lv2infoShowsTheInstrumentItsPortsAndItsSessionState)
{
    if (! kx::test::isOnPath ("lv2info"))
        GTEST_SKIP() << "lv2info (lilv-utils) is not installed; scripts/setup.sh installs it";

    // Set only for this scope, so lv2info sees both the build bundle and the system class
    // descriptions.
    const kx::test::ScopedEnvironment path ("LV2_PATH", lv2Path());
    const auto info = runCommand ({ "lv2info", KESTRIX_LV2_URI });
    ASSERT_EQ (info.exitCode, 0) << info.err;

    // The field labels are padded to a fixed width, so the expected strings include the exact
    // spacing.
    EXPECT_TRUE (info.out.startsWith (KESTRIX_LV2_URI "\n")) << info.out;
    EXPECT_TRUE (info.out.contains ("\tName:              Kestrix\n")) << info.out;
    EXPECT_TRUE (info.out.contains ("\tClass:             Instrument Plugin\n")) << info.out;
    EXPECT_TRUE (info.out.contains ("\tBundle:            file://" + lv2Bundle.getFullPathName() + "/\n")) << info.out;
    EXPECT_TRUE (info.out.contains ("http://lv2plug.in/ns/ext/state#interface")) << "the host keeps the plug-in's state in its session";

    // Holds a port's symbol and the text of its block before "Symbol:", where the port's types are
    // listed.
    struct Port
    {
        juce::String symbol;
        juce::String types;
    };

    std::vector<Port> ports;
    // Each pass cuts the output at the next "\tPort " header; the loop ends when no header is
    // left.
    for (auto rest = info.out.fromFirstOccurrenceOf ("\tPort ", false, false); rest.isNotEmpty(); rest = rest.fromFirstOccurrenceOf ("\tPort ", false, false))
    {
        const auto block = rest.upToFirstOccurrenceOf ("\tPort ", false, false);
        // valueAfter stops only at ";" or " .", so the symbol is also cut at the end of its line.
        ports.push_back ({ valueAfter (block, "Symbol:").upToFirstOccurrenceOf ("\n", false, false).trim(),
                           block.upToFirstOccurrenceOf ("Symbol:", false, false) });
    }

    // An unknown symbol gives empty types, so the contains checks fail instead of dereferencing
    // end().
    const auto find = [&ports] (const juce::String& symbol)
    {
        const auto found = std::find_if (ports.begin(), ports.end(), [&] (const Port& port)
                                         { return port.symbol == symbol; });
        return found != ports.end() ? found->types : juce::String();
    };

    const auto audioPorts = std::count_if (ports.begin(), ports.end(), [] (const Port& port)
                                           { return port.types.contains ("#AudioPort"); });
    // Exactly two audio ports means the instrument has no audio input.
    EXPECT_EQ (audioPorts, 2);

    for (const auto* output : { "audio_out_1", "audio_out_2" })
        EXPECT_TRUE (find (output).contains ("#AudioPort") && find (output).contains ("#OutputPort")) << output << "\n"
                                                                                                      << info.out;

    EXPECT_TRUE (find ("in").contains ("#AtomPort") && find ("in").contains ("#InputPort")) << info.out;
    // Checks the MIDI support in the bundle's Turtle text, with the tab indentation the file uses.
    EXPECT_TRUE (lv2Bundle.getChildFile ("dsp.ttl").loadFileAsString().contains ("atom:supports\n\t\t\tmidi:MidiEvent")) << "the input port takes MIDI";
}

/** The sanitizer runtimes this test program runs with: a plug-in built with them loads into an
    uninstrumented host only when the host preloads them. */
juce::String sanitizerRuntimes()
{
    juce::StringArray runtimes;

    // A library has one line in the maps file per mapped segment; the path starts at the line's
    // first "/", and addIfNotAlreadyThere keeps one copy of each.
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/maps").loadFileAsString()))
    {
        const auto path = line.fromFirstOccurrenceOf ("/", true, false);
        if (path.contains ("/libasan.so") || path.contains ("/libubsan.so") || path.contains ("/libclang_rt.asan"))
            runtimes.addIfNotAlreadyThere (path);
    }

    // The address sanitizer's runtime must come first.
    runtimes.sort (false);
    // Joined with ":" for LD_PRELOAD; the result is empty when no sanitizer runtime is mapped into
    // this program.
    return runtimes.joinIntoString (":");
}

template <typename Condition>
bool waitUntil (Condition condition, int timeoutMs)
{
    // The condition is checked before each 50 ms sleep, so a condition that already holds returns
    // at once; false comes only after the deadline has passed.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (50);
    }

    return true;
}

juce::String jackPorts()
{
    // jack_lsp inherits JACK_DEFAULT_SERVER from the environment, so this lists the ports of the
    // test's own server.
    return runCommand ({ "jack_lsp" }).out;
}

TEST (Lv2Hosts, JalvListsTheControlsAndPlaysANoteFromJackMidi)
{
    for (const auto* program : { "jackd", "jack_wait", "jack_lsp", "jack_connect", "jack_midiseq", "jack_rec", "jalv" })
        if (! kx::test::isOnPath (program))
            GTEST_SKIP() << program << " is not installed; scripts/setup.sh installs jalv and jackd2";

    const ScratchFolder scratch;
    // The process id and a random number make the server name unique, so concurrent runs do not
    // share a JACK server.
    const auto server = "kestrix-test-" + juce::String (getpid()) + "-" + juce::String (juce::Random().nextInt (1000000));
    const kx::test::ScopedEnvironment serverName ("JACK_DEFAULT_SERVER", server);
    const kx::test::ScopedEnvironment noReservation ("JACK_NO_AUDIO_RESERVATION", "1");
    // Clients started later do not start a default server, so they fail if the test's server is
    // gone.
    const kx::test::ScopedEnvironment noAutostart ("JACK_NO_START_SERVER", "1");

    // The dummy driver runs without sound hardware or realtime rights, at 48 kHz with 256-frame
    // periods.
    kx::test::BackgroundProcess jack ({ "jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256" }, scratch / "jackd.log");
    ASSERT_TRUE (jack.started());
    // Waits up to 30 seconds for the server to accept clients before anything connects to it.
    ASSERT_EQ (runCommand ({ "jack_wait", "-w", "-t", "30" }).exitCode, 0) << jack.log();

    const auto sample = kx::test::writeWav (scratch / "Sine A3.wav", kx::test::makeSine (1, 44100 * 2, 44100.0, 440.0), 44100.0);
    std::unique_ptr<kx::test::BackgroundProcess> jalv;
    {
        // The variables in this block hold only while jalv starts, so the later JACK tools run
        // without the preload or the sanitizer options.
        const kx::test::ScopedEnvironment path ("LV2_PATH", lv2Path());
        const kx::test::ScopedEnvironment autoload ("KESTRIX_AUTOLOAD", sample.getFullPathName());
        const auto runtimes = sanitizerRuntimes();
        // Set only when sanitizer runtimes were found; jalv itself is not built with them.
        const kx::test::ScopedEnvironment preload ("LD_PRELOAD", runtimes.isNotEmpty() ? runtimes.toRawUTF8() : nullptr);
        // The host's own allocations are not Kestrix's to judge.
        const kx::test::ScopedEnvironment hostLeaks ("ASAN_OPTIONS", runtimes.isNotEmpty() ? "detect_leaks=0" : nullptr);
        // "-n kxjalv" names the JACK client, which gives the "kxjalv:" port names used below.
        jalv = std::make_unique<kx::test::BackgroundProcess> (juce::StringArray { "jalv", "-x", "-n", "kxjalv", KESTRIX_LV2_URI }, scratch / "jalv.log");
    }

    // Waits up to two minutes for audio_out_2, the port checked here, to appear.
    ASSERT_TRUE (waitUntil ([]
                            { return jackPorts().contains ("kxjalv:audio_out_2"); },
                            120000))
        << jalv->log();

    // A second a loop: A3 held for three quarters of it.
    kx::test::BackgroundProcess sequencer ({ "jack_midiseq", "kxseq", "48000", "0", "69", "36000" }, scratch / "sequencer.log");
    // The port must exist before jack_connect can join it to jalv's MIDI input.
    ASSERT_TRUE (waitUntil ([]
                            { return jackPorts().contains ("kxseq:out"); },
                            30000))
        << sequencer.log();
    ASSERT_EQ (runCommand ({ "jack_connect", "kxseq:out", "kxjalv:in" }).exitCode, 0);

    const auto recording = scratch / "played.wav";
    // Records three seconds of both outputs, so the one-second loop plays about three times.
    const auto recorded = runCommand ({ "jack_rec", "-f", recording.getFullPathName(), "-d", "3", "kxjalv:audio_out_1", "kxjalv:audio_out_2" }, 120000);
    ASSERT_EQ (recorded.exitCode, 0) << recorded.out << recorded.err;

    const auto played = kx::test::readWav (recording);
    ASSERT_EQ (played.audio.getNumChannels(), 2);
    // The file has the JACK rate of 48 kHz, not the sample's 44.1 kHz.
    EXPECT_EQ (played.sampleRate, 48000.0);

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_GT (played.audio.getMagnitude (channel, 0, played.audio.getNumSamples()), 0.1f) << "channel " << channel << "\n"
                                                                                               << jalv->log();

    // The pitch of every tenth of a second in which the note is held. Their median, because a
    // loaded machine makes the dummy driver miss a cycle now and then, which splices the recording.
    constexpr int window = 4800;
    std::vector<double> pitches;
    // Windows of 4800 samples, which is 0.1 s at 48 kHz, advance by half a window, so neighbouring
    // windows overlap.
    for (int start = 0; start + window <= played.audio.getNumSamples(); start += window / 2)
    {
        bool held = true;
        // A window counts as held only if every 480-sample slice (10 ms) of channel 0 peaks above
        // 0.1, so windows that cross a note start, a release or the silent quarter are skipped.
        for (int block = start; block < start + window && held; block += 480)
            held = played.audio.getMagnitude (0, block, 480) > 0.1f;
        if (held)
            pitches.push_back (kx::test::measureFrequencyInterpolated (played.audio.getReadPointer (0), start, start + window, 48000.0));
    }

    ASSERT_GE (pitches.size(), 3u) << "no held note in the recording";
    // nth_element moves the middle element into place without a full sort; for an even count it
    // takes the upper of the two middle values.
    std::nth_element (pitches.begin(), pitches.begin() + (std::ptrdiff_t) pitches.size() / 2, pitches.end());
    EXPECT_NEAR (pitches[pitches.size() / 2], 440.0, 1.0);

    // The console host prints its controls when asked; its output reaches the log once it quits.
    ASSERT_TRUE (jalv->send ("controls\n"));
    // Closing jalv's input makes it quit, and that flushes the controls listing into the log.
    jalv->closeInput();
    ASSERT_TRUE (waitUntil ([&]
                            { return ! jalv->isRunning(); },
                            30000));

    const auto log = jalv->log();
    // jalv prints each control as "kestrix_<id> = value".
    for (const auto* id : kx::params::ids)
        EXPECT_TRUE (log.contains ("kestrix_" + juce::String (id) + " = ")) << id << "\n"
                                                                            << log;
}

// A host that offers both formats may load both binaries into one process.
TEST (Lv2Host, BothFormatsInOneProcessEachRestoreTheirOwnState)
{
    // All four loads share one error string, so a failure shows the last message written to it.
    juce::String error;
    // LV2, VST3, LV2, VST3: instances[format] and instances[format + 2] are two instances of the
    // same format, all in one process.
    std::unique_ptr<juce::AudioPluginInstance> instances[] = {
        kx::tool::loadLv2 (lv2Bundle, 48000.0, 512, error),
        kx::tool::loadVst3 (vst3Bundle, 48000.0, 512, error),
        kx::tool::loadLv2 (lv2Bundle, 48000.0, 512, error),
        kx::tool::loadVst3 (vst3Bundle, 48000.0, 512, error),
    };

    for (const auto& instance : instances)
        ASSERT_NE (instance, nullptr) << error;

    for (int format = 0; format < 2; ++format)
    {
        auto& source = *instances[format];
        auto& restored = *instances[format + 2];
        SCOPED_TRACE (source.getPluginDescription().pluginFormatName);

        // The tool's way for either format: the plug-in's own tree inside the host's state.
        juce::MemoryBlock state;
        source.getStateInformation (state);
        // Takes the plug-in's own tree out of the host-format state, so one edit works for both
        // formats.
        auto tree = kx::tool::pluginStateTree (state);
        ASSERT_TRUE (tree.isValid());
        tree.getChildWithName ("PARAMS").getChildWithProperty ("id", "drive").setProperty ("value", 61.0f, nullptr);

        juce::MemoryOutputStream chunk;
        tree.writeToStream (chunk);
        // Wraps the edited tree back into the source's format; an empty block means the wrapping
        // failed.
        const auto edited = kx::tool::hostedStateFor (source, chunk.getMemoryBlock());
        ASSERT_FALSE (edited.isEmpty());
        restored.setStateInformation (edited.getData(), (int) edited.getSize());

        juce::MemoryBlock restoredState;
        restored.getStateInformation (restoredState);
        // Reads back 61 only if the second instance of this format took the edited state, with the
        // other format's instances loaded beside it.
        EXPECT_EQ ((float) kx::tool::pluginStateTree (restoredState).getChildWithName ("PARAMS").getChildWithProperty ("id", "drive")["value"], 61.0f);
    }
}

// LV2 hosts read ~/.lv2 before any other folder and keep the first bundle of a URI.
TEST (Lv2Host, ToolRefusesABundleThatAnInstalledOneHides)
{
    const ScratchFolder scratch;
    const auto installed = scratch.file ("home/.lv2/Kestrix.lv2");
    // Puts a copy of the build bundle into a fake home's ~/.lv2, dated an hour before the build
    // bundle.
    ASSERT_TRUE (installed.createDirectory() && lv2Bundle.copyDirectoryTo (installed));
    ASSERT_TRUE (installed.setLastModificationTime (lv2Bundle.getLastModificationTime() - juce::RelativeTime::hours (1)));
    // The tool looks for ~/.lv2 through HOME, so pointing HOME at the scratch folder keeps the
    // real home untouched.
    const kx::test::ScopedEnvironment home ("HOME", scratch.file ("home").getFullPathName());

    const auto hidden = runKestrix ({ "render", "--bundle", lv2Bundle.getFullPathName(), "--tail", "0", "--out", (scratch / "x.wav").getFullPathName() });
    EXPECT_NE (hidden.exitCode, 0);
    // The message must match exactly, including the folders it names and the closing newline.
    EXPECT_EQ (hidden.err, "kestrix: another Kestrix LV2 bundle in ~/.lv2, /usr/lib/lv2 or /usr/local/lib/lv2 hides " + lv2Bundle.getFullPathName() + "\n");

    // The installed copy is the bundle that a host would pick, so rendering with it succeeds.
    const auto chosen = runKestrix ({ "render", "--bundle", installed.getFullPathName(), "--tail", "0", "--out", (scratch / "x.wav").getFullPathName() });
    EXPECT_EQ (chosen.exitCode, 0) << chosen.err;
}

TEST (Lv2Host, ToolRejectsAStateOfTheOtherFormat)
{
    const ScratchFolder scratch;
    const auto out = (scratch / "x.wav").getFullPathName();

    // Covers both directions: a VST3 state loaded by LV2, and an LV2 state loaded by VST3.
    for (const auto& [saveWith, loadWith] : { std::pair { vst3Bundle, lv2Bundle }, std::pair { lv2Bundle, vst3Bundle } })
    {
        SCOPED_TRACE ("saved by " + saveWith.getFileName());
        const auto state = scratch / ("saved by " + saveWith.getFileName());
        ASSERT_EQ (runKestrix ({ "render", "--bundle", saveWith.getFullPathName(), "--tail", "0", "--save-state", state.getFullPathName(), "--out", out }).exitCode, 0);

        const auto run = runKestrix ({ "render", "--bundle", loadWith.getFullPathName(), "--load-state", state.getFullPathName(), "--out", out });
        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.err.contains ("was saved by another plug-in format")) << run.err;
    }
}

/** A melody, overlapping notes and a chord at several velocities, without pitch bend: JUCE's VST3
    hosting carries a bend as a parameter and hands it back one step lower, which LV2 does not. */
juce::File writePhrase (const juce::File& file)
{
    juce::MidiMessageSequence track;
    const std::tuple<int, double, double, float> notes[] = {
        { 69, 0.0, 0.4, 0.9f },
        { 72, 0.5, 1.2, 0.5f },
        { 76, 1.0, 1.6, 1.0f },
        { 64, 1.5, 1.9, 0.3f },
        { 57, 2.0, 3.0, 0.8f },
        { 60, 2.0, 3.0, 0.7f },
        { 64, 2.0, 3.0, 0.6f },
        { 45, 3.2, 4.5, 1.0f },
    };

    // Note times are in seconds; at 1920 ticks per second, note 72 from 0.5 s to 1.2 s runs from
    // tick 960 to tick 2304.
    for (const auto& [note, on, off, velocity] : notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, note, velocity), on * 1920.0);
        track.addEvent (juce::MidiMessage::noteOff (1, note), off * 1920.0);
    }

    // Links each note-on to its note-off before the track is written.
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960); // at the default 120 bpm: 1920 ticks per second
    midi.addTrack (track);

    // FileOutputStream appends to an existing file, so the old file is deleted first.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    EXPECT_TRUE (midi.writeTo (stream));
    return file;
}

TEST (Lv2Host, RendersWhatTheVst3BundleRenders)
{
    const ScratchFolder scratch;
    const auto sample = kx::test::writeWav (scratch / "Sine A3.wav", kx::test::makeSine (1, 44100 * 2, 44100.0, 440.0), 44100.0);
    const juce::StringArray withSample { "--sample", sample.getFullPathName(), "--midi", writePhrase (scratch / "phrase.mid").getFullPathName() };

    // The four cases cover parameter values with a block size, sample edits, and looping with
    // glide at another rate.
    const juce::StringArray cases[] = {
        { "--param", "drive=40", "--param", "filterLP=3000", "--param", "attack=25", "--param", "voices=4" },
        { "--param", "lofiOn=1", "--param", "lofiBits=6", "--param", "tuneCoarse=-5", "--block", "100" },
        { "--reverse", "--fade-in", "30:2", "--trim", "2000:60000", "--root", "C3" },
        { "--loop", "--param", "glideMode=1", "--param", "glideTime=120", "--rate", "44100" },
    };

    for (const auto& options : cases)
    {
        SCOPED_TRACE (options.joinIntoString (" "));
        juce::File rendered[2];

        for (int format = 0; format < 2; ++format)
        {
            const auto& bundle = format == 0 ? vst3Bundle : lv2Bundle;
            // Names the output after the bundle extension without its dot, so "vst3.wav" and
            // "lv2.wav" are overwritten in each case.
            rendered[format] = scratch / (bundle.getFileExtension().substring (1) + ".wav");
            auto arguments = juce::StringArray { "render", "--bundle", bundle.getFullPathName(), "--out", rendered[format].getFullPathName() };
            arguments.addArray (withSample);
            arguments.addArray (options);

            const auto run = runKestrix (arguments);
            ASSERT_EQ (run.exitCode, 0) << run.err;
        }

        // The two formats must render the same audio to within 1e-6.
        expectSameAudio (rendered[0], rendered[1]);
    }
}

TEST (Lv2Host, SavedStateRestoresParametersAndTheToken)
{
    const ScratchFolder scratch;
    const auto sample = kx::test::writeWav (scratch / "Sine A3.wav", kx::test::makeSine (1, 44100 * 2, 44100.0, 440.0), 44100.0);
    const auto state = scratch / "session.state";
    const auto bundle = lv2Bundle.getFullPathName();

    // Saves the state after a render that sets a sample, two parameters and a fade-out.
    const auto first = runKestrix ({ "render", "--bundle", bundle, "--sample", sample.getFullPathName(), "--param", "drive=37",
                                     "--param", "tuneCoarse=7", "--fade-out", "300", "--save-state", state.getFullPathName(),
                                     "--out", (scratch / "first.wav").getFullPathName() });
    ASSERT_EQ (first.exitCode, 0) << first.err;

    juce::MemoryBlock saved;
    ASSERT_TRUE (state.loadFileAsData (saved));
    const auto tree = kx::tool::pluginStateTree (saved);
    ASSERT_TRUE (tree.isValid()) << state.loadFileAsString();
    // The saved tree records the sample's path and fade-out beside the parameter values.
    EXPECT_EQ (tree.getChildWithName ("CurrentSample")["path"].toString(), sample.getFullPathName());
    EXPECT_EQ ((double) tree.getChildWithName ("CurrentSample")["fadeOutMs"], 300.0);
    EXPECT_EQ ((float) tree.getChildWithName ("PARAMS").getChildWithProperty ("id", "drive")["value"], 37.0f);

    // Without --sample the token and the settings come from the state alone.
    const auto second = runKestrix ({ "render", "--bundle", bundle, "--load-state", state.getFullPathName(),
                                      "--out", (scratch / "second.wav").getFullPathName() });
    ASSERT_EQ (second.exitCode, 0) << second.err;
    expectSameAudio (scratch / "first.wav", scratch / "second.wav");

    // A render with neither sample nor state must differ by more than 0.01, or the match above
    // would prove nothing.
    const auto plain = runKestrix ({ "render", "--bundle", bundle, "--out", (scratch / "plain.wav").getFullPathName() });
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    EXPECT_GT (largestDifference (kx::test::readWav (scratch / "first.wav").audio, kx::test::readWav (scratch / "plain.wav").audio), 0.01f)
        << "the state must matter for the comparison to mean anything";
}
} // namespace
