/*
 * Tests undo and redo in the editor: keyboard shortcuts, the UNDO and REDO buttons with their
 * tooltips and enabled state, gestures, knob steps and fade-bar drags. The fixture loads a
 * one-second tone before building the editor, so loading the tone is the first step in the
 * history. Edits are made through processor.edits and read back from the token view. Because the
 * history belongs to the processor, it survives when the editor is destroyed and rebuilt.
 */
#include "editor/UndoControls.h"
#include "editor/ParamKnob.h"
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using kx::KestrixEditor;
using kx::KestrixProcessor;

// Searches depth-first in child order and returns the first component with the ID at any depth, or
// nullptr if none has it.
juce::Component* findById (juce::Component& parent, const juce::String& id)
{
    for (auto* child : parent.getChildren())
    {
        if (child->getComponentID() == id)
            return child;

        if (auto* found = findById (*child, id))
            return found;
    }

    return nullptr;
}

class EditorUndo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The processor's token must hold a sample before the editor is built, which is why the
        // editor is created here and not as a member initialiser.
        const auto tone = kx::test::writeWav (scratch / "tone.wav", kx::test::makeSine (1, 44100, 44100.0, 440.0), 44100.0);
        ASSERT_TRUE (processor.insertToken (tone).wasOk());
        editor = std::make_unique<KestrixEditor> (processor);
    }

    juce::Button& button (const juce::String& id)
    {
        auto* found = dynamic_cast<juce::Button*> (findById (*editor, id));
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }

    float fadeIn() const { return processor.token.view().edits.fadeInMs; }

    kx::test::ScratchFolder scratch;
    KestrixProcessor processor;
    std::unique_ptr<KestrixEditor> editor;
};

TEST_F (EditorUndo, KeysUndoAndRedo)
{
    // Two steps, 0 to 100 and 100 to 200, for the presses to walk through.
    processor.edits.setFadeInLength (100.0f);
    processor.edits.setFadeInLength (200.0f);

    const auto ctrl = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;

    // Traced in order: Ctrl+Z undoes to 100, and a plain z is not taken. A second Ctrl+Z reaches
    // 0, and Ctrl+Shift+Z redoes to 100. Ctrl+Y redoes to 200. Another Ctrl+Y is still taken with
    // nothing left to redo, and Alt added to Ctrl+Y is not taken.
    const struct
    {
        juce::KeyPress key;
        bool taken;
        float fadeAfter;
    } presses[] = {
        { juce::KeyPress ('z', ctrl, 'z'), true, 100.0f },
        { juce::KeyPress ('z', {}, 'z'), false, 100.0f },
        { juce::KeyPress ('z', ctrl, 'z'), true, 0.0f },
        { juce::KeyPress ('Z', ctrl | shift, 'Z'), true, 100.0f },
        { juce::KeyPress ('y', ctrl, 'y'), true, 200.0f },
        { juce::KeyPress ('y', ctrl, 'y'), true, 200.0f },
        { juce::KeyPress ('y', ctrl | juce::ModifierKeys::altModifier, 'y'), false, 200.0f },
    };

    for (const auto& press : presses)
    {
        EXPECT_EQ (editor->keyPressed (press.key), press.taken) << press.key.getTextDescription();
        EXPECT_EQ (fadeIn(), press.fadeAfter) << press.key.getTextDescription();
    }
}

TEST_F (EditorUndo, ButtonsActNameTheirStepsAndDimWhenThereIsNone)
{
    auto& undo = button ("undo");
    auto& redo = button ("redo");

    // tick is called before each check so the buttons show the current history.
    const auto expectButtons = [&] (bool canUndo, const juce::String& undoTip, bool canRedo, const juce::String& redoTip)
    {
        editor->tick();
        EXPECT_EQ (undo.isEnabled(), canUndo);
        EXPECT_EQ (undo.getTooltip(), undoTip);
        EXPECT_EQ (redo.isEnabled(), canRedo);
        EXPECT_EQ (redo.getTooltip(), redoTip);
    };

    expectButtons (true, "Undo: load tone.wav", false, "Nothing to redo");
    EXPECT_EQ (undo.getTitle(), "Undo");
    EXPECT_EQ (redo.getTitle(), "Redo");

    processor.edits.stepFadeOutCurve();
    expectButtons (true, "Undo: fade out curve", false, "Nothing to redo");

    undo.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (processor.token.view().edits.fadeOutCurve, 0);
    expectButtons (true, "Undo: load tone.wav", true, "Redo: fade out curve");

    undo.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // Undoing the load itself leaves no sample, and nothing further to undo.
    EXPECT_EQ (processor.token.view().status, kx::SampleStatus::none);
    expectButtons (false, "Nothing to undo", true, "Redo: load tone.wav");

    redo.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    redo.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (processor.token.view().edits.fadeOutCurve, 1);
    expectButtons (true, "Undo: fade out curve", false, "Nothing to redo");
}

