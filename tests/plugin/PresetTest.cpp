/*
 * Tests saving, naming and stepping through presets, and how unreadable or foreign preset files
 * are handled. The Presets fixture points the content folder and library file into a scratch
 * folder. It runs the factory install and then deletes both preset folders, so each test sees only
 * the presets it writes. writePreset saves through a separate processor into the user folder and
 * moves the file into the factory folder when asked. Stepping visits factory presets, then user
 * presets, then the processor's own state. The last test instead keeps the installed factory set
 * and steps through all of it.
 */
#include "library/FactoryContent.h"
#include "plugin/PluginProcessor.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using kx::KestrixProcessor;

// A new PresetBrowser is built on each call. It reads kestrixContentDir at that moment, which
// follows the content variable the fixture sets.
juce::File factoryPresetFolder()
{
    return kx::PresetBrowser (kx::kestrixContentDir()).factoryFolder();
}

juce::File userPresetFolder()
{
    return kx::PresetBrowser (kx::kestrixContentDir()).userFolder();
}

class Presets : public ::testing::Test
{
protected:
    // Members are initialised before this body runs, so the scratch folder and both environment
    // variables are already in place when the install and deletions happen.
    Presets()
    {
        // Only the presets a test writes itself take part: the factory install is done (its marker
        // stays), then its presets are cleared away.
        kx::FactoryContent::ensure (kx::kestrixContentDir(), {});
        factoryPresetFolder().deleteRecursively();
        userPresetFolder().deleteRecursively();
    }

    static void setDrive (KestrixProcessor& processor, float value)
    {
        kx::test::setPlainValue (processor.parameters, "drive", value);
    }

    // Reads the processor's raw value store rather than the parameter object, which is what a
    // loaded preset changes.
    static float drive (KestrixProcessor& processor) { return processor.getRawValues().get (kx::params::drive); }

    // Writes a preset under the given name into the factory or user folder.
    void writePreset (const juce::String& name, bool factory, float driveValue)
    {
        // A separate processor writes the preset, so the state of the processor a test then steps
        // is untouched.
        KestrixProcessor author;
        setDrive (author, driveValue);
        ASSERT_TRUE (author.savePreset (name).result.wasOk());

        if (factory)
        {
            factoryPresetFolder().createDirectory();
            // savePreset always writes into the user folder, so a factory preset is made by moving
            // that file across afterwards.
            ASSERT_TRUE (userPresetFolder().getChildFile (name + ".kestrix").moveFileTo (factoryPresetFolder().getChildFile (name + ".kestrix")));
        }
    }

    kx::test::ScratchFolder scratch;
    // Declared after scratch, so the folder exists when its path is taken; the library variable
    // keeps the library file inside the same folder.
    kx::test::ScopedEnvironment content { "KESTRIX_CONTENT_DIR", scratch.get().getFullPathName() };
    kx::test::ScopedEnvironment library { "KESTRIX_LIBRARY_FILE", (scratch / "library.xml").getFullPathName() };
};

