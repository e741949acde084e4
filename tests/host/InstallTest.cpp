/*
 * Drives the install and packaging shell scripts from the source tree against the build tree, and
 * checks the files they place. Each layout (an explicit prefix, per-user, and no options) must get
 * every file in the installedFiles table with the right executable bit. It must also survive a
 * second install over the first, and be left exactly as before by an uninstall. A file the script
 * did not place blocks an install. The Debian package is listed, its control fields are read, and
 * it is unpacked so that its tool can render through its own VST3.
 */
#include "Processes.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using kx::test::runCommand;
using kx::test::ScratchFolder;

const juce::File sourceDir { KESTRIX_SOURCE_DIR };

kx::test::CommandRun runInstall (const juce::StringArray& options)
{
    // The build folder reaches the script through the environment, and the scoped guard sets it
    // only for this call.
    const kx::test::ScopedEnvironment build ("KESTRIX_BUILD_DIR", juce::String (KESTRIX_BUILD_DIR));
    juce::StringArray command { "bash", sourceDir.getChildFile ("scripts/install.sh").getFullPathName() };
    command.addArray (options);
    return runCommand (command);
}

juce::StringArray filesBelow (const juce::File& folder)
{
    juce::StringArray names;
    // Symlinks are not followed, and every path is made relative to the folder given.
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        names.add (file.getRelativePathFrom (folder));
    // Sorted case-sensitively, so two listings compare equal whatever order the file system
    // returned them in.
    names.sort (false);
    return names;
}

bool isExecutable (const juce::File& file)
{
    // access with X_OK asks the system whether the current user may execute the file.
    return file.existsAsFile() && access (file.getFullPathName().toRawUTF8(), X_OK) == 0;
}

/** Where each part of an install goes, for a root the layout is installed below. */
struct Layout
{
    const char* name;
    juce::StringArray options;
    juce::String vst3, lv2, bin, share;
};

/** The files a Kestrix install puts into each folder of its layout, and whether each must be
    executable. */
struct InstalledFile
{
    // A pointer to member, so one table serves every layout: layout.*folder picks that layout's
    // folder for the file.
    juce::String Layout::*folder;
    const char* path;
    bool executable;
};

const InstalledFile installedFiles[] = {
    { &Layout::vst3, "Kestrix.vst3/Contents/x86_64-linux/Kestrix.so", true },
    { &Layout::lv2, "Kestrix.lv2/libKestrix.so", true },
    { &Layout::lv2, "Kestrix.lv2/manifest.ttl", false },
    { &Layout::lv2, "Kestrix.lv2/dsp.ttl", false },
    { &Layout::bin, "kestrix", true },
    { &Layout::bin, "kestrix-standalone", true },
    { &Layout::share, "applications/kestrix.desktop", false },
    { &Layout::share, "icons/hicolor/scalable/apps/kestrix.svg", false },
};

