/*
 * Tests how the processor saves and restores its state. Round trips go either through a binary
 * chunk (getStateInformation into setStateInformation on a new processor) or through a ValueTree
 * (buildStateTree into applyStateTree). What is checked: parameters, the token's edits and loop
 * points, the GUI scale, the vault settings, a sample file that has gone missing and is later
 * found, refusal of foreign or damaged data, library restores that cannot be saved, and that the
 * library is restored without holding the token's lock. The StateChunk tests check that
 * isCompleteValueTreeStream accepts exactly the streams that are whole and well formed, and that
 * they read back whole.
 */
#include "core/StateChunk.h"
#include "plugin/PluginProcessor.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace
{
using kx::KestrixProcessor;
using kx::SampleStatus;
using kx::test::writeWav;

// Lets tests pass the processor instead of its parameter tree to kx::test::setPlainValue.
void setPlain (KestrixProcessor& processor, const char* id, float plainValue)
{
    kx::test::setPlainValue (processor.parameters, id, plainValue);
}

// The binary state a host would store for the processor.
juce::MemoryBlock chunkOf (KestrixProcessor& processor)
{
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    return chunk;
}

class StateTree : public ::testing::Test
{
protected:
    // scratch is declared before library, so the scratch folder exists by the time its path is
    // read here.
    StateTree()
        : library ("KESTRIX_LIBRARY_FILE", (scratch / "library.xml").getFullPathName())
    {
    }

    juce::File tone (const juce::String& name, double seconds = 1.0)
    {
        // A stereo 220 Hz sine at 44.1 kHz lasting the given number of seconds, written into
        // scratch under name.
        return writeWav (scratch / name, kx::test::makeSine (2, (int) (44100 * seconds), 44100.0, 220.0), 44100.0);
    }

    kx::test::ScratchFolder scratch;
    kx::test::ScopedEnvironment library;
};

TEST_F (StateTree, ChunkReproducesParametersTokenEditsAndHostSettings)
{
    KestrixProcessor source;
    const auto file = tone ("Pad C2.wav");
    ASSERT_TRUE (source.loadSampleFile (file).wasOk());

    for (size_t i = 0; i < kx::params::ids.size(); ++i)
    {
        auto* parameter = source.parameters.getParameter (kx::params::ids[i]);
        // Alternating normalised values 0.3 and 0.7, so neighbouring parameters differ and a
        // mix-up between two of them would show.
        parameter->setValueNotifyingHost (i % 2 == 0 ? 0.3f : 0.7f);
    }
    setPlain (source, "reverseOn", 0.0f);

    source.token.overrideRootNote (50);
    source.token.setTrim (2000.0, 40000.0);
    source.token.setFadeIn (15.0f, 2);
    source.token.setFadeOut (25.0f, 3);
    ASSERT_TRUE (source.token.setSustainLoop (true).wasOk());
    // Host-only settings that ride in the same chunk as the sound.
    source.guiScale = 1.25f;
    source.vault.settings.stereo = false;
    source.vault.settings.bits = 24;
    source.vault.kitScale = 2;

    const auto chunk = chunkOf (source);
    KestrixProcessor restored;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());

    for (size_t i = 0; i < kx::params::ids.size(); ++i)
        EXPECT_FLOAT_EQ (restored.getRawValues().get ((kx::params::Index) i), source.getRawValues().get ((kx::params::Index) i)) << kx::params::ids[i];

    EXPECT_EQ (restored.token.sampleStatus, SampleStatus::loaded);
    EXPECT_EQ (restored.token.samplePath, file.getFullPathName());
    EXPECT_EQ (restored.engine.rootNote.load(), 50);
    // The root note set by overrideRootNote, 50, comes back labelled as coming from the session.
    EXPECT_EQ (restored.token.rootText, "from session state: D2");
    EXPECT_EQ (restored.token.view().edits.trimStart, 2000.0);
    EXPECT_EQ (restored.token.view().edits.trimEnd, 40000.0);
    EXPECT_FLOAT_EQ (restored.token.view().edits.fadeInMs, 15.0f);
    EXPECT_EQ (restored.token.view().edits.fadeInCurve, 2);
    EXPECT_FLOAT_EQ (restored.token.view().edits.fadeOutMs, 25.0f);
    EXPECT_EQ (restored.token.view().edits.fadeOutCurve, 3);
    EXPECT_TRUE (restored.token.view().edits.loopOn);
    EXPECT_EQ (restored.token.loopPoints.start, source.token.loopPoints.start);
    EXPECT_EQ (restored.token.loopPoints.end, source.token.loopPoints.end);
    EXPECT_FLOAT_EQ (restored.guiScale.load(), 1.25f);
    EXPECT_FALSE (restored.vault.settings.stereo);
    EXPECT_EQ (restored.vault.settings.bits, 24);
    EXPECT_EQ (restored.vault.kitScale, 2);

    // With true, the tree includes the host settings; with false, guiScaleUI is left out, as the
    // last check shows.
    const auto tree = source.buildStateTree (true);
    EXPECT_EQ (tree.getProperty ("version").toString(), "0.11.1");
    EXPECT_TRUE (tree.getChild (1).hasType ("SampleMetadataStore"));
    // The metadata store child is empty, because the fixture's library holds no entries.
    EXPECT_EQ (tree.getChild (1).getNumProperties() + tree.getChild (1).getNumChildren(), 0);
    EXPECT_FALSE (source.buildStateTree (false).hasProperty ("guiScaleUI"));
}

