#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <unistd.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Tests never touch the user's library, presets or vault: everything lands in a scratch folder.
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrix-tests-" + juce::String (getpid()));
    scratch.createDirectory();
    setenv ("KESTRIX_CONTENT_DIR", scratch.getChildFile ("content").getFullPathName().toRawUTF8(), 1);
    setenv ("KESTRIX_VAULT_DIR", scratch.getChildFile ("vault").getFullPathName().toRawUTF8(), 1);
    setenv ("KESTRIX_COLLECT_DIR", scratch.getChildFile ("collect").getFullPathName().toRawUTF8(), 1);
    unsetenv ("KESTRIX_LIBRARY_FILE");
    unsetenv ("KESTRIX_AUTOLOAD");
    unsetenv ("KESTRIX_AUTOLOOP");

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = RUN_ALL_TESTS();
    }

    scratch.deleteRecursively();
    return result;
}
