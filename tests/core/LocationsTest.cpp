/*
 * Checks that Locations::fromEnvironment reads its folders, library file, automatic load, loop
 * switch and root note from environment variables. Unset or empty variables fall back to defaults,
 * and each rejected value adds one line to problems. A nullptr value stands for an unset variable,
 * and the tests rely on each ScopedEnvironment lasting only for its block. It also checks that
 * kestrixContentDir follows XDG_DATA_HOME, and that findProgramOnPath looks only in absolute PATH
 * folders and returns an empty juce::File when nothing is found.
 */
#include "core/Locations.h"

#include "support/TestAudio.h"

#include <gtest/gtest.h>

namespace kx
{
namespace
{
    using test::ScopedEnvironment;

    // The vault and collect defaults sit under the user's music folder, so expected paths are
    // built from it and hold on any machine.
    juce::File musicFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    }

    TEST (Locations, ComeFromTheEnvironmentWithTheirDefaults)
    {
        test::ScratchFolder scratch;
        // The automatic load is given a file that exists in the scratch folder, so the first block
        // sets every variable to a usable value.
        const auto sample = scratch.touch ("Kick.wav");

        {
            const ScopedEnvironment content ("KESTRIX_CONTENT_DIR", scratch.file ("content").getFullPathName());
            const ScopedEnvironment library ("KESTRIX_LIBRARY_FILE", scratch.file ("elsewhere/lib.xml").getFullPathName());
            const ScopedEnvironment vault ("KESTRIX_VAULT_DIR", scratch.file ("vault").getFullPathName());
            const ScopedEnvironment collect ("KESTRIX_COLLECT_DIR", scratch.file ("collect").getFullPathName());
            const ScopedEnvironment autoload ("KESTRIX_AUTOLOAD", sample.getFullPathName());
            const ScopedEnvironment autoloop ("KESTRIX_AUTOLOOP", "1");
            // A root of "48" is read as MIDI note 48.
            const ScopedEnvironment root ("KESTRIX_AUTOLOAD_ROOT", "48");

            const auto locations = Locations::fromEnvironment();
            EXPECT_EQ (locations.contentDir, scratch.file ("content"));
            EXPECT_EQ (locations.libraryFile, scratch.file ("elsewhere/lib.xml"));
            EXPECT_EQ (locations.vaultDir, scratch.file ("vault"));
            EXPECT_EQ (locations.collectDir, scratch.file ("collect"));
            EXPECT_EQ (locations.autoload, sample);
            EXPECT_TRUE (locations.autoloop);
            EXPECT_EQ (locations.autoloadRoot, 48);
            EXPECT_TRUE (locations.problems.isEmpty()) << locations.problems.joinIntoString ("\n");
        }

        {
            const ScopedEnvironment content ("KESTRIX_CONTENT_DIR", scratch.file ("content").getFullPathName());
            // With the library variable unset, the library file defaults to library.xml inside the
            // content folder taken from the environment, not inside the default content folder.
            const ScopedEnvironment library ("KESTRIX_LIBRARY_FILE", nullptr);
            const ScopedEnvironment vault ("KESTRIX_VAULT_DIR", "");
            const ScopedEnvironment collect ("KESTRIX_COLLECT_DIR", nullptr);
            const ScopedEnvironment autoload ("KESTRIX_AUTOLOAD", nullptr);
            // Here "yes" is set to show that a word does not switch the loop on.
            const ScopedEnvironment autoloop ("KESTRIX_AUTOLOOP", "yes");
            const ScopedEnvironment root ("KESTRIX_AUTOLOAD_ROOT", "");

            const auto locations = Locations::fromEnvironment();
            EXPECT_EQ (locations.libraryFile, scratch.file ("content/library.xml"));
            EXPECT_EQ (locations.vaultDir, musicFolder().getChildFile ("Vandrel").getChildFile ("Kestrix Vault"));
            EXPECT_EQ (locations.collectDir, musicFolder().getChildFile ("Kestrix Library"));
            EXPECT_EQ (locations.autoload, juce::File());
            EXPECT_FALSE (locations.autoloop) << "only exactly 1 switches the loop on";
            EXPECT_FALSE (locations.autoloadRoot.has_value());
            EXPECT_TRUE (locations.problems.isEmpty()) << "unset and empty variables are no problem";
        }
    }

    // A relative path would mean the host's working folder, wherever that happens to be: takes
    // and libraries would land somewhere the user never chose.
    TEST (Locations, ARelativePathIsIgnoredAndReported)
    {
        // The content variable is unset so that kestrixContentDir gives the default that the
        // content and library cases expect.
        const ScopedEnvironment content ("KESTRIX_CONTENT_DIR", nullptr);
        const auto defaultContent = kestrixContentDir();

        const struct
        {
            const char* variable;
            // A pointer to a member lets one loop check whichever field each variable fills.
            juce::File Locations::*location;
            juce::File expected;
        } cases[] = {
            { "KESTRIX_CONTENT_DIR", &Locations::contentDir, defaultContent },
            { "KESTRIX_LIBRARY_FILE", &Locations::libraryFile, defaultContent.getChildFile ("library.xml") },
            { "KESTRIX_VAULT_DIR", &Locations::vaultDir, musicFolder().getChildFile ("Vandrel").getChildFile ("Kestrix Vault") },
            { "KESTRIX_COLLECT_DIR", &Locations::collectDir, musicFolder().getChildFile ("Kestrix Library") },
            { "KESTRIX_AUTOLOAD", &Locations::autoload, juce::File() },
        };

        for (const auto& c : cases)
        {
            const ScopedEnvironment relative (c.variable, "relative/folder");
            const auto locations = Locations::fromEnvironment();
            EXPECT_EQ (locations.*c.location, c.expected) << c.variable;
            // The size is asserted first, so problems[0] is never read from an empty list.
            ASSERT_EQ (locations.problems.size(), 1) << c.variable;
            // A report is the variable name, then a fixed reason, then the rejected text as given,
            // for example "KESTRIX_VAULT_DIR IGNORED / NOT AN ABSOLUTE PATH: relative/folder".
            EXPECT_EQ (locations.problems[0], juce::String (c.variable) + " IGNORED / NOT AN ABSOLUTE PATH: relative/folder");
        }
    }

