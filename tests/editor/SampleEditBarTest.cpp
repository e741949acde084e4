/*
 * Drives the sample edit bar against a real processor. The fixture writes sine files and loads
 * them, finds the bar's buttons and text boxes among its children, and commits typed text the way
 * a box's editor does. The bar is shown the processor's current token view after every change made
 * straight to the token. Changes the bar starts itself come back through onTokenChanged, which
 * shows the view again. The tests cover enabling, the loop switch, fade curves, typed fade lengths
 * and the typed root note, and read results from the token and the status line.
 */
#include "editor/SampleEditBar.h"
#include "engine/RootNoteDetector.h"
#include "plugin/PluginProcessor.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
using kx::test::ScratchFolder;

class EditBar : public ::testing::Test
{
protected:
    EditBar()
    {
        // Counts each change the bar reports and shows the new view, because the tests go on to
        // read the bar's boxes and buttons.
        bar.onTokenChanged = [this]
        {
            ++tokenChanges;
            bar.show (processor.token.view());
        };
        bar.show (processor.token.view());
    }

    void load (double seconds)
    {
        // The C3 in the file name is what the root tests expect to turn into note 60 with source
        // FILENAME; the tone is a 440 Hz sine at 44.1 kHz, lasting the given number of seconds.
        const auto file = kx::test::writeWav (scratch / "tone C3.wav", kx::test::makeSine (1, (int) (44100 * seconds), 44100.0, 440.0), 44100.0);
        ASSERT_TRUE (processor.loadSampleFile (file).wasOk());
        bar.show (processor.token.view());
    }

    juce::Button& button (const juce::String& textOrId)
    {
        // Matches either the visible text or the component ID and returns the first direct child
        // that fits; buttons nested deeper are not searched.
        for (auto* child : bar.getChildren())
            if (auto* found = dynamic_cast<juce::Button*> (child); found != nullptr && (found->getButtonText() == textOrId || found->getComponentID() == textOrId))
                return *found;

        throw std::runtime_error ("no button " + textOrId.toStdString());
    }

    juce::Label& textBox (const juce::String& componentId)
    {
        // The text box is a Label one level inside the child with the given ID, not a direct child
        // of the bar.
        for (auto* child : bar.getChildren())
            if (child->getComponentID() == componentId)
                for (auto* part : child->getChildren())
                    if (auto* box = dynamic_cast<juce::Label*> (part))
                        return *box;

        throw std::runtime_error ("no text box in " + componentId.toStdString());
    }

    // Commits the text as the box's editor does on return.
    void type (const juce::String& componentId, const juce::String& text) { textBox (componentId).setText (text, juce::sendNotificationSync); }

    juce::String shownText (const juce::String& componentId) { return textBox (componentId).getText(); }

