/*
 * Checks that Locations::fromEnvironment takes each folder, file and flag from an environment
 * variable and falls back to a default when a variable is unset or unusable. Each
 * ScopedEnvironment sets or clears one variable only for its enclosing block, so the two inner
 * blocks see separate environments. The first block sets every variable to an absolute path inside
 * the scratch folder. The second unsets some, gives a relative autoload path and a loop value
 * other than 1, and checks each fallback.
 */
#include "plugin/Locations.h"

#include "support/TestAudio.h"

#include <gtest/gtest.h>

namespace kx
{
namespace
{
    using test::ScopedEnvironment;

    TEST (Locations, ComeFromTheEnvironmentWithTheirDefaults)
    {
        test::ScratchFolder scratch;
        // The sample file lives inside the scratch folder, so its absolute path can be compared
        // with what fromEnvironment returns for autoload.
        const auto sample = scratch.touch ("Kick.wav");

        {
            const ScopedEnvironment content ("KESTRIX_CONTENT_DIR", scratch.file ("content").getFullPathName());
            const ScopedEnvironment library ("KESTRIX_LIBRARY_FILE", scratch.file ("elsewhere/lib.xml").getFullPathName());
            const ScopedEnvironment vault ("KESTRIX_VAULT_DIR", scratch.file ("vault").getFullPathName());
            const ScopedEnvironment collect ("KESTRIX_COLLECT_DIR", scratch.file ("collect").getFullPathName());
            const ScopedEnvironment autoload ("KESTRIX_AUTOLOAD", sample.getFullPathName());
            const ScopedEnvironment autoloop ("KESTRIX_AUTOLOOP", "1");

            const auto locations = Locations::fromEnvironment();
            EXPECT_EQ (locations.contentDir, scratch.file ("content"));
            EXPECT_EQ (locations.libraryFile, scratch.file ("elsewhere/lib.xml"));
            EXPECT_EQ (locations.vaultDir, scratch.file ("vault"));
            EXPECT_EQ (locations.collectDir, scratch.file ("collect"));
            EXPECT_EQ (locations.autoload, sample);
            EXPECT_TRUE (locations.autoloop);
        }

        {
            const ScopedEnvironment content ("KESTRIX_CONTENT_DIR", scratch.file ("content").getFullPathName());
            // A null value leaves the variable unset for this block, so the library file must fall
            // back to library.xml inside the content folder set just above.
            const ScopedEnvironment library ("KESTRIX_LIBRARY_FILE", nullptr);
            const ScopedEnvironment collect ("KESTRIX_COLLECT_DIR", nullptr);
            // A relative path is refused outright rather than resolved against any folder, so
            // autoload comes back as a default File.
            const ScopedEnvironment autoload ("KESTRIX_AUTOLOAD", "relative/Kick.wav");
            const ScopedEnvironment autoloop ("KESTRIX_AUTOLOOP", "yes");

            const auto locations = Locations::fromEnvironment();
            EXPECT_EQ (locations.libraryFile, scratch.file ("content/library.xml"));
            // With the collect variable unset, the default is a fixed child of the user's music
            // folder.
            EXPECT_EQ (locations.collectDir, juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Kestrix Library"));
            EXPECT_EQ (locations.autoload, juce::File()) << "only an absolute path is loaded";
            EXPECT_FALSE (locations.autoloop) << "only exactly 1 switches the loop on";
        }
    }

} // namespace
} // namespace kx
