/*
 * Checks the factory content installer. The installer includes a render helper that clamps a
 * generator's output and fades its ends. Its install step writes sample WAVs, preset XML files, a
 * version marker and an empty user preset folder, and the marker decides when it reinstalls. A
 * suite-wide fixture installs once into a scratch folder with a parameter state in which every
 * value differs, and later tests read those files back. Three sample recipes are recomputed here
 * from their formulas and compared at chosen indices within WAV resolution. The last tests race
 * threads and separate tool processes on one folder and require exactly one of them to install.
 */
#include "library/FactoryContent.h"
#include "plugin/Parameters.h"
#include "support/TestAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>

namespace kx
{
namespace
{
    // Every factory sample is expected at this rate, and the reference recipes use it for time and
    // phase steps.
    constexpr double rate = 44100.0;
    constexpr double pi = 3.141592653589793238;

    // A WAV file holds 24-bit values: allow two steps of that resolution.
    constexpr double wavTolerance = 2.0 / 8388608.0;

    // Expected frame counts at 44.1 kHz; for example, 79380 is 1.8 s and 22050 is 0.5 s. The keys
    // are also the exact file names the install must produce, and the map's sorted order drives
    // the per-sample loop.
    const std::map<juce::String, int> sampleLengths {
        { "KX 808 C1.wav", 79380 },
        { "KX Kick SP.wav", 22050 },
        { "KX Snare Linn.wav", 17640 },
        { "KX Hat Closed.wav", 9702 },
        { "KX ChipPluck C3.wav", 26460 },
        { "KX ArcadeOrgan C3.wav", 88200 },
        { "KX Bell C4.wav", 97020 },
        { "KX Vox C3.wav", 79380 },
    };

    // The eight preset names; each one must become a preset file of that name in Factory Presets.
    const juce::StringArray presetNames { "808 Bass", "Dead Drop 808", "SP1200 Kick Bass", "Linn Snare Lead",
                                          "Chip Pluck", "Arcade Organ", "Fairlight Vox", "First Crush Bell" };

    /** Every parameter at a value of its own, so that a value taken from the wrong place shows. */
    juce::ValueTree makeParameterState()
    {
        juce::ValueTree state ("PARAMS");
        // A property that is not a parameter. It lets the preset test see that the state's own
        // properties are written, not only its PARAM children.
        state.setProperty ("murkelDrawerOpen", true, nullptr);

        // Parameter i gets 0.5 + i, so index 0 holds 0.5 and index 8 holds 8.5. No base value can
        // equal one of the whole-number values that presets write.
        for (size_t i = 0; i < params::ids.size(); ++i)
            state.appendChild (juce::ValueTree ("PARAM").setProperty ("id", params::ids[i], nullptr).setProperty ("value", 0.5 + (double) i, nullptr), nullptr);

        return state;
    }

    /** Names in a comparable, readable form. */
    juce::String sortedList (juce::StringArray names)
    {
        // sort(false) is case-sensitive. Both sides of each comparison pass through here, so only
        // the set of names matters, not the order they are given in.
        names.sort (false);
        return names.joinIntoString (", ");
    }

    juce::String listing (const juce::File& folder)
    {
        juce::StringArray names;

        // Only direct children are listed, files and folders alike, so any stray entry changes the
        // text.
        for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (child.getFileName());

        return sortedList (names);
    }

    juce::String sampleFileList()
    {
        juce::StringArray names;

        for (const auto& entry : sampleLengths)
            names.add (entry.first);

        return sortedList (names);
    }

    juce::String presetFileList()
    {
        juce::StringArray names;

        for (const auto& name : presetNames)
            names.add (name + ".kestrix");

        return sortedList (names);
    }

    // Holds what readWav found. The defaults (float true, metadata -1) differ from a valid factory
    // sample, so a file that fails to open also fails the format checks.
    struct Wav
    {
        double sampleRate = 0.0;
        int numChannels = 0;
        int bitsPerSample = 0;
        bool isFloat = true;
        int metadataCount = -1;
        std::vector<float> samples;
    };

