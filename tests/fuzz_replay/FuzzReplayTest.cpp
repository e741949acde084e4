/*
 * Replays every stored corpus input through its fuzz target under GoogleTest, with one
 * parameterised instance for each entry of the targets table. Each target's inputs live in a
 * corpus subfolder named after it. A second test checks that every subfolder in the corpus names a
 * target in the table. A global environment releases the shared processor at teardown.
 */
#include "fuzz/targets/FuzzTargets.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

struct Target
{
    const char* name;
    // Takes the raw bytes and their size, and reports any failure through the Result.
    juce::Result (*run) (const std::uint8_t*, std::size_t);
};

const Target targets[] = {
    { "HostState", kx::fuzz::runHostState },
    { "Preset", kx::fuzz::runPreset },
    { "Library", kx::fuzz::runLibrary },
    { "Audio", kx::fuzz::runAudio },
    { "Analysis", kx::fuzz::runAnalysis },
    { "SessionDrag", kx::fuzz::runSessionDrag },
};

juce::File corpusFolder()
{
    return juce::File (KESTRIX_FUZZ_CORPUS_DIR);
}

class FuzzReplay : public ::testing::TestWithParam<Target>
{
};

// Seeds and every input a fuzzer once broke the code with, run as the fuzzer ran them.
TEST_P (FuzzReplay, EveryCorpusInputRunsCleanly)
{
    const auto inputs = corpusFolder().getChildFile (GetParam().name).findChildFiles (juce::File::findFiles, false);
    // A missing or empty folder fails here instead of passing with nothing run.
    ASSERT_FALSE (inputs.isEmpty()) << "no corpus for " << GetParam().name;

    for (const auto& input : inputs)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (input.loadFileAsData (bytes)) << input.getFullPathName();

        const auto result = GetParam().run (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
        // EXPECT rather than ASSERT, so one bad input does not hide the results of the rest.
        EXPECT_TRUE (result.wasOk()) << input.getFileName() << ": " << result.getErrorMessage();
    }
}

/** The shared processor keeps the framework up; it goes before the test program shuts it down. */
class ReleaseSharedProcessor final : public ::testing::Environment
{
public:
    void TearDown() override { kx::fuzz::releaseSharedProcessor(); }
};

// Registered during static initialisation, so the environment exists before any test runs;
// GoogleTest takes ownership of it.
[[maybe_unused]] const auto* const releaseAtTheEnd = ::testing::AddGlobalTestEnvironment (new ReleaseSharedProcessor());

// Each instance is labelled with its target's name rather than an index.
INSTANTIATE_TEST_SUITE_P (Corpus, FuzzReplay, ::testing::ValuesIn (targets), [] (const ::testing::TestParamInfo<Target>& target)
                          { return std::string (target.param.name); });

TEST (FuzzCorpus, EveryFolderBelongsToATarget)
{
    for (const auto& folder : corpusFolder().findChildFiles (juce::File::findDirectories, false))
        EXPECT_TRUE (std::any_of (std::begin (targets), std::end (targets), [&folder] (const Target& target)
                                  { return folder.getFileName() == target.name; }))
            << folder.getFileName();
}

} // namespace