    juce::String rootSource()
    {
        // The first Label placed directly on the bar is taken as the root-source label, so its
        // place among the bar's labels matters.
        for (auto* child : bar.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label->getText();

        throw std::runtime_error ("no root source label");
    }

    ScratchFolder scratch;
    // Members are built in declaration order. The library variable therefore points into the
    // scratch folder before the processor exists, and the processor and status line exist before
    // the bar that takes them.
    kx::test::ScopedEnvironment library { "KESTRIX_LIBRARY_FILE", (scratch / "library.xml").getFullPathName() };
    kx::KestrixProcessor processor;
    kx::StatusLine status;
    kx::SampleEditBar bar { processor, status };
    int tokenChanges = 0;
};

TEST_F (EditBar, WaitsForALoadedToken)
{
    for (auto* child : bar.getChildren())
    {
        // Labels are skipped here; every other child must start disabled until a sample is loaded.
        if (dynamic_cast<juce::Label*> (child) == nullptr)
        {
            EXPECT_FALSE (child->isEnabled()) << child->getComponentID();
        }
    }

    load (1.0);

    for (auto* child : bar.getChildren())
        EXPECT_TRUE (child->isEnabled()) << child->getComponentID();
}

TEST_F (EditBar, TheLoopSwitchReportsWhatHappenedAfterTheEditorCaughtUp)
{
    load (1.0);
    button ("LOOP OFF").triggerClick();
    // Runs the message loop for 20 ms so that work queued by the click is delivered before the
    // checks.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (tokenChanges, 1);
    EXPECT_EQ (status.getText(), "LOOP UPDATED");
    EXPECT_EQ (status.getTextColour(), juce::Colour (0xff20e6ff));
    EXPECT_TRUE (button ("LOOP ON").getToggleState());

    // A 0.2 second tone is expected to be refused a sustain loop, and the refusal is reported in
    // orangered.
    load (0.2);
    button ("LOOP OFF").triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (status.getText(), "Sample too short or quiet to sustain-loop.");
    EXPECT_EQ (status.getTextColour(), juce::Colours::orangered);
}

TEST_F (EditBar, CurveButtonsStepTheirFadeAndShowItsShape)
{
    load (1.0);
    int fadeChanges = 0;
    bar.onFadesChanged = [&fadeChanges]
    { ++fadeChanges; };

    button ("fadeOutCurve").triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_EQ (button ("fadeOutCurve").getButtonText(), "EXP");
    EXPECT_EQ (button ("fadeInCurve").getButtonText(), "LINEAR");
    // Curve 1 is the step after the starting curve, and its button shows EXP.
    EXPECT_EQ (processor.token.view().edits.fadeOutCurve, 1);
    EXPECT_EQ (fadeChanges, 1);
}

TEST_F (EditBar, FadeBoxesTakeTypedDurationsInWholeMillisecondsAndShowThemWithTheirUnit)
{
    EXPECT_EQ (shownText ("fadeIn"), "0 ms") << "an untouched box shows its unit too";
    EXPECT_EQ (shownText ("fadeOut"), "0 ms");
    load (10.0);
    EXPECT_EQ (shownText ("fadeIn"), "0 ms");

    // The cases run in order on one box. "soon" is no duration, so the 1234 ms from the case
    // before stays. "600 s" is stored in full but shown as 10.00 s, the length of the loaded tone.
    // "12.4 ms" is stored as 12, and a bare number is read as milliseconds.
    const struct
    {
        const char* typed;
        float fadeMs;
        const char* shown;
    } cases[] = {
        { "5 s", 5000.0f, "5.00 s" },
        { "200 ms", 200.0f, "200 ms" },
        { "1.5s", 1500.0f, "1.50 s" },
        { "750", 750.0f, "750 ms" },
        { "12.4 ms", 12.0f, "12 ms" },
        { "600 s", 600000.0f, "10.00 s" },
        { "1234 ms", 1234.0f, "1.234 s" },
        { "soon", 1234.0f, "1.234 s" },
        { "0", 0.0f, "0 ms" },
    };

    for (const auto& c : cases)
    {
        type ("fadeOut", c.typed);
        EXPECT_FLOAT_EQ (processor.token.view().edits.fadeOutMs, c.fadeMs) << c.typed;
        EXPECT_EQ (shownText ("fadeOut"), c.shown) << c.typed;
    }
}

TEST_F (EditBar, AFadeTypedLongerThanTheRegionIsKeptShownAsHeardAndReported)
{
    load (10.0);

    const struct
    {
        const char* box;
        const char* report;
    } cases[] = {
        { "fadeIn", "FADE-IN SHORTENED TO FIT THE REGION / 1.00 s" },
        { "fadeOut", "FADE-OUT SHORTENED TO FIT THE REGION / 1.00 s" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.box);
        // Ends the region at 44100 samples, one second of the 44.1 kHz tone, and clears both fades
        // so that one case's 5 s fade does not carry into the next.
        processor.token.setTrim (-1.0, 44100.0);
        processor.token.setFadeIn (0.0f, 0);
        processor.token.setFadeOut (0.0f, 0);
        bar.show (processor.token.view());

        type (c.box, "5 s");
        const auto stored = [this, &c]
        { return juce::String (c.box) == "fadeIn" ? processor.token.view().edits.fadeInMs : processor.token.view().edits.fadeOutMs; };
        EXPECT_FLOAT_EQ (stored(), 5000.0f);
        EXPECT_EQ (shownText (c.box), "1.00 s");
        EXPECT_EQ (status.getText(), c.report);

        // 4410 samples is 100 ms, so the same stored 5 s fade is now shown as 100 ms.
        processor.token.setTrim (-1.0, 4410.0);
        bar.show (processor.token.view());
        EXPECT_EQ (shownText (c.box), "100 ms");
        EXPECT_FLOAT_EQ (stored(), 5000.0f) << "showing it shortens nothing";

        processor.token.setTrim (-1.0, -1.0);
        bar.show (processor.token.view());
        EXPECT_EQ (shownText (c.box), "5.00 s") << "a wide enough region brings the length back";
    }
}

TEST_F (EditBar, TheRootBoxTakesNoteNamesAndNumbersAndTurnsManualAtOnce)
{
    load (1.0);
    ASSERT_EQ (processor.token.view().root.note, 60);
    ASSERT_EQ (rootSource(), "FILENAME");

    const struct
    {
        const char* typed;
        int root;
    } accepted[] = { { "A2", 57 }, { "D#3", 63 }, { "Eb3", 63 }, { "D3 62", 62 }, { "C-2", 0 }, { "G8", 127 }, { "72", 72 } };

    for (const auto& c : accepted)
    {
        type ("rootNote", c.typed);
        EXPECT_EQ (processor.token.view().root.note, c.root) << c.typed;
        EXPECT_EQ (processor.token.view().root.source, kx::RootSource::manual) << c.typed;
        EXPECT_EQ (rootSource(), "MANUAL") << c.typed;
        EXPECT_EQ (shownText ("rootNote"), kx::RootNoteDetector::noteName (c.root) + " " + juce::String (c.root)) << c.typed;
    }
}

TEST_F (EditBar, TheRootBoxRefusesWhatIsNoNoteAndKeepsTheRoot)
{
    load (1.0);

    // Refused inputs: text with no note, a name whose number disagrees (D3 is 62), values past 127
    // given as a number or a name, and a fraction.
    for (const auto* typed : { "xyz", "D3 61", "128", "G#8", "60.5" })
    {
        type ("rootNote", typed);
        EXPECT_EQ (processor.token.view().root.note, 60) << typed;
        EXPECT_EQ (rootSource(), "FILENAME") << typed;
        EXPECT_EQ (shownText ("rootNote"), "C3 60") << typed;
        EXPECT_EQ (status.getText(), "ROOT NOT CHANGED / NOT A NOTE: " + juce::String (typed));
        EXPECT_EQ (status.getTextColour(), juce::Colours::orangered) << typed;
    }
}

} // namespace
