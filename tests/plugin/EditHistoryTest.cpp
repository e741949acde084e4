/*
 * Tests EditHistory first on its own: undo runs newest first, a push clears what could be redone,
 * and bounds on step count and sample bytes drop the oldest steps, counting a shared sample once.
 * Then it drives UserEdits through a full processor. Each token edit, parameter gesture, token
 * switch and preset step must become one labelled step that undoes and redoes. Edits that change
 * nothing, and parameter changes made by the host outside a gesture, must add no step. The history
 * must stay out of saved state and be cleared whenever the host restores a state, including from
 * another thread.
 */
#include "plugin/EditHistory.h"
#include "plugin/PluginProcessor.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{
using kx::EditHistory;
using kx::EditLimits;
using kx::EditStep;
using kx::KestrixProcessor;
using kx::TokenSnapshot;
namespace params = kx::params;

/** A decoded sample of exactly frames * 4 bytes. */
kx::SampleDataPtr sampleOfFrames (int frames)
{
    // One channel of frames floats, so the history should count it as frames * sizeof (float)
    // bytes. Clearing makes the content irrelevant.
    auto sample = std::make_shared<kx::SampleData>();
    sample->buffer.setSize (1, frames);
    sample->buffer.clear();
    return sample;
}

EditStep stepWith (const juce::String& label, kx::SampleDataPtr before = {}, kx::SampleDataPtr after = {})
{
    // Both sides start empty. emplace then gives each side a token whose source is the given
    // pointer, so the default arguments make a step with tokens but no sample.
    EditStep step { label, {}, {} };
    step.before.token.emplace().source = std::move (before);
    step.after.token.emplace().source = std::move (after);
    return step;
}

juce::StringArray undoAll (EditHistory& history)
{
    juce::StringArray labels;

    // undo returns null once nothing is left, which ends the loop with the history fully undone.
    // The labels come out newest first.
    while (const auto* step = history.undo())
        labels.add (step->label);

    return labels;
}

TEST (EditHistory, UndoesNewestFirstAndRedoesInOrderUntilANewStep)
{
    EditHistory history;
    EXPECT_FALSE (history.canUndo());
    EXPECT_EQ (history.undo(), nullptr);
    EXPECT_EQ (history.redo(), nullptr);

    // Three pushes, so "attack" is the first step to undo.
    for (const auto* label : { "trim", "fade in", "attack" })
        history.push (stepWith (label));

    EXPECT_EQ (history.undoLabel(), "attack");
    // Two undos leave "trim" as the only undoable step and "fade in" as the next redo.
    ASSERT_NE (history.undo(), nullptr);
    ASSERT_NE (history.undo(), nullptr);
    EXPECT_EQ (history.undoLabel(), "trim");
    EXPECT_EQ (history.redoLabel(), "fade in");

    const auto* redone = history.redo();
    ASSERT_NE (redone, nullptr);
    EXPECT_EQ (redone->label, "fade in");
    EXPECT_TRUE (history.canRedo());

    // Pushing here discards "attack", which could still have been redone.
    history.push (stepWith ("loop"));
    EXPECT_FALSE (history.canRedo()) << "a new step ends what could be redone";
    EXPECT_EQ (history.redoLabel(), "");
    EXPECT_EQ (undoAll (history), juce::StringArray ({ "loop", "fade in", "trim" }));
}

TEST (EditHistory, KeepsAtMostItsStepsAndSampleBytesDroppingTheOldest)
{
    struct Case
    {
        const char* name;
        EditLimits limits;
        int framesPerStep;
        juce::StringArray kept;
    };

    // Each step keeps a sample of its own, before and after the same one.
    const Case cases[] = {
        { "step count", { 3, 1 << 30 }, 100, { "5", "4", "3" } },
        { "sample bytes", { 100, 2 * 4000 + 100 }, 1000, { "5", "4" } },
        { "one step larger than the bound stays", { 100, 100 }, 1000, { "5" } },
    };

    for (const auto& c : cases)
    {
        EditHistory history (c.limits);

        for (int i = 1; i <= 5; ++i)
        {
            // Before and after share one sample, so each step adds 4,000 bytes, not 8,000.
            const auto sample = sampleOfFrames (c.framesPerStep);
            history.push (stepWith (juce::String (i), sample, sample));
        }

        EXPECT_LE (history.size(), c.limits.steps) << c.name;
        EXPECT_EQ (undoAll (history), c.kept) << c.name;
    }
}

TEST (EditHistory, CountsASampleSharedBySeveralStepsOnce)
{
    EditHistory history;
    const auto shared = sampleOfFrames (1000);
    const auto other = sampleOfFrames (500);

    history.push (stepWith ("fade in", shared, shared));
    history.push (stepWith ("fade out", shared, shared));
    history.push (stepWith ("load", shared, other));

    // The shared sample counts once across three steps, plus the other sample: (1000 + 500) * 4 =
    // 6,000 bytes.
    EXPECT_EQ (history.sampleBytes(), (size_t) (1000 + 500) * sizeof (float));
}

