/*
 * Tests the plugin editor's shell: window size and scale, the Murkel drawer, the status line and
 * which message wins, repaint economy, recovery of a missing sample, saving prizes, drops and
 * session drags, recording to the vault, accessibility, and the standalone keyboard strip.
 * KestrixEditorProbe, declared inside kx, reads the editor's members directly and names the screen
 * areas the repaint checks compare against. The EditorShell fixture gives each test a scratch
 * folder and points KESTRIX_LIBRARY_FILE into it. It also owns a processor that tests may replace,
 * and opens editors whose clock reads the fixture's now. Their file dialogs answer from the
 * answers queue and log each title, so tests drive time, ticks and choosers explicitly.
 */
#include "PixelChecks.h"
#include "RepaintLog.h"
#include "editor/Palette.h"
#include "editor/PluginEditor.h"
#include "editor/ShellTexts.h"
#include "plugin/PluginProcessor.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace kx
{

// Holds only a reference, so the editor must outlive the probe; tests build a fresh probe for each
// editor they open.
struct KestrixEditorProbe
{
    KestrixEditor& editor;

    juce::String status() const { return editor.statusLine.getText(); }
    juce::Colour statusColour() const { return editor.statusLine.getTextColour(); }
    juce::String readout() const { return editor.readouts.readout.getText(); }
    juce::String voices() const { return editor.readouts.voices.getText(); }
    juce::String preset() const { return editor.prizeCounter.nameLabel.getText(); }
    juce::TextButton& drawerToggle() const { return editor.murkelToggleButton; }
    juce::TextButton& tokenSlot() const { return editor.tokenSlot.button; }
    kx::MissingSampleService& missingSample() const { return editor.missingSample; }
    juce::TextButton& locateFile() const { return editor.missingSample.locateFileButton; }
    juce::TextButton& locateFolder() const { return editor.missingSample.locateFolderButton; }
    juce::TextButton& searchLibrary() const { return editor.missingSample.searchLibraryButton; }
    juce::TextButton& savePreset() const { return editor.prizeCounter.saveButton; }
    juce::TextButton& insertToken() const { return editor.tokenSlot.button; }
    juce::TextButton& recordButton() const { return editor.libraryPanel.getRecordButton(); }
    bool drawerVisible() const { return editor.drawer.isVisible(); }
    float power() const { return editor.waveform.power; }

    /** A file another application handed over, as the drop support delivers it. */
    void receive (const juce::File& file) const
    {
        // Calls the file poster from the drop support's promises directly, then runs the message
        // loop for 20 ms so any work it posted is delivered before the status is read.
        editor.drops.promises().filePoster() (file);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    double aspectRatio() const { return editor.getConstrainer()->getFixedAspectRatio(); }

    /** One tick of the editor and of every timer its pieces have running, as the window gives them. */
    void tickEveryRunningTimer()
    {
        // Real timers do not fire in these tests. This ticks the editor and then calls
        // timerCallback on every descendant that is a running juce::Timer, so animations advance
        // in a fixed order.
        editor.tick();
        tickRunningTimersIn (editor);
    }

    /** Where the pieces sit in the editor, as its window is asked to repaint them. */
    juce::Rectangle<int> areaOf (juce::Component& piece) const { return editor.getLocalArea (&piece, piece.getLocalBounds()); }
    // Every area is converted into editor coordinates so it can be compared with the areas the
    // RepaintLog records on the editor.
    juce::Rectangle<int> screenArea() const { return areaOf (editor.waveform); }
    juce::Rectangle<int> editBarArea() const { return areaOf (editor.editBar); }
    juce::Rectangle<int> medallionArea() const { return areaOf (editor.medallion); }
    juce::Rectangle<int> characterSwitchArea() const { return areaOf (*editor.controls.segmentSwitch (kx::params::lofiOn)); }
    juce::Rectangle<int> readoutArea() const { return areaOf (editor.readouts.readout); }
    juce::Rectangle<int> voicesArea() const { return areaOf (editor.readouts.voices); }
    juce::Rectangle<int> outputMeterArea() const { return areaOf (editor.outputMeter); }
    juce::Rectangle<int> drawerToggleArea() const { return areaOf (editor.murkelToggleButton); }
    juce::Rectangle<int> libraryArea() const { return areaOf (editor.libraryPanel); }
    kx::KeyboardStrip* keyboard() const { return editor.keyboardStrip.get(); }
    juce::Rectangle<int> keyboardArea() const { return areaOf (*editor.keyboardStrip); }

    /** The screen's columns around the first voice's playhead. */
    juce::Rectangle<int> firstPlayheadArea() const
    {
        // Converts the first voice's playhead into a source frame through the token's current
        // edits and frame count, and then into a screen column. It returns a strip 3 pixels wide,
        // centred on that column and as tall as the screen.
        const auto view = editor.processor.token.view();
        const auto frame = kx::sourceFrameOf (editor.processor.engine.playheads[0].load(), view.edits, view.frames(), false);
        const auto column = editor.waveform.playheadColumn (frame);
        return editor.getLocalArea (&editor.waveform, juce::Rectangle<int> (column - 1, 0, 3, editor.waveform.getHeight()));
    }

    juce::String editBarText (const juce::String& controlId) const
    {
        // Takes the text of the first Label among the control's children. A missing control or box
        // yields a message naming the ID, so a failed comparison shows what was looked up.
        if (auto* control = editor.editBar.findChildWithID (controlId))
            for (auto* part : control->getChildren())
                if (auto* box = dynamic_cast<juce::Label*> (part))
                    return box->getText();

        return "no text box in " + controlId;
    }

private:
    // Depth-first: each child is ticked before its own children, and only timers that are already
    // running are called.
    static void tickRunningTimersIn (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* timer = dynamic_cast<juce::Timer*> (child); timer != nullptr && timer->isTimerRunning())
                timer->timerCallback();
            tickRunningTimersIn (*child);
        }
    }
};

} // namespace kx

namespace
{
using kx::KestrixEditor;
using kx::KestrixEditorProbe;
using kx::KestrixProcessor;
using kx::test::ScratchFolder;

// The colour the status line uses for ordinary messages, as opposed to orangered for errors and
// warnings.
const juce::Colour cyan { 0xff20e6ff };

using kx::test::RepaintLog;

/** Answers each dialog with the next queued file, or as cancelled when none is queued. */
class ScriptedDialogs final : public kx::FileDialogs
{
public:
    // Keeps references to the fixture's queue and title list, so the fixture must outlive every
    // editor that holds these dialogs.
    ScriptedDialogs (std::deque<juce::File>& answersIn, juce::StringArray& titlesIn)
        : answers (answersIn),
          titles (titlesIn)
    {
    }

    void chooseFileToOpen (const juce::String& title, const juce::String&, Answer answer) override { reply (title, answer); }
    void chooseFolder (const juce::String& title, Answer answer) override { reply (title, answer); }
    void chooseFileToSave (const juce::String& title, const juce::File&, const juce::String&, Answer answer) override
    {
        reply (title, answer);
    }

private:
    // The title is logged before the answer, so a test can see which chooser opened even when it
    // was cancelled. With an empty queue the answer is a default juce::File, which the editor
    // treats as a cancel.
    void reply (const juce::String& title, const Answer& answer)
    {
        titles.add (title);
        juce::File file;
        if (! answers.empty())
        {
            file = answers.front();
            answers.pop_front();
        }
        answer (file);
    }

