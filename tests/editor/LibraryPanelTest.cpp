/*
 * Google Test suite that drives a LibraryPanel over a real processor whose library, content, vault
 * and collect folders all sit in a scratch folder. It checks the rows the panel lists, folding,
 * two-step removal and clear, search, loading, vault buttons, layout, painting and wheel
 * scrolling. Each test first puts empty or generated wav files into the processor's library, then
 * calls makePanel, which wires in scripted file dialogs, a clock the test owns and recorders for
 * every status message and load. Changes made after makePanel show only after refresh, as the
 * refresh tests check. Time moves only through wait, which advances that clock and calls
 * timerCallback by hand, so every lapse is exact. Rows are read back as text through lookOfRow,
 * and buttons and labels are found among the panel's children by their current caption.
 */
#include "editor/LibraryPanel.h"
#include "editor/Palette.h"
#include "library/FactoryContent.h"
#include "plugin/LibraryActions.h"
#include "plugin/PluginProcessor.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using kx::LibraryPanel;

/** Answers every chooser at once with the file it holds; an empty file is a cancelled chooser. */
struct AnsweringDialogs final : kx::FileDialogs
{
    // All three choosers ignore everything but the title and answer at once inside the call, so
    // the panel's continuation has already run when the call returns.
    void chooseFileToOpen (const juce::String& title, const juce::String&, Answer answer) override { respond (title, answer); }
    void chooseFolder (const juce::String& title, Answer answer) override { respond (title, answer); }
    void chooseFileToSave (const juce::String& title, const juce::File&, const juce::String&, Answer answer) override { respond (title, answer); }

    // Records the title first so a test can see which chooser opened, then hands back whatever
    // file reply holds at that moment.
    void respond (const juce::String& title, const Answer& answer)
    {
        titles.add (title);
        answer (reply);
    }

    // Starts as a default File, so the first chooser a test opens is cancelled unless the test
    // sets a reply beforehand.
    juce::File reply;
    juce::StringArray titles;
};

// Builds a synthetic event at the component's origin with both press times set to now; only the
// modifiers and the click count vary, and double clicks pass 2.
juce::MouseEvent clickOn (juce::Component& component, juce::ModifierKeys mods, int numClicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), {}, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, {}, now, numClicks, false };
}

// Handed to click() so the panel can tell a left click from a right click by the modifier flag
// alone.
const auto leftClick = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto rightClick = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

// Members are built in declaration order, and processor calls locations(), which reads scratch, so
// scratch must stay declared above processor.
class LibraryPanelTest : public ::testing::Test
{
protected:
    // Every path lies inside scratch, so each test gets a fresh library file and vault, and none
    // of them exists until the code under test creates it.
    kx::Locations locations() const
    {
        kx::Locations where;
        where.contentDir = scratch / "content";
        where.libraryFile = scratch / "content/library.xml";
        where.vaultDir = scratch / "vault";
        where.collectDir = scratch / "collect";
        // An earlier run installed the factory content, so the library holds only what a test puts in.
        kx::FactoryContent::ensure (where.contentDir, {});
        return where;
    }

    /** Empty files are enough: the library only looks at their names. */
    void importSamples (const juce::StringArray& relativePaths)
    {
        // The folder right above each file becomes its section, in capitals: the tests show "Old
        // Pack/Drums/Kick.wav" listed under DRUMS.
        for (const auto& path : relativePaths)
            scratch.touch ("Samples/" + path);

        // Imports the whole Samples folder each time. A failed ASSERT here returns only from this
        // helper, not from the calling test.
        ASSERT_TRUE (processor.library.importFolder (scratch / "Samples", "*.wav").wasOk());
    }

    void markFavorite (const juce::String& relativePath)
    {
        // Only favorite is set; every other field keeps its default when the metadata is saved for
        // that path.
        kx::SampleMetadata metadata;
        metadata.favorite = true;
        ASSERT_TRUE (processor.library.save ((scratch / ("Samples/" + relativePath)).getFullPathName(), metadata).wasOk());
    }

    LibraryPanel& makePanel()
    {
        // The clock lambda returns nowMs, so the panel sees only the time the test sets. A second
        // call builds a new panel and the unique_ptr destroys the old one.
        panel = std::make_unique<LibraryPanel> (processor, dialogs, [this]
                                                { return nowMs; });
        // This is the size whose bounds LayoutAtTheDesignSize checks.
        panel->setSize (311, 468);
        // Every text goes into statusTexts in arrival order and also into failureTexts or
        // newsTexts by its flag, so tests can check both the order and the kind.
        panel->onStatus = [this] (const juce::String& text, bool isFailure)
        {
            statusTexts.add (text);
            (isFailure ? failureTexts : newsTexts).add (text);
        };
        // Only records the file instead of loading it; the selection test replaces this with a
        // real load through the processor.
        panel->onLoad = [this] (const juce::File& file)
        { loaded.add (file); };
        return *panel;
    }

    // The prefixes seen in the expectations are "v  " for an open header, ">  " for a folded one,
    // "*    " for a favourite, "?    " for a missing file and five spaces for a plain entry.
    juce::StringArray rowTexts() const
    {
        juce::StringArray texts;

        for (int i = 0; i < panel->getNumRows(); ++i)
            texts.add (panel->lookOfRow (i, false).text);

        return texts;
    }

    // Gives the first match or -1, so for a favourite listed twice it finds the copy under
    // FAVORITES.
    int rowOf (const juce::String& text) const { return rowTexts().indexOf (text); }

    /** The selected row, or -1; the list is the only place that keeps it. */
    int selectedRow() const
    {
        // Assumes the panel has a ListBox child. Zero selected rows and several selected rows both
        // read as -1.
        auto* list = child<juce::ListBox>();
        return list->getNumSelectedRows() == 1 ? list->getSelectedRow() : -1;
    }

