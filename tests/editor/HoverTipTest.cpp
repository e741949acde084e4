/*
 * Tests HoverTip, which is given the mouse events of its owner's children and shows, after a
 * delay, the tooltip of the control under the mouse. The fixture lays out a tipped knob with a
 * plain part inside it and an untipped neighbour. It builds mouse events aimed at a chosen
 * component and waits on the message loop. shows pumps the loop until the wanted text appears,
 * while afterAWhile runs the loop for a fixed 100 ms, so that a tip which must not come has had
 * time to appear.
 */
#include "editor/HoverTip.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{

// A component that carries its own tooltip text through SettableTooltipClient, as a real control
// would.
struct TippedBox : juce::Component
    , juce::SettableTooltipClient
{
};

/** An owner with a control that has a tip, a part inside that control, and a plain neighbour. */
class HoverTipTest : public ::testing::Test
{
protected:
    HoverTipTest()
    {
        owner.setBounds (0, 0, 400, 200);
        knob.setBounds (10, 10, 100, 100);
        knob.setTooltip ("DECAY: 500 ms");
        knob.addAndMakeVisible (knobPart);
        // knobPart sits at 20,60 inside the knob, so the point 10,10 on it is 30,70 in the knob
        // and 40,80 in the owner.
        knobPart.setBounds (20, 60, 60, 30);
        plain.setBounds (200, 10, 100, 100);
        for (auto* c : std::initializer_list<juce::Component*> { &knob, &plain })
            owner.addAndMakeVisible (*c);
        owner.setVisible (true);
    }

    // Positions are in c's own coordinates, and c is both the event component and the original
    // one, so the tip must map positions through c. The same point also serves as the mouse-down
    // position.
    juce::MouseEvent at (juce::Component& c, juce::Point<float> where)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), where, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, where, now, 1, false };
    }

    bool shows (const juce::String& text)
    {
        return kx::test::pumpUntil ([&]
                                    { return tip.shownText() == text; });
    }

    /** What shows after many times the delay, for a tip that must not come. */
    juce::String afterAWhile()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        return tip.shownText();
    }

    juce::Component owner, plain, knobPart;
    TippedBox knob;
    kx::HoverTip tip { owner, 1 };
};

TEST_F (HoverTipTest, RestingOnAControlShowsItsTipNearTheMouseAndItsOwnPartsKeepIt)
{
    tip.mouseEnter (at (knob, { 30, 40 }));
    ASSERT_TRUE (shows ("DECAY: 500 ms"));
    EXPECT_TRUE (owner.getLocalBounds().contains (tip.getBounds()));
    // The knob's point 30,40 is 40,50 in the owner, because the knob sits at 10,10.
    EXPECT_LT (tip.getBounds().getCentre().getDistanceFrom ({ 40, 50 }), 120);

    // Leaving the knob straight into its own part must keep the tip shown, even though the part
    // has no tip of its own.
    tip.mouseExit (at (knob, { 40, 70 }));
    tip.mouseEnter (at (knobPart, { 10, 10 }));
    EXPECT_EQ (afterAWhile(), "DECAY: 500 ms");
}

TEST_F (HoverTipTest, LeavingTheControlOrMovingToOneWithoutATipHidesIt)
{
    tip.mouseMove (at (knob, { 30, 40 }));
    ASSERT_TRUE (shows ("DECAY: 500 ms"));
    tip.mouseEnter (at (plain, { 50, 50 }));
    EXPECT_EQ (afterAWhile(), "");

    tip.mouseMove (at (knob, { 30, 40 }));
    ASSERT_TRUE (shows ("DECAY: 500 ms"));
    tip.mouseExit (at (knob, { 150, 40 }));
    EXPECT_EQ (afterAWhile(), "");
}

TEST_F (HoverTipTest, AControlHiddenWhileTheMouseRestsShowsNoTip)
{
    tip.mouseEnter (at (knob, { 30, 40 }));
    // The knob is hidden before its tip has shown, and no tip may appear for it afterwards.
    knob.setVisible (false);
    EXPECT_EQ (afterAWhile(), "");
}

TEST_F (HoverTipTest, APressOrTheWheelPutsTheTipAwayUntilTheMouseComesBack)
{
    for (const bool wheel : { false, true })
    {
        SCOPED_TRACE (wheel ? "wheel" : "press");
        tip.mouseMove (at (knob, { 30, 40 }));
        ASSERT_TRUE (shows ("DECAY: 500 ms"));

        if (wheel)
            tip.mouseWheelMove (at (knob, { 30, 40 }), {});
        else
            tip.mouseDown (at (knob, { 30, 40 }));

        // After a press or a wheel turn, moving on the same knob must not bring the tip back; only
        // entering it again does, as the next lines show.
        tip.mouseMove (at (knob, { 35, 45 }));
        EXPECT_EQ (afterAWhile(), "");

        tip.mouseEnter (at (plain, { 50, 50 }));
        tip.mouseEnter (at (knob, { 30, 40 }));
        EXPECT_TRUE (shows ("DECAY: 500 ms"));
        // Moves off the knob, so the next pass starts with the mouse away from it.
        tip.mouseEnter (at (plain, { 50, 50 }));
    }
}

} // namespace