    std::deque<juce::File>& answers;
    juce::StringArray& titles;
};

class EditorShell : public ::testing::Test
{
protected:
    // scratch is declared before libraryFile, so the scratch folder exists when the environment
    // variable is pointed at its library.xml for the fixture's lifetime. Any library the processor
    // opens therefore uses that file.
    EditorShell()
        : libraryFile ("KESTRIX_LIBRARY_FILE", (scratch / "library.xml").getFullPathName())
    {
    }

    std::unique_ptr<KestrixEditor> openEditor()
    {
        // The editor's clock returns the fixture's now through this, so a test moves time forward
        // by assigning to now between ticks.
        auto editor = std::make_unique<KestrixEditor> (*processor, [this]
                                                       { return now; });
        editor->setFileDialogs (std::make_unique<ScriptedDialogs> (answers, titles));
        return editor;
    }

    /** The whole cabinet, drawer open, brought up to date with the processor. */
    std::unique_ptr<KestrixEditor> openWholeCabinet()
    {
        // Refreshing and then ticking once brings texts, buttons and the drawer up to date, so a
        // walk of the component tree sees every control as it is shown.
        auto editor = openEditor();
        editor->setMurkelExpanded (true);
        editor->refresh();
        editor->tick();
        return editor;
    }

    /** Every component below parent, children before their own children. */
    static void forEachBelow (juce::Component& parent, const std::function<void (juce::Component&)>& visit)
    {
        for (auto* child : parent.getChildren())
        {
            visit (*child);
            forEachBelow (*child, visit);
        }
    }

    juce::File sine (const juce::String& relativePath, double seconds = 1.0)
    {
        const auto file = scratch.file (relativePath);
        file.getParentDirectory().createDirectory();
        // One channel of 440 Hz at 44.1 kHz, so the default of one second gives 44100 frames;
        // parent folders are created first so nested paths such as "gone/kick.wav" work.
        return kx::test::writeWav (file, kx::test::makeSine (1, (int) (44100 * seconds), 44100.0, 440.0), 44100.0);
    }

    /** A project whose token was edited and then lost its file. */
    juce::File makeMissingToken()
    {
        // Loads a file, edits fade-in (123 ms, curve 2) and trim (100 to 20000), and saves the
        // project. It then replaces the processor, deletes the file and restores the project,
        // leaving a token marked missing that still carries those edits. Any editor opened before
        // this call refers to the old processor, so callers open editors afterwards.
        const auto file = sine ("gone/kick.wav");
        EXPECT_TRUE (processor->loadSampleFile (file).wasOk());
        processor->token.setFadeIn (123.0f, 2);
        processor->token.setTrim (100.0, 20000.0);
        const auto project = processor->buildStateTree (true);

        processor = std::make_unique<KestrixProcessor>();
        file.deleteFile();
        processor->applyStateTree (project, true);
        EXPECT_EQ (processor->token.view().status, kx::SampleStatus::missing);
        return file;
    }