    Wav readWav (const juce::File& file)
    {
        auto stream = file.createInputStream();
        juce::WavAudioFormat format;
        // The reader takes ownership of the released stream, which the true argument asks for.
        const std::unique_ptr<juce::AudioFormatReader> reader (stream != nullptr ? format.createReaderFor (stream.release(), true) : nullptr);

        if (reader == nullptr)
        {
            ADD_FAILURE() << "cannot read " << file.getFullPathName();
            // After the failure, a default Wav is returned and the caller's checks also fail.
            return {};
        }

        // metadataValues holds metadata entries the reader found in the file; factory files are
        // expected to carry none.
        Wav wav { reader->sampleRate, (int) reader->numChannels, (int) reader->bitsPerSample, reader->usesFloatingPointData, reader->metadataValues.size(), {} };
        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
        // Only channel 0 is kept. The samples are checked to be mono, so nothing is lost for them.
        wav.samples.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        return wav;
    }

    //==============================================================================
    // Straight from the recipes' formulas, sample by sample over the whole length.

    double phaseStep (double frequency) { return 2.0 * pi * frequency / rate; }

    // Linear gain ramp over the first and last 132 samples, measured from the nearer end. Index 0
    // gives 0, index 66 gives 0.5, and index 132 or beyond gives 1; the last index, length - 1,
    // gives 0 again.
    double edgeFade (int index, int length)
    {
        const auto distance = std::min (index, length - 1 - index);
        return distance < 132 ? distance / 132.0 : 1.0;
    }

    std::vector<double> reference808 (int length)
    {
        std::vector<double> out;
        double phase = 0.0;

        for (int i = 0; i < length; ++i)
        {
            const auto t = i / rate;
            // The pitch starts at 3.5 × 65.41 Hz and decays toward 65.41 Hz at a rate of 28 per
            // second. Phase is accumulated sample by sample, so the changing frequency is
            // integrated rather than applied to t.
            phase += phaseStep (65.41 * (1.0 + 2.5 * std::exp (-28.0 * t)));
            // tanh saturates a sine whose drive decays from 1.6. The 0.9f scale and float cast
            // keep this step in single precision, and the edge fade is applied afterwards.
            out.push_back (edgeFade (i, length) * (0.9f * (float) std::tanh (1.6 * std::exp (-2.2 * t) * std::sin (phase))));
        }

        return out;
    }

    std::vector<double> referenceHat (int length)
    {
        // Six fixed partials, each made into a square wave of height 1/6 by the sign test below,
        // so their sum stays within [-1, 1].
        const double frequencies[] = { 5137.0, 6203.0, 7411.0, 8677.0, 9931.0, 11251.0 };
        double phases[6] = {};
        std::uint64_t seed = 305441741;
        float lp = 0.0f;
        std::vector<double> out;

        for (int i = 0; i < length; ++i)
        {
            const auto t = i / rate;
            double metal = 0.0;

            for (int k = 0; k < 6; ++k)
            {
                phases[k] += phaseStep (frequencies[k]);
                metal += std::sin (phases[k]) > 0.0 ? 1.0 / 6.0 : -1.0 / 6.0;
            }

            // Linear congruential step modulo 2^32. It is held in 64 bits so the product cannot
            // wrap before the modulo.
            seed = (seed * 1664525 + 1013904223) % 4294967296;
            // Reinterprets the 32-bit value as signed: values from 2^31 up lose 2^32, so
            // 3000000000 becomes -1294967296.
            const auto signedSeed = (std::int64_t) seed - (seed >= 2147483648 ? (std::int64_t) 4294967296 : 0);
            // Scaling by 2^-31 maps the signed value into [-1, 1).
            const auto noise = std::ldexp ((float) signedSeed, -31);
            // A one-pole low-pass with coefficient 0.4. Subtracting it from the noise leaves the
            // high-passed part that is mixed with the metal.
            lp = lp + (noise - lp) * 0.4f;
            const auto hp = noise - lp;
            out.push_back (edgeFade (i, length) * (0.8f * (float) (std::exp (-34.0 * t) * (0.5 * metal + 0.6 * hp))));
        }

        return out;
    }