TEST_F (StateTree, HostSettingsAreClampedOrNormalised)
{
    KestrixProcessor processor;
    auto tree = processor.buildStateTree (true);
    // Out-of-range host settings: kit scale 5 and a bit depth of 20.
    tree.setProperty ("vaultKitScale", 5, nullptr);
    tree.setProperty ("vaultBits", 20, nullptr);

    ASSERT_TRUE (processor.applyStateTree (tree, true));
    // The kit scale clamps to 2.
    EXPECT_EQ (processor.vault.kitScale, 2);
    EXPECT_EQ (processor.vault.settings.bits, 20);
    // A depth of 20 stays in settings as given, but the next tree built writes it as 16.
    EXPECT_EQ ((int) processor.buildStateTree (true).getProperty ("vaultBits"), 16);
}

// A parameter value that is not a number would reach the audio thread as one.
TEST_F (StateTree, ParameterValuesThatAreNotFiniteReadAsDefaults)
{
    KestrixProcessor processor;
    setPlain (processor, "tuneFine", 30.0f);
    setPlain (processor, "filterHP", 500.0f);
    auto tree = processor.buildStateTree (true);
    auto params = tree.getChildWithName ("PARAMS");
    // NaN, infinity and an exponent too large to parse all end up as the parameter's default
    // value.
    params.getChildWithProperty ("id", "tuneFine").setProperty ("value", std::nan (""), nullptr);
    params.getChildWithProperty ("id", "filterHP").setProperty ("value", std::numeric_limits<double>::infinity(), nullptr);
    // Presets hold values as text; the framework's parser overflowed on an exponent this long.
    params.getChildWithProperty ("id", "drive").setProperty ("value", "1e99999999999", nullptr);
    // Leading whitespace before a number still parses, so release reads as 250.5.
    params.getChildWithProperty ("id", "release").setProperty ("value", " 250.5", nullptr);

    ASSERT_TRUE (processor.applyStateTree (tree, true));

    for (const auto* id : { "tuneFine", "filterHP", "drive" })
    {
        auto* parameter = processor.parameters.getParameter (id);
        EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue()) << id;
    }

    EXPECT_NEAR (processor.parameters.getRawParameterValue ("release")->load(), 250.5f, 0.01f);
}

// When the sample file is deleted, the restore marks it missing; the path, the name without
// extension and the root note are kept, and no sample is loaded.
TEST_F (StateTree, ADeletedTokenFileBecomesMissingWithItsNamesAndRootKept)
{
    KestrixProcessor source;
    const auto file = tone ("Gone.wav");
    ASSERT_TRUE (source.loadSampleFile (file).wasOk());
    source.token.overrideRootNote (45);
    const auto chunk = chunkOf (source);
    ASSERT_TRUE (file.deleteFile());

    KestrixProcessor restored;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());

    EXPECT_EQ (restored.token.sampleStatus, SampleStatus::missing);
    EXPECT_EQ (restored.token.samplePath, file.getFullPathName());
    EXPECT_EQ (restored.token.sampleName, "Gone");
    EXPECT_EQ (restored.engine.rootNote.load(), 45);
    EXPECT_EQ (restored.token.activeSample, nullptr);

    // The next save still names the missing file, so the project does not forget it.
    const auto again = restored.buildStateTree (true).getChildWithName ("CurrentSample");
    EXPECT_EQ (again.getProperty ("path").toString(), file.getFullPathName());

    ASSERT_TRUE (tone ("Found.wav").existsAsFile());
    // Locating a different file keeps the session's root note, 45, and labels it as recovered from
    // the session.
    ASSERT_TRUE (restored.token.locateMissingFile (scratch / "Found.wav").wasOk());
    EXPECT_EQ (restored.engine.rootNote.load(), 45);
    EXPECT_EQ (restored.token.rootText, "recovered from session: A1");
}

