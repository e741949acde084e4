/*
 * Runs the built command-line tool through a test helper and checks how it handles help requests.
 * Each registered command answers --help and -h with success and its own usage line. A help flag
 * that comes after other options still only prints usage and does nothing else. Top-level help
 * lists every command's usage, and a bare call fails while still showing the general usage.
 */
#include "support/TestAudio.h"
#include "tools/Command.h"

#include <gtest/gtest.h>

namespace
{
TEST (ToolHelp, EveryCommandPrintsItsUsageOnStdoutAndSucceeds)
{
    const auto& commands = kx::tool::commandRegistry();
    // An empty registry would let the loop below pass without checking anything.
    ASSERT_FALSE (commands.empty());

    for (const auto& command : commands)
    {
        for (const auto* flag : { "--help", "-h" })
        {
            SCOPED_TRACE (command.name + " " + flag);
            const auto run = kx::test::runTool ({ command.name, flag }, false);
            EXPECT_EQ (run.exitCode, 0) << run.output;
            // The output must begin with the common prefix followed by this command's usage text
            // from the registry.
            EXPECT_TRUE (run.output.startsWith ("usage: kestrix " + command.usage)) << run.output;

            // Catches help text that includes another command's usage. The command itself is
            // skipped because its own usage is meant to appear.
            for (const auto& other : commands)
                EXPECT_TRUE (other.name == command.name || ! run.output.contains (other.usage)) << other.name;
        }
    }
}

TEST (ToolHelp, HelpAfterOtherOptionsStillOnlyPrintsTheUsage)
{
    const kx::test::ScratchFolder scratch;
    const auto out = scratch / "never.wav";
    // The --out option is parsed before --help, so the file it names shows whether the command
    // acted.
    const auto run = kx::test::runTool ({ "render", "--out", out.getFullPathName(), "--help" }, false);

    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("usage: kestrix render")) << run.output;
    // The output path must stay unwritten, which proves the help flag wins over the options before
    // it.
    EXPECT_FALSE (out.exists());
}

TEST (ToolHelp, TopLevelHelpListsEveryCommandOnStdout)
{
    for (const auto* flag : { "--help", "-h" })
    {
        SCOPED_TRACE (flag);
        const auto run = kx::test::runTool ({ flag }, false);
        EXPECT_EQ (run.exitCode, 0);

        for (const auto& command : kx::tool::commandRegistry())
            EXPECT_TRUE (run.output.contains (command.usage)) << command.name << "\n"
                                                              << run.output;
    }

    // With no arguments at all the tool exits with a failure code, yet still shows the general
    // usage line.
    const auto bare = kx::test::runTool ({});
    EXPECT_NE (bare.exitCode, 0);
    EXPECT_TRUE (bare.output.contains ("usage: kestrix")) << bare.output;
}
} // namespace