    ScratchFolder scratch;
    kx::test::ScopedEnvironment libraryFile;
    std::unique_ptr<KestrixProcessor> processor = std::make_unique<KestrixProcessor>();
    std::deque<juce::File> answers;
    juce::StringArray titles;
    double now = 0.0;
};

// A stored scale is clamped from below at half the design size: 0.3 gives 1421 × 0.5 = 710.5 → 710
// and 895 × 0.5 = 447.5 → 447. A scale of 1.2 is kept, giving 1705 × 1074, and 1.0 gives the
// design size.
TEST_F (EditorShell, OpensAtTheStoredScaleClampedAndStoresTheScaleOfEveryResize)
{
    const struct
    {
        float stored;
        int width, height;
    } cases[] = { { 0.3f, 710, 447 }, { 1.2f, 1705, 1074 }, { 1.0f, 1421, 895 } };

    for (const auto& c : cases)
    {
        processor->guiScale = c.stored;
        auto editor = openEditor();
        EXPECT_EQ (editor->getWidth(), c.width) << c.stored;
        EXPECT_EQ (editor->getHeight(), c.height) << c.stored;
    }

    processor->guiScale = 0.7f;
    auto editor = openEditor();
    editor->setSize (1421, 895);
    EXPECT_FLOAT_EQ (processor->guiScale.load(), 1.0f);
    // At 2000 × 895 the width ratio is about 1.41 and the height ratio is 1.0, so the stored scale
    // becomes 1.0.
    editor->setSize (2000, 895);
    EXPECT_FLOAT_EQ (processor->guiScale.load(), 1.0f) << "the smaller of the two ratios wins";
}

TEST_F (EditorShell, TheDrawerResizesTheWindowAndTravelsWithTheState)
{
    auto editor = openEditor();
    KestrixEditorProbe probe { *editor };
    EXPECT_EQ (probe.drawerToggle().getButtonText(), "SHOW MURKEL");
    EXPECT_FALSE (probe.drawerVisible());

    // Opening the drawer keeps the width and adds to the height, from 895 to 1107. The
    // constrainer's fixed aspect ratio follows, so later user resizes keep the new shape.
    editor->setMurkelExpanded (true);
    EXPECT_EQ (editor->getWidth(), 1421);
    EXPECT_EQ (editor->getHeight(), 1107);
    EXPECT_DOUBLE_EQ (probe.aspectRatio(), 1421.0 / 1107.0);
    EXPECT_TRUE (probe.drawerVisible());
    EXPECT_EQ (probe.drawerToggle().getButtonText(), "HIDE MURKEL");

    // The project is saved while the drawer is open; reopening a fresh processor from it brings
    // back the open drawer and the toggle's text.
    const auto project = processor->buildStateTree (true);

    editor->setMurkelExpanded (false);
    EXPECT_EQ (editor->getHeight(), 895);
    EXPECT_DOUBLE_EQ (probe.aspectRatio(), 1421.0 / 895.0);
    editor.reset();

    processor = std::make_unique<KestrixProcessor>();
    processor->applyStateTree (project, true);
    editor = openEditor();
    KestrixEditorProbe reopened { *editor };
    EXPECT_EQ (editor->getHeight(), 1107);
    EXPECT_TRUE (reopened.drawerToggle().getToggleState());
    EXPECT_EQ (reopened.drawerToggle().getButtonText(), "HIDE MURKEL");
}

// When the open cabinet is taller than the work area, it is scaled down to the work area's height
// at the open aspect ratio. For example, 1040 high gives 1040 × 1421 / 1107 ≈ 1335 wide. The scale
// never goes below half the design size, 710.5 × 553.5, even when that overflows. Closing returns
// the exact closed bounds, and the stored scale never changes.
TEST_F (EditorShell, TheOpenDrawerShrinksTheCabinetToTheScreensHeightAndClosingBringsBackTheUsersScale)
{
    const struct
    {
        float stored;
        int workHeight;
        double openWidth, openHeight;
    } cases[] = {
        { 1.0f, 1400, 1421, 1107 },
        { 1.0f, 1107, 1421, 1107 },
        { 1.0f, 1040, 1335, 1040 },
        { 1.2f, 1200, 1540, 1200 },
        { 0.6f, 480, 710.5, 553.5 }, // no smaller than half the design, even when that does not fit
    };

    for (const auto& c : cases)
    {
        processor->guiScale = c.stored;
        auto editor = openEditor();
        editor->setWorkArea ([&c]
                             { return juce::Rectangle<int> (0, 40, 1920, c.workHeight); });
        const auto closed = editor->getBounds();
        const auto userScale = processor->guiScale.load();

        editor->setMurkelExpanded (true);
        // EXPECT_NEAR with 0.5 lets the integer size match a design size that is halved to a .5
        // value.
        EXPECT_NEAR (editor->getWidth(), c.openWidth, 0.5) << c.stored << " on " << c.workHeight;
        EXPECT_NEAR (editor->getHeight(), c.openHeight, 0.5) << c.stored << " on " << c.workHeight;
        EXPECT_DOUBLE_EQ (KestrixEditorProbe { *editor }.aspectRatio(), 1421.0 / 1107.0);
        EXPECT_FLOAT_EQ (processor->guiScale.load(), userScale) << "the project keeps the user's scale, not the screen's";

        editor->setMurkelExpanded (false);
        EXPECT_EQ (editor->getBounds(), closed) << c.stored << " on " << c.workHeight;
        EXPECT_FLOAT_EQ (processor->guiScale.load(), userScale);
    }
}

TEST_F (EditorShell, AVariableTheInstanceIgnoredIsTheFirstThingTheStatusLineSays)
{
    // The processor is built from Locations that report two ignored variables, and only the first
    // one becomes the status.
    auto where = kx::Locations::fromEnvironment();
    where.problems.add ("KESTRIX_VAULT_DIR IGNORED / NOT AN ABSOLUTE PATH: vault");
    where.problems.add ("KESTRIX_COLLECT_DIR IGNORED / NOT AN ABSOLUTE PATH: collect");
    processor = std::make_unique<KestrixProcessor> (where);

    auto editor = openEditor();
    KestrixEditorProbe probe { *editor };
    EXPECT_EQ (probe.status(), "KESTRIX_VAULT_DIR IGNORED / NOT AN ABSOLUTE PATH: vault");
    EXPECT_EQ (probe.statusColour(), juce::Colours::orangered);

    editor->tick();
    EXPECT_EQ (probe.status(), "KESTRIX_VAULT_DIR IGNORED / NOT AN ABSOLUTE PATH: vault") << "only a report or a new state replaces it";
}

TEST_F (EditorShell, ProjectSettingsTheLibraryCouldNotSaveAreReportedOnceWhileTheEditorIsOpen)
{
    auto where = kx::Locations::fromEnvironment();
    // The library file's parent is a regular file, so any attempt to save the library fails.
    const auto notAFolder = scratch.touch ("not a folder");
    where.libraryFile = notAFolder.getChildFile ("library.xml");
    processor = std::make_unique<KestrixProcessor> (where);
    auto editor = openEditor();
    KestrixEditorProbe probe { *editor };
    editor->tick();
    const auto before = probe.status();

    auto project = processor->buildStateTree (false);
    // Restoring a project whose metadata store has a sample entry makes the library try to save
    // it. That save fails, and the editor reports the failure on its next tick.
    project.getChildWithName (kx::state::kMetadataStore)
        .appendChild (juce::ValueTree (kx::lib::kSample, { { kx::lib::kPath, "/elsewhere/Bass.wav" }, { kx::lib::kRootNote, 57 } }), nullptr);
    ASSERT_TRUE (processor->applyStateTree (project, false));
    editor->tick();

    EXPECT_NE (probe.status(), before);
    EXPECT_TRUE (probe.status().startsWith ("LIBRARY NOT SAVED / Could not save the sample settings restored from the project")) << probe.status();
    EXPECT_EQ (probe.statusColour(), juce::Colours::orangered);

    // Refresh rewrites the status, and the following tick does not bring the failure back, because
    // the report was taken once.
    editor->refresh();
    editor->tick();
    EXPECT_FALSE (probe.status().startsWith ("LIBRARY NOT SAVED")) << "a report is shown once, not on every tick";
}

// Power rises by 0.16 a tick, capped at 1. Tick 6 gives 0.96 and tick 7 gives 1.12 → 1.0, which is
// where the status changes to "READY PLAYER ONE". The token slot stays lit through tick 8 and goes
// dark on tick 9.
TEST_F (EditorShell, ALoadPowersTheScreenOnTickByTick)
{
    auto editor = openEditor();
    KestrixEditorProbe probe { *editor };

    editor->loadFile (sine ("tone.wav"));
    EXPECT_EQ (probe.status(), "CLUNK / CRT POWERING ON");
    EXPECT_EQ (probe.power(), 0.0f);
    EXPECT_TRUE (probe.tokenSlot().getToggleState());

    for (int tick = 1; tick <= 9; ++tick)
    {
        editor->tick();
        EXPECT_EQ (probe.status(), tick < 7 ? "CRT POWERING ON" : "READY PLAYER ONE") << tick;
        EXPECT_FLOAT_EQ (probe.power(), juce::jmin (1.0f, 0.16f * (float) tick)) << tick;
        EXPECT_EQ (probe.tokenSlot().getToggleState(), tick < 9) << tick;
        EXPECT_EQ (probe.statusColour(), cyan);
    }
}

TEST_F (EditorShell, AFailedLoadKeepsTheTokenAndSaysWhy)
{
    auto editor = openEditor();
    KestrixEditorProbe probe { *editor };
    editor->loadFile (sine ("tone.wav"));
    const auto before = processor->token.view().path;

    // Loading a path that does not exist reports why, in orangered, and leaves the earlier token's
    // path in place.
    editor->loadFile (scratch / "nowhere.wav");
    EXPECT_TRUE (probe.status().startsWith ("LOAD FAILED / File not found: "));
    EXPECT_EQ (probe.statusColour(), juce::Colours::orangered);
    EXPECT_EQ (processor->token.view().path, before);
}

TEST_F (EditorShell, RefreshRewritesAHandlersMessageUnlessADragHoversOrThePowerRuns)
{
    ASSERT_TRUE (processor->loadSampleFile (sine ("tone.wav")).wasOk());
    auto editor = openEditor();
    KestrixEditorProbe probe { *editor };
    EXPECT_EQ (probe.status(), "READY PLAYER ONE");

    // A handler's message stays through ticks and is replaced only by refresh, which writes the
    // base status again.
    probe.missingSample().searchLibrary();
    EXPECT_EQ (probe.status(), "SERVICE ON STANDBY / NO MISSING SAMPLE");
    editor->tick();
    EXPECT_EQ (probe.status(), "SERVICE ON STANDBY / NO MISSING SAMPLE") << "nothing but refresh rewrites it";
    editor->refresh();
    EXPECT_EQ (probe.status(), "READY PLAYER ONE");

    // While a drag hovers, refresh keeps the drag's message, and leaving the drag brings back the
    // base status.
    editor->fileDragEnter ({ "/tmp/x.wav" }, 10, 10);
    editor->refresh();
    EXPECT_EQ (probe.status(), "TOKEN ACCEPTED / RELEASE TO LOAD");
    editor->fileDragExit ({ "/tmp/x.wav" });
    EXPECT_EQ (probe.status(), "READY PLAYER ONE");

    editor->loadFile (sine ("other.wav"));
    editor->refresh();
    EXPECT_EQ (probe.status(), "CLUNK / CRT POWERING ON");
}

TEST_F (EditorShell, ConfirmationsOutlastThePowerOnButGiveWayToAFailureOrANewerAction)
{
    struct Case
    {
        const char* name;
        std::function<void()> prepare;
        std::function<void (KestrixEditor&)> act;
        juce::String confirmation;
    };

    // Each case makes one confirmation appear: a received file, a session drag, or a library
    // recovery of a missing token. The recovery case builds its missing token and library in
    // prepare, after the loop has already replaced the processor.
    const Case cases[] = {
        { "a received file", [] {}, [this] (KestrixEditor& editor)
          { KestrixEditorProbe { editor }.receive (sine ("kick.wav")); },
          "TOKEN RECEIVED / KICK.WAV" },
        { "a session drag", [] {}, [this] (KestrixEditor& editor)
          { editor.resolveSessionDragText (sine ("snare.wav").getFullPathName()); },
          "SESSION DRAG / SNARE.WAV" },
        { "a recovered token", [this]
          {
              makeMissingToken();
              ASSERT_TRUE (processor->library.importFolder (sine ("bank/kick.wav").getParentDirectory(), "*.wav").wasOk()); },
          [] (KestrixEditor& editor)
          { KestrixEditorProbe { editor }.missingSample().searchLibrary(); },
          "MISSING SAMPLE RECOVERED" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor = std::make_unique<KestrixProcessor>();
        c.prepare();
        // The editor opens at t = 1000 ms, so every hold time below is measured from the moment of
        // the action.
        now = 1000.0;
        auto editor = openEditor();
        KestrixEditorProbe probe { *editor };

        c.act (*editor);
        EXPECT_EQ (probe.status(), c.confirmation);

        // The editor's ticks come every 33 ms; the screen powers on meanwhile.
        for (now += 33.0; now < 2500.0; now += 33.0)
        {
            editor->tick();
            ASSERT_EQ (probe.status(), c.confirmation) << "at " << now - 1000.0 << " ms";
        }

        EXPECT_FLOAT_EQ (probe.power(), 1.0f);
        // At exactly 1500 ms after the action the confirmation gives way to the base status that
        // waited behind it.
        now = 2500.0;
        editor->tick();
        EXPECT_EQ (probe.status(), "READY PLAYER ONE") << "what waited behind it follows";
    }

    struct Interruption
    {
        const char* name;
        std::function<void (KestrixEditor&)> act;
        juce::String text;
        juce::Colour colour;
    };

    const Interruption interruptions[] = {
        { "a failed load", [this] (KestrixEditor& editor)
          { editor.loadFile (scratch / "nowhere.wav"); },
          "LOAD FAILED / File not found: " + (scratch / "nowhere.wav").getFullPathName(), juce::Colours::orangered },
        { "a drag arriving", [] (KestrixEditor& editor)
          { editor.fileDragEnter ({ "/tmp/x.wav" }, 5, 5); },
          "TOKEN ACCEPTED / RELEASE TO LOAD", cyan },
    };

    auto editor = openEditor();
    KestrixEditorProbe probe { *editor };

    for (const auto& interruption : interruptions)
    {
        SCOPED_TRACE (interruption.name);
        // Clears any drag left hovering by the previous interruption, so the received file's
        // confirmation is not hidden behind it.
        editor->fileDragExit ({ "/tmp/x.wav" });
        probe.receive (sine ("hat.wav"));

        // Nine ticks of 33 ms (297 ms) finish the power-on while the confirmation's hold time has
        // not yet run out.
        for (int tick = 0; tick < 9; ++tick)
        {
            now += 33.0;
            editor->tick();
        }

        ASSERT_EQ (probe.status(), "TOKEN RECEIVED / HAT.WAV");
        interruption.act (*editor);
        EXPECT_EQ (probe.status(), interruption.text);
        EXPECT_EQ (probe.statusColour(), interruption.colour);

        // Two seconds later, well past the confirmation's hold time, the interruption's text still
        // stands.
        now += 2000.0;
        editor->tick();
        EXPECT_EQ (probe.status(), interruption.text) << "nothing that waited replaces it";
    }
}

TEST_F (EditorShell, ATickRepaintsOnlyWhatChangedAndNothingOnceAllIsStill)
{
    ASSERT_TRUE (processor->loadSampleFile (sine ("tone.wav")).wasOk());
    processor->prepareToPlay (48000.0, 256);
    auto editor = openEditor();
    editor->setVisible (true);
    editor->setMurkelExpanded (true);
    KestrixEditorProbe probe { *editor };
    // The editor takes ownership of the cached image, so log stays valid only until editor.reset()
    // below. The log records every area of the editor asked to repaint.
    auto* log = new RepaintLog (*editor);
    editor->setCachedComponentImage (log);

    juce::AudioBuffer<float> block (2, 256);
    // A single note-on at 0.8 velocity, processed on this thread, so its voice and playhead are
    // visible on the next tick.
    const auto playNote = [&]
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
        processor->processBlock (block, midi);
    };

    using Areas = std::vector<juce::Rectangle<int>>;
    const struct
    {
        const char* change;
        std::function<void()> make;
        std::function<Areas()> allowed;
    } cases[] = {
        { "nothing", [] {}, []
          { return Areas {}; } },
        { "a note played", playNote, [&]
          { return Areas { probe.voicesArea(), probe.readoutArea(), probe.outputMeterArea(), probe.firstPlayheadArea() }; } },
        { "reverse automated", [&]
          { kx::test::setPlainValue (processor->parameters, "reverseOn", 1.0f); },
          [&]
          { return Areas { probe.screenArea(), probe.editBarArea() }; } },
        { "character switched by automation", [&]
          { kx::test::setPlainValue (processor->parameters, "lofiOn", 1.0f); },
          [&]
          { return Areas { probe.medallionArea(), probe.characterSwitchArea() }; } },
    };

    // Each tick runs the editor and every running child timer, as tickEveryRunningTimer describes.
    const auto ticks = [&] (int count)
    {
        for (int tick = 0; tick < count; ++tick)
            probe.tickEveryRunningTimer();
    };

    // The load's power-on, the drawer's fade-in and every pulse end within forty ticks.
    ticks (40);

    for (const auto& c : cases)
    {
        // Clearing the log before each change lets the check below see only the repaints that this
        // change caused.
        log->areas.clear();
        c.make();
        ticks (40);

        juce::RectangleList<int> allowed;
        for (const auto& area : c.allowed())
            allowed.add (area);

        // Requires no repaint when nothing changed, and at least one repaint when something did.
        // Every logged rectangle must then lie inside the areas that change may touch.
        EXPECT_EQ (log->areas.isEmpty(), allowed.isEmpty()) << c.change;
        for (const auto& area : log->areas)
            EXPECT_TRUE (allowed.containsRectangle (area)) << c.change << ": repainted " << area.toString() << " outside what changed";

        log->areas.clear();
        // After another 40 ticks with nothing changing, no area may repaint at all, so every
        // animation has to stop asking.
        ticks (40);
        EXPECT_TRUE (log->areas.isEmpty()) << c.change << ": still repainting " << log->areas.getBounds().toString() << " once all is still";
    }

    editor.reset();
    processor->releaseResources();
}

TEST_F (EditorShell, ReadoutAndVoicesShowNoNoteBeforeOneIsPlayed)
{
    ASSERT_TRUE (processor->loadSampleFile (sine ("tone.wav")).wasOk());
    auto editor = openEditor();
    KestrixEditorProbe probe { *editor };
    editor->tick();

    // The readout shows the file name without extension, rate, bit depth and peak. The -6.0 dB
    // peak matches an amplitude of 0.5, as the ShellTexts test below shows. No MIDI part appears
    // until a note is played.
    EXPECT_EQ (probe.readout(), "tone  /  44.1k  /  24-bit  /  PK -6.0 dB");
    EXPECT_FALSE (probe.readout().contains ("MIDI"));
    EXPECT_EQ (probe.voices(), "VOICES 0 / " + juce::String ((int) processor->parameters.getRawParameterValue ("voices")->load()));
}

TEST (ShellTexts, ReadoutPeakAndClockFormats)
{
    using kx::shell::Readout;
    // With no MIDI note (-1), the readout ends at the peak. A peak of 0.0001 (−80 dB) counts as
    // silent.
    Readout silent { "a.wav", true, 48000.0, 16, 0.0001f, -1, 0.0f };
    EXPECT_EQ (kx::shell::readoutText (silent), "a.wav  /  48.0k  /  16-bit  /  PK SILENT");

    Readout half { "b.wav", true, 44100.0, 24, 0.5f, 61, 0.5f };
    // A MIDI note and velocity add two parts, with the velocity shown to two decimals.
    EXPECT_EQ (kx::shell::readoutText (half), "b.wav  /  44.1k  /  24-bit  /  PK -6.0 dB  /  MIDI 61  /  VEL 0.50");
    EXPECT_EQ (kx::shell::peakText (1.0e-9f), "SILENT");
    // 20 × log10(1.5e-4) ≈ −76.48, shown as "-76.5 dB", so this level is above the silence
    // threshold.
    EXPECT_EQ (kx::shell::peakText (1.5e-4f), "-76.5 dB");
    EXPECT_EQ (kx::shell::readoutText ({ "c.wav" }), "c.wav");

    // The clock shows minutes and seconds of the take's length: 65 × 44100 frames at 44.1 kHz is
    // 65 s → "1:05". One frame short of 600 s gives "9:59", so partial seconds are dropped. A rate
    // of 0 gives "0:00".
    EXPECT_EQ (kx::shell::takeClockText (65 * 44100, 44100.0), "STOP 1:05");
    EXPECT_EQ (kx::shell::takeClockText (44100 * 600 - 1, 44100.0), "STOP 9:59");
    EXPECT_EQ (kx::shell::takeClockText (1000, 0.0), "STOP 0:00");

    // A note is added only when voices are sounding and the note is not -1; note 61 is shown as
    // "C#3", in the same naming in which 60 is "C3".
    EXPECT_EQ (kx::shell::voicesText (0, 8, 60), "VOICES 0 / 8");
    EXPECT_EQ (kx::shell::voicesText (2, 8, -1), "VOICES 2 / 8");
    EXPECT_EQ (kx::shell::voicesText (2, 8, 61), "VOICES 2 / 8   C#3");
    EXPECT_EQ (kx::shell::rootNoteText (60), "C3 60");
}

TEST (ShellTexts, RootSourceBadges)
{
    using kx::RootSource;
    // Both detected and estimated sources show "DETECTED", and a value past the enum's named
    // members shows nothing.
    const std::pair<RootSource, const char*> cases[] = {
        { RootSource::stored, "SAVED" },
        { RootSource::fileName, "FILENAME" },
        { RootSource::detected, "DETECTED" },
        { RootSource::manual, "MANUAL" },
        { RootSource::fallback, "NO PITCH" },
        { RootSource::estimated, "DETECTED" },
        { static_cast<RootSource> (9), "" },
    };

    for (const auto& [source, text] : cases)
        EXPECT_EQ (kx::shell::rootSourceText (source), text) << (int) source;

    // Curve indexes past either end still get a caption: 7 shows as "EQUAL PWR" like 4, and -2
    // shows as "LINEAR".
    EXPECT_EQ (kx::shell::curveCaption (4), "EQUAL PWR");
    EXPECT_EQ (kx::shell::curveCaption (3), "S-CURVE");
    EXPECT_EQ (kx::shell::curveCaption (7), "EQUAL PWR");
    EXPECT_EQ (kx::shell::curveCaption (-2), "LINEAR");
}

TEST_F (EditorShell, ServiceButtonsStandByWhenNothingIsMissing)
{
    auto editor = openEditor();
    KestrixEditorProbe probe { *editor };

    for (auto* button : { &probe.locateFile(), &probe.locateFolder(), &probe.searchLibrary() })
    {
        // Refresh before each click resets the status, so each button's standby message is its own
        // and not left over from the previous one.
        editor->refresh();
        button->triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (probe.status(), "SERVICE ON STANDBY / NO MISSING SAMPLE") << button->getButtonText();
        EXPECT_EQ (probe.statusColour(), cyan);
    }

    // The standby check comes before any chooser, so no dialog title is logged.
    EXPECT_TRUE (titles.isEmpty()) << "no chooser opens on standby";
}

TEST_F (EditorShell, AMissingTokenOpensTheDrawerAndIsRecoveredFromASubfolderWithItsEdits)
{
    makeMissingToken();
    const auto moved = sine ("elsewhere/deep/kick.wav");

    auto editor = openEditor();
    KestrixEditorProbe probe { *editor };
    // A project restored with a missing token opens the drawer and reports in orangered before the
    // user does anything.
    EXPECT_EQ (probe.status(), "MISSING SAMPLE");
    EXPECT_EQ (probe.statusColour(), juce::Colours::orangered);
    EXPECT_TRUE (probe.drawerVisible());

    // The chosen folder holds the file only inside deep/, so locating by folder has to search
    // subfolders. The recovered token keeps its fade and trim edits.
    answers.push_back (scratch / "elsewhere");
    probe.missingSample().locateFolder();
    EXPECT_EQ (titles[0], "Locate folder containing sample");
    EXPECT_EQ (probe.status(), "MISSING SAMPLE RECOVERED");
    EXPECT_EQ (processor->token.view().path, moved.getFullPathName());
    EXPECT_FLOAT_EQ (processor->token.view().edits.fadeInMs, 123.0f);
    EXPECT_EQ (processor->token.view().edits.fadeInCurve, 2);
    EXPECT_DOUBLE_EQ (processor->token.view().edits.trimStart, 100.0);
}

TEST_F (EditorShell, LongFadesFromAStateAreShownAsTheyAreAndKeptWhileTheEditorWatches)
{
    ASSERT_TRUE (processor->loadSampleFile (sine ("long fades.wav", 8.0)).wasOk());
    processor->token.setFadeIn (5000.0f, 1);
    processor->token.setFadeOut (2500.0f, 0);
    const auto project = processor->buildStateTree (true);
    processor = std::make_unique<KestrixProcessor>();
    processor->applyStateTree (project, true);

    auto editor = openEditor();
    KestrixEditorProbe probe { *editor };
    editor->refresh();

    for (int tick = 0; tick < 10; ++tick)
        editor->tick();

    editor->refresh();
    EXPECT_FLOAT_EQ (processor->token.view().edits.fadeInMs, 5000.0f);
    EXPECT_FLOAT_EQ (processor->token.view().edits.fadeOutMs, 2500.0f);
    EXPECT_EQ (probe.editBarText ("fadeIn"), "5.00 s");
    EXPECT_EQ (probe.editBarText ("fadeOut"), "2.50 s");
}

TEST_F (EditorShell, RecoveryFailuresSayWhatWasNotFound)
{
    makeMissingToken();
    sine ("unrelated/snare.wav");
    auto editor = openEditor();
    KestrixEditorProbe probe { *editor };

    answers.push_back (scratch / "unrelated");
    probe.missingSample().locateFolder();
    // The failure names the file sought and the folder searched, by its name rather than its full
    // path.
    EXPECT_EQ (probe.status(), "'kick.wav' not found under unrelated");
    EXPECT_EQ (probe.statusColour(), juce::Colours::orangered);

    // The answer queue is empty, so this chooser is cancelled and the earlier message stays.
    probe.missingSample().locateFile();
    EXPECT_EQ (titles[1], "Locate missing sample");
    EXPECT_EQ (probe.status(), "'kick.wav' not found under unrelated") << "a cancelled chooser changes nothing";

    // The library's only entry is the missing path itself, so a search finds no match and the
    // token stays missing.
    ASSERT_TRUE (processor->library.save ((scratch / "gone/kick.wav").getFullPathName(), {}).wasOk());
    probe.missingSample().searchLibrary();
    EXPECT_EQ (probe.status(), "NO LIBRARY MATCH") << "the only entry is the missing path itself";
    EXPECT_EQ (processor->token.view().status, kx::SampleStatus::missing);
}

TEST_F (EditorShell, TheLibraryMatchAndTheChosenFileRecoverTheToken)
{
    makeMissingToken();
    const auto banked = sine ("bank/kick.wav");
    // Importing the bank gives the library an entry with the same file name in a different folder,
    // which the search recovers with the token's edits.
    ASSERT_TRUE (processor->library.importFolder (scratch / "bank", "*.wav").wasOk());

    auto editor = openEditor();
    KestrixEditorProbe probe { *editor };
    probe.missingSample().searchLibrary();
    EXPECT_EQ (probe.status(), "MISSING SAMPLE RECOVERED");
    EXPECT_EQ (probe.statusColour(), cyan);
    EXPECT_EQ (processor->token.view().path, banked.getFullPathName());
    EXPECT_FLOAT_EQ (processor->token.view().edits.fadeInMs, 123.0f);

    // The editor is reset before makeMissingToken because that call replaces the processor the
    // editor refers to.
    editor.reset();
    makeMissingToken();
    editor = openEditor();
    KestrixEditorProbe again { *editor };
    answers.push_back (banked);
    again.missingSample().locateFile();
    EXPECT_EQ (again.status(), "MISSING SAMPLE RECOVERED");
    EXPECT_EQ (processor->token.view().status, kx::SampleStatus::loaded);
}

TEST_F (EditorShell, SavingAPrizeNamesItAfterTheChosenFileAndACancelSaysNothing)
{
    auto editor = openEditor();
    KestrixEditorProbe probe { *editor };

    // The prize is named after the chosen file's name without extension and is written into the
    // user's preset folder, not into the folder the user chose.
    answers.push_back (scratch / "anywhere/My Kit.kestrix");
    probe.savePreset().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (titles[0], "Save prize");
    EXPECT_EQ (probe.status(), "PRIZE SAVED / My Kit");
    EXPECT_EQ (probe.preset(), "PRIZE COUNTER  /  My Kit");
    EXPECT_TRUE (processor->presets.userFolder().getChildFile ("My Kit.kestrix").existsAsFile());

    // With no queued answer this save is cancelled, and the previous confirmation stays.
    probe.savePreset().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (probe.status(), "PRIZE SAVED / My Kit");

    // A name of only spaces is refused in orangered.
    answers.push_back (scratch / "anywhere/   .kestrix");
    probe.savePreset().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (probe.status(), "Preset needs a name.");
    EXPECT_EQ (probe.statusColour(), juce::Colours::orangered);
}

TEST_F (EditorShell, ADropLoadsTheFirstLoadableFileElseReportsTheFirstFilesFailure)
{
    auto editor = openEditor();
    KestrixEditorProbe probe { *editor };
    const auto notes = scratch / "notes.txt";
    notes.replaceWithText ("not audio");
    const auto good = sine ("good.wav");

    // A drag that offers files shows the accept message before any file is checked.
    editor->fileDragEnter ({ notes.getFullPathName(), good.getFullPathName() }, 5, 5);
    EXPECT_EQ (probe.status(), "TOKEN ACCEPTED / RELEASE TO LOAD");
    // The text file fails and the WAV after it loads, so the first loadable file in the list wins.
    editor->filesDropped ({ notes.getFullPathName(), good.getFullPathName() }, 5, 5);
    EXPECT_EQ (processor->token.view().path, good.getFullPathName());
    EXPECT_EQ (probe.status(), "CLUNK / CRT POWERING ON");

    const auto missing = scratch / "gone.wav";
    // When none of the dropped files loads, the first file's failure is reported and the token is
    // unchanged.
    editor->filesDropped ({ missing.getFullPathName(), notes.getFullPathName() }, 5, 5);
    EXPECT_EQ (probe.status(), "LOAD FAILED / File not found: " + missing.getFullPathName());
    EXPECT_EQ (processor->token.view().path, good.getFullPathName());
}

// The framework hands the editor a file list or a text and keeps the drag's offered types to itself.
TEST_F (EditorShell, ADragsEnterLineLogsWhatTheDragDeliveredNotAGuessedType)
{
    auto editor = openEditor();
    const auto log = processor->locations.contentDir.getChildFile ("droplog.txt");
    // Reading from the log's earlier length onward checks only the lines this test adds.
    const auto logged = log.loadFileAsString().length();

    editor->fileDragEnter ({ "/samples/a.wav", "/samples/b.wav" }, 5, 5);
    editor->fileDragExit ({ "/samples/a.wav", "/samples/b.wav" });
    editor->textDragEnter ("kick", 5, 5);
    editor->textDragExit ("kick");

    const auto lines = juce::StringArray::fromLines (log.loadFileAsString().substring (logged).trimEnd());
    // Two enters and two exits yield two lines, so an exit writes nothing. Each enter line counts
    // what was delivered: files, or characters of text.
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].endsWith ("  [enter]  delivered: 2 files")) << lines[0];
    EXPECT_TRUE (lines[1].endsWith ("  [enter]  delivered: text, 4 characters")) << lines[1];
}

