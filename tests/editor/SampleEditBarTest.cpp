#include "editor/SampleEditBar.h"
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
        bar.onTokenChanged = [this]
        {
            ++tokenChanges;
            bar.show (processor.token.view());
        };
        bar.show (processor.token.view());
    }

    void load (double seconds)
    {
        const auto file = kx::test::writeWav (scratch / "tone C3.wav", kx::test::makeSine (1, (int) (44100 * seconds), 44100.0, 440.0), 44100.0);
        ASSERT_TRUE (processor.loadSampleFile (file).wasOk());
        bar.show (processor.token.view());
    }

    juce::Button& button (const juce::String& textOrId)
    {
        for (auto* child : bar.getChildren())
            if (auto* found = dynamic_cast<juce::Button*> (child); found != nullptr && (found->getButtonText() == textOrId || found->getComponentID() == textOrId))
                return *found;

        throw std::runtime_error ("no button " + textOrId.toStdString());
    }

    ScratchFolder scratch;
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
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (tokenChanges, 1);
    EXPECT_EQ (status.getText(), "LOOP UPDATED");
    EXPECT_EQ (status.getTextColour(), juce::Colour (0xff20e6ff));
    EXPECT_TRUE (button ("LOOP ON").getToggleState());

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
    bar.onFadesChanged = [&fadeChanges] { ++fadeChanges; };

    button ("fadeOutCurve").triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_EQ (button ("fadeOutCurve").getButtonText(), "EXP");
    EXPECT_EQ (button ("fadeInCurve").getButtonText(), "LINEAR");
    EXPECT_EQ (processor.token.view().edits.fadeOutCurve, 1);
    EXPECT_EQ (fadeChanges, 1);
}

} // namespace