// A two-second file, so the trim end (80000) lies inside the audio.
TEST_F (StateTree, AMissingTokenKeepsTheProjectsEditsUntilItIsFound)
{
    KestrixProcessor source;
    const auto file = tone ("Edited.wav", 2.0);
    ASSERT_TRUE (source.loadSampleFile (file).wasOk());
    source.token.setTrim (4410.0, 80000.0);
    source.token.setFadeIn (25.0f, 2);
    source.token.setFadeOut (40.0f, 4);
    ASSERT_TRUE (source.token.setSustainLoop (true).wasOk());
    const auto saved = source.buildStateTree (true).getChildWithName ("CurrentSample");
    // setSustainLoop gave the loop a positive end, so the comparisons below test a real loop.
    ASSERT_GT ((int) saved.getProperty ("loopEnd"), 0);
    const auto chunk = chunkOf (source);
    ASSERT_TRUE (file.moveFileTo (scratch / "Moved.wav"));

    KestrixProcessor restored;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    ASSERT_EQ (restored.token.sampleStatus, SampleStatus::missing);

    // Saving while the file is missing writes the project's edits back exactly as they came.
    const auto resaved = restored.buildStateTree (true).getChildWithName ("CurrentSample");
    EXPECT_TRUE (resaved.isEquivalentTo (saved)) << resaved.toXmlString() << saved.toXmlString();

    // Once found, the file takes on the project's edits and loop instead of starting fresh.
    ASSERT_TRUE (restored.token.locateMissingFile (scratch / "Moved.wav").wasOk());
    EXPECT_EQ (restored.token.sampleStatus, SampleStatus::loaded);
    EXPECT_EQ (restored.token.view().edits.trimStart, 4410.0);
    EXPECT_EQ (restored.token.view().edits.trimEnd, 80000.0);
    EXPECT_EQ (restored.token.view().edits.fadeInMs, 25.0f);
    EXPECT_EQ (restored.token.view().edits.fadeOutCurve, 4);
    EXPECT_EQ (restored.token.loopPoints.start, source.token.loopPoints.start);
    EXPECT_EQ (restored.token.loopPoints.end, source.token.loopPoints.end);
    EXPECT_EQ (restored.token.activeSample->buffer.getNumSamples(), source.token.activeSample->buffer.getNumSamples());

    const auto recovered = restored.buildStateTree (true).getChildWithName ("CurrentSample");
    // The tree saved after recovery matches the original for every edit and loop key.
    for (const auto* key : { "trimStart", "trimEnd", "fadeInMs", "fadeOutMs", "fadeInCurve", "fadeOutCurve", "loopOn", "loopStart", "loopEnd" })
        EXPECT_EQ (recovered.getProperty (key), saved.getProperty (key)) << key;
}

// A tree with no CurrentSample child clears the loaded sample, but the token keeps its trim and
// fade edits.
TEST_F (StateTree, NoCurrentSampleClearsTheTokenButKeepsTheEdits)
{
    KestrixProcessor processor;
    ASSERT_TRUE (processor.loadSampleFile (tone ("Keep.wav")).wasOk());
    processor.token.setTrim (100.0, 20000.0);
    processor.token.setFadeIn (30.0f, 1);

    auto tree = processor.buildStateTree (true);
    tree.removeChild (tree.getChildWithName ("CurrentSample"), nullptr);
    ASSERT_TRUE (processor.applyStateTree (tree, true));

    EXPECT_EQ (processor.token.sampleStatus, SampleStatus::none);
    EXPECT_TRUE (processor.token.samplePath.isEmpty());
    EXPECT_EQ (processor.token.activeSample, nullptr);
    EXPECT_EQ (processor.token.view().edits.trimStart, 100.0);
    EXPECT_FLOAT_EQ (processor.token.view().edits.fadeInMs, 30.0f);
}