    // Calls the list callback directly instead of routing a mouse event, so no hit testing or
    // component focus is involved.
    void click (int row, juce::ModifierKeys mods) { panel->listBoxItemClicked (row, clickOn (*panel, mods)); }

    /** Lets time pass as the panel's timer sees it, one tick every 250 ms. */
    void wait (int ms)
    {
        // Time moves in whole ticks while passed is below ms, so a wait that is not a multiple of
        // the tick rounds up; wait (100) still advances one full tick.
        for (auto passed = 0; passed < ms; passed += LibraryPanel::armedTickMs)
        {
            nowMs += LibraryPanel::armedTickMs;

            // Callbacks happen only while the panel keeps its timer running, as a real timer would
            // behave; after the timer stops, the clock still moves.
            if (panel->isTimerRunning())
                panel->timerCallback();
        }
    }

    // Searches only the panel's direct children and returns the first one of the type that the
    // predicate accepts, or nullptr when none does.
    template <typename ComponentType>
    ComponentType* child (const std::function<bool (ComponentType&)>& matches = [] (ComponentType&)
                          { return true; }) const
    {
        for (auto* component : panel->getChildren())
            if (auto* typed = dynamic_cast<ComponentType*> (component); typed != nullptr && matches (*typed))
                return typed;

        return nullptr;
    }

    // Matches the exact current caption, so a button whose text changes, such as CLEAR turning
    // into SURE?, must be looked up by its present caption.
    juce::TextButton& button (const juce::String& caption) const
    {
        auto* found = child<juce::TextButton> ([&caption] (juce::TextButton& b)
                                               { return b.getButtonText() == caption; });
        EXPECT_NE (found, nullptr) << caption;
        return *found;
    }

    kx::test::ScratchFolder scratch;
    kx::KestrixProcessor processor { locations() };
    AnsweringDialogs dialogs;
    // The panel reads this value through the clock lambda; only wait and tests that add to it
    // directly change it.
    juce::int64 nowMs = 1'000'000;
    std::unique_ptr<LibraryPanel> panel;
    // Cleared only when the fixture is rebuilt, so tests in a loop read the last entry rather than
    // the size.
    juce::StringArray statusTexts, newsTexts, failureTexts;
    juce::Array<juce::File> loaded;
};

TEST_F (LibraryPanelTest, AnEmptyLibraryShowsOnlyTheFavoritesHeaderAndACountOfZero)
{
    // Even with no samples, the FAVORITES header is present and shown unfolded.
    makePanel();

    ASSERT_EQ (panel->getNumRows(), 1);
    EXPECT_TRUE (panel->getRow (0).isHeader);
    EXPECT_EQ (rowTexts(), juce::StringArray ("v  FAVORITES"));
    auto* count = child<juce::Label> ([] (juce::Label& l)
                                      { return l.getText().endsWith ("LOADED"); });
    ASSERT_NE (count, nullptr);
    EXPECT_EQ (count->getText(), "0 WAVE(S) LOADED");
}

TEST_F (LibraryPanelTest, ListsFavoritesThenCategoriesAndAFavoriteTwiceInAmber)
{
    // "Kick 2" must sort before "kick 10". A plain case-insensitive text order would put "kick 10"
    // first, since '1' sorts before '2', so names are ordered by their number and without regard
    // to case.
    importSamples ({ "Drums/kick 10.wav", "Drums/Kick 2.wav", "Keys/Pad.wav" });
    markFavorite ("Keys/Pad.wav");
    makePanel();

    // The favourite Pad appears twice, under FAVORITES and in KEYS, yet the count below reads 3,
    // so it counts samples, not rows.
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "v  FAVORITES", "*    Pad", "v  DRUMS", "     Kick 2", "     kick 10", "v  KEYS", "*    Pad" }));

    // Rows 1 and 6 are the two copies of Pad; both are drawn amber and bold.
    for (const auto row : { 1, 6 })
    {
        const auto look = panel->lookOfRow (row, false);
        EXPECT_EQ (look.textColour, juce::Colour (0xffffc928));
        EXPECT_TRUE (look.bold);
    }

    // Row 3 is "Kick 2", a plain entry drawn white and not bold.
    const auto plain = panel->lookOfRow (3, false);
    EXPECT_EQ (plain.textColour, juce::Colours::white);
    EXPECT_FALSE (plain.bold);
    EXPECT_EQ (panel->lookOfRow (0, false).textColour, juce::Colour (0xff20e6ff));
    EXPECT_EQ (child<juce::Label> ([] (juce::Label& l)
                                   { return l.getText().endsWith ("LOADED"); })
                   ->getText(),
               "3 WAVE(S) LOADED");
}

TEST_F (LibraryPanelTest, ALeftClickOnAHeaderFoldsItsSectionAndASecondUnfoldsIt)
{
    importSamples ({ "Drums/Kick.wav", "Keys/Pad.wav" });
    markFavorite ("Keys/Pad.wav");
    makePanel();
    const auto unfolded = rowTexts();

    // Folding FAVORITES hides only Pad's copy in that section; the KEYS copy stays listed.
    click (0, leftClick);
    EXPECT_EQ (rowTexts(), juce::StringArray ({ ">  FAVORITES", "v  DRUMS", "     Kick", "v  KEYS", "*    Pad" }));

    // Rows shift after each fold, so the header is found by its text instead of a fixed index.
    click (rowOf ("v  DRUMS"), leftClick);
    EXPECT_EQ (rowTexts(), juce::StringArray ({ ">  FAVORITES", ">  DRUMS", "v  KEYS", "*    Pad" }));

    // Folds are kept per section, and unfolding both gives back exactly the starting rows.
    click (0, leftClick);
    click (rowOf (">  DRUMS"), leftClick);
    EXPECT_EQ (rowTexts(), unfolded);
}