TEST (InstallScript, InstallsEachLayoutAndUninstallLeavesItAsItWas)
{
    const ScratchFolder scratch;
    const auto root = scratch / "root";
    ASSERT_TRUE (root.createDirectory());
    // HOME points at the scratch root, so the --user and no-option layouts also install below it.
    const kx::test::ScopedEnvironment home ("HOME", root.getFullPathName());

    const Layout layouts[] = {
        { "--prefix", { "--prefix", root.getFullPathName() }, "lib/vst3", "lib/lv2", "bin", "share" },
        { "--user", { "--user" }, ".vst3", ".lv2", ".local/bin", ".local/share" },
        { "default", {}, ".vst3", ".lv2", ".local/bin", ".local/share" },
    };

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.name);

        // Round two installs over round one, so reinstalling must succeed and give the same files.
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE (round == 0 ? "first install" : "install over the first");
            const auto installed = runInstall (layout.options);
            ASSERT_EQ (installed.exitCode, 0) << installed.out << installed.err;

            for (const auto& file : installedFiles)
            {
                const auto path = root.getChildFile (layout.*file.folder).getChildFile (file.path);
                EXPECT_TRUE (path.existsAsFile()) << path.getFullPathName();
                EXPECT_EQ (isExecutable (path), file.executable) << path.getFullPathName();
            }

            // The bundles arrive whole: every file the build made.
            EXPECT_EQ (filesBelow (root.getChildFile (layout.lv2).getChildFile ("Kestrix.lv2")), filesBelow (juce::File (KESTRIX_LV2_BUNDLE)));
        }

        // The installed tool hosts the VST3 installed with it: without its binary it has none to render with.
        const auto installedBundle = root.getChildFile (layout.vst3).getChildFile ("Kestrix.vst3");
        // ASSERT, so the render below never runs against a bundle that still has its binary; it
        // must fail and name this bundle.
        ASSERT_TRUE (installedBundle.getChildFile ("Contents/x86_64-linux/Kestrix.so").deleteFile());
        const auto rendered = runCommand ({ root.getChildFile (layout.bin).getChildFile ("kestrix").getFullPathName(), "render", "--tail", "0",
                                            "--out", (scratch / "x.wav").getFullPathName() });
        EXPECT_NE (rendered.exitCode, 0);
        EXPECT_TRUE (rendered.err.contains (installedBundle.getFullPathName())) << rendered.err;

        const auto desktop = root.getChildFile (layout.share).getChildFile ("applications/kestrix.desktop").loadFileAsString();
        // The Exec line must hold the absolute path of the installed standalone binary, with a
        // newline on each side so the whole line is matched.
        EXPECT_TRUE (desktop.contains ("\nExec=" + root.getChildFile (layout.bin).getChildFile ("kestrix-standalone").getFullPathName() + "\n")) << desktop;
        EXPECT_TRUE (desktop.contains ("\nIcon=kestrix\n")) << desktop;

        // Another program's bundle in a folder the install created stays, with its folders.
        const auto foreign = root.getChildFile (layout.lv2).getChildFile ("Other.lv2/manifest.ttl");
        // The foreign bundle goes inside the lv2 folder that the install created.
        ASSERT_TRUE (foreign.getParentDirectory().createDirectory() && foreign.replaceWithText ("other"));

        auto uninstall = layout.options;
        uninstall.add ("--uninstall");
        const auto removed = runInstall (uninstall);
        ASSERT_EQ (removed.exitCode, 0) << removed.out << removed.err;

        juce::StringArray kept;
        // Builds the listing expected after the uninstall: the foreign file and each of its
        // folders, parents first. For --prefix this is lib, lib/lv2, lib/lv2/Other.lv2 and
        // lib/lv2/Other.lv2/manifest.ttl.
        for (auto folder = foreign; folder != root; folder = folder.getParentDirectory())
            kept.insert (0, folder.getRelativePathFrom (root));
        EXPECT_EQ (filesBelow (root), kept);

        const auto again = runInstall (uninstall);
        EXPECT_NE (again.exitCode, 0);
        // A second uninstall finds nothing of its own, and must fail with this text.
        EXPECT_TRUE (again.err.startsWith ("install: nothing to uninstall")) << again.err;

        // Empties the root so the next layout starts from nothing; the ASSERT below makes this a
        // precondition.
        for (const auto& child : root.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            child.isDirectory() ? child.deleteRecursively() : child.deleteFile();
        ASSERT_EQ (filesBelow (root), juce::StringArray());
    }
}

TEST (InstallScript, RefusesBadOptionsAndFilesItDidNotInstall)
{
    const ScratchFolder scratch;
    const auto prefix = scratch / "prefix";
    const auto theirs = prefix.getChildFile ("bin/kestrix");
    ASSERT_TRUE (theirs.getParentDirectory().createDirectory() && theirs.replaceWithText ("someone else's"));

    const auto blocked = runInstall ({ "--prefix", prefix.getFullPathName() });
    EXPECT_NE (blocked.exitCode, 0);
    // The existing file blocks the install. The error must name it, and the listing must show only
    // what the test made.
    EXPECT_TRUE (blocked.err.contains (theirs.getFullPathName() + " exists")) << blocked.err;
    EXPECT_EQ (filesBelow (prefix), juce::StringArray ({ "bin", "bin/kestrix" }));
    EXPECT_EQ (theirs.loadFileAsString(), "someone else's");

    // --prefix without its value, and an unknown option, must each fail with a single error line.
    for (const auto& options : { juce::StringArray { "--prefix" }, juce::StringArray { "--everywhere" } })
    {
        const auto run = runInstall (options);
        EXPECT_NE (run.exitCode, 0) << options.joinIntoString (" ");
        EXPECT_EQ (juce::StringArray::fromLines (run.err.trim()).size(), 1) << run.err;
        EXPECT_TRUE (run.err.startsWith ("install: ")) << run.err;
    }
}