//==============================================================================
class UserEditsTest : public ::testing::Test
{
protected:
    juce::File writeTone (const juce::String& name, double frequency)
    {
        return kx::test::writeWav (scratch / name, kx::test::makeSine (1, 44100, 44100.0, frequency), 44100.0);
    }

    void setWithGesture (params::Index index, std::initializer_list<float> plainValues)
    {
        // Takes plain values and converts each to the parameter's 0..1 range. The begin/end pair
        // wraps all the moves in one gesture, which the history records as one step.
        auto* parameter = processor.parameters.getParameter (params::ids[(size_t) index]);
        parameter->beginChangeGesture();

        for (const auto value : plainValues)
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

        parameter->endChangeGesture();
    }

    // Reads the parameter in plain units rather than normalised.
    float plain (params::Index index) const { return processor.getRawValues().get (index); }

    kx::test::ScratchFolder scratch;
    KestrixProcessor processor;
    kx::UserEdits& edits = processor.edits;
    // A reference into the processor's edits, so each test sees steps as they are pushed.
    const EditHistory& history = processor.edits.history();
};

TEST_F (UserEditsTest, EachTokenEditIsOneStepThatUndoesAndRedoes)
{
    struct Case
    {
        const char* label;
        std::function<void (kx::UserEdits&)> edit;
    };

    // The cases run in order on one token. Each starts from the state the previous case's redo
    // left.
    const Case cases[] = {
        { "trim", [] (kx::UserEdits& e)
          { e.setTrimFromHandles (2000.0, 30000.0); } },
        { "loop", [] (kx::UserEdits& e)
          { e.setLoopFromHandles (30000.0, 10000.0); } },
        { "loop switch", [] (kx::UserEdits& e)
          { EXPECT_TRUE (e.toggleSustainLoop().wasOk()); } },
        { "fade in", [] (kx::UserEdits& e)
          { e.setFadeInLength (120.0f); } },
        { "fade out", [] (kx::UserEdits& e)
          { e.setFadeOutLength (300.0f); } },
        { "fade in curve", [] (kx::UserEdits& e)
          { e.stepFadeInCurve(); } },
        { "fade out curve", [] (kx::UserEdits& e)
          { e.stepFadeOutCurve(); } },
        { "root note", [] (kx::UserEdits& e)
          { e.overrideRootNote (72); } },
    };

    // A 44,100-frame tone, so the handle positions 2000, 10000 and 30000 used by the cases fall
    // inside it.
    ASSERT_TRUE (processor.insertToken (writeTone ("tone.wav", 440.0)).wasOk());

    for (const auto& c : cases)
    {
        const auto before = processor.token.snapshot();
        c.edit (edits);
        const auto after = processor.token.snapshot();

        // An edit that changed nothing would add no step, so each case first asserts that the
        // snapshot moved.
        ASSERT_NE (before, after) << c.label;
        EXPECT_EQ (history.undoLabel(), c.label);

        ASSERT_TRUE (edits.undo()) << c.label;
        EXPECT_EQ (processor.token.snapshot(), before) << c.label;
        // Undo must also put the engine's root note back to the one the restored snapshot plays
        // at.
        EXPECT_EQ (processor.engine.rootNote.load(), before.playedRoot) << c.label;

        ASSERT_TRUE (edits.redo()) << c.label;
        EXPECT_EQ (processor.token.snapshot(), after) << c.label;
    }
}

TEST_F (UserEditsTest, EditsThatChangeNothingAreNoSteps)
{
    // With no token loaded, a fade has nothing to change.
    edits.setFadeInLength (50.0f);
    EXPECT_FALSE (history.canUndo()) << "no token: nothing changed";

    ASSERT_TRUE (processor.insertToken (writeTone ("tone.wav", 440.0)).wasOk());
    const auto steps = history.size();

    const auto view = processor.token.view();
    // Trimming to the whole file and setting the fade to its current value leave the token as it
    // was.
    edits.setTrimFromHandles (0.0, (double) view.frames());
    edits.setFadeInLength (view.edits.fadeInMs);

    // A knob dragged away and back to where it was.
    auto* attack = processor.parameters.getParameter (params::ids[params::attack]);
    // The knob ends the gesture where it began, so the gesture records no step.
    const auto start = attack->getValue();
    attack->beginChangeGesture();
    attack->setValueNotifyingHost (0.9f);
    attack->setValueNotifyingHost (start);
    attack->endChangeGesture();

    EXPECT_EQ (history.size(), steps);
}