TEST_F (LibraryPanelTest, TwoRightClicksWithinTheLapseRemoveTheEntryAndKeepTheFile)
{
    importSamples ({ "Drums/Kick.wav", "Drums/Snare.wav" });
    makePanel();
    const auto snare = scratch / "Samples/Drums/Snare.wav";

    // Rows are FAVORITES, DRUMS, Kick, Snare, so the armed prompt replaces row 3.
    click (rowOf ("     Snare"), rightClick);
    EXPECT_EQ (statusTexts.strings.getLast(), "REMOVE SNARE? RIGHT-CLICK AGAIN");
    EXPECT_EQ (rowTexts()[3], "REMOVE? RIGHT-CLICK AGAIN");

    // 3750 ms is still within the lapse, so the next right-click confirms the removal.
    wait (3750);
    click (3, rightClick);

    EXPECT_EQ (statusTexts.strings.getLast(), "REMOVED FROM LIBRARY / FILE KEPT ON DISK");
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "v  FAVORITES", "v  DRUMS", "     Kick" }));
    // A fresh store reads the library file, which shows the removal was written to disk and not
    // only kept in memory.
    EXPECT_FALSE (kx::FileBackedLibraryStore (processor.library.getLibraryFile()).containsPath (snare.getFullPathName()));
    EXPECT_TRUE (snare.existsAsFile());
    // Confirming the removal also stops the timer, since nothing is armed any more.
    EXPECT_FALSE (panel->isTimerRunning());
}

TEST_F (LibraryPanelTest, ARightClickAfterTheLapseArmsAgainInsteadOfRemoving)
{
    struct Case
    {
        const char* name;
        bool timerTicks;
    };

    // Without ticks the message loop was busy for the whole wait.
    for (const auto& c : { Case { "timer ticking", true }, Case { "timer starved", false } })
    {
        SCOPED_TRACE (c.name);
        importSamples ({ "Drums/Kick.wav" });
        makePanel();

        click (2, rightClick);

        if (c.timerTicks)
        {
            // With ticks, the panel disarms by itself and row 2 shows Kick again.
            wait (5000);
            EXPECT_EQ (rowTexts()[2], "     Kick");
            EXPECT_FALSE (panel->isTimerRunning());
        }
        else
        {
            // Here the clock jumps without any callback, so the panel has to compare the clock
            // itself when the second click arrives.
            nowMs += 5000;
        }

        // After the lapse, in either case, the click arms again and the sample stays in the
        // library.
        click (2, rightClick);

        EXPECT_EQ (statusTexts.strings.getLast(), "REMOVE KICK? RIGHT-CLICK AGAIN");
        EXPECT_EQ (rowTexts()[2], "REMOVE? RIGHT-CLICK AGAIN");
        EXPECT_TRUE (processor.library.containsPath ((scratch / "Samples/Drums/Kick.wav").getFullPathName()));
    }
}

TEST_F (LibraryPanelTest, ArmingASecondEntryMovesTheMarkAndRestartsTheLapse)
{
    importSamples ({ "Drums/A.wav", "Drums/B.wav" });
    makePanel();

    click (rowOf ("     A"), rightClick);
    // A is armed for 3000 ms when B is armed, and A's row goes back to its plain text.
    wait (3000);
    click (rowOf ("     B"), rightClick);

    EXPECT_EQ (rowTexts(), juce::StringArray ({ "v  FAVORITES", "v  DRUMS", "     A", "REMOVE? RIGHT-CLICK AGAIN" }));
    EXPECT_EQ (statusTexts.strings.getLast(), "REMOVE B? RIGHT-CLICK AGAIN");

    // 3000 ms after arming B it is still armed, so the lapse counts from the latest arm; 1250 ms
    // more, 4250 ms in all, clears it.
    wait (3000);
    EXPECT_EQ (panel->getArmedRemovalPath(), (scratch / "Samples/Drums/B.wav").getFullPathName());

    wait (1250);
    EXPECT_TRUE (panel->getArmedRemovalPath().isEmpty());
    EXPECT_EQ (rowTexts()[3], "     B");
}

TEST_F (LibraryPanelTest, RightClicksOnHeadersDoNothingEvenWhileARemovalIsArmed)
{
    importSamples ({ "Drums/Kick.wav" });
    makePanel();
    const auto before = rowTexts();

    // Row 1 is the DRUMS header. A right-click on it posts no status and changes no row.
    click (1, rightClick);
    EXPECT_EQ (rowTexts(), before);
    EXPECT_TRUE (statusTexts.isEmpty());

    // Only the arm on Kick posts a status; the two right-clicks on headers that follow neither
    // confirm nor disarm it, as the count of 1 shows.
    click (2, rightClick);
    click (1, rightClick);
    click (0, rightClick);

    EXPECT_EQ (statusTexts.size(), 1);
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "v  FAVORITES", "v  DRUMS", "REMOVE? RIGHT-CLICK AGAIN" }));

    // A left-click on the header folds DRUMS and also clears the armed removal, so its prompt row
    // disappears with the fold.
    click (1, leftClick);
    EXPECT_TRUE (panel->getArmedRemovalPath().isEmpty());
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "v  FAVORITES", ">  DRUMS" }));
}