// With reverse on, loop handles are mirrored from the trim end: handles 20000–50000 in a trim
// ending at 70000 give loop points 70000 − 50000 = 20000 and 70000 − 20000 = 50000.
TEST_F (StateTree, LoopOnAReversedTrimmedTokenComesBackAtTheSameAudiblePlace)
{
    KestrixProcessor source;
    const auto file = writeWav (scratch / "rising.wav", kx::test::makeSine (1, 88200, 44100.0, 110.0), 44100.0);
    ASSERT_TRUE (source.loadSampleFile (file).wasOk());
    setPlain (source, "reverseOn", 1.0f);
    source.token.setTrim (5000.0, 70000.0);
    source.token.setLoopFromHandles (20000.0, 50000.0);
    ASSERT_EQ (source.token.loopPoints.start, 70000 - 50000);
    ASSERT_EQ (source.token.loopPoints.end, 70000 - 20000);

    const auto chunk = chunkOf (source);
    KestrixProcessor restored;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());

    EXPECT_EQ (restored.token.loopPoints.start, source.token.loopPoints.start);
    EXPECT_EQ (restored.token.loopPoints.end, source.token.loopPoints.end);

    const auto& a = source.token.activeSample->buffer;
    const auto& b = restored.token.activeSample->buffer;
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    // Compares every 97th sample, enough to catch a restore that comes back unreversed or with a
    // different trim.
    for (int i = 0; i < a.getNumSamples(); i += 97)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}

TEST_F (StateTree, ForeignTreesAndDamagedChunksChangeNothing)
{
    KestrixProcessor processor;
    ASSERT_TRUE (processor.loadSampleFile (tone ("Stay.wav")).wasOk());
    setPlain (processor, "drive", 33.0f);
    const auto before = chunkOf (processor);

    // Both the parameters' own tree and an invalid tree are refused with false.
    EXPECT_FALSE (processor.applyStateTree (processor.parameters.copyState(), true));
    EXPECT_FALSE (processor.applyStateTree (juce::ValueTree(), true));

    // Every prefix of a real chunk, then random bytes, some of them starting like a real chunk.
    for (size_t length = 1; length < before.getSize(); length += 7)
        processor.setStateInformation (before.getData(), (int) length);

    // A fixed seed, so the same noise appears on every run.
    juce::Random random (42);
    for (int round = 0; round < 300; ++round)
    {
        juce::MemoryBlock noise ((size_t) random.nextInt ({ 1, 400 }));
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        if (round % 2 == 0)
            noise.copyFrom (before.getData(), 0, juce::jmin (noise.getSize(), (size_t) 12));
        processor.setStateInformation (noise.getData(), (int) noise.getSize());
    }

    // After all of that, the state is byte-for-byte what it was and the sample is still loaded.
    EXPECT_EQ (chunkOf (processor), before);
    EXPECT_EQ (processor.token.sampleStatus, SampleStatus::loaded);
}

// A project's library entries that cannot be saved are not dropped in silence: the session keeps
// the failure for the plug-in to tell, and the library keeps the entries until it can save them.
TEST_F (StateTree, ALibraryRestoreThatCannotBeSavedIsKeptForThePlugInToTell)
{
    // A file is made and then used as a folder, so the library file beneath it cannot be written.
    const auto notAFolder = scratch.touch ("not a folder");
    const kx::test::ScopedEnvironment unwritable ("KESTRIX_LIBRARY_FILE", notAFolder.getChildFile ("library.xml").getFullPathName());
    KestrixProcessor processor;
    // A new processor reports a successful last library restore.
    EXPECT_TRUE (processor.session.getLastLibraryRestore().wasOk());

    auto state = processor.buildStateTree (false);
    state.getChildWithName (kx::state::kMetadataStore)
        .appendChild (juce::ValueTree (kx::lib::kSample, { { kx::lib::kPath, "/elsewhere/Bass.wav" }, { kx::lib::kRootNote, 57 } }), nullptr);
    ASSERT_TRUE (processor.applyStateTree (state, false));

    const auto restored = processor.session.getLastLibraryRestore();
    EXPECT_TRUE (restored.failed());
    EXPECT_TRUE (restored.getErrorMessage().startsWith ("Could not save the sample settings restored from the project")) << restored.getErrorMessage();
    // The entry still sits in the in-memory library, root 57, although it could not be saved.
    EXPECT_EQ (processor.library.lookup ("/elsewhere/Bass.wav").value_or (kx::SampleMetadata {}).rootNote, 57);

    // Removing the blocking file lets the same apply save the entries to disk.
    ASSERT_TRUE (notAFolder.deleteFile());
    ASSERT_TRUE (processor.applyStateTree (state, false));
    EXPECT_TRUE (processor.session.getLastLibraryRestore().wasOk()) << processor.session.getLastLibraryRestore().getErrorMessage();
    EXPECT_TRUE (kx::FileBackedLibraryStore (processor.library.getLibraryFile()).containsPath ("/elsewhere/Bass.wav"));
}

