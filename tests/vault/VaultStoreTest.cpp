/*
 * Covers the vault storage helpers that takes rely on. legalStem cleans a token name into a file
 * stem, Store::ensureDir and the freeFileName and freeFolderName helpers choose where to write,
 * Store::rescan lists what the vault holds, and Writer renders an audio source into a 48 kHz WAV.
 * The rescan tests build a real vault with files, kit folders, symlinks and a pipe, and set
 * modification times explicitly because the listing order depends on them. The Writer tests feed a
 * MemoryAudioSource and read the file back to check rate, channels, bit depth and error text.
 */
#include "vault/VaultStore.h"
#include "support/TestSignals.h"
#include "vault/VaultTestSupport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace kx::vault
{
namespace
{
    using test::readWav;

    // Concatenates text the given number of times; zero or a negative count gives an empty string.
    juce::String repeated (const juce::String& text, int times)
    {
        juce::String result;

        for (int i = 0; i < times; ++i)
            result += text;

        return result;
    }

    TEST (LegalStem, KeepsOnlyWhatEveryFileSystemAccepts)
    {
        // Sixty ASCII characters, longer than the 40-character stem limit the cases expect.
        const juce::String sixty = repeated ("ABCDEFGHIJ", 6);
        // Forty-five copies of a two-byte UTF-8 character, so truncation must count characters
        // rather than bytes to keep exactly 40.
        const juce::String accented = repeated (juce::CharPointer_UTF8 ("\xc3\xa9"), 45);

        struct Case
        {
            juce::String input;
            juce::String expected;
        };

        const Case cases[] = {
            { "  My:Kick?  ..  ", "MyKick" },
            { "???", "TOKEN" },
            { "", "TOKEN" },
            { " . . ", "TOKEN" },
            { R"(Bass<1>|2"x\y/z*)", "Bass12xyz" },
            { juce::String ("a\tb") + juce::String::charToString (127) + "c\n", "abc" },
            { "One     Two", "One Two" },
            { "Snare. . .", "Snare" },
            { "v1.2 Hit", "v1.2 Hit" },
            { sixty, sixty.substring (0, 40) },
            { repeated ("x", 39) + " tail", repeated ("x", 39) },
            { accented, accented.substring (0, 40) },
        };

        for (const auto& c : cases)
            EXPECT_EQ (legalStem (c.input, stemLength), c.expected) << "input: \"" << c.input << "\"";
    }

    TEST (VaultFolder, EnsureDirCreatesMissingParentsOrSaysWhichPathFailed)
    {
        const test::ScratchFolder scratch;
        const auto nested = scratch.get().getChildFile ("a/b/vault");

        // Creates every missing parent, and a second call on the now existing folder also
        // succeeds.
        EXPECT_TRUE (Store::ensureDir (nested).wasOk());
        EXPECT_TRUE (nested.isDirectory());
        EXPECT_TRUE (Store::ensureDir (nested).wasOk());

        const auto blocker = scratch / "plain file";
        ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
        const auto below = blocker.getChildFile ("vault");
        // A path beneath a plain file cannot be created, and the error names that full path.
        const auto result = Store::ensureDir (below);

        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), "Could not create " + below.getFullPathName());
    }

    TEST (VaultFolder, NumberedSiblingsForTakenNames)
    {
        const test::ScratchFolder scratch;
        const auto file = scratch / "Kick C3.wav";
        const auto folder = scratch / "v1.2 KIT MINOR C3";

        // A name that is free comes back unchanged.
        EXPECT_EQ (freeFileName (file), file);
        EXPECT_EQ (freeFolderName (folder), folder);

        ASSERT_TRUE (file.create().wasOk());
        ASSERT_TRUE (folder.createDirectory().wasOk());

        // A taken file name gets "(2)" before its extension. For the folder, ".2" is part of the
        // name, so the suffix goes at the very end.
        EXPECT_EQ (freeFileName (file), scratch / "Kick C3(2).wav");
        EXPECT_EQ (freeFolderName (folder), scratch / "v1.2 KIT MINOR C3(2)");
    }

    class RescanTest : public ::testing::Test
    {
    protected:
        // Paths ending in .wav get a real 16-bit WAV of the given length and rate. Anything else
        // becomes a one-character text file, with its parent folder created first. Either way, the
        // entry's modification time is set afterwards.
        juce::File add (const juce::String& relativePath, juce::int64 modifiedMs, int frames = 4800, double rate = 48000.0)
        {
            const auto file = vault.dir.getChildFile (relativePath);

            if (file.hasFileExtension ("wav"))
                test::writeWav (file, juce::AudioBuffer<float> (1, frames), rate, 16);
            else
                EXPECT_TRUE (file.getParentDirectory().createDirectory().wasOk() && file.replaceWithText ("x"));

            stamp (file, modifiedMs);
            return file;
        }

        static void stamp (const juce::File& file, juce::int64 modifiedMs)
        {
            // Setting the time must come last, because writing a file, or adding a child to a
            // folder, changes the modification time.
            EXPECT_TRUE (file.setLastModificationTime (juce::Time (modifiedMs)));
        }

        test::ScratchVault vault;
        Store store { vault.dir };
    };

    TEST_F (RescanTest, ListsWavFilesAndKitsNewestFirst)
    {
        constexpr juce::int64 day = 86'400'000;
        const juce::int64 base = 1'700'000'000'000;

        add ("Old TAKE 001.wav", base, 96000);
        // An upper-case extension still counts as a WAV.
        add ("Bass C2.WAV", base + 3 * day, 24000, 44100.0);
        add ("Broken.wav", base + 2 * day);
        // Overwriting the file with junk changes its time, so it is stamped again to keep its
        // place in the order.
        vault.dir.getChildFile ("Broken.wav").replaceWithText ("RIFF but not really");
        stamp (vault.dir.getChildFile ("Broken.wav"), base + 2 * day);

        // A kit folder holding three pads and a text file; the folder's own time is stamped after
        // its contents have been added.
        for (const auto* pad : { "01 Hit C3.wav", "02 Hit D3.wav", "03 Hit D#3.wav" })
            add (juce::String ("Hit KIT MAJOR C3/") + pad, base);
        add ("Hit KIT MAJOR C3/readme.txt", base);
        stamp (vault.dir.getChildFile ("Hit KIT MAJOR C3"), base + day);

        // Entries that must not appear: a folder that is not a kit, temporary take files, a hidden
        // file and a non-WAV file. All are stamped newest, so they would lead the list if they
        // were listed.
        add ("Not a kit/cover.png", base + 4 * day);
        add (".kx_take_123_abc.tmp.wav", base + 5 * day);
        add ("x.tmp.wav", base + 5 * day);
        add (".hidden.wav", base + 5 * day);
        add ("notes.txt", base + 5 * day);

        store.rescan();

        juce::StringArray names;
        for (const auto& item : store.items)
            names.add (item.name);

        // Newest first: Bass (+3 days), Broken (+2 days), the kit (+1 day), then Old (base).
        EXPECT_EQ (names.joinIntoString (" | "), "Bass C2 | Broken | Hit KIT MAJOR C3 | Old TAKE 001");
        ASSERT_EQ (store.items.size(), 4u);

        const auto& bass = store.items[0];
        EXPECT_FALSE (bass.isKit);
        EXPECT_EQ (bass.fileCount, 1);
        // Length is frames divided by the file's own rate, 24000 / 44100 s.
        EXPECT_NEAR (bass.lengthSeconds, 24000.0 / 44100.0, 1e-9);
        EXPECT_EQ (bass.modifiedMs, base + 3 * day);
        EXPECT_EQ (bass.file, vault.dir.getChildFile ("Bass C2.WAV"));

        // The unreadable WAV is still listed, with zero length.
        EXPECT_EQ (store.items[1].lengthSeconds, 0.0);

        const auto& kit = store.items[2];
        EXPECT_TRUE (kit.isKit);
        // Only the three WAV pads count, not readme.txt, and a kit has no length.
        EXPECT_EQ (kit.fileCount, 3);
        EXPECT_EQ (kit.lengthSeconds, 0.0);

        // 96000 frames at 48000 Hz gives 2 s.
        EXPECT_NEAR (store.items[3].lengthSeconds, 2.0, 1e-9);
    }

    /** Entries that look like vault files but cannot be opened as one. */
    struct UnreadableEntry
    {
        juce::String name;
        // Creates the entry at the given path and returns whether that worked.
        std::function<bool (const juce::File&)> make;
        // Whether rescan is expected to list the entry at all.
        bool listed;
    };

    // A dangling link, a link to itself, a FIFO and an empty file are all listed with no length; a
    // directory named like a WAV is not listed.
    const UnreadableEntry unreadableEntries[] = {
        { "Dangling.wav", [] (const juce::File& f)
          { return symlink ("no such take.wav", f.getFullPathName().toRawUTF8()) == 0; },
          true },
        { "Self Link.wav", [] (const juce::File& f)
          { return symlink (f.getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()) == 0; },
          true },
        { "Pipe.wav", [] (const juce::File& f)
          { return mkfifo (f.getFullPathName().toRawUTF8(), 0644) == 0; },
          true },
        { "Empty.wav", [] (const juce::File& f)
          { return f.create().wasOk(); },
          true },
        { "Folder.wav", [] (const juce::File& f)
          { return f.createDirectory().wasOk(); },
          false },
    };

    TEST_F (RescanTest, EntriesThatCannotBeOpenedAreListedWithoutALength)
    {
        const auto good = add ("Good TAKE 001.wav", 1'700'000'000'000, 24000);

        for (const auto& entry : unreadableEntries)
            ASSERT_TRUE (entry.make (vault.dir.getChildFile (entry.name))) << entry.name;

        store.rescan();

        const auto itemFor = [this] (const juce::File& file)
        {
            return std::find_if (store.items.begin(), store.items.end(), [&] (const Item& item)
                                 { return item.file == file; });
        };

        for (const auto& entry : unreadableEntries)
        {
            const auto item = itemFor (vault.dir.getChildFile (entry.name));

            if (! entry.listed)
            {
                EXPECT_EQ (item, store.items.end()) << entry.name;
                continue;
            }

            ASSERT_NE (item, store.items.end()) << entry.name;
            // The listed name is the file name without its extension.
            EXPECT_EQ (item->name, entry.name.upToLastOccurrenceOf (".", false, false)) << entry.name;
            EXPECT_FALSE (item->isKit) << entry.name;
            EXPECT_EQ (item->lengthSeconds, 0.0) << entry.name;
        }

        const auto goodItem = itemFor (good);
        ASSERT_NE (goodItem, store.items.end());
        // 24000 frames at 48 kHz is 0.5 s, showing that the bad entries leave a readable one
        // intact.
        EXPECT_NEAR (goodItem->lengthSeconds, 0.5, 1e-9);
    }

    TEST (SharedWavReader, FailsTheTestInsteadOfCrashingOnAFileItCannotOpen)
    {
        const test::ScratchFolder scratch;
        // readWav records a non-fatal test failure with this message instead of crashing, and
        // EXPECT_NONFATAL_FAILURE checks that it does.
        EXPECT_NONFATAL_FAILURE (readWav (scratch / "missing.wav"), "not a readable WAV file");
    }

    void setModificationTime (const juce::File& file, juce::int64 seconds, long nanoseconds)
    {
        // Sets both the access and modification times to the same seconds and nanoseconds. A
        // failed assertion returns from this helper only, so callers carry on after it.
        const timespec times[2] = { { (time_t) seconds, nanoseconds }, { (time_t) seconds, nanoseconds } };
        ASSERT_EQ (utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0) << file.getFullPathName();
    }

    TEST_F (RescanTest, OrdersByModificationTimeWithinOneSecond)
    {
        constexpr juce::int64 second = 1'700'000'000;
        const auto print = add ("Hit C3.wav", second * 1000);
        const auto kit = add ("Hit KIT MINOR C3/01 Hit C3.wav", second * 1000).getParentDirectory();

        for (const auto printFirst : { true, false })
        {
            const auto& older = printFirst ? print : kit;
            const auto& newer = printFirst ? kit : print;
            // The two entries differ by only 3 ms within the same second, and the loop swaps which
            // one is newer, so a fixed file-before-kit order cannot pass.
            setModificationTime (older, second, 400'000'000);
            setModificationTime (newer, second, 403'000'000);

            store.rescan();

            ASSERT_EQ (store.items.size(), 2u);
            EXPECT_EQ (store.items[0].file.getFileName(), newer.getFileName()) << "print first: " << printFirst;
            // modifiedMs keeps the milliseconds: 403000000 ns becomes +403 ms.
            EXPECT_EQ (store.items[0].modifiedMs, second * 1000 + 403);
            EXPECT_EQ (store.items[1].file.getFileName(), older.getFileName()) << "print first: " << printFirst;
            EXPECT_EQ (store.items[1].modifiedMs, second * 1000 + 400);
        }
    }

    TEST_F (RescanTest, MissingVaultGivesAnEmptyList)
    {
        // A stale item must be cleared even when the vault folder does not exist.
        store.items.push_back ({});
        store.rescan();
        EXPECT_TRUE (store.items.empty());
        // Rescanning does not create the folder.
        EXPECT_FALSE (vault.dir.exists());
    }

    class WriterTest : public ::testing::Test
    {
    protected:
        void write (juce::AudioBuffer<float>& source, double sourceRate, const Settings& settings, const juce::File& dest)
        {
            // The false argument makes the source refer to the caller's buffer without copying it,
            // so the buffer must outlive the write.
            juce::MemoryAudioSource memory (source, false);
            writer.writeFromSource (dest, memory, source.getNumSamples(), source.getNumChannels(), sourceRate, settings);
        }

        test::ScratchFolder scratch;
        Writer writer;
    };

    TEST_F (WriterTest, ConvertsAnyRateTo48kHz)
    {
        auto source = test::makeSine (1, 44100, 44100.0, 1000.0, 0.5f);
        const auto dest = scratch / "converted.wav";

        // A mono 44.1 kHz source written as stereo 24-bit.
        write (source, 44100.0, { true, 24 }, dest);

        ASSERT_TRUE (writer.wasOk()) << writer.error;
        const auto file = readWav (dest);
        EXPECT_EQ (file.sampleRate, 48000.0);
        EXPECT_EQ (file.bitsPerSample, 24u);
        ASSERT_EQ (file.audio.getNumChannels(), 2);
        // One second at 44.1 kHz becomes 48000 frames.
        ASSERT_EQ (file.audio.getNumSamples(), 48000);

        for (int i = 0; i < 48000; ++i)
            ASSERT_EQ (file.audio.getSample (0, i), file.audio.getSample (1, i)) << "frame " << i;

        EXPECT_NEAR (test::measureFrequency (file.audio.getReadPointer (0), 48000, 48000.0), 1000.0, 0.5);
        // The range skips the edges of the file when checking that the 0.5 amplitude survived
        // conversion.
        EXPECT_NEAR (file.audio.getMagnitude (0, 1000, 46000), 0.5f, 0.01f);
    }

    TEST_F (WriterTest, MonoFilesMixLeftAndRight)
    {
        constexpr int frames = 4800;
        juce::AudioBuffer<float> source (2, frames);

        for (int i = 0; i < frames; ++i)
        {
            source.setSample (0, i, 0.8f * std::sin ((float) i * 0.01f));
            source.setSample (1, i, (float) i / frames - 0.5f);
        }

        const auto dest = scratch / "mono.wav";
        // The mono output should be the average of left and right at each frame.
        write (source, 48000.0, { false, 24 }, dest);

        ASSERT_TRUE (writer.wasOk()) << writer.error;
        const auto file = readWav (dest);
        ASSERT_EQ (file.audio.getNumChannels(), 1);
        ASSERT_EQ (file.audio.getNumSamples(), frames);

        for (int i = 0; i < frames; ++i)
            ASSERT_NEAR (file.audio.getSample (0, i), (source.getSample (0, i) + source.getSample (1, i)) * 0.5f, 2e-7f) << "frame " << i;
    }

    TEST_F (WriterTest, BitDepthIs24OrElse16)
    {
        // Pairs of requested and expected bits: 24 and 32 give 24, while 8, 16 and 20 give 16.
        const std::pair<int, unsigned int> cases[] = { { 8, 16 }, { 16, 16 }, { 20, 16 }, { 24, 24 }, { 32, 24 } };

        for (const auto& [bits, expected] : cases)
        {
            auto source = test::makeSine (2, 480, 48000.0, 440.0);
            const auto dest = scratch / ("bits " + juce::String (bits) + ".wav");
            write (source, 48000.0, { true, bits }, dest);

            ASSERT_TRUE (writer.wasOk()) << writer.error;
            EXPECT_EQ (readWav (dest).bitsPerSample, expected) << "settings.bits " << bits;
        }
    }

    TEST_F (WriterTest, ReplacesAnOlderFileCompletely)
    {
        auto longer = test::makeSine (2, 48000, 48000.0, 440.0);
        auto shorter = test::makeSine (2, 480, 48000.0, 440.0);
        const auto dest = scratch / "again.wav";
        const auto fresh = scratch / "fresh.wav";

        write (longer, 48000.0, {}, dest);
        // Writing a short take over a long one must leave a file the same size as a fresh write,
        // so no bytes of the old file remain.
        write (shorter, 48000.0, {}, dest);
        write (shorter, 48000.0, {}, fresh);

        ASSERT_TRUE (writer.wasOk()) << writer.error;
        EXPECT_EQ (readWav (dest).audio.getNumSamples(), 480);
        EXPECT_EQ (dest.getSize(), fresh.getSize());
    }

    TEST_F (WriterTest, FailuresExplainThemselves)
    {
        auto source = test::makeSine (2, 48000, 48000.0, 440.0);

        juce::MemoryAudioSource memory (source, false);
        const auto unused = scratch / "empty.wav";
        // Zero frames reports "Nothing captured" and does not create the file.
        writer.writeFromSource (unused, memory, 0, 2, 48000.0, {});
        EXPECT_EQ (writer.error, "Nothing captured");
        EXPECT_FALSE (unused.exists());

        const auto unreachable = scratch.get().getChildFile ("no such folder/take.wav");
        write (source, 48000.0, {}, unreachable);
        // The message names only the file, not its full path, and nothing is left behind.
        EXPECT_EQ (writer.error, "Could not open take.wav for writing");
        EXPECT_FALSE (unreachable.exists());

        write (source, 48000.0, {}, scratch / "fine.wav");
        // A successful write clears the error left by the previous one.
        EXPECT_TRUE (writer.wasOk()) << "a good write clears the last error";
    }

    TEST_F (WriterTest, RefusedBlockDeletesThePartialFile)
    {
        const juce::File fullDevice ("/dev/full");

        if (! fullDevice.exists())
            GTEST_SKIP() << "no /dev/full to stand in for a full disk";

        const auto dest = scratch / "full disk.wav";
        // The destination is a symlink to /dev/full, where every write fails as if the disk were
        // full.
        ASSERT_TRUE (fullDevice.createSymbolicLink (dest, false));

        auto source = test::makeSine (2, 48000, 48000.0, 440.0);
        write (source, 48000.0, { true, 24 }, dest);

        EXPECT_EQ (writer.error, "WAV write failed (disk full?)");
        // After the failure, the writer removes the partial file, here the link, while /dev/full
        // itself stays in place.
        EXPECT_FALSE (dest.isSymbolicLink());
        EXPECT_TRUE (fullDevice.exists());
    }
} // namespace
} // namespace kx::vault