    std::vector<double> referenceVox (int length)
    {
        // Slot 0 is unused, so harmonic k keeps its phase at index k.
        std::vector<double> phases (41, 0.0);
        std::vector<double> out;

        for (int i = 0; i < length; ++i)
        {
            const auto t = i / rate;
            // A vibrato of ±0.6 % at 5 Hz scales every harmonic's frequency alike.
            const auto vibrato = 1.0 + 0.006 * std::sin (2.0 * pi * 5.0 * t);
            double sum = 0.0;

            for (int k = 1; k <= 40; ++k)
            {
                const auto f = 261.63 * k;
                // Three Gaussian bumps centred at 800, 1150 and 2900 Hz, plus a floor of 0.02,
                // weight each harmonic before the 1/k roll-off.
                const auto a = std::exp (-std::pow ((f - 800.0) / 220.0, 2.0)) + 0.6 * std::exp (-std::pow ((f - 1150.0) / 260.0, 2.0))
                    + 0.25 * std::exp (-std::pow ((f - 2900.0) / 400.0, 2.0)) + 0.02;
                phases[(size_t) k] += phaseStep (f * vibrato);
                sum += a * std::sin (phases[(size_t) k]) / k;
            }

            // min(1, 25t) is a 40 ms fade-in that reaches 1 at t = 0.04 s. It comes on top of the
            // shared edge fade.
            out.push_back (edgeFade (i, length) * (0.5f * (float) (std::min (1.0, 25.0 * t) * sum)));
        }

        return out;
    }

    //==============================================================================
    TEST (FactoryRender, ClampsThenFadesExactly132SamplesAtEachEnd)
    {
        struct Case
        {
            double seconds;
            int expectedLength;
        };

        // 0.01 s gives 441 frames, and 0.002 s gives 88.2, which is expected as 88. In the short
        // case the two 132-sample fades overlap across the whole length.
        for (const auto& c : { Case { 0.01, 441 }, Case { 0.002, 88 } })
        {
            SCOPED_TRACE (c.expectedLength);
            int calls = 0;

            // This generator checks that it is called once per index, in order, with t = index /
            // rate. It returns ±1.5 so the clamp to ±1 is visible.
            const auto alternatingOverload = [&] (double t, int index)
            {
                EXPECT_EQ (index, calls++);
                EXPECT_EQ (t, index / rate);
                return index % 2 == 0 ? 1.5f : -1.5f;
            };

            const auto samples = FactoryContent::render (c.seconds, alternatingOverload);

            ASSERT_EQ ((int) samples.size(), c.expectedLength);
            // The generator must have run exactly once per returned sample.
            EXPECT_EQ (calls, c.expectedLength);

            for (int i = 0; i < c.expectedLength; ++i)
            {
                const auto fromEnd = c.expectedLength - 1 - i;
                // The gain is the product of both ramps; in the 88-sample case, i = 44 gives
                // 44/132 × 43/132, about 0.109.
                const auto gain = (i < 132 ? (float) i / 132.0f : 1.0f) * (fromEnd < 132 ? (float) fromEnd / 132.0f : 1.0f);
                // Even indices expect +1 and odd ones -1 after clamping, each times the gain.
                ASSERT_FLOAT_EQ (samples[(size_t) i], (i % 2 == 0 ? 1.0f : -1.0f) * gain) << "sample " << i;
            }
        }
    }

    //==============================================================================
    class InstalledFactoryContent : public ::testing::Test
    {
    protected:
        // Runs once for the whole suite, so the install happens once and every TEST_F reads the
        // same files. installed records whether ensure reported a fresh install.
        static void SetUpTestSuite()
        {
            scratch = std::make_unique<test::ScratchFolder>();
            parameterState = makeParameterState();
            installed = FactoryContent::ensure (contentDir(), parameterState) == FactoryContent::Install::installed;
        }

        // Dropping the scratch folder removes the installed files after the last test of the
        // suite.
        static void TearDownTestSuite() { scratch.reset(); }

        static juce::File contentDir() { return *scratch / "content"; }
        static juce::File sample (const juce::String& name) { return contentDir().getChildFile ("Factory Samples/" + name); }
        static juce::File preset (const juce::String& name) { return contentDir().getChildFile ("Factory Presets/" + name + ".kestrix"); }

        // Static inline members, so the static set-up can fill them and tests can read them
        // without an instance.
        static inline std::unique_ptr<test::ScratchFolder> scratch;
        static inline juce::ValueTree parameterState;
        static inline bool installed = false;
    };

