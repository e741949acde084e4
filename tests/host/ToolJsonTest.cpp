/*
 * Runs the tool's listing commands with --json and checks that their output parses as JSON with
 * the expected fields. The listing test first points the content and vault folder variables into a
 * scratch folder. It then creates one user preset, one vault take and one imported library sample,
 * and reads the presets, vault and library listings back. A second test checks that --version
 * prints the tool name followed by the build's version string.
 */
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using kx::test::ScopedEnvironment;

/** Runs a listing with --json and returns what it printed, parsed. */
juce::var jsonOf (const juce::StringArray& arguments)
{
    const auto run = kx::test::runTool (arguments, false);
    EXPECT_EQ (run.exitCode, 0) << run.output;

    juce::var parsed;
    // A parse failure is reported with the raw output attached, so the failing text is visible.
    EXPECT_TRUE (juce::JSON::parse (run.output, parsed).wasOk()) << run.output;
    return parsed;
}

TEST (ToolJson, ListingsAreMachineReadable)
{
    const kx::test::ScratchFolder scratch;
    const auto content = scratch / "content";
    const auto vault = scratch / "vault";
    // The content and vault variables point into the scratch folder, so the listings see only what
    // this test creates.
    const ScopedEnvironment contentVariable ("KESTRIX_CONTENT_DIR", content.getFullPathName());
    const ScopedEnvironment libraryVariable ("KESTRIX_LIBRARY_FILE", nullptr);
    const ScopedEnvironment vaultVariable ("KESTRIX_VAULT_DIR", vault.getFullPathName());

    content.getChildFile ("User Presets/Mine.kestrix").create();
    // 24000 frames at 48000 Hz is 0.5 s, which the vault listing must report in its seconds field.
    const auto take = kx::test::writeWav (vault.getChildFile ("Kick TAKE 001.wav"), kx::test::makeSine (2, 24000, 48000.0, 440.0), 48000.0);
    // The sample is imported from the Music folder, so its parent folder Drums becomes its
    // category.
    const auto sample = kx::test::writeWav (scratch.file ("Music/Drums/Kick.wav"), kx::test::makeSine (1, 4410, 44100.0, 60.0), 44100.0);
    ASSERT_EQ (kx::test::runTool ({ "library", "import", scratch.file ("Music").getFullPathName() }).exitCode, 0);

    // Only the one user preset exists in the scratch content folder, so the listing has exactly
    // one entry of kind user.
    const auto presets = jsonOf ({ "presets", "--json" });
    ASSERT_EQ (presets.size(), 1);
    EXPECT_EQ (presets[0]["name"].toString(), "Mine");
    EXPECT_EQ (presets[0]["kind"].toString(), "user");

    const auto listing = jsonOf ({ "vault", "--json" });
    EXPECT_EQ (listing["vault"].toString(), vault.getFullPathName());
    ASSERT_EQ (listing["items"].size(), 1);
    EXPECT_EQ (listing["items"][0]["path"].toString(), take.getFullPathName());
    EXPECT_NEAR ((double) listing["items"][0]["seconds"], 0.5, 1.0e-3);
    // A single plain take must not be flagged as a kit.
    EXPECT_FALSE ((bool) listing["items"][0]["kit"]);

    const auto library = jsonOf ({ "library", "list", "--json" });
    EXPECT_EQ ((int) library["count"], 1);
    ASSERT_EQ (library["categories"].size(), 1);
    EXPECT_EQ (library["categories"][0]["name"].toString(), "Drums");
    EXPECT_EQ (library["categories"][0]["samples"][0]["path"].toString(), sample.getFullPathName());
    EXPECT_FALSE ((bool) library["categories"][0]["samples"][0]["missing"]);
}

TEST (ToolJson, VersionIsTheProjectsOwn)
{
    const auto run = kx::test::runTool ({ "--version" }, false);
    EXPECT_EQ (run.exitCode, 0);
    // The output is trimmed to drop the trailing newline before it is compared.
    EXPECT_EQ (run.output.trim(), juce::String ("kestrix ") + KESTRIX_VERSION_STRING);
}

} // namespace