TEST_F (LibraryPanelTest, ADoubleClickLoadsOnlyAPresentSampleAndAMissingOneIsMarkedAndSaysSo)
{
    importSamples ({ "Drums/Gone.wav", "Drums/Kick.wav" });
    (scratch / "Samples/Drums/Gone.wav").deleteFile();
    // The rescan after deleting Gone.wav makes its entry show with the "?" mark.
    ASSERT_TRUE (processor.library.rescan ("*.wav").wasOk());
    makePanel();

    const auto gone = rowOf ("?    Gone");
    ASSERT_GE (gone, 0) << rowTexts().joinIntoString (" | ");
    EXPECT_EQ (panel->lookOfRow (gone, false).textColour, kx::palette::dimText);

    // Headers, the missing entry and the out-of-range rows 99 and -1 all load nothing; only the
    // missing entry posts a failure, exactly once.
    for (const auto row : { 0, 1, gone, 99, -1 })
        panel->listBoxItemDoubleClicked (row, clickOn (*panel, leftClick, 2));

    EXPECT_TRUE (loaded.isEmpty());
    EXPECT_EQ (failureTexts, juce::StringArray ("FILE MISSING / " + (scratch / "Samples/Drums/Gone.wav").getFullPathName()));

    // A present sample loads on a double-click and is passed on as its file on disk.
    panel->listBoxItemDoubleClicked (rowOf ("     Kick"), clickOn (*panel, leftClick, 2));
    ASSERT_EQ (loaded.size(), 1);
    EXPECT_EQ (loaded[0], scratch / "Samples/Drums/Kick.wav");
}