    TEST_F (InstalledFactoryContent, WritesTheSamplesPresetsMarkerAndUserFolder)
    {
        EXPECT_TRUE (installed);
        // Besides the content folders, the folder holds a lock file and the version marker;
        // nothing else may appear.
        EXPECT_EQ (listing (contentDir()), sortedList ({ ".KestrixFactoryContent.lock", "Factory Presets", "Factory Samples", "User Presets", "factory_version_1.txt" }));
        EXPECT_EQ (listing (contentDir().getChildFile ("Factory Samples")), sampleFileList());
        EXPECT_EQ (listing (contentDir().getChildFile ("Factory Presets")), presetFileList());
        EXPECT_EQ (listing (contentDir().getChildFile ("User Presets")), "");

        juce::MemoryBlock marker;
        ASSERT_TRUE (contentDir().getChildFile ("factory_version_1.txt").loadFileAsData (marker));
        EXPECT_EQ (marker.toString(), "Kestrix factory content v1\r\n");
        // The 28 bytes are the text's 26 characters plus CR LF, so a byte-order mark or a wider
        // encoding would change the size.
        EXPECT_EQ (marker.getSize(), 28u) << "plain 8-bit text without byte-order mark";
    }

    TEST_F (InstalledFactoryContent, SamplesAre24BitMonoAtTheirLengthsSilentAtBothEndsAndWithinUnitRange)
    {
        for (const auto& [name, length] : sampleLengths)
        {
            SCOPED_TRACE (name);
            const auto wav = readWav (sample (name));

            EXPECT_EQ (wav.sampleRate, 44100.0);
            EXPECT_EQ (wav.numChannels, 1);
            EXPECT_EQ (wav.bitsPerSample, 24);
            EXPECT_FALSE (wav.isFloat);
            EXPECT_EQ (wav.metadataCount, 0);
            // ASSERT stops before front and back are read on a sample of the wrong length.
            ASSERT_EQ ((int) wav.samples.size(), length);
            // The first and last frames must be exactly zero, which the edge fade gives.
            EXPECT_EQ (wav.samples.front(), 0.0f);
            EXPECT_EQ (wav.samples.back(), 0.0f);

            float peak = 0.0f;

            for (const auto value : wav.samples)
                peak = std::max (peak, std::abs (value));

            EXPECT_LE (peak, 1.0f);
            // The peak must exceed 0.3, so a sample that is nearly silent fails.
            EXPECT_GT (peak, 0.3f) << "audible";
        }
    }

    TEST_F (InstalledFactoryContent, RecipesFollowTheirFormulas)
    {
        struct Case
        {
            const char* file;
            std::vector<double> (*reference) (int);
        };

        // Only three of the eight recipes have a reference formula here.
        for (const auto& c : { Case { "KX 808 C1.wav", reference808 }, Case { "KX Hat Closed.wav", referenceHat }, Case { "KX Vox C3.wav", referenceVox } })
        {
            SCOPED_TRACE (c.file);
            const auto wav = readWav (sample (c.file));
            const auto length = (int) wav.samples.size();
            // At least 2001 frames keep every probe index below valid; for example, length - 700
            // is still past 1300.
            ASSERT_GT (length, 2000);
            const auto expected = c.reference (length);

            // The probes straddle the fade boundary at 131, 132 and 133 and its mirror at length -
            // 133. They also sample the body and the second-to-last frame.
            for (const auto index : { 1, 57, 131, 132, 133, 1000, length / 3, length / 2, length - 700, length - 133, length - 2 })
                EXPECT_NEAR (wav.samples[(size_t) index], expected[(size_t) index], wavTolerance) << "sample " << index;
        }
    }

