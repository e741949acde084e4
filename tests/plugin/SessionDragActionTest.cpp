/*
 * Tests resolveSessionDrag, which turns the text of a dragged session event (a start, an end and a
 * file path) into the clip file and a trim range, and writes a drop log as it goes. One form takes
 * the processor and logs into its content folder. The other takes a loader, a library, a log
 * folder and a callback that receives each failed log write. The fixture writes a 0.1 s clip (4410
 * samples at 44.1 kHz).
 */
#include "plugin/SessionDragAction.h"
#include "plugin/PluginProcessor.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using kx::test::ScratchFolder;

class SessionDragAction : public ::testing::Test
{
protected:
    // An event element whose start and end attributes become the trim and whose text is the clip's
    // full path.
    juce::String clipText() const { return "<event start=\"1000\" end=\"3000\">" + clip.getFullPathName() + "</event>"; }

    ScratchFolder scratch;
    const juce::File clip = kx::test::writeWav (scratch / "Audio 1 clip.wav", kx::test::makeSine (1, 4410, 44100.0, 440.0), 44100.0);
};

TEST_F (SessionDragAction, ResolvesWithTheProcessorsPiecesAndLogsInItsContentFolder)
{
    // Instance folders under scratch, so the log's location is known ahead of time.
    const auto locations = kx::Locations::under (scratch / "instance");
    kx::KestrixProcessor processor (locations);

    const auto outcome = kx::resolveSessionDrag (processor, clipText());

    EXPECT_EQ (outcome.file, clip);
    ASSERT_TRUE (outcome.trim.has_value());
    EXPECT_DOUBLE_EQ (outcome.trim->start, 1000.0);
    EXPECT_DOUBLE_EQ (outcome.trim->end, 3000.0);
    EXPECT_FALSE (outcome.status.failure);

    // The log file is droplog.txt in the processor's content folder.
    const auto log = locations.contentDir.getChildFile ("droplog.txt").loadFileAsString();
    EXPECT_TRUE (log.contains ("  [resolve] event range applied: ")) << log;
}

TEST_F (SessionDragAction, ALogThatCannotBeWrittenIsReportedAndTheDragStillResolves)
{
    kx::SampleLoader loader;
    loader.registerAllFormats();
    const kx::FileBackedLibraryStore library (scratch / "library.xml");
    // A file sits where the log's folder should be, so creating the folder fails.
    const auto notAFolder = scratch.touch ("content");
    juce::StringArray failures;

    const auto outcome = kx::resolveSessionDrag (loader, library, notAFolder, clipText(),
                                                 [&failures] (const juce::Result& written)
                                                 { failures.add (written.getErrorMessage()); });

    EXPECT_EQ (outcome.file, clip);
    // Even with the log failing, the drag still resolves to the file and its trim.
    EXPECT_TRUE (outcome.trim.has_value());
    ASSERT_FALSE (failures.isEmpty());
    EXPECT_TRUE (failures[0].startsWith ("Can't create the drop log's folder: ")) << failures[0];
}

} // namespace