/** Notes whether another thread could take the token's lock while the library restored. */
struct WatchingLibrary final : kx::MetadataStore
{
    explicit WatchingLibrary (juce::CriticalSection& lockToWatch)
        : tokenLock (lockToWatch)
    {
    }

    std::optional<kx::SampleMetadata> lookup (const juce::String&) const override { return std::nullopt; }
    juce::Result save (const juce::String&, const kx::SampleMetadata&) override { return juce::Result::ok(); }
    juce::ValueTree toValueTree() const override { return juce::ValueTree (kx::state::kMetadataStore); }
    juce::Result getRestoreOutcome() const override { return juce::Result::ok(); }

    /** Other threads of the processor take the token's lock now and then; held by the restoring
        thread, it stays taken until the restore returns. */
    juce::Result restoreFromValueTree (const juce::ValueTree&) override
    {
        std::thread other ([this]
                           {
            for (const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 5000.0; ! tokenLockWasFree && juce::Time::getMillisecondCounterHiRes() < giveUpAt;)
            {
                if (tokenLock.tryEnter())
                {
                    tokenLockWasFree = true;
                    tokenLock.exit();
                }
                else
                {
                    juce::Thread::sleep (1);
                }
            } });
        other.join();
        // Counts restores, so the test can tell that read reached this store exactly once.
        ++numRestores;
        return juce::Result::ok();
    }

    juce::CriticalSection& tokenLock;
    bool tokenLockWasFree = false;
    int numRestores = 0;
};

// A restore may try the library file's lock, which another process may hold; the audio thread and
// the editor must not wait on the token's lock meanwhile.
TEST_F (StateTree, TheLibraryRestoresWithoutHoldingTheTokensLock)
{
    KestrixProcessor processor;
    WatchingLibrary watching (processor.token.lock);
    // A session wired to the watching library, sharing the processor's token, vault and
    // parameters, so read restores through it.
    kx::SessionState session (processor.parameters, watching, processor.token, processor.vault, processor.guiScale);

    ASSERT_TRUE (session.read (processor.buildStateTree (true), true));
    EXPECT_EQ (watching.numRestores, 1);
    EXPECT_TRUE (watching.tokenLockWasFree);
}

} // namespace

namespace
{
// Serialises a tree the way the framework writes it, giving real streams to check and compare.
juce::MemoryBlock streamOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    return stream.getMemoryBlock();
}

TEST (StateChunk, AcceptsEveryValueTypeAndRefusesImpossibleCounts)
{
    juce::ValueTree tree ("Kestrix");
    tree.setProperty ("int", 7, nullptr);
    tree.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    tree.setProperty ("double", 0.25, nullptr);
    tree.setProperty ("bool", true, nullptr);
    tree.setProperty ("text", "Pad Eb", nullptr);
    // Array and binary values are included, so every value type is covered.
    tree.setProperty ("array", juce::Array<juce::var> { 1, "two", 3.0 }, nullptr);
    tree.setProperty ("binary", juce::var (juce::MemoryBlock ("abc", 3)), nullptr);
    tree.appendChild (juce::ValueTree ("PARAMS").setProperty ("x", 1, nullptr), nullptr);

    const auto good = streamOf (tree);
    EXPECT_TRUE (kx::isCompleteValueTreeStream (good.getData(), good.getSize()));
    // One byte short is incomplete.
    EXPECT_FALSE (kx::isCompleteValueTreeStream (good.getData(), good.getSize() - 1));

    juce::MemoryBlock trailing (good);
    trailing.append ("x", 1);
    // One extra trailing byte is refused too, so a stream must end exactly where the tree ends.
    EXPECT_FALSE (kx::isCompleteValueTreeStream (trailing.getData(), trailing.getSize()));

    // A type, no properties, and a claim of 2^31 - 1 children: the framework would reserve them all.
    const unsigned char hugeChildCount[] = { 'K', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f };
    EXPECT_FALSE (kx::isCompleteValueTreeStream (hugeChildCount, sizeof (hugeChildCount)));

    const unsigned char negativeProperties[] = { 'K', 0, 0x81, 1, 0 };
    EXPECT_FALSE (kx::isCompleteValueTreeStream (negativeProperties, sizeof (negativeProperties)));
}