TEST_F (UserEditsTest, AGestureIsOneStepHoweverOftenItMoved)
{
    ASSERT_TRUE (processor.insertToken (writeTone ("tone.wav", 440.0)).wasOk());
    const auto steps = history.size();
    const auto fadeBefore = processor.token.view().edits.fadeInMs;
    const auto attackBefore = plain (params::attack);

    // The labelled gesture folds three fade changes into one step, whose after-value is the last
    // one, 40 ms.
    edits.beginGesture ("fade in");
    for (const auto ms : { 10.0f, 20.0f, 40.0f })
        edits.setFadeInLength (ms);
    edits.endGesture();

    // The attack gesture is a second, newer step, so the first undo restores attack only.
    setWithGesture (params::attack, { 100.0f, 200.0f, 300.0f });

    ASSERT_EQ (history.size(), steps + 2);
    EXPECT_EQ (history.undoLabel(), "attack");

    ASSERT_TRUE (edits.undo());
    EXPECT_FLOAT_EQ (plain (params::attack), attackBefore);
    EXPECT_EQ (processor.token.view().edits.fadeInMs, 40.0f) << "the token's step is another one";

    ASSERT_TRUE (edits.undo());
    EXPECT_EQ (processor.token.view().edits.fadeInMs, fadeBefore);

    ASSERT_TRUE (edits.redo());
    ASSERT_TRUE (edits.redo());
    EXPECT_EQ (processor.token.view().edits.fadeInMs, 40.0f);
    // A tolerance, because the plain value makes a round trip through the normalised range.
    EXPECT_NEAR (plain (params::attack), 300.0f, 0.01f);
}

TEST_F (UserEditsTest, ReverseFromTheEditorUndoesAndTheSampleFollows)
{
    ASSERT_TRUE (processor.insertToken (writeTone ("tone.wav", 440.0)).wasOk());
    // Trimming to the first 1000 frames keeps the active buffer short, so its last frame is known
    // to be frame 999 of the tone.
    edits.setTrimFromHandles (0.0, 1000.0);
    const auto forward = processor.token.view().active;

    setWithGesture (params::reverseOn, { 1.0f });
    EXPECT_EQ (history.undoLabel(), "reverse");
    ASSERT_TRUE (edits.undo());
    EXPECT_FALSE (processor.getRawValues().getBool (params::reverseOn));

    ASSERT_TRUE (edits.redo());
    // Runs the message loop for 20 ms so the token's active sample can follow the redone reverse
    // switch before it is read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const auto reversed = processor.token.view().active;
    ASSERT_NE (reversed, forward);
    // A reversed buffer starts with the forward buffer's last frame.
    EXPECT_EQ (reversed->buffer.getSample (0, 0), forward->buffer.getSample (0, forward->buffer.getNumSamples() - 1));
}

TEST_F (UserEditsTest, TheHostsChangesAreNotTheUsersSteps)
{
    auto* attack = processor.parameters.getParameter (params::ids[params::attack]);
    // Neither a notifying change outside a gesture nor a plain setValue counts as the user's step.
    attack->setValueNotifyingHost (0.7f);
    attack->setValue (0.2f);
    EXPECT_FALSE (history.canUndo());

    setWithGesture (params::decay, { 900.0f });
    // A host change made after the user's step: undoing the decay step must not carry attack back
    // with it.
    attack->setValueNotifyingHost (0.4f);
    ASSERT_TRUE (edits.undo());
    EXPECT_FLOAT_EQ (attack->getValue(), 0.4f) << "undoing the user's decay leaves the host's attack";
    // The decay gesture was the only step recorded.
    EXPECT_FALSE (history.canUndo());
}

TEST_F (UserEditsTest, UndoingATokenSwitchBringsBackTheTokenWithItsUnsavedEditsWithoutItsFile)
{
    const auto first = writeTone ("first.wav", 440.0);
    ASSERT_TRUE (processor.insertToken (first).wasOk());
    // Unsaved edits on the first token, captured in its snapshot.
    edits.setFadeOutLength (250.0f);
    edits.overrideRootNote (50);
    const auto edited = processor.token.snapshot();

    ASSERT_TRUE (processor.insertToken (writeTone ("second.wav", 220.0)).wasOk());
    const auto second = processor.token.snapshot();
    EXPECT_EQ (history.undoLabel(), "load second.wav");
    // With the first file deleted, a later restore can only come from the sample kept in the step.
    ASSERT_TRUE (first.deleteFile());

    ASSERT_TRUE (edits.undo());
    EXPECT_EQ (processor.token.snapshot(), edited);
    EXPECT_EQ (processor.token.view().source, edited.source) << "the same decoded sample, not decoded again";
    EXPECT_EQ (processor.token.view().status, kx::SampleStatus::loaded);
    EXPECT_EQ (processor.engine.rootNote.load(), 50);
    ASSERT_NE (processor.token.view().active, nullptr);

    ASSERT_TRUE (edits.redo());
    EXPECT_EQ (processor.token.snapshot(), second);

    // The first load's step takes the instance back to no token at all.
    ASSERT_TRUE (edits.undo());
    // After the second load is undone, these three undo the root note override, the fade out and
    // finally the first load.
    ASSERT_TRUE (edits.undo());
    ASSERT_TRUE (edits.undo());
    ASSERT_TRUE (edits.undo());
    EXPECT_EQ (processor.token.view().status, kx::SampleStatus::none);
    EXPECT_EQ (processor.token.view().active, nullptr);
    EXPECT_FALSE (history.canUndo());
}