    TEST_F (InstalledFactoryContent, PresetsNameTheirSampleAndChangeOnlyTheirOwnParameters)
    {
        struct Expected
        {
            const char* name;
            const char* sample;
            int rootNote;
            bool loopOn;
            std::map<juce::String, double> changes;
        };

        // For each preset, the table gives the sample it names, its root note and loop flag, and
        // the only parameters it may change, in plain values.
        const std::vector<Expected> table {
            { "808 Bass", "KX 808 C1", 36, true, { { "glideMode", 1 }, { "glideTime", 80 }, { "drive", 12 }, { "release", 350 } } },
            { "Dead Drop 808", "KX 808 C1", 36, false, { { "dropOn", 1 }, { "dropSemis", 12 }, { "dropTime", 320 }, { "trigMode", 1 }, { "drive", 18 } } },
            { "SP1200 Kick Bass", "KX Kick SP", 60, true, { { "lofiOn", 1 }, { "lofiBits", 12 }, { "lofiRate", 26040 }, { "lofiHardBits", 1 }, { "drive", 20 }, { "release", 250 } } },
            { "Linn Snare Lead", "KX Snare Linn", 60, false, { { "pitchMode", 1 }, { "drive", 22 }, { "release", 120 } } },
            { "Chip Pluck", "KX ChipPluck C3", 60, false, { { "lofiOn", 1 }, { "lofiBits", 8 }, { "lofiRate", 22050 }, { "release", 90 } } },
            { "Arcade Organ", "KX ArcadeOrgan C3", 60, true, { { "attack", 6 }, { "release", 280 }, { "drive", 8 } } },
            { "Fairlight Vox", "KX Vox C3", 60, true, { { "pitchMode", 1 }, { "lofiOn", 1 }, { "lofiBits", 10 }, { "lofiRate", 30000 }, { "attack", 12 }, { "release", 400 } } },
            { "First Crush Bell", "KX Bell C4", 72, false, { { "lofiOn", 1 }, { "lofiBits", 10 }, { "release", 600 }, { "filterLP", 9000 } } },
        };

        for (const auto& expected : table)
        {
            SCOPED_TRACE (expected.name);
            const auto xml = juce::XmlDocument::parse (preset (expected.name));
            ASSERT_NE (xml, nullptr);

            EXPECT_TRUE (xml->hasTagName ("Kestrix"));
            EXPECT_EQ (xml->getStringAttribute ("version"), "factory");
            EXPECT_EQ (xml->getStringAttribute ("presetName"), expected.name);
            // Exactly two children: the parameter state first, then the sample token.
            ASSERT_EQ (xml->getNumChildElements(), 2);

            const auto* parameters = xml->getChildElement (0);
            ASSERT_TRUE (parameters->hasTagName ("PARAMS"));
            EXPECT_TRUE (parameters->getBoolAttribute ("murkelDrawerOpen")) << "the state's own properties travel along";
            // Every parameter of the caller's state must be written, in the same order.
            ASSERT_EQ (parameters->getNumChildElements(), parameterState.getNumChildren());

            for (int i = 0; i < parameterState.getNumChildren(); ++i)
            {
                const auto* parameter = parameters->getChildElement (i);
                const auto id = parameterState.getChild (i)["id"].toString();
                const auto change = expected.changes.find (id);
                // Listed ids take the preset's value. Every other id must keep its distinct base
                // value from the fixture.
                const auto value = change != expected.changes.end() ? change->second : (double) parameterState.getChild (i)["value"];

                EXPECT_TRUE (parameter->hasTagName ("PARAM"));
                EXPECT_EQ (parameter->getStringAttribute ("id"), id);
                EXPECT_EQ (parameter->getDoubleAttribute ("value"), value) << id;
            }

            const auto* token = xml->getChildElement (1);
            ASSERT_TRUE (token->hasTagName ("CurrentSample"));
            // The path must be the absolute path of the sample inside the installed Factory
            // Samples folder.
            EXPECT_EQ (token->getStringAttribute ("path"), sample (juce::String (expected.sample) + ".wav").getFullPathName());
            EXPECT_EQ (token->getStringAttribute ("name"), expected.sample);
            EXPECT_EQ (token->getIntAttribute ("rootNote"), expected.rootNote);
            EXPECT_EQ (token->getBoolAttribute ("loopOn"), expected.loopOn);
            // A default of -1 makes a missing attribute fail instead of reading as 0.
            EXPECT_EQ (token->getIntAttribute ("loopStart", -1), 0);
            EXPECT_EQ (token->getIntAttribute ("loopEnd", -1), 0);
        }

        // glideTime is changed by two presets, yet the tree passed to ensure still holds its base
        // value 8.5.
        EXPECT_EQ (parameterState.getChildWithProperty ("id", "glideTime")["value"], juce::var (8.5)) << "the caller's state is left alone";
    }

    TEST_F (InstalledFactoryContent, PresetFilesAreWrittenInTheDefaultXmlFormatWithAttributesInOrder)
    {
        const auto text = preset ("808 Bass").loadFileAsString();
        // The XML header, a blank line, then the root tag with its attributes in this order, all
        // with CR LF line ends.
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Kestrix version=\"factory\" presetName=\"808 Bass\">\r\n"));
        // Removing every CR LF must leave no bare newline, so no line ends with LF alone.
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