// The framework writes a malformed name back without its terminator, so a chunk holding one would
// be restored and then saved as a chunk that no longer reads.
TEST (StateChunk, RefusesNamesThatWouldNotBeWrittenBackWhole)
{
    const auto chunkNaming = [] (const std::string& type, const std::string& property)
    {
        // The type, one property holding the int 7, no children.
        const auto bytes = type + '\0' + "\x01\x01" + property + '\0' + std::string ("\x01\x05\x01\x07\x00\x00\x00\x00", 8);
        return juce::MemoryBlock (bytes.data(), bytes.size());
    };

    const struct
    {
        const char* what;
        std::string type, property;
        bool accepted;
    } cases[] = {
        { "ASCII", "Kestrix", "path", true },
        { "two- and four-byte characters", "Ke\xc3\xa9strix", "\xf0\x9f\x8e\xb9", true },
        { "a lead byte before ASCII", "Kestrix", "\xf0\x41M?A", false },
        { "an overlong zero", "K\xc0\x80", "path", false },
        { "an overlong three-byte form", "Kestrix", "\xe0\x80\x80", false },
        { "a lone continuation byte", "\x80Kestrix", "path", false },
        { "beyond U+10FFFF", "Kestrix", "\xf4\x90\x80\x80", false },
        { "a sequence cut by the terminator", "Kestrix", "\xe2\x82", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto chunk = chunkNaming (c.type, c.property);
        EXPECT_EQ (kx::isCompleteValueTreeStream (chunk.getData(), chunk.getSize()), c.accepted);

        // Accepted chunks read in and write back to exactly the same bytes.
        if (c.accepted)
        {
            EXPECT_EQ (streamOf (juce::ValueTree::readFromData (chunk.getData(), chunk.getSize())), chunk);
        }
    }
}
} // namespace

namespace
{
// Text values reach the framework's string and file handling, which overruns or loops on malformed
// UTF-8: a sample path holding an overlong form once hung a restore (found by the host-state fuzzer).
TEST (StateChunk, RefusesTextValuesThatAreNotWellFormedUtf8)
{
    const auto chunkHolding = [] (const std::string& text)
    {
        // The type, one property holding the text with its terminator, no children.
        const auto size = (char) (text.size() + 2);
        const auto bytes = std::string ("Kestrix") + '\0' + "\x01\x01" + "path" + '\0' + "\x01" + size + "\x05" + text + '\0' + '\0';
        return juce::MemoryBlock (bytes.data(), bytes.size());
    };

    const struct
    {
        const char* what;
        std::string text;
        bool accepted;
    } cases[] = {
        { "a plain path", "/tmp/Pad.wav", true },
        { "two- and four-byte characters", "/tmp/Caf\xc3\xa9 \xf0\x9f\x8e\xb9.wav", true },
        { "empty", "", true },
        { "an overlong three-byte form", "/To\xe0\x8c\x8a\x8c.wav", false },
        { "a surrogate", "/tmp/\xed\xa0\x80.wav", false },
        { "a byte that never starts a character", "/tmp/\xff.wav", false },
        { "a sequence cut by the terminator", "/tmp/\xe2\x82", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto chunk = chunkHolding (c.text);
        EXPECT_EQ (kx::isCompleteValueTreeStream (chunk.getData(), chunk.getSize()), c.accepted);

        if (c.accepted)
        {
            // Accepted text, including an empty string, reads back equal to the original bytes
            // decoded as UTF-8.
            EXPECT_EQ (juce::ValueTree::readFromData (chunk.getData(), chunk.getSize())["path"].toString(), juce::String::fromUTF8 (c.text.c_str()));
        }
    }
}
} // namespace
