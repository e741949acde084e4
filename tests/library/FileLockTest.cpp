/*
 * Tests a lock file that keeps holders apart, both between lock objects in one process and between
 * processes. Two lock objects on one folder and name exclude each other across threads. A child
 * process holding the same file through the flock tool keeps this process out until it is killed.
 * Entering fails when the folder path is a plain file. The last two tests show the file-backed
 * library store failing a change, with its message and its memory left as before, when the lock is
 * held elsewhere or the file cannot be replaced.
 */
#include "library/FileLock.h"
#include "library/LibraryStore.h"

#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace kx
{
namespace
{
    using test::ScratchFolder;

    TEST (FileLock, ExcludesOtherHoldersInThisProcessAndLeavesAPrivateFile)
    {
        ScratchFolder scratch;
        // The folder does not exist yet; the stat below succeeding shows that entering creates it
        // along with the dot-named lock file inside.
        FileLock first (scratch.file ("not yet there"), "Shared");
        FileLock second (scratch.file ("not yet there"), "Shared");

        ASSERT_TRUE (first.enter (0));
        EXPECT_EQ (first.getLockFile(), scratch.file ("not yet there/.Shared.lock"));

        struct stat info
        {
        };
        ASSERT_EQ (::stat (first.getLockFile().getFullPathName().toRawUTF8(), &info), 0);
        // Masking with 0777 keeps only the permission bits, so the mode must be exactly owner read
        // and write.
        EXPECT_EQ (info.st_mode & 0777, 0600u) << "other users can neither read nor take it";

        bool enteredElsewhere = true;
        // Entering from another thread with a 50 ms wait must time out, so exclusion holds between
        // two lock objects in the same process, not only across processes.
        std::thread ([&]
                     { enteredElsewhere = second.enter (50); })
            .join();
        EXPECT_FALSE (enteredElsewhere) << "another thread waits while the lock is held";
        EXPECT_FALSE (second.isHeld());

        first.exit();
        EXPECT_TRUE (second.enter (0));
    }

    TEST (FileLock, ExcludesAnotherProcess)
    {
        ScratchFolder scratch;
        FileLock lock (scratch.get(), "Shared");
        const auto ready = scratch.file ("ready");

        juce::ChildProcess holder;
        // The shell touches the ready file only once flock holds the lock, then sleeps so the lock
        // stays held until the child is killed.
        ASSERT_TRUE (holder.start (juce::StringArray { "flock", "--close", lock.getLockFile().getFullPathName(), "sh", "-c", "touch '" + ready.getFullPathName() + "'; exec sleep 60" }));

        // Polls every 5 ms and fails after 30 s, so the check below runs only once the other
        // process holds the lock.
        for (const auto giveUpAt = juce::Time::getMillisecondCounter() + 30000; ! ready.exists();)
        {
            ASSERT_LT (juce::Time::getMillisecondCounter(), giveUpAt) << "the other process never took the lock";
            juce::Thread::sleep (5);
        }

        EXPECT_FALSE (lock.enter (100));

        holder.kill();
        // The long wait gives the killed process time to end and release its lock before this
        // enter gives up.
        EXPECT_TRUE (lock.enter (30000)) << "the lock is free once its holder is gone";
    }

    TEST (FileLock, FailsWhenTheLockFileCannotBeMade)
    {
        ScratchFolder scratch;
        // The lock's folder is an existing plain file, so no lock file can be made inside it.
        FileLock lock (scratch.touch ("a file"), "Shared");

        EXPECT_FALSE (lock.enter (0));
        EXPECT_FALSE (lock.isHeld());
    }

    TEST (FileLock, ALibraryChangeThatCannotLockWritesNothingAndKeepsTheLibraryAsOnDisk)
    {
        ScratchFolder scratch;
        const auto file = scratch.file ("library.xml");
        FileBackedLibraryStore store (file, 50);
        ASSERT_TRUE (store.save ("/lib/Kick.wav", {}).wasOk());
        const auto before = file.loadFileAsString();

        // Holds the lock under the name the store uses, in the library's folder, so the store's
        // next save cannot enter it.
        FileLock otherProcess (scratch.get(), "KestrixLibraryStore");
        ASSERT_TRUE (otherProcess.enter (0));

        const auto result = store.save ("/lib/Snare.wav", {});

        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().startsWith ("Could not lock the library file")) << result.getErrorMessage();
        EXPECT_EQ (file.loadFileAsString(), before);
        // Only Kick counts: the refused save left the in-memory library as it was, as well as the
        // file.
        EXPECT_EQ (store.getTotalSampleCount(), 1);
        EXPECT_FALSE (store.containsPath ("/lib/Snare.wav"));
    }

    TEST (FileLock, ALibraryChangeThatCannotBeWrittenIsUndoneInMemory)
    {
        ScratchFolder scratch;
        const auto file = scratch.file ("library.xml");
        FileBackedLibraryStore store (file);
        ASSERT_TRUE (store.save ("/lib/Kick.wav", {}).wasOk());

        // A folder now sits where the library file was, so writing the file fails after the import
        // has already changed the store in memory.
        ASSERT_TRUE (file.deleteFile());
        scratch.touch ("library.xml/in the way");
        scratch.touch ("Drums/Snare.wav");

        const auto result = store.importFolder (scratch.file ("Drums"), "*.wav");
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().startsWith ("Could not replace the library file: ")) << result.getErrorMessage();
        EXPECT_EQ (store.getTotalSampleCount(), 1);
        EXPECT_TRUE (store.containsPath ("/lib/Kick.wav"));
        // The "lib" category came with Kick and must still be listed once the import is undone.
        EXPECT_TRUE (store.getCategories().contains ("lib"));
    }

} // namespace
} // namespace kx