TEST_F (LibraryPanelTest, TypingASearchFiltersByNameWithoutCaseOrAccentsAndAnEmptyOneShowsAll)
{
    // The name holds an accented letter, so a match for the plain query "KICK CAFE" shows that
    // accents are ignored.
    const juce::String cafe (juce::CharPointer_UTF8 ("Kick Caf\xc3\xa9"));
    importSamples ({ "Drums/" + cafe + ".wav", "Drums/Snare.wav", "Keys/Pad.wav", "Kicks/Deep.wav" });
    markFavorite ("Drums/" + cafe + ".wav");
    makePanel();
    auto& search = panel->getSearchField();

    const auto typeAndList = [&] (const juce::String& typed)
    {
        search.setQuery (typed);
        // The rows and count label are read only after the message loop has run for 20 ms.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return std::make_pair (rowTexts(), child<juce::Label> ([] (juce::Label& l)
                                                               { return l.getText().contains ("WAVE(S)"); })
                                               ->getText());
    };

    // "kicks" finds Deep, whose name lacks the word, through its folder Kicks. Sections without a
    // match are hidden, but the FAVORITES header stays; the count shows matches out of all 4
    // samples.
    const struct
    {
        juce::String typed;
        juce::StringArray rows;
        juce::String count;
    } cases[] = {
        { "KICK CAFE", { "v  FAVORITES", "*    " + cafe, "v  DRUMS", "*    " + cafe }, "1 OF 4 WAVE(S) FOUND" },
        { "kicks", { "v  FAVORITES", "v  KICKS", "     Deep" }, "1 OF 4 WAVE(S) FOUND" },
        { "zzz", { "v  FAVORITES" }, "0 OF 4 WAVE(S) FOUND" },
        { "", { "v  FAVORITES", "*    " + cafe, "v  DRUMS", "*    " + cafe, "     Snare", "v  KEYS", "     Pad", "v  KICKS", "     Deep" }, "4 WAVE(S) LOADED" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (typeAndList (c.typed), std::make_pair (c.rows, c.count)) << c.typed;
}

TEST_F (LibraryPanelTest, ReturnLoadsTheSelectedRowAndDeleteArmsItsRemovalThenRemovesIt)
{
    importSamples ({ "Drums/Kick.wav", "Drums/Snare.wav" });
    makePanel();
    const auto kick = rowOf ("     Kick");

    // Return on a sample row loads that sample directly, with no second key press.
    panel->returnKeyPressed (kick);
    EXPECT_EQ (loaded, juce::Array<juce::File> { scratch / "Samples/Drums/Kick.wav" });

    // Return and Delete on header row 0 do nothing and post no status.
    panel->returnKeyPressed (0);
    panel->deleteKeyPressed (0);
    EXPECT_EQ (loaded.size(), 1) << "a header loads nothing";
    EXPECT_TRUE (statusTexts.isEmpty()) << "nor is it removed";

    // The first Delete arms the removal with a prompt that names the key, while the sample is
    // still kept in the library.
    panel->deleteKeyPressed (kick);
    EXPECT_EQ (statusTexts.strings.getLast(), "REMOVE KICK? DELETE AGAIN");
    EXPECT_TRUE (processor.library.containsPath ((scratch / "Samples/Drums/Kick.wav").getFullPathName()));

    panel->deleteKeyPressed (kick);
    EXPECT_EQ (statusTexts.strings.getLast(), "REMOVED FROM LIBRARY / FILE KEPT ON DISK");
    EXPECT_FALSE (processor.library.containsPath ((scratch / "Samples/Drums/Kick.wav").getFullPathName()));
}

TEST_F (LibraryPanelTest, AClickOnASamplePlaysItOnceAndThePreviewToggleStopsIt)
{
    // Five seconds of a real sine wave, so playback lasts longer than the wait below.
    kx::test::writeWav (scratch / "Samples/Keys/Pad.wav", kx::test::makeSine (1, 48000 * 5, 48000.0, 440.0, 0.5f), 48000.0);
    ASSERT_TRUE (processor.library.importFolder (scratch / "Samples", "*.wav").wasOk());
    processor.prepareToPlay (48000.0, 480);
    makePanel();

    juce::AudioBuffer<float> block (2, 480);
    juce::MidiBuffer midi;
    // Runs one block of 480 samples through the processor and returns its peak on channel 0.
    const auto nextBlockPeak = [&]
    {
        block.clear();
        processor.processBlock (block, midi);
        return block.getMagnitude (0, 480);
    };

    click (rowOf ("     Pad"), leftClick);
    auto sounded = false;

    // Polls for up to five seconds of wall clock time, so the sample may start sounding some
    // blocks after the click.
    for (const auto deadline = juce::Time::getMillisecondCounter() + 5000; ! sounded && juce::Time::getMillisecondCounter() < deadline;)
    {
        sounded = nextBlockPeak() > 0.1f;
        juce::Thread::sleep (1);
    }

    EXPECT_TRUE (sounded) << "the clicked sample never played";
    EXPECT_TRUE (loaded.isEmpty()) << "a single click does not load";

    // Turning the preview toggle off stops playback, so the next block is fully silent.
    panel->getPreviewButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (panel->getPreviewButton().getToggleState());
    EXPECT_EQ (nextBlockPeak(), 0.0f);
}

TEST_F (LibraryPanelTest, ClearNeedsASecondClickWithinTheLapse)
{
    importSamples ({ "Drums/Kick.wav" });
    makePanel();
    auto& clear = button ("CLEAR");

    // The first click only arms: the button changes its caption to SURE?, turns on, and asks for
    // confirmation.
    clear.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (clear.getButtonText(), "SURE?");
    EXPECT_TRUE (clear.getToggleState());
    EXPECT_EQ (statusTexts.strings.getLast(), "CLEAR LIBRARY? CLICK SURE? TO CONFIRM");

    // After 4250 ms the arm has run out and the button looks as it did before.
    wait (4250);
    EXPECT_EQ (clear.getButtonText(), "CLEAR");
    EXPECT_FALSE (clear.getToggleState());

    // A click after the lapse arms again instead of clearing, and the one sample is kept.
    clear.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (statusTexts.strings.getLast(), "CLEAR LIBRARY? CLICK SURE? TO CONFIRM");
    EXPECT_EQ (processor.library.getTotalSampleCount(), 1);

    // This second click comes 3750 ms after arming, within the lapse, so it clears the library.
    wait (3750);
    clear.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_EQ (statusTexts.strings.getLast(), "LIBRARY CLEARED / FILES KEPT ON DISK");
    // A fresh store reads the library file, which shows the clear reached disk while the wav
    // itself remains.
    EXPECT_EQ (kx::FileBackedLibraryStore (processor.library.getLibraryFile()).getTotalSampleCount(), 0);
    EXPECT_TRUE ((scratch / "Samples/Drums/Kick.wav").existsAsFile());
    EXPECT_EQ (rowTexts(), juce::StringArray ("v  FAVORITES"));
    EXPECT_EQ (clear.getButtonText(), "CLEAR");
    EXPECT_FALSE (panel->isTimerRunning());
}

TEST_F (LibraryPanelTest, ARowClickCancelsAnArmedClearTooButArmingClearKeepsAnArmedRemoval)
{
    importSamples ({ "Drums/Kick.wav" });
    makePanel();

    // Row 2 is Kick. Both its removal and CLEAR are armed at once below.
    click (2, rightClick);
    button ("CLEAR").triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (panel->isClearArmed());
    EXPECT_FALSE (panel->getArmedRemovalPath().isEmpty());

    // One left-click on a row cancels both arms, and CLEAR gets its caption back.
    click (2, leftClick);
    EXPECT_FALSE (panel->isClearArmed());
    EXPECT_TRUE (panel->getArmedRemovalPath().isEmpty());
    EXPECT_NE (child<juce::TextButton> ([] (juce::TextButton& b)
                                        { return b.getButtonText() == "CLEAR"; }),
               nullptr);
}

TEST_F (LibraryPanelTest, VaultButtonsFollowTheProcessorsSettings)
{
    struct Case
    {
        bool stereo;
        int bits;
        int scale;
        const char* stereoText;
        const char* bitsText;
        const char* scaleText;
    };

    makePanel();
    // The buttons are found once by their first captions and kept by pointer, because
    // refreshVaultButtons changes their text.
    auto* stereo = child<juce::TextButton> ([] (juce::TextButton& b)
                                            { return b.getButtonText() == "STEREO"; });
    auto* bits = child<juce::TextButton> ([] (juce::TextButton& b)
                                          { return b.getButtonText() == "16 BIT"; });
    auto* scale = child<juce::TextButton> ([] (juce::TextButton& b)
                                           { return b.getButtonText() == "MINOR"; });
    ASSERT_TRUE (stereo != nullptr && bits != nullptr && scale != nullptr);

    // Bits of 24 or 32 read "24 BIT" and 16 or 8 read "16 BIT"; scale 1 reads MAJOR, 2 reads
    // CHROMATIC, and both 0 and 7 read MINOR.
    for (const auto& c : { Case { true, 24, 2, "STEREO", "24 BIT", "CHROMATIC" },
                           Case { false, 16, 1, "MONO", "16 BIT", "MAJOR" },
                           Case { true, 32, 7, "STEREO", "24 BIT", "MINOR" },
                           Case { false, 8, 0, "MONO", "16 BIT", "MINOR" } })
    {
        processor.vault.settings.stereo = c.stereo;
        processor.vault.settings.bits = c.bits;
        processor.vault.kitScale = c.scale;
        panel->refreshVaultButtons();

        EXPECT_EQ (stereo->getButtonText(), c.stereoText);
        EXPECT_EQ (bits->getButtonText(), c.bitsText);
        EXPECT_EQ (scale->getButtonText(), c.scaleText);
    }
}

TEST_F (LibraryPanelTest, VaultSettingButtonsChangeTheSettingPostTheirTextAndRelabel)
{
    makePanel();

    // Each click moves its setting on one step, posts one status text in the order of the clicks,
    // and relabels the button.
    button ("MINOR").triggerClick();
    button ("16 BIT").triggerClick();
    button ("STEREO").triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_EQ (processor.vault.kitScale, 1);
    EXPECT_EQ (processor.vault.settings.bits, 24);
    EXPECT_FALSE (processor.vault.settings.stereo);
    EXPECT_EQ (statusTexts, juce::StringArray ({ "KIT PADS FOLLOW MAJOR FROM THE ROOT", "VAULT CUTS 24-BIT", "VAULT CUTS MONO (L+R)" }));
    EXPECT_EQ (button ("MAJOR").getButtonText(), "MAJOR");
    EXPECT_EQ (button ("24 BIT").getButtonText(), "24 BIT");
    EXPECT_EQ (button ("MONO").getButtonText(), "MONO");
}

TEST_F (LibraryPanelTest, TheRecordButtonIsOnWhileATakeRunsAndReadsVaultRecAfterwards)
{
    makePanel();
    // The processor is prepared before the click, since a take starts only on a prepared
    // processor.
    processor.prepareToPlay (48000.0, 512);
    auto& record = panel->getRecordButton();
    EXPECT_EQ (record.getComponentID(), "vaultRecord");

    record.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_TRUE (processor.vault.getRecorder().isTakeRunning()) << statusTexts.joinIntoString (" | ");
    EXPECT_TRUE (record.getToggleState());

    // Sets the caption a running take could show, so the check below proves that
    // refreshVaultButtons puts "VAULT REC" back.
    record.setButtonText ("STOP 0:03");
    record.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // Collecting the take before the refresh, so the button reads its state after the take has
    // ended.
    processor.vault.collectTake();
    panel->refreshVaultButtons();

    EXPECT_FALSE (record.getToggleState());
    EXPECT_EQ (record.getButtonText(), "VAULT REC");
}

TEST_F (LibraryPanelTest, OpenVaultCreatesTheVaultFolderAndSaysWhenNoFileBrowserCanShowIt)
{
    // No file browser can be found, as on a desktop without one.
    const kx::test::ScopedEnvironment noBrowsers ("PATH", (scratch / "empty").getFullPathName());
    makePanel();
    // The vault folder does not exist yet; the click below creates it.
    ASSERT_FALSE ((scratch / "vault").exists());

    button ("OPEN VAULT").triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_TRUE ((scratch / "vault").isDirectory());
    ASSERT_EQ (failureTexts.size(), 1);
    // The one failure ends with the vault path, so the user can still find the folder by hand.
    EXPECT_TRUE (failureTexts[0].endsWith ((scratch / "vault").getFullPathName())) << failureTexts[0];
}

TEST_F (LibraryPanelTest, LayoutAtTheDesignSize)
{
    makePanel();

    auto* list = child<juce::ListBox>();
    ASSERT_NE (list, nullptr);
    // The expected bounds are those at the 311 by 468 size that makePanel sets.
    EXPECT_EQ (panel->getSearchField().getBounds(), juce::Rectangle<int> (11, 186, 217, 24));
    EXPECT_EQ (panel->getPreviewButton().getBounds(), juce::Rectangle<int> (230, 186, 70, 24));
    EXPECT_EQ (list->getBounds(), juce::Rectangle<int> (10, 212, 291, 221));
    EXPECT_EQ (list->getRowHeight(), 24);

    // Each pair is a caption and the bounds expected for the button with that caption at the
    // design size.
    const std::pair<const char*, juce::Rectangle<int>> expected[] = {
        { "IMPORT FOLDER", { 11, 36, 289, 28 } },
        { "COLLECT SAMPLE", { 11, 66, 289, 28 } },
        { "RESCAN", { 11, 96, 95, 28 } },
        { "FAVORITE", { 108, 96, 95, 28 } },
        { "CLEAR", { 205, 96, 95, 28 } },
        { "VAULT REC", { 11, 126, 95, 28 } },
        { "PRINT TOKEN", { 108, 126, 95, 28 } },
        { "PRINT KIT", { 205, 126, 95, 28 } },
        { "STEREO", { 11, 156, 70, 24 } },
        { "16 BIT", { 83, 156, 70, 24 } },
        { "MINOR", { 155, 156, 70, 24 } },
        { "OPEN VAULT", { 227, 156, 73, 24 } },
    };

    for (const auto& [caption, bounds] : expected)
        EXPECT_EQ (button (caption).getBounds(), bounds) << caption;

    auto* title = child<juce::Label> ([] (juce::Label& l)
                                      { return l.getText() == "GAME SELECT / LIBRARY"; });
    ASSERT_NE (title, nullptr);
    EXPECT_EQ (title->getBounds(), juce::Rectangle<int> (10, 10, 291, 25));

    // A size far too small for the layout must still leave the list with no negative width or
    // height.
    panel->setSize (15, 40);
    EXPECT_GE (list->getHeight(), 0);
    EXPECT_GE (list->getWidth(), 0);
}

TEST_F (LibraryPanelTest, PaintingDrawsTheArmedFillAndTheRowText)
{
    importSamples ({ "Drums/Kick.wav", "Drums/Snare.wav" });
    markFavorite ("Drums/Kick.wav");
    makePanel();
    // Rows are FAVORITES, Kick, DRUMS, Kick, Snare, so Snare's armed row is row 4.
    click (rowOf ("     Snare"), rightClick);

    const auto paintRow = [this] (int row)
    {
        juce::Image image (juce::Image::ARGB, 291, 24, true);
        juce::Graphics g (image);
        panel->paintListBoxItem (row, g, 291, 24, false);
        return image;
    };

    // Near the right edge the armed row has a partly see-through red fill with no green or blue.
    const auto armedFill = paintRow (4).getPixelAt (288, 2);
    EXPECT_EQ (armedFill.getAlpha(), 0x59);
    EXPECT_GT (armedFill.getRed(), 0xf0);
    EXPECT_EQ (armedFill.getGreen() + armedFill.getBlue(), 0);

    // Row 1 is the favourite Kick: some of its text pixels are amber, and the same corner pixel
    // stays unfilled.
    const auto favorite = paintRow (1);
    auto amberPixels = 0;

    for (int x = 0; x < 291; ++x)
        for (int y = 0; y < 24; ++y)
            amberPixels += favorite.getPixelAt (x, y).getRed() > 200 && favorite.getPixelAt (x, y).getBlue() < 120 ? 1 : 0;

    EXPECT_GT (amberPixels, 20);
    EXPECT_TRUE (favorite.getPixelAt (288, 2).isTransparent());
}

TEST_F (LibraryPanelTest, TheWheelAnywhereOverThePanelScrollsTheList)
{
    juce::StringArray names;

    // Forty samples make the list taller than its 221 pixel view, so there is room to scroll.
    for (int i = 0; i < 40; ++i)
        names.add ("Drums/Hit " + juce::String (i) + ".wav");

    importSamples (names);
    makePanel();
    auto* list = child<juce::ListBox>();
    auto& rescan = button ("RESCAN");

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -1.0f;
    // The wheel event comes from the RESCAN button, not from the list, yet it still scrolls the
    // list.
    panel->mouseWheelMove (clickOn (rescan, {}), wheel);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_GT (list->getViewport()->getViewPositionY(), 0);
}

TEST_F (LibraryPanelTest, TheWheelOverAShortListGoesNowhereAndReturns)
{
    importSamples ({ "Drums/Kick.wav" });
    makePanel();
    auto* list = child<juce::ListBox>();

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -1.0f;
    // With one sample nothing overflows; a wheel over the list or over the panel leaves the view
    // at the top.
    list->mouseWheelMove (clickOn (*list, {}), wheel);
    panel->mouseWheelMove (clickOn (*panel, {}), wheel);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_EQ (list->getViewport()->getViewPositionY(), 0);
}

// Failures reach the status line as failures, so they are drawn in the error colour.
TEST_F (LibraryPanelTest, ImportThroughTheChooserListsTheFolderReportsFailuresAsSuchAndACancelDoesNothing)
{
    scratch.touch ("Pack/Bass/Sub.wav");
    scratch.touch ("Empty/readme.txt");
    makePanel();
    auto& import = button ("IMPORT FOLDER");

    import.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (statusTexts.isEmpty());
    EXPECT_EQ (dialogs.titles, juce::StringArray ("Import sample folder"));

    dialogs.reply = scratch / "Empty";
    import.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // A folder without wav files posts a failure that names the folder.
    EXPECT_EQ (statusTexts.strings.getLast(), "No audio files found in Empty");

    dialogs.reply = scratch / "Pack";
    import.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (statusTexts.strings.getLast(), "LIBRARY IMPORTED");
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "v  FAVORITES", "v  BASS", "     Sub" }));

    EXPECT_EQ (failureTexts, juce::StringArray ("No audio files found in Empty"));
    EXPECT_EQ (newsTexts, juce::StringArray ("LIBRARY IMPORTED"));

    // Fills the library file to its limit and reloads it, so importing Pack again reports its one
    // file as not added.
    kx::test::writeGeneratedLibrary (processor.library.getLibraryFile(), kx::lib::kMaxSamples);
    processor.library.loadFromDisk();
    import.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (failureTexts.strings.getLast(), "LIBRARY FULL / 1 FILE NOT ADDED");
}