TEST_F (UserEditsTest, HistoryIsNeverPartOfTheState)
{
    ASSERT_TRUE (processor.insertToken (writeTone ("tone.wav", 440.0)).wasOk());
    edits.setFadeInLength (80.0f);
    setWithGesture (params::drive, { 40.0f });

    juce::MemoryBlock edited;
    // The state after a token edit and a parameter gesture, to compare against after undo and
    // redo.
    processor.getStateInformation (edited);

    ASSERT_TRUE (edits.undo());
    ASSERT_TRUE (edits.undo());
    ASSERT_TRUE (edits.redo());
    ASSERT_TRUE (edits.redo());

    juce::MemoryBlock afterUndoAndRedo;
    processor.getStateInformation (afterUndoAndRedo);
    EXPECT_EQ (afterUndoAndRedo, edited);

    KestrixProcessor restored;
    // A fresh processor restored from the bytes must write the same bytes back and hold no steps.
    restored.setStateInformation (edited.getData(), (int) edited.getSize());
    juce::MemoryBlock again;
    restored.getStateInformation (again);
    EXPECT_EQ (again, edited);
    EXPECT_FALSE (restored.edits.history().canUndo()) << "a restored state brings no history";
}

TEST_F (UserEditsTest, AStateTheHostLoadsEndsTheHistoryOnWhicheverThreadItCame)
{
    ASSERT_TRUE (processor.insertToken (writeTone ("tone.wav", 440.0)).wasOk());
    juce::MemoryBlock project;
    processor.getStateInformation (project);

    edits.setFadeInLength (80.0f);
    ASSERT_TRUE (history.canUndo());
    // A restore made on the test's own thread clears the history at once.
    processor.setStateInformation (project.getData(), (int) project.getSize());
    EXPECT_FALSE (history.canUndo());

    edits.setFadeInLength (90.0f);
    ASSERT_TRUE (edits.undo());
    ASSERT_TRUE (history.canRedo());
    // For the restore made on another thread, the test runs timerCallback after the join and only
    // then expects both undo and redo to be gone.
    std::thread host ([&]
                      { processor.setStateInformation (project.getData(), (int) project.getSize()); });
    host.join();
    processor.timerCallback();
    EXPECT_FALSE (history.canUndo());
    EXPECT_FALSE (history.canRedo());
}

TEST_F (UserEditsTest, APresetStepUndoesWithItsParametersTokenAndName)
{
    ASSERT_TRUE (processor.insertToken (writeTone ("kept.wav", 440.0)).wasOk());
    // drive is 10 in the saved preset "Plain", so stepping to a preset is expected to move it away
    // from 55.
    kx::test::setPlainValue (processor.parameters, params::ids[params::drive], 10.0f);
    ASSERT_TRUE (processor.savePreset ("Plain").result.wasOk());

    ASSERT_TRUE (processor.insertToken (writeTone ("mine.wav", 220.0)).wasOk());
    setWithGesture (params::drive, { 55.0f });
    edits.setFadeInLength (30.0f);
    const auto mine = processor.token.snapshot();
    const auto steps = history.size();

    // Stepping presets must add exactly one step, covering parameters, token and preset name
    // together.
    const auto stepped = processor.stepPreset (+1);
    ASSERT_TRUE (stepped.result.wasOk()) << stepped.result.getErrorMessage();
    ASSERT_EQ (history.size(), steps + 1);
    EXPECT_EQ (history.undoLabel(), "prize");
    const auto presetName = processor.currentPresetName();
    const auto presetDrive = plain (params::drive);
    ASSERT_NE (presetDrive, 55.0f);

    ASSERT_TRUE (edits.undo());
    EXPECT_EQ (processor.token.snapshot(), mine);
    EXPECT_NEAR (plain (params::drive), 55.0f, 0.01f);
    // Undo returns to the state before any preset was current, which has an empty preset name.
    EXPECT_EQ (processor.currentPresetName(), "");

    ASSERT_TRUE (edits.redo());
    EXPECT_EQ (processor.currentPresetName(), presetName);
    EXPECT_FLOAT_EQ (plain (params::drive), presetDrive);
}

} // namespace