TEST_F (EditorShell, ASessionDragsClipRangeBecomesTheTrimOnlyWhenItsFileLoads)
{
    auto editor = openEditor();
    const auto clip = sine ("Audio 1 clip.wav", 10.0);

    // The event's start and end attributes become the trim in frames, applied once the named file
    // has loaded.
    editor->resolveSessionDragText ("<event start=\"44100\" end=\"88200\">" + clip.getFullPathName() + "</event>");
    EXPECT_EQ (processor->token.view().path, clip.getFullPathName());
    EXPECT_DOUBLE_EQ (processor->token.view().edits.trimStart, 44100.0);
    EXPECT_DOUBLE_EQ (processor->token.view().edits.trimEnd, 88200.0);

    const auto broken = scratch / "broken.wav";
    broken.replaceWithText ("RIFF nothing more");
    // A file that starts like a RIFF but holds nothing more fails to load, so the token, its path
    // and its trim all stay as they were.
    editor->resolveSessionDragText ("<event start=\"1000\" end=\"2000\">" + broken.getFullPathName() + "</event>");
    EXPECT_EQ (processor->token.view().path, clip.getFullPathName());
    EXPECT_DOUBLE_EQ (processor->token.view().edits.trimStart, 44100.0) << "the range of a file that did not load is not applied";
    EXPECT_TRUE (KestrixEditorProbe { *editor }.status().startsWith ("LOAD FAILED / "));
}