TEST_F (Presets, SaveWritesIntoUserPresetsAndOverwrites)
{
    KestrixProcessor processor;
    setDrive (processor, 10.0f);

    const auto first = processor.savePreset ("My Kit");
    EXPECT_TRUE (first.result.wasOk());
    EXPECT_EQ (first.statusText, "PRIZE SAVED / My Kit");
    EXPECT_EQ (processor.presets.currentName, "My Kit");

    // Saving again under the same name must replace the file; the checks below expect the later
    // drive value, 70, and still only one file.
    setDrive (processor, 70.0f);
    ASSERT_TRUE (processor.savePreset ("My Kit").result.wasOk());

    const auto file = userPresetFolder().getChildFile ("My Kit.kestrix");
    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Kestrix");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "My Kit");
    // The GUI scale is not part of a preset file.
    EXPECT_FALSE (xml->hasAttribute ("guiScaleUI"));
    // The preset holds the parameter tree first and the sample metadata second, in that order.
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "PARAMS");
    EXPECT_EQ (xml->getChildElement (1)->getTagName(), "SampleMetadataStore");
    EXPECT_NEAR (xml->getChildElement (0)->getChildByAttribute ("id", "drive")->getDoubleAttribute ("value"), 70.0, 1.0e-3);
    // The written file uses CRLF line endings.
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));
    EXPECT_EQ (userPresetFolder().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (Presets, SaveFailuresKeepTheCurrentName)
{
    KestrixProcessor processor;
    EXPECT_EQ (processor.savePreset ({}).statusText, "Preset needs a name.");

    // A plain file where the user folder should be makes the write fail, so the failure path can
    // be checked.
    userPresetFolder().replaceWithText ("a file where the folder should be");
    const auto outcome = processor.savePreset ("Blocked");
    EXPECT_TRUE (outcome.result.failed());
    EXPECT_EQ (outcome.statusText, "Could not write " + userPresetFolder().getChildFile ("Blocked.kestrix").getFullPathName());
    // A failed save leaves the current name as it was, empty here.
    EXPECT_TRUE (processor.presets.currentName.isEmpty());
}

TEST_F (Presets, NamesThatAreBlankOrPathsAreRefusedAndWriteNothing)
{
    // Snapshot of every file and folder under the scratch folder, recursive and sorted, so any
    // file a refused save created would change the joined string.
    const auto everyFile = [this]
    {
        juce::StringArray paths;
        for (const auto& file : scratch.get().findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            paths.add (file.getFullPathName());
        paths.sort (false);
        return paths.joinIntoString ("\n");
    };

    const juce::String blank = "Preset needs a name.";
    const juce::String path = "Preset name cannot be a path.";

    // Separators of either kind, an absolute path and the names "." and ".." are refused as paths,
    // even with spaces around them. Names made only of whitespace are refused as blank.
    const std::pair<juce::String, juce::String> cases[] = {
        { "../Escaped", path },
        { "..\\Escaped", path },
        { "Drums/Kick", path },
        { "Drums\\Kick", path },
        { "Trailing/", path },
        { scratch.get().getFullPathName() + "/Absolute", path },
        { "..", path },
        { ".", path },
        { " .. ", path },
        { "   ", blank },
        { "\t", blank },
    };

    KestrixProcessor processor;
    processor.presets.currentName = "Before";
    // The user folder is created before the snapshot, so each refused save is compared against a
    // folder that already exists.
    ASSERT_TRUE (userPresetFolder().createDirectory().wasOk());
    const auto filesBefore = everyFile();

    for (const auto& [name, text] : cases)
    {
        const auto outcome = processor.savePreset (name);
        EXPECT_TRUE (outcome.result.failed()) << name;
        EXPECT_EQ (outcome.result.getErrorMessage(), text) << name;
        EXPECT_EQ (outcome.statusText, text) << name;
        EXPECT_EQ (processor.presets.currentName, "Before") << name;
        EXPECT_EQ (everyFile(), filesBefore) << name;
    }

    // ".." inside a longer name is not a path, so this save must succeed.
    const auto good = processor.savePreset ("Kick .. Snare");
    EXPECT_TRUE (good.result.wasOk()) << good.statusText;
    EXPECT_EQ (good.statusText, "PRIZE SAVED / Kick .. Snare");
    EXPECT_TRUE (userPresetFolder().getChildFile ("Kick .. Snare.kestrix").existsAsFile());
}

TEST_F (Presets, StepsThroughFactoryThenUserAndBackToTheUsersOwnState)
{
    // A and B go into the factory part and C into the user part, so stepping forward should visit
    // A, B, C in that order.
    writePreset ("A", true, 11.0f);
    writePreset ("B", true, 22.0f);
    writePreset ("C", false, 33.0f);

    KestrixProcessor processor;
    // The processor's own state, including the GUI scale and vault bit depth, is set before
    // stepping so it can be checked on the way back.
    setDrive (processor, 5.0f);
    processor.guiScale = 1.5f;
    processor.vault.settings.bits = 24;

    const std::pair<const char*, float> expected[] = { { "A", 11.0f }, { "B", 22.0f }, { "C", 33.0f } };
    for (const auto& [name, value] : expected)
    {
        const auto outcome = processor.stepPreset (+1);
        EXPECT_EQ (outcome.statusText, "PRIZE AWARDED");
        EXPECT_EQ (processor.presets.currentName, name);
        EXPECT_NEAR (drive (processor), value, 1.0e-3f);
    }

    // One step past the last user preset restores the state held before the first step: drive 5,
    // scale 1.5, bits 24, and no preset name.
    const auto back = processor.stepPreset (+1);
    EXPECT_TRUE (back.result.wasOk());
    EXPECT_EQ (back.statusText, "YOUR TOKEN RESTORED / PLAYER 1");
    EXPECT_TRUE (processor.presets.currentName.isEmpty());
    EXPECT_NEAR (drive (processor), 5.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (processor.guiScale.load(), 1.5f);
    EXPECT_EQ (processor.vault.settings.bits, 24);

    KestrixProcessor fresh;
    // Stepping backward from a processor that has not stepped yet lands on the last preset, C.
    fresh.stepPreset (-1);
    EXPECT_EQ (fresh.presets.currentName, "C");
}

TEST_F (Presets, TheOneProgramIsNamedAfterTheCurrentPresetElseAfterThePlugIn)
{
    writePreset ("Glass Pad", true, 11.0f);
    writePreset ("Dust Keys", false, 22.0f);

    KestrixProcessor processor;
    // The processor always reports one program. Its name follows the current preset, or the
    // plug-in's own name when there is none.
    ASSERT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "Kestrix");

    for (const auto* name : { "Glass Pad", "Dust Keys" })
    {
        processor.stepPreset (+1);
        EXPECT_EQ (processor.getProgramName (0), name);
    }

    processor.stepPreset (+1);
    EXPECT_EQ (processor.getProgramName (0), "Kestrix");
    EXPECT_EQ (processor.getNumPrograms(), 1);
}

TEST_F (Presets, AUserPresetWithAFactoryNameContinuesFromTheUserPart)
{
    writePreset ("Same", true, 11.0f);
    writePreset ("Other", true, 22.0f);
    writePreset ("Same", false, 44.0f);
    writePreset ("Zed", false, 55.0f);

    KestrixProcessor processor;
    // "Same" exists in both parts. Setting only the name resolves to the user entry, so the next
    // step goes to Zed rather than to Other in the factory part.
    processor.presets.currentName = "Same";
    processor.stepPreset (+1);
    EXPECT_EQ (processor.presets.currentName, "Zed");
}

TEST_F (Presets, WithoutASavedStateSteppingWrapsAround)
{
    writePreset ("A", true, 11.0f);
    writePreset ("B", false, 22.0f);

    KestrixProcessor processor;
    // The name is set directly instead of by stepping, so no own state was kept. Stepping past the
    // last preset wraps to A, and stepping back from A wraps to B.
    processor.presets.currentName = "B";
    processor.stepPreset (+1);
    EXPECT_EQ (processor.presets.currentName, "A");
    processor.stepPreset (-1);
    EXPECT_EQ (processor.presets.currentName, "B");
}

TEST_F (Presets, AFileNestedTooDeepToParseIsUnreadable)
{
    KestrixProcessor processor;
    userPresetFolder().createDirectory();
    juce::MemoryOutputStream deep;

    // 300000 nested opening tags with no closing tags. The file must be reported as unreadable
    // while drive keeps its value of 9.
    for (int i = 0; i < 300000; ++i)
        deep << "<Kestrix>";

    userPresetFolder().getChildFile ("deep.kestrix").replaceWithData (deep.getData(), deep.getDataSize());

    setDrive (processor, 9.0f);
    const auto step = processor.stepPreset (+1);
    EXPECT_TRUE (step.result.failed());
    EXPECT_EQ (step.statusText, "Unreadable preset: deep.kestrix");
    EXPECT_NEAR (drive (processor), 9.0f, 1.0e-3f);
}

TEST_F (Presets, BadFilesAreReportedAndChangeNothing)
{
    KestrixProcessor processor;
    // With both preset folders deleted by the fixture, stepping only reports that there are no
    // presets.
    EXPECT_EQ (processor.stepPreset (+1).statusText, "No presets installed.");

    userPresetFolder().createDirectory();
    // The "1" and "2" prefixes fix the order. Stepping forward reaches the text that is not XML,
    // and stepping backward wraps to the valid XML whose root is a bare PARAMS tree.
    userPresetFolder().getChildFile ("1 junk.kestrix").replaceWithText ("not <xml");
    juce::ValueTree params ("PARAMS");
    params.createXml()->writeTo (userPresetFolder().getChildFile ("2 params.kestrix"));

    setDrive (processor, 9.0f);
    const auto junk = processor.stepPreset (+1);
    EXPECT_TRUE (junk.result.failed());
    EXPECT_EQ (junk.statusText, "Unreadable preset: 1 junk.kestrix");

    const auto wrongKind = processor.stepPreset (-1);
    EXPECT_EQ (wrongKind.statusText, "Not a Kestrix preset: 2 params.kestrix");
    // Neither bad file changed drive or set a current name.
    EXPECT_NEAR (drive (processor), 9.0f, 1.0e-3f);
    EXPECT_TRUE (processor.presets.currentName.isEmpty());
}

TEST_F (Presets, APresetWhoseTokenMovedLoadsWithAMissingToken)
{
    const auto sampleFile = kx::test::writeWav (scratch / "Pad A3.wav", kx::test::makeSine (1, 44100, 44100.0, 440.0), 44100.0);
    {
        KestrixProcessor author;
        ASSERT_TRUE (author.loadSampleFile (sampleFile).wasOk());
        setDrive (author, 66.0f);
        ASSERT_TRUE (author.savePreset ("Moved").result.wasOk());
    }
    // The sample is deleted after the preset was saved, so the preset now names a file that no
    // longer exists.
    ASSERT_TRUE (sampleFile.deleteFile());

    KestrixProcessor processor;
    const auto outcome = processor.stepPreset (+1);
    EXPECT_EQ (outcome.statusText, "PRIZE AWARDED");
    // The preset still loads and applies its parameters. The token keeps the old path and is
    // marked missing instead of failing the whole load.
    EXPECT_EQ (processor.token.sampleStatus, kx::SampleStatus::missing);
    EXPECT_EQ (processor.token.samplePath, sampleFile.getFullPathName());
    EXPECT_NEAR (drive (processor), 66.0f, 1.0e-3f);
}

TEST_F (Presets, LoadingAFileClearsThePresetName)
{
    writePreset ("A", false, 11.0f);
    KestrixProcessor processor;
    processor.stepPreset (+1);
    ASSERT_EQ (processor.presets.currentName, "A");

    // Loading a sample file directly makes the state no longer match the preset, and the current
    // name is cleared.
    ASSERT_TRUE (processor.loadSampleFile (kx::test::writeWav (scratch / "x.wav", kx::test::makeSine (1, 4410, 44100.0, 440.0), 44100.0)).wasOk());
    EXPECT_TRUE (processor.presets.currentName.isEmpty());
}

} // namespace

namespace
{
TEST (FactoryPresets, AFreshContentFolderStepsIntoThePlayableFactorySet)
{
    kx::test::ScratchFolder scratch;
    const kx::test::ScopedEnvironment content ("KESTRIX_CONTENT_DIR", scratch.get().getFullPathName());
    const kx::test::ScopedEnvironment library ("KESTRIX_LIBRARY_FILE", (scratch / "library.xml").getFullPathName());

    KestrixProcessor processor;
    // No install is called here, yet a processor on an empty content folder already lists eight
    // presets, with a factory preset first.
    const auto presets = processor.presets.list();
    ASSERT_EQ (presets.size(), 8);
    EXPECT_TRUE (presets.getFirst().isFactory);

    for (int i = 0; i < presets.size(); ++i)
    {
        const auto outcome = processor.stepPreset (+1);
        EXPECT_EQ (outcome.statusText, "PRIZE AWARDED") << presets[i].name;
        EXPECT_EQ (processor.token.sampleStatus, kx::SampleStatus::loaded) << presets[i].name;
        ASSERT_NE (processor.token.activeSample, nullptr);
        // Each factory preset must load a sample with a peak above 0.1, so none of them silently
        // loads silence.
        EXPECT_GT (processor.token.activeSample->buffer.getMagnitude (0, processor.token.activeSample->buffer.getNumSamples()), 0.1f);
    }

    // Stepping past the eighth preset returns to the processor's own state.
    EXPECT_EQ (processor.stepPreset (+1).statusText, "YOUR TOKEN RESTORED / PLAYER 1");
}
} // namespace