TEST_F (LibraryPanelTest, RefreshFollowsChangesMadeOutsideThePanel)
{
    importSamples ({ "Drums/Kick.wav" });
    makePanel();

    // The favourite is saved behind the panel's back and shows only after refresh.
    markFavorite ("Drums/Kick.wav");
    panel->refresh();
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "v  FAVORITES", "*    Kick", "v  DRUMS", "*    Kick" }));

    // A second store on the same file writes a new sample; after refresh there are still 4 rows,
    // since the processor's store has not read the file again.
    kx::FileBackedLibraryStore other (processor.library.getLibraryFile());
    ASSERT_TRUE (other.importFolder (scratch / "Samples", "*.wav").wasOk());
    scratch.touch ("More/Keys/Pad.wav");
    ASSERT_TRUE (other.importFolder (scratch / "More", "*.wav").wasOk());
    panel->refresh();
    EXPECT_EQ (rowTexts().size(), 4) << "another store's change shows after this store reloads";

    // After the processor's own store rescans, the next refresh shows Pad under KEYS.
    ASSERT_TRUE (processor.library.rescan ("*.wav").wasOk());
    panel->refresh();
    EXPECT_EQ (rowTexts(), juce::StringArray ({ "v  FAVORITES", "*    Kick", "v  DRUMS", "*    Kick", "v  KEYS", "     Pad" }));
}