TEST_F (EditorShell, ARollingTakeShowsItsClockAndTheVaultedFileIsAnnounced)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    ASSERT_TRUE (processor->loadSampleFile (sine ("Tone A3.wav")).wasOk());
    processor->prepareToPlay (rate, blockSize);
    auto editor = openEditor();
    KestrixEditorProbe probe { *editor };

    juce::AudioBuffer<float> block (2, blockSize);
    const auto play = [&] (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            juce::MidiBuffer midi;
            // A note-on every 100 blocks, one per second at 480 frames and 48 kHz, keeps the take
            // sounding.
            if (i % 100 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 57, 1.0f), 0);
            block.clear();
            processor->processBlock (block, midi);
        }
    };

    probe.recordButton().onClick();
    // 65.4 s at 48 kHz is 3,139,200 frames, or 6540 blocks of 480, so the clock reads "1:05".
    play ((int) (65.4 * rate) / blockSize);
    editor->tick();
    EXPECT_EQ (probe.recordButton().getButtonText(), "STOP 1:05");
    EXPECT_TRUE (probe.recordButton().getToggleState());

    probe.recordButton().onClick();
    // After stop, the loop keeps feeding blocks, pumping the message loop, and running the
    // processor's timer and the editor's tick until the vault reports, giving up after 500 rounds.
    for (int tick = 0; tick < 500 && ! probe.status().startsWith ("VAULTED"); ++tick)
    {
        play (1);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        processor->timerCallback();
        editor->tick();
    }

    // The take's file name comes from the sample's name, with a take number, and is shown in upper
    // case.
    EXPECT_EQ (probe.status(), "VAULTED / TONE A3 TAKE 001.WAV");
    EXPECT_EQ (probe.statusColour(), cyan);
    EXPECT_EQ (probe.recordButton().getButtonText(), "VAULT REC");
    EXPECT_FALSE (probe.recordButton().getToggleState());
    // The editor clears the vault's last file when it shows it, so the announcement appears once.
    EXPECT_TRUE (processor->vault.lastFile.isEmpty()) << "the editor takes the announcement";

    editor.reset();
    processor->releaseResources();
}