    TEST (Locations, AnAutomaticLoadsRootIsAMidiNoteOrIgnoredAndReported)
    {
        // Each value is refused for a different reason: a note name, 128 above the range, -1 below
        // it, a fraction, and a leading space, which is not trimmed.
        for (const auto* value : { "C3", "128", "-1", "4.5", " 60" })
        {
            const ScopedEnvironment root ("KESTRIX_AUTOLOAD_ROOT", value);
            const auto locations = Locations::fromEnvironment();
            EXPECT_FALSE (locations.autoloadRoot.has_value()) << value;
            ASSERT_EQ (locations.problems.size(), 1) << value;
            EXPECT_EQ (locations.problems[0], juce::String ("KESTRIX_AUTOLOAD_ROOT IGNORED / NOT A MIDI NOTE FROM 0 TO 127: ") + value);
        }

        // Both ends of the MIDI range are accepted.
        for (const auto note : { 0, 127 })
        {
            const ScopedEnvironment root ("KESTRIX_AUTOLOAD_ROOT", juce::String (note).toRawUTF8());
            EXPECT_EQ (Locations::fromEnvironment().autoloadRoot, note);
        }
    }

    TEST (Locations, TheContentFolderFollowsTheDataHome)
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

        // An explicit content folder wins. An empty one counts as unset. A trailing slash on the
        // data home gives the same folder. A relative or empty data home falls back to
        // .local/share under the home folder, and the same subfolders are appended in every
        // fallback case.
        const struct
        {
            const char* contentDir;
            const char* dataHome;
            juce::File expected;
        } cases[] = {
            { "/srv/kestrix", "/data", juce::File ("/srv/kestrix") },
            { "", "/data", juce::File ("/data/Vandrel/Kestrix") },
            { nullptr, "/data/", juce::File ("/data/Vandrel/Kestrix") },
            { nullptr, "relative/share", home.getChildFile (".local/share/Vandrel/Kestrix") },
            { nullptr, "", home.getChildFile (".local/share/Vandrel/Kestrix") },
            { nullptr, nullptr, home.getChildFile (".local/share/Vandrel/Kestrix") },
        };

        for (const auto& c : cases)
        {
            const ScopedEnvironment content ("KESTRIX_CONTENT_DIR", c.contentDir);
            const ScopedEnvironment dataHome ("XDG_DATA_HOME", c.dataHome);
            EXPECT_EQ (kestrixContentDir(), c.expected) << (c.contentDir != nullptr ? c.contentDir : "(unset)") << " " << (c.dataHome != nullptr ? c.dataHome : "(unset)");
            // fromEnvironment must agree with kestrixContentDir for every case.
            EXPECT_EQ (Locations::fromEnvironment().contentDir, c.expected);
        }
    }

    TEST (Locations, AProgramIsFoundOnlyAsAnExecutableInAnAbsoluteFolderOfThePath)
    {
        test::ScratchFolder scratch;
        const auto plain = scratch.file ("plain/tool");
        const auto runnable = scratch.file ("runnable/tool");
        ASSERT_TRUE (plain.create().wasOk());
        ASSERT_TRUE (runnable.create().wasOk());
        ASSERT_TRUE (runnable.setExecutePermission (true));

        const auto plainFolder = plain.getParentDirectory().getFullPathName();
        const auto runnableFolder = runnable.getParentDirectory().getFullPathName();
        // In the first case the plain folder comes first but its tool is not executable, so the
        // runnable one is found. In the second, the relative entry is skipped and the plain tool
        // still does not count. An empty PATH finds nothing.
        const struct
        {
            juce::String path;
            juce::File expected;
        } cases[] = {
            { plainFolder + ":" + runnableFolder, runnable },
            { "runnable:" + plainFolder, juce::File() },
            { "", juce::File() },
        };

        // The relative entry must not be resolved against the working folder, even where it would
        // name the executable.
        const auto previousWorkingFolder = juce::File::getCurrentWorkingDirectory();
        // From the scratch folder, the relative entry "runnable" would name runnable/tool, so only
        // the absolute-folder rule can make the second case come back empty.
        ASSERT_TRUE (scratch.get().setAsCurrentWorkingDirectory());

        for (const auto& c : cases)
        {
            const ScopedEnvironment path ("PATH", c.path);
            EXPECT_EQ (findProgramOnPath ("tool"), c.expected) << c.path;
        }

        // The working folder is restored so that later tests do not resolve against the scratch
        // folder.
        previousWorkingFolder.setAsCurrentWorkingDirectory();
    }

} // namespace
} // namespace kx
