#include "vault/FolderOpener.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

namespace kx::vault
{
namespace
{
    /** Children of this process that ended and were never reaped. */
    int unreapedChildren()
    {
        auto count = 0;

        // Entries without a stat file load as empty text, give no fields and are skipped.
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
            // The command name in parentheses can hold spaces, so fields are split only after the
            // last ')'. There, field 0 is the state and field 1 the parent's pid.
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", {});

            if (fields.size() > 2 && fields[0] == "Z" && fields[1].getIntValue() == (int) getpid())
                ++count;
        }

        return count;
    }

    bool waitForFile (const juce::File& file)
    {
        // The opener may run after openFolderOnDesktop returns, so this polls every 20 ms for up
        // to 10 s.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        while (! file.existsAsFile() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));

        return file.existsAsFile();
    }
} // namespace

TEST (FolderOpener, TheOpenerGetsThePathAsOneArgumentAndLeavesNoUnreapedChild)
{
    test::ScratchFolder scratch;
    const auto bin = scratch / "bin";
    const auto heard = scratch / "heard.txt";
    const auto opener = bin.getChildFile ("xdg-open");
    ASSERT_TRUE (bin.createDirectory().wasOk());
    // The script writes to a .part file and then renames it, so heard.txt appears complete in one
    // step and is never read half-written.
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + heard.getFullPathName() + ".part\"\nmv \""
                                             + heard.getFullPathName() + ".part\" \"" + heard.getFullPathName() + "\"\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));

    // If this name were handed to a shell, touch pwned would create a file in the working
    // directory. The check after the opener runs looks for exactly that file.
    const auto vault = scratch / "My Vault $(touch pwned) \"quoted\"";
    ASSERT_TRUE (vault.createDirectory().wasOk());

    {
        // The PATH override ends with this block, before the wait, so the opener has to have been
        // launched by the time openFolderOnDesktop returned.
        const test::ScopedEnvironment path ("PATH", bin.getFullPathName() + ":/usr/bin:/bin");
        EXPECT_TRUE (openFolderOnDesktop (vault).wasOk());
    }

    ASSERT_TRUE (waitForFile (heard)) << "the opener never ran";
    EXPECT_EQ (heard.loadFileAsString(), "1|" + vault.getFullPathName());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_EQ (unreapedChildren(), 0);
}

TEST (FolderOpener, WithoutAnOpenerItSaysSoAndWhereTheFolderIs)
{
    test::ScratchFolder scratch;
    // PATH holds only the scratch folder, where no xdg-open exists.
    const test::ScopedEnvironment path ("PATH", scratch.get().getFullPathName());

    const auto opened = openFolderOnDesktop (scratch / "Vault");
    EXPECT_TRUE (opened.failed());
    EXPECT_TRUE (opened.getErrorMessage().contains ("xdg-open")) << opened.getErrorMessage();
    EXPECT_TRUE (opened.getErrorMessage().contains ((scratch / "Vault").getFullPathName())) << opened.getErrorMessage();
}

} // namespace kx::vault