TEST (DebianPackage, HoldsEverythingAtHostPathsAndItsToolRendersThroughItsOwnVst3)
{
    const auto packaged = runCommand ({ "bash", sourceDir.getChildFile ("scripts/package.sh").getFullPathName(), KESTRIX_BUILD_DIR });
    ASSERT_EQ (packaged.exitCode, 0) << packaged.out << packaged.err;
    // The packaging script prints the package's path as the last line of its output.
    const juce::File deb (juce::StringArray::fromLines (packaged.out.trim()).strings.getLast());
    ASSERT_TRUE (deb.existsAsFile()) << packaged.out;

    const auto listing = runCommand ({ "dpkg-deb", "-c", deb.getFullPathName() });
    ASSERT_EQ (listing.exitCode, 0) << listing.err;

    const Layout system { "package", {}, "lib/vst3", "lib/lv2", "bin", "share" };
    for (const auto& file : installedFiles)
    {
        // The package uses the same relative folders as the --prefix layout, below ./usr, the form
        // in which dpkg-deb -c lists its paths.
        const auto path = "./usr/" + system.*file.folder + "/" + file.path;
        const auto lines = juce::StringArray::fromLines (listing.out);
        // Each listing line ends with the path, after the mode and the other columns.
        const auto line = std::find_if (lines.begin(), lines.end(), [&] (const juce::String& each)
                                        { return each.endsWith (" " + path); });
        ASSERT_NE (line, lines.end()) << path << "\n"
                                      << listing.out;
        // Executables must show mode -rwxr-xr-x, and any other file must not.
        EXPECT_EQ (line->startsWith ("-rwxr-xr-x"), file.executable) << *line;
    }

    const auto fields = runCommand ({ "dpkg-deb", "-f", deb.getFullPathName(), "Package", "Version", "Depends" });
    EXPECT_TRUE (fields.out.contains ("Package: kestrix\n")) << fields.out;
    // The version macro is joined onto the literal at compile time.
    EXPECT_TRUE (fields.out.contains ("Version: " KESTRIX_VERSION_STRING "\n")) << fields.out;
    EXPECT_TRUE (fields.out.contains ("libc6")) << "runtime dependencies come from the binaries:\n"
                                                << fields.out;
    EXPECT_TRUE (fields.out.contains ("libx11-6")) << "and the windows need X, which JUCE opens at run time:\n"
                                                   << fields.out;

    const ScratchFolder scratch;
    const auto root = scratch / "root";
    // -x unpacks the files without installing the package, so the tool runs from the scratch root.
    const auto extracted = runCommand ({ "dpkg-deb", "-x", deb.getFullPathName(), root.getFullPathName() });
    ASSERT_EQ (extracted.exitCode, 0) << extracted.err;

    const auto sample = kx::test::writeWav (scratch / "Sine A3.wav", kx::test::makeSine (1, 44100, 44100.0, 440.0), 44100.0);
    const auto out = scratch / "out.wav";
    const auto rendered = runCommand ({ root.getChildFile ("usr/bin/kestrix").getFullPathName(), "render", "--bundle",
                                        root.getChildFile ("usr/lib/vst3/Kestrix.vst3").getFullPathName(), "--sample",
                                        sample.getFullPathName(), "--tail", "0.5", "--out", out.getFullPathName() });
    ASSERT_EQ (rendered.exitCode, 0) << rendered.out << rendered.err;
    // Some sample in the first 48000 frames must exceed 0.1, so the render must have made sound.
    EXPECT_GT (kx::test::readWav (out).audio.getMagnitude (0, 0, 48000), 0.1f);
}
} // namespace