TEST_F (EditorShell, EveryControlHasATitleAndATooltipThatNamesItAndAKnobsTipItsValue)
{
    ASSERT_TRUE (processor->loadSampleFile (sine ("kick C2.wav")).wasOk());
    auto editor = openWholeCabinet();

    // Lists and their scroll bars are skipped, since their rows are not fixed controls of the
    // cabinet.
    const auto isInsideList = [] (juce::Component& c)
    { return c.findParentComponentOfClass<juce::ListBox>() != nullptr || dynamic_cast<juce::ScrollBar*> (&c) != nullptr; };

    juce::StringArray undescribed;
    int controls = 0;
    forEachBelow (*editor, [&] (juce::Component& child)
                  {
        auto* label = dynamic_cast<juce::Label*> (&child);
        const auto isControl = dynamic_cast<juce::Button*> (&child) != nullptr || dynamic_cast<juce::Slider*> (&child) != nullptr
            || dynamic_cast<juce::TextEditor*> (&child) != nullptr || (label != nullptr && label->isEditable());

        // Components inside a Slider, such as its text box, are skipped, since the slider itself
        // carries the title and tooltip.
        if (! isControl || isInsideList (child) || child.findParentComponentOfClass<juce::Slider>() != nullptr)
            return;

        ++controls;
        // A screen reader reads a button's text where it has no title of its own.
        auto* button = dynamic_cast<juce::Button*> (&child);
        // Without a title of its own, a button's text counts as its title.
        const auto title = child.getTitle().isNotEmpty() || button == nullptr ? child.getTitle() : button->getButtonText();
        auto* tipClient = dynamic_cast<juce::TooltipClient*> (&child);
        const auto tip = tipClient != nullptr ? tipClient->getTooltip() : juce::String();
        const auto name = child.getComponentID().isNotEmpty() ? child.getComponentID() : title;

        if (title.isEmpty() || tip.isEmpty())
            undescribed.add (name + " (title \"" + title + "\", tip \"" + tip + "\")");

        if (auto* slider = dynamic_cast<juce::Slider*> (&child))
        {
            // A slider's tooltip must include its current value, formatted as the slider itself
            // formats it.
            EXPECT_TRUE (tip.contains (slider->getTextFromValue (slider->getValue()))) << name << ": " << tip;
        } });

    // More than 60 controls must be found, so an empty or partial walk cannot pass unnoticed.
    EXPECT_GT (controls, 60);
    EXPECT_TRUE (undescribed.isEmpty()) << undescribed.joinIntoString ("\n");
}