        const auto xml = juce::XmlDocument::parse (text);
        ASSERT_NE (xml, nullptr);
        const auto* token = xml->getChildByName ("CurrentSample");
        ASSERT_NE (token, nullptr);
        juce::StringArray order;

        for (int i = 0; i < token->getNumAttributes(); ++i)
            order.add (token->getAttributeName (i));

        // The token's attributes must appear in exactly this order in the file.
        EXPECT_EQ (order.joinIntoString (" "), "path name rootNote loopOn loopStart loopEnd");
    }

    //==============================================================================
    TEST (FactoryContentEnsure, WithTheMarkerPresentOnlyUserPresetsIsCreated)
    {
        test::ScratchFolder scratch;
        const auto contentDir = scratch / "content";
        const auto marker = contentDir.getChildFile ("factory_version_1.txt");
        // An empty marker file is enough for the folder to count as installed.
        ASSERT_TRUE (marker.create());

        // With the marker present, ensure reports alreadyPresent and writes no samples or presets.
        EXPECT_EQ (FactoryContent::ensure (contentDir, makeParameterState()), FactoryContent::Install::alreadyPresent);

        EXPECT_EQ (listing (contentDir), sortedList ({ "User Presets", "factory_version_1.txt" }));
        EXPECT_TRUE (contentDir.getChildFile ("User Presets").isDirectory());
        // The marker stays empty, which shows its presence alone is tested.
        EXPECT_EQ (marker.getSize(), 0) << "the marker is only tested, never rewritten";
    }

    TEST (FactoryContentEnsure, OnlyDeletingTheMarkerRewritesEverything)
    {
        test::ScratchFolder scratch;
        const auto contentDir = scratch / "content";
        const auto marker = contentDir.getChildFile ("factory_version_1.txt");
        const auto bell = contentDir.getChildFile ("Factory Samples/KX Bell C4.wav");
        const auto bassPreset = contentDir.getChildFile ("Factory Presets/808 Bass.kestrix");

        ASSERT_EQ (FactoryContent::ensure (contentDir, makeParameterState()), FactoryContent::Install::installed);
        const auto originalPreset = bassPreset.loadFileAsString();
        const auto originalBellSize = bell.getSize();
        ASSERT_TRUE (bell.deleteFile());
        ASSERT_TRUE (bassPreset.replaceWithText ("edited"));
        // Damages the install: deletes a sample, edits a preset and removes the user folder.
        ASSERT_TRUE (contentDir.getChildFile ("User Presets").deleteRecursively());

        // With the marker still present, only the user folder comes back; the deleted sample and
        // the edited preset stay as they are.
        EXPECT_EQ (FactoryContent::ensure (contentDir, makeParameterState()), FactoryContent::Install::alreadyPresent);
        EXPECT_FALSE (bell.exists());
        EXPECT_EQ (bassPreset.loadFileAsString(), "edited");
        EXPECT_TRUE (contentDir.getChildFile ("User Presets").isDirectory());

        // Once the marker is gone, the next ensure reinstalls everything and restores the original
        // sample size and preset text.
        ASSERT_TRUE (marker.deleteFile());
        EXPECT_EQ (FactoryContent::ensure (contentDir, makeParameterState()), FactoryContent::Install::installed);
        EXPECT_EQ (bell.getSize(), originalBellSize);
        EXPECT_EQ (bassPreset.loadFileAsString(), originalPreset);
        // The reinstall writes the marker again, so a further call would find the content present.
        EXPECT_TRUE (marker.existsAsFile());
    }

    TEST (FactoryContentEnsure, ListedParametersMissingFromTheStateAreAppendedInOrder)
    {
        test::ScratchFolder scratch;
        juce::ValueTree state ("PARAMS");
        state.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "drive", nullptr).setProperty ("value", 3.0, nullptr), nullptr);
        state.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "attack", nullptr).setProperty ("value", 4.0, nullptr), nullptr);

        // Installs straight into the scratch folder, with a state that lacks most parameters.
        ASSERT_EQ (FactoryContent::ensure (scratch.get(), state), FactoryContent::Install::installed);

        const auto xml = juce::XmlDocument::parse (scratch / "Factory Presets/808 Bass.kestrix");
        ASSERT_NE (xml, nullptr);
        const auto* parameters = xml->getChildByName ("PARAMS");
        ASSERT_NE (parameters, nullptr);
        juce::StringArray entries;

        for (const auto* parameter : parameters->getChildIterator())
            entries.add (parameter->getStringAttribute ("id") + "=" + parameter->getStringAttribute ("value"));

        // drive is overwritten with 808 Bass's 12 and attack keeps its 4. glideMode, glideTime and
        // release are missing from the state, so they are appended in the order the preset lists
        // them.
        EXPECT_EQ (entries.joinIntoString (" "), "drive=12.0 attack=4.0 glideMode=1.0 glideTime=80.0 release=350.0");
        // The caller's tree still has only its two children afterwards.
        EXPECT_EQ (state.getNumChildren(), 2);
    }

    //==============================================================================
    void expectOneCompleteInstallation (const juce::File& contentDir)
    {
        EXPECT_TRUE (FactoryContent::markerFile (contentDir).existsAsFile());
        EXPECT_EQ (listing (contentDir.getChildFile ("Factory Samples")), sampleFileList());
        EXPECT_EQ (listing (contentDir.getChildFile ("Factory Presets")), presetFileList());
        // Checking one sample's full length, 79380 frames, catches a file left half-written by a
        // racing install.
        EXPECT_EQ (readWav (contentDir.getChildFile ("Factory Samples/KX Vox C3.wav")).samples.size(), 79380u);
    }

    TEST (FactoryContentEnsure, ThreadsRacingInstallOnce)
    {
        test::ScratchFolder scratch;
        const auto state = makeParameterState();
        std::atomic<int> installs { 0 };
        std::vector<std::thread> threads;

        for (int i = 0; i < 3; ++i)
            threads.emplace_back ([&]
                                  { installs += FactoryContent::ensure (scratch.get(), state) == FactoryContent::Install::installed ? 1 : 0; });

        for (auto& thread : threads)
            thread.join();

        // Three threads call ensure at once on one folder, and exactly one may report installed.
        EXPECT_EQ (installs.load(), 1);
        expectOneCompleteInstallation (scratch.get());
    }

    TEST (FactoryContentEnsure, ProcessesRacingInstallOnce)
    {
        // The race uses separate tool processes, so the tool binary must exist.
        ASSERT_TRUE (juce::File (KESTRIX_TOOL_PATH).existsAsFile()) << "build the kestrix tool first";

        test::ScratchFolder scratch;
        const auto contentDir = scratch / "content";
        const auto startFile = scratch / "start";
        constexpr int numProcesses = 3;
        std::vector<std::unique_ptr<juce::ChildProcess>> children;

        for (int i = 0; i < numProcesses; ++i)
        {
            children.push_back (std::make_unique<juce::ChildProcess>());
            // Each child is told to wait for the start file, so all three run ensure together once
            // it appears.
            ASSERT_TRUE (children.back()->start (juce::StringArray { KESTRIX_TOOL_PATH, "factory", "ensure", contentDir.getFullPathName(), "--wait-for", startFile.getFullPathName() },
                                                 juce::ChildProcess::wantStdOut));
        }

        // Waits until three files matching start.*.ready exist in the scratch folder, polling
        // every 5 ms and failing after 60 s.
        for (const auto giveUpAt = juce::Time::getMillisecondCounter() + 60000;
             scratch.get().findChildFiles (juce::File::findFiles, false, "start.*.ready").size() < numProcesses;)
        {
            ASSERT_LT (juce::Time::getMillisecondCounter(), giveUpAt) << "the children never got ready";
            juce::Thread::sleep (5);
        }

        // Creating the start file releases all waiting children at once.
        ASSERT_TRUE (startFile.create());
        int installs = 0;
        int present = 0;

        for (auto& child : children)
        {
            // The output is read before waiting for exit, so a child cannot stall on a full output
            // pipe.
            const auto output = child->readAllProcessOutput();
            ASSERT_TRUE (child->waitForProcessToFinish (60000));
            EXPECT_EQ (child->getExitCode(), 0u) << output;
            // A child counts as the installer or as finding the content present by the first words
            // of its output.
            installs += output.startsWith ("FACTORY CONTENT INSTALLED / ") ? 1 : 0;
            present += output.startsWith ("FACTORY CONTENT PRESENT / ") ? 1 : 0;
        }

        EXPECT_EQ (installs, 1);
        // The other two children must report the content as already present.
        EXPECT_EQ (present, numProcesses - 1);
        expectOneCompleteInstallation (contentDir);
    }
} // namespace
} // namespace kx
