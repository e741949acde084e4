#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace
{

/** In a tree built with the framework's assertions on, a failed one is logged through here and
    fails the test that was running, so an assertion cannot scroll past unnoticed. */
class FailingAssertionLogger final : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override
    {
        std::cerr << message << std::endl;

        if (message.startsWith ("JUCE Assertion failure"))
        {
            ++failures;
            ADD_FAILURE() << message;
        }
    }

    std::atomic<int> failures { 0 };
};

} // namespace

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
    unsetenv ("KESTRIX_AUTOLOAD_ROOT");

    FailingAssertionLogger assertions;
    juce::Logger::setCurrentLogger (&assertions);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = RUN_ALL_TESTS();
    }

    juce::Logger::setCurrentLogger (nullptr);

    if (assertions.failures.load() > 0 && result == 0)
        result = 1;

    scratch.deleteRecursively();
    return result;
}