TEST_F (EditorShell, AnIdleCabinetHoldsNothingThatPollsThePointer)
{
    // A live text editor or tooltip window asks the display server for the pointer several times
    // a second, and each answer can strand events already received, such as a finished drop.
    ASSERT_TRUE (processor->loadSampleFile (sine ("kick C2.wav")).wasOk());
    auto editor = openWholeCabinet();

    juce::StringArray pollers;
    forEachBelow (*editor, [&] (juce::Component& child)
                  {
        // Any TextEditor or TooltipWindow anywhere in the open cabinet fails the test, named by
        // its parent's title and its own.
        if (dynamic_cast<juce::TextEditor*> (&child) != nullptr || dynamic_cast<juce::TooltipWindow*> (&child) != nullptr)
            pollers.add (child.getParentComponent()->getTitle() + " > " + child.getTitle()); });

    EXPECT_TRUE (pollers.isEmpty()) << pollers.joinIntoString ("\n");
}

TEST_F (EditorShell, OpensAndClosesRepeatedlyWhileAudioRuns)
{
    processor->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (int round = 0; round < 20; ++round)
    {
        // Uses the constructor with no clock argument, so the editor runs on its default clock
        // with no scripted dialogs. Each round plays a different note while the editor exists and
        // then destroys it.
        auto editor = std::make_unique<KestrixEditor> (*processor);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + round, 0.8f), 0);
        processor->processBlock (buffer, midi);
        midi.clear();
        editor->tick();
    }

    processor->releaseResources();
}

} // namespace