// The list keeps rows by number; the panel has to keep the selected entry in its place.
TEST_F (LibraryPanelTest, TheSelectionStaysOnItsEntryThroughEveryRefresh)
{
    importSamples ({ "Drums/Kick.wav", "Keys/Pad.wav" });
    kx::test::writeWav (scratch / "Samples/Drums/Snare.wav", kx::test::makeSine (1, 4800, 48000.0, 440.0), 48000.0);
    ASSERT_TRUE (processor.library.importFolder (scratch / "Samples", "*.wav").wasOk());
    makePanel();
    // Here a double-click really loads the file into the processor.
    panel->onLoad = [this] (const juce::File& file)
    { ASSERT_TRUE (processor.loadSampleFile (file).wasOk()); };
    auto* list = child<juce::ListBox>();
    kx::FileBackedLibraryStore otherInstance (processor.library.getLibraryFile());

    list->selectRow (rowOf ("     Snare"));
    panel->listBoxItemDoubleClicked (rowOf ("     Snare"), clickOn (*panel, leftClick, 2));
    // onClick is called directly, so the favourite toggles without going through the message loop.
    button ("FAVORITE").onClick();
    ASSERT_EQ (rowTexts(), juce::StringArray ({ "v  FAVORITES", "*    Snare", "v  DRUMS", "     Kick", "*    Snare", "v  KEYS", "     Pad" }));
    // Snare was selected under DRUMS and stays there, on row 4, not on its new copy under
    // FAVORITES.
    EXPECT_EQ (selectedRow(), 4) << "the entry chosen in its category stays there";

    const auto snare = (scratch / "Samples/Drums/Snare.wav").getFullPathName();
    // Runs one change, then checks both the rows and the selected row, with the step name shown on
    // failure.
    const auto followed = [&] (const char* step, std::function<void()> change, juce::StringArray rowsAfter, int selectedAfter)
    {
        change();
        EXPECT_EQ (rowTexts(), rowsAfter) << step;
        EXPECT_EQ (selectedRow(), selectedAfter) << step;
    };

    // Folding FAVORITES moves Snare up from row 4 to row 3, and the selection follows it.
    followed (
        "fold the section above", [&]
        { click (0, leftClick); },
        { ">  FAVORITES", "v  DRUMS", "     Kick", "*    Snare", "v  KEYS", "     Pad" }, 3);
    // While Snare's own section is folded nothing is selected, but the panel still knows the
    // entry.
    followed (
        "fold its own section", [&]
        { click (1, leftClick); },
        { ">  FAVORITES", ">  DRUMS", "v  KEYS", "     Pad" }, -1);
    followed (
        "unfold it", [&]
        { click (1, leftClick); },
        { ">  FAVORITES", "v  DRUMS", "     Kick", "*    Snare", "v  KEYS", "     Pad" }, 3);
    // Clap sorts above Kick, so Snare moves down to row 4, and the selection moves with it.
    followed (
        "another instance adds a sample above it", [&]
        {
                  scratch.touch ("More/Drums/Clap.wav");
                  ASSERT_TRUE (otherInstance.importFolder (scratch / "More", "*.wav").wasOk());
                  // The processor's store reloads the file so it sees what the other instance
                  // wrote.
                  processor.library.loadFromDisk();
                  panel->refresh(); },
        { ">  FAVORITES", "v  DRUMS", "     Clap", "     Kick", "*    Snare", "v  KEYS", "     Pad" }, 4);
    // The selected favourites copy disappears, so the selection falls back to the same sample
    // under DRUMS on row 4.
    followed (
        "another instance takes away its favourite while it is selected in the favourites", [&]
        {
                  click (0, leftClick);
                  list->selectRow (1);
                  ASSERT_TRUE (kx::toggleFavorite (otherInstance, snare).wasOk());
                  processor.library.loadFromDisk();
                  panel->refresh(); },
        { "v  FAVORITES", "v  DRUMS", "     Clap", "     Kick", "     Snare", "v  KEYS", "     Pad" }, 4);
    // Selecting a header and right-clicking it leaves the selection on Snare's row.
    followed (
        "a right-click on a header", [&]
        {
                  list->selectRow (0);
                  click (0, rightClick); },
        { "v  FAVORITES", "v  DRUMS", "     Clap", "     Kick", "     Snare", "v  KEYS", "     Pad" }, 4);
    // Once the sample itself is gone, no row is selected.
    followed (
        "another instance removes it", [&]
        {
                  ASSERT_TRUE (otherInstance.removeSample (snare).wasOk());
                  processor.library.loadFromDisk();
                  panel->refresh(); },
        { "v  FAVORITES", "v  DRUMS", "     Clap", "     Kick", "v  KEYS", "     Pad" }, -1);
}

