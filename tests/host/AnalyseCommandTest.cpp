/*
 * Runs the built command-line tool's analyse command on small WAV files written by the test, and
 * checks its text and JSON reports. The reports cover the root note and its source, the loop
 * points, the fallbacks for short and unreadable files, and the refusal of bad arguments. The
 * fixture writes a named tone, an unnamed tone, a short silent file and a non-audio file into a
 * fresh temporary folder, and deletes the folder afterwards. runTool puts the command name first
 * and splits the output into lines.
 */
#include <juce_audio_formats/juce_audio_formats.h>

#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace kx
{
namespace
{

    constexpr double rate = 44100.0;

    struct AnalyseRun
    {
        int exitCode = -1;
        juce::StringArray lines;
    };

    // stdout only: bad arguments must leave it empty.
    AnalyseRun runTool (juce::StringArray args)
    {
        args.insert (0, "analyse");
        const auto run = kx::test::runTool (args, false);
        // Trimming drops the final newline, so it does not become an empty last line.
        return { run.exitCode, juce::StringArray::fromLines (run.output.trim()) };
    }

    void writeTone (const juce::File& file, double seconds, double frequency, std::initializer_list<int> harmonics = { 1 })
    {
        // One channel of seconds × rate frames: 1.0 s gives 44100 frames and 0.1 s gives 4410.
        juce::AudioBuffer<float> buffer (1, (int) (seconds * rate));

        for (int frame = 0; frame < buffer.getNumSamples(); ++frame)
        {
            auto value = 0.0;

            for (const auto h : harmonics)
                value += 0.5 / h * std::sin (juce::MathConstants<double>::twoPi * frequency * h * frame / rate);

            buffer.setSample (0, frame, (float) value);
        }

        auto stream = file.createOutputStream();
        ASSERT_NE (stream, nullptr);

        juce::WavAudioFormat wav;
        const std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        // Once createWriterFor has succeeded, the writer owns the stream, so the unique_ptr lets
        // go only after the writer is known to exist. If creation fails, the unique_ptr still
        // frees the stream.
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    }

    juce::String lineFor (const juce::StringArray& lines, const juce::File& file)
    {
        for (const auto& line : lines)
            if (line.startsWith (file.getFullPathName() + ":"))
                return line.fromFirstOccurrenceOf (file.getFullPathName() + ": ", false, false);

        // No expected text equals this value, so a missing line fails the comparison with a
        // readable result.
        return "(no line)";
    }

    class AnalyseCommandTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (juce::File (KESTRIX_TOOL_PATH).existsAsFile()) << "build the kestrix tool first";
            ASSERT_TRUE (brief.getParentDirectory().createDirectory());
            writeTone (named, 1.0, 440.0);
            writeTone (unnamed, 1.0, 261.63);
            // A frequency of 0 makes every sample sin(0) = 0, which gives a silent 0.1 s file.
            writeTone (brief, 0.1, 0.0);
            ASSERT_TRUE (broken.replaceWithText ("not audio"));
        }

        void TearDown() override
        {
            folder.deleteRecursively();
        }

        const juce::File folder = kx::test::createUniqueTemporaryFolder ("kestrix-analyse");
        const juce::File named = folder.getChildFile ("Pad A2.wav");
        const juce::File unnamed = folder.getChildFile ("tone.wav");
        const juce::File brief = folder.getChildFile ("quiet/brief.wav");
        const juce::File broken = folder.getChildFile ("quiet/broken.wav");
    };

    TEST_F (AnalyseCommandTest, ReportsRootSourceAndLoopForEveryFileBelowAFolder)
    {
        const auto run = runTool ({ folder.getFullPathName() });

        EXPECT_EQ (run.exitCode, 0);
        // The search covers the subfolder too: two tones at the top and two files in quiet make
        // four lines.
        EXPECT_EQ (run.lines.size(), 4) << run.lines.joinIntoString ("\n");

        const auto namedLine = lineFor (run.lines, named);
        const auto unnamedLine = lineFor (run.lines, unnamed);
        // The tone is at 440 Hz, yet the A2 in the file name is reported, so the name is used
        // ahead of analysis.
        EXPECT_TRUE (namedLine.startsWith ("root A2 (57) from name, loop ")) << namedLine;
        // 261.63 Hz is reported as C3 (60), the numbering in which C3 is note 60.
        EXPECT_TRUE (unnamedLine.startsWith ("root C3 (60) from analysis, loop ")) << unnamedLine;
        EXPECT_EQ (lineFor (run.lines, brief), "root C3 (60) fallback, no loop (shorter than 0.25 s)");
        EXPECT_EQ (lineFor (run.lines, broken), "error: Unsupported or unreadable audio file: broken.wav");

        // A one-second tone loops from about 150 ms before 92 % of its length.
        const auto loopStart = unnamedLine.fromLastOccurrenceOf ("loop ", false, false).upToFirstOccurrenceOf ("..", false, false);
        const auto loopEnd = unnamedLine.fromLastOccurrenceOf ("..", false, false);
        // 0.92 × 44100 = 40572 frames, allowed to be off by up to 200.
        EXPECT_NEAR (loopEnd.getIntValue(), 0.92 * rate, 200.0);
        // 0.15 × 44100 = 6615 frames between loop start and end, allowed to be off by up to 400.
        EXPECT_NEAR (loopEnd.getIntValue() - loopStart.getIntValue(), 0.15 * rate, 400.0);
    }

    TEST_F (AnalyseCommandTest, JsonGivesOneObjectPerFile)
    {
        const auto run = runTool ({ "--json", named.getFullPathName(), broken.getFullPathName() });

        EXPECT_EQ (run.exitCode, 0);
        ASSERT_EQ (run.lines.size(), 2) << run.lines.joinIntoString ("\n");

        const auto first = juce::JSON::parse (run.lines[0]);
        EXPECT_EQ (first["file"].toString(), named.getFullPathName());
        EXPECT_EQ ((int) first["root"], 57);
        EXPECT_EQ (first["rootName"].toString(), "A2");
        EXPECT_EQ (first["rootSource"].toString(), "name");
        ASSERT_TRUE (first["loop"].isArray());
        // The loop is a two-element array, with the start before the end.
        EXPECT_LT ((int) first["loop"][0], (int) first["loop"][1]);

        const auto second = juce::JSON::parse (run.lines[1]);
        EXPECT_EQ (second["file"].toString(), broken.getFullPathName());
        EXPECT_TRUE (second["error"].toString().isNotEmpty());
    }

    TEST_F (AnalyseCommandTest, ARootOnlyTheEstimatorFindsComesFromTheEstimate)
    {
        // Harmonics 2 to 8 of A1: the detector finds no fundamental, the estimator finds A1.
        const auto hollow = folder.getChildFile ("hollow.wav");
        writeTone (hollow, 1.0, 110.0, { 2, 3, 4, 5, 6, 7, 8 });

        const auto run = runTool ({ "--json", hollow.getFullPathName() });

        EXPECT_EQ (run.exitCode, 0);
        ASSERT_EQ (run.lines.size(), 1) << run.lines.joinIntoString ("\n");

        const auto report = juce::JSON::parse (run.lines[0]);
        // 110 Hz is A1, which is note 45 when C3 is 60.
        EXPECT_EQ ((int) report["root"], 45);
        EXPECT_EQ (report["rootName"].toString(), "A1");
        EXPECT_EQ (report["rootSource"].toString(), "estimate");
        // The text report names the same source, up to its first comma.
        EXPECT_EQ (lineFor (runTool ({ hollow.getFullPathName() }).lines, hollow).upToFirstOccurrenceOf (",", false, false), "root A1 (45) from estimate");
    }

    TEST_F (AnalyseCommandTest, BadArgumentsFailWithoutAnalysing)
    {
        // The third case pairs a real file with a missing one, and must still print nothing, so
        // every argument is checked before any file is analysed.
        const juce::StringArray badArguments[] = {
            {},
            { "--loud", named.getFullPathName() },
            { named.getFullPathName(), folder.getChildFile ("absent.wav").getFullPathName() },
        };

        for (const auto& args : badArguments)
        {
            const auto run = runTool (args);
            EXPECT_NE (run.exitCode, 0) << args.joinIntoString (" ");
            EXPECT_TRUE (run.lines.isEmpty()) << run.lines.joinIntoString ("\n");
        }
    }

} // namespace
} // namespace kx