namespace
{
std::unique_ptr<KestrixProcessor> standaloneProcessor()
{
    // The wrapper type must be set before construction for the processor to count as standalone.
    // It is reset afterwards so processors created later are not standalone too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<KestrixProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

/** The notes the editor queued for the audio thread: note and velocity, 0 for a release. */
std::vector<std::pair<int, int>> queuedNotes (KestrixProcessor& processor)
{
    juce::MidiBuffer midi;
    // Draining empties the queue, so each call returns only the notes queued since the previous
    // call.
    processor.screenNotes.drainInto (midi);

    std::vector<std::pair<int, int>> notes;
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        notes.emplace_back (message.getNoteNumber(), message.isNoteOn() ? message.getVelocity() : 0);
    }
    return notes;
}

juce::MouseEvent pressAt (juce::Component& target, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    // A left-button event at the given point on target, with the press time and click count set to
    // now and 1.
    return { juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, at, now, 1, false };
}

TEST_F (EditorShell, OnlyTheStandaloneHasAKeyboardStripAndTheCabinetAboveItStaysPut)
{
    struct Shown
    {
        int width, height;
        juce::Rectangle<int> screen, editBar, drawerToggle, library, medallion;
    };

    // Opens or closes the drawer and then records the size and the cabinet areas in editor
    // coordinates, so host and standalone can be compared.
    const auto shownWith = [] (KestrixEditor& editor, KestrixEditorProbe& probe, bool open)
    {
        editor.setMurkelExpanded (open);
        return Shown { editor.getWidth(), editor.getHeight(), probe.screenArea(), probe.editBarArea(), probe.drawerToggleArea(), probe.libraryArea(), probe.medallionArea() };
    };

    // Closed, open, and closed again, so the layout after closing a drawer that was open is
    // checked too.
    for (const auto open : { false, true, false })
    {
        SCOPED_TRACE (open ? "drawer open" : "drawer closed");
        processor = std::make_unique<KestrixProcessor>();
        auto hostEditor = openEditor();
        KestrixEditorProbe hostProbe { *hostEditor };
        EXPECT_EQ (hostProbe.keyboard(), nullptr);
        const auto inHost = shownWith (*hostEditor, hostProbe, open);
        hostEditor.reset();

        processor = standaloneProcessor();
        auto editor = openEditor();
        KestrixEditorProbe probe { *editor };
        ASSERT_NE (probe.keyboard(), nullptr);
        const auto alone = shownWith (*editor, probe, open);

        EXPECT_EQ (alone.width, inHost.width);
        // The standalone adds exactly the strip's height below the cabinet and leaves the
        // cabinet's areas where the host puts them. The aspect ratio covers the full height, strip
        // included.
        EXPECT_EQ (alone.height, inHost.height + kx::layout::keyboardStripHeight);
        EXPECT_DOUBLE_EQ (probe.aspectRatio(), 1421.0 / alone.height);
        EXPECT_EQ (alone.screen, inHost.screen);
        EXPECT_EQ (alone.editBar, inHost.editBar);
        EXPECT_EQ (alone.drawerToggle, inHost.drawerToggle);
        EXPECT_EQ (alone.library, inHost.library);
        EXPECT_EQ (alone.medallion, inHost.medallion);
        EXPECT_EQ (probe.keyboardArea(), juce::Rectangle<int> (0, inHost.height, inHost.width, kx::layout::keyboardStripHeight));

        // Scaled, the strip still ends the window.
        editor->setSize (alone.width / 2, alone.height / 2);
        EXPECT_NEAR (probe.keyboardArea().getBottom(), editor->getHeight(), 1);
        EXPECT_NEAR (probe.keyboardArea().getY(), inHost.height / 2, 1);
    }
}

TEST_F (EditorShell, TheStripsKeysAndTheComputersQueueNotesForTheAudioThread)
{
    processor = standaloneProcessor();
    auto editor = openEditor();
    KestrixEditorProbe probe { *editor };
    auto& strip = *probe.keyboard();

    std::set<int> keysDown;
    // The strip asks this function whether a key is held, so the test decides what counts as held.
    strip.setKeyState ([&keysDown] (int code)
                       { return keysDown.count (code) > 0; });

    const auto middleOf = [&strip] (int note)
    { return strip.keyArea (note).getRelativePoint (0.5f, 0.8f); };
    strip.mouseDown (pressAt (strip, middleOf (62)));
    strip.mouseUp (pressAt (strip, middleOf (62)));
    EXPECT_EQ (queuedNotes (*processor), (std::vector<std::pair<int, int>> { { 62, 102 }, { 62, 0 } }));

    // As the window hands them on: each key held, repeated, then let go.
    const auto type = [&] (int code)
    {
        keysDown.insert (code);
        strip.keyPressed (juce::KeyPress (code, {}, (juce::juce_wchar) code), editor.get());
        strip.keyPressed (juce::KeyPress (code, {}, (juce::juce_wchar) code), editor.get());
        keysDown.erase (code);
        strip.keyStateChanged (false, editor.get());
    };

    type ('z');
    type ('a');
    type ('x');
    type ('x');
    type ('k');
    // The five typed keys yield exactly two note-on and release pairs, none doubled by the
    // repeated press.
    EXPECT_EQ (queuedNotes (*processor), (std::vector<std::pair<int, int>> { { 48, 102 }, { 48, 0 }, { 84, 102 }, { 84, 0 } }));

    // A key whose release the window never saw ends with the next tick.
    keysDown.insert ('d');
    strip.keyPressed (juce::KeyPress ('d', {}, 'd'), editor.get());
    // While 'd' still reads as held, the tick leaves its note sounding. Once the key reads as up,
    // the next tick queues the release that no key-state change delivered.
    editor->tick();
    EXPECT_EQ (queuedNotes (*processor), (std::vector<std::pair<int, int>> { { 76, 102 } }));
    keysDown.clear();
    editor->tick();
    EXPECT_EQ (queuedNotes (*processor), (std::vector<std::pair<int, int>> { { 76, 0 } }));

    // A note held by MIDI from outside lights its key from the next tick on.
    processor->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 88, 0.8f), 0);
    processor->processBlock (block, midi);
    // A note-on from outside, processed on this thread, lights its key after one tick; paint is
    // called directly, so only the strip's own drawing is checked.
    editor->tick();

    juce::Image image (juce::Image::RGB, strip.getWidth(), strip.getHeight(), true);
    {
        juce::Graphics g (image);
        strip.paint (g);
    }
    const auto lit = middleOf (88).toInt();
    EXPECT_TRUE (kx::test::coloursNear (image.getPixelAt (lit.x, lit.y), kx::palette::amber));
    processor->releaseResources();
}

} // namespace