TEST_F (LibraryPanelTest, SamplesOfOneNameInASectionShowTheFolderWhereTheirPathsPart)
{
    importSamples ({ "Drums/Kick.wav", "Drums/Snare.wav", "Old Pack/Drums/Kick.wav", "Old Pack/Drums/Snare 2.wav" });
    scratch.touch ("collect/Collected/Snare.wav");
    ASSERT_TRUE (processor.library.importFolder (scratch / "collect", "*.wav").wasOk());
    markFavorite ("Drums/Snare.wav");
    // The Collected Snare becomes a favourite too, so FAVORITES holds two entries of the same
    // name.
    ASSERT_TRUE (processor.library.save ((scratch / "collect/Collected/Snare.wav").getFullPathName(), []
                                         {
        kx::SampleMetadata metadata;
        metadata.favorite = true;
        return metadata; }())
                     .wasOk());
    makePanel();

    ASSERT_EQ (rowTexts(), juce::StringArray ({ "v  FAVORITES", "*    Snare", "*    Snare", "v  COLLECTED", "*    Snare", "v  DRUMS", "     Kick", "     Kick", "*    Snare", "     Snare 2" }));

    juce::StringArray hints;

    for (int row = 0; row < panel->getNumRows(); ++row)
        hints.add (panel->lookOfRow (row, false).folderHint);

    // In FAVORITES each Snare gets its section folder as a hint. In DRUMS both Kicks share Drums,
    // so the hints go up to where their paths part: Samples and Old Pack. Names shown only once
    // get no hint.
    EXPECT_EQ (hints, juce::StringArray ({ "", "Drums", "Collected", "", "", "", "Samples", "Old Pack", "", "" }));

    // Returns the strongest alpha in the strip from x 200 to 284, where a hint is drawn.
    const auto inkAtTheRight = [this] (int row)
    {
        juce::Image image (juce::Image::ARGB, 291, 24, true);
        juce::Graphics g (image);
        panel->paintListBoxItem (row, g, 291, 24, false);
        auto brightest = 0.0f;

        for (int x = 200; x < 285; ++x)
            for (int y = 0; y < 24; ++y)
                brightest = juce::jmax (brightest, image.getPixelAt (x, y).getAlpha() / 255.0f);

        return brightest;
    };

    // Row 6 is the first Kick, hinted "Samples"; row 9 is "Snare 2", whose name is unique.
    EXPECT_GT (inkAtTheRight (6), 0.1f) << "the hint is drawn";
    EXPECT_LT (inkAtTheRight (6), 0.6f) << "dim";
    EXPECT_EQ (inkAtTheRight (9), 0.0f) << "a name of its own needs no hint";
}

} // namespace