// A gesture still open when UNDO comes becomes the step that is undone, and is the one named.
TEST_F (EditorUndo, UndoNamesTheStepItUndidEvenOneItClosedFirst)
{
    kx::UndoControls controls (processor);
    std::vector<std::pair<bool, juce::String>> stepped;
    controls.onStepped = [&] (bool undone, const juce::String& label)
    { stepped.emplace_back (undone, label); };

    // The gesture is left open on purpose, so undo has to close it before undoing it.
    processor.edits.beginGesture ("drag fade in");
    processor.edits.setFadeInLength (300.0f);

    controls.undo();
    controls.redo();

    // Both callbacks carry the gesture's label, and redo restores its 300 ms.
    EXPECT_EQ (stepped, (std::vector<std::pair<bool, juce::String>> { { true, "drag fade in" }, { false, "drag fade in" } }));
    EXPECT_EQ (fadeIn(), 300.0f);
}

TEST_F (EditorUndo, TheHistoryOutlivesTheEditor)
{
    processor.edits.stepFadeInCurve();
    // Only the editor goes; the processor, and the step it recorded, stay.
    editor.reset();

    editor = std::make_unique<KestrixEditor> (processor);
    editor->tick();
    EXPECT_EQ (button ("undo").getTooltip(), "Undo: fade in curve");

    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 'z')));
    EXPECT_EQ (processor.token.view().edits.fadeInCurve, 0);
}

TEST_F (EditorUndo, AKnobsResetAndArrowKeysAreOneStepEach)
{
    kx::ParamKnob knob (processor, "attack", "ATTACK");
    auto* attack = processor.parameters.getParameter ("attack");
    attack->setValueNotifyingHost (0.5f);
    // Taken after the host set 0.5, so that value is the base the two undos return to.
    const auto steps = processor.edits.history().size();

    knob.slider.perform (kx::CompactSlider::MenuAction::resetToDefault);
    EXPECT_TRUE (knob.slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    // The reset and the arrow press count as one step each.
    ASSERT_EQ (processor.edits.history().size(), steps + 2);
    EXPECT_EQ (processor.edits.history().undoLabel(), "attack");

    ASSERT_TRUE (processor.edits.undo());
    EXPECT_FLOAT_EQ (attack->getValue(), attack->getDefaultValue());
    ASSERT_TRUE (processor.edits.undo());
    EXPECT_FLOAT_EQ (attack->getValue(), 0.5f) << "back to where the host had left it";
}

TEST_F (EditorUndo, TheButtonsSitWhereNothingElseDoes)
{
    for (const auto* id : { "undo", "redo" })
    {
        auto& placed = button (id);
        ASSERT_NE (placed.getParentComponent(), nullptr);
        EXPECT_FALSE (placed.getBounds().isEmpty()) << id;

        // Hidden siblings may overlap; only visible ones must stay clear of the button.
        for (const auto* other : placed.getParentComponent()->getChildren())
        {
            if (other != &placed && other->isVisible())
            {
                EXPECT_FALSE (other->getBounds().intersects (placed.getBounds())) << id << " under " << other->getComponentID() << " " << other->getBounds().toString();
            }
        }
    }
}

TEST_F (EditorUndo, ADragOnTheFadeBarIsOneStep)
{
    auto* bar = dynamic_cast<juce::Slider*> (findById (*editor, "fadeIn"));
    ASSERT_NE (bar, nullptr);
    const auto steps = processor.edits.history().size();

    {
        // The notification spans all three values, so they are recorded as one step that undoes
        // straight back to 0.
        const juce::Slider::ScopedDragNotification drag (*bar);
        for (const auto ms : { 50.0, 120.0, 400.0 })
            bar->setValue (ms, juce::sendNotificationSync);
    }

    EXPECT_EQ (processor.edits.history().size(), steps + 1);
    EXPECT_EQ (fadeIn(), 400.0f);
    ASSERT_TRUE (processor.edits.undo());
    EXPECT_EQ (fadeIn(), 0.0f);
}

} // namespace
