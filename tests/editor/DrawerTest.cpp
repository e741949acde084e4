/*
 * Tests the Murkel drawer and its core medallion by rendering them into images and reading single
 * pixels, or by checking the bounds of child components. The medallion reads the processor's
 * "lofiOn" parameter only when it is ticked. Each medallion test therefore changes the parameter,
 * or clicks a segment switch, and then ticks a counted number of times before it checks the shown
 * state, the pulse or the glow. The drawer tests check, at several widths, where the rule under
 * the title appears, and how the static layout places a full set of children.
 */
#include "PixelChecks.h"
#include "editor/CoreMedallion.h"
#include "editor/MurkelDrawer.h"
#include "editor/SegmentSwitch.h"
#include "plugin/PluginProcessor.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

namespace
{
using kx::KestrixProcessor;

// Paints the component and its children into a cleared ARGB image of the component's own size, so
// any pixel nothing painted keeps an alpha of 0.
juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

// The medallion's shown state and pulse change only through these calls, so tests time its
// animation by counting ticks.
void tick (kx::CoreMedallion& medallion, int times)
{
    for (int i = 0; i < times; ++i)
        medallion.tick();
}

// A parameter that is already on when the medallion is built shows as lit straight away, and the
// first tick sees no change, so no pulse starts.
TEST (CoreMedallion, AProjectWithTheModuleOnStartsLitWithoutAPulse)
{
    KestrixProcessor processor;
    kx::test::setPlainValue (processor.parameters, "lofiOn", 1.0f);

    kx::CoreMedallion medallion (processor);
    EXPECT_TRUE (medallion.isShowingOn());
    EXPECT_EQ (medallion.getPulse(), 0.0f);

    tick (medallion, 1);
    EXPECT_TRUE (medallion.isShowingOn());
    EXPECT_EQ (medallion.getPulse(), 0.0f);
}

// The medallion starts off, and the loop switches it on and then off again, so both directions are
// checked. The first tick after a change sets the pulse to 0.965. After 27 more ticks (28 in all)
// it is still above zero, and the 29th tick brings it to exactly 0.
TEST (CoreMedallion, EitherSwitchOfTheCharacterStartsAPulseThatFadesInTwentyEightTicks)
{
    KestrixProcessor processor;
    kx::SegmentSwitch character (processor, "lofiOn", { "CLEAN", "12.47" }, "CHARACTER");
    kx::CoreMedallion medallion (processor);
    ASSERT_FALSE (medallion.isShowingOn());

    for (const auto on : { true, false })
    {
        // Calling onClick directly writes the parameter at once, but the medallion keeps the old
        // state until its next tick.
        dynamic_cast<juce::Button*> (character.findChildWithID (on ? "lofiOn_1" : "lofiOn_0"))->onClick();
        EXPECT_EQ (medallion.isShowingOn(), ! on) << "the medallion polls; it has not looked yet";

        tick (medallion, 1);
        EXPECT_EQ (medallion.isShowingOn(), on);
        EXPECT_FLOAT_EQ (medallion.getPulse(), 0.965f);

        tick (medallion, 27);
        EXPECT_GT (medallion.getPulse(), 0.0f);
        tick (medallion, 1);
        EXPECT_EQ (medallion.getPulse(), 0.0f);
    }
}

TEST (CoreMedallion, TheGlowReachesAlmostNinePixelsBeyondTheDiscThenSettlesAtFive)
{
    KestrixProcessor processor;
    kx::CoreMedallion medallion (processor);
    medallion.setSize (96, 96);

    // The disc's top edge is at y = 7; these rows lie 6.5 and 3.5 pixels above it.
    const auto glowAt = [] (const juce::Image& image, int y)
    { return image.getPixelAt (48, y).getAlpha(); };

    // Row 3 is above the disc and its ring, so any alpha there comes from the glow alone.
    EXPECT_EQ (glowAt (render (medallion), 3), 0) << "no glow while off";

    kx::test::setPlainValue (processor.parameters, "lofiOn", 1.0f);
    tick (medallion, 1);
    const auto lit = render (medallion);
    EXPECT_GT (glowAt (lit, 0), 0);
    // The expected glow alpha is the pulse times 0.22 plus a steady 0.18, scaled to 255. On the
    // first lit tick that is (0.965 × 0.22 + 0.18) × 255 ≈ 100, with 2 levels of tolerance for
    // rounding in the renderer.
    EXPECT_NEAR (glowAt (lit, 3), juce::roundToInt ((0.965f * 0.22f + 0.18f) * 255.0f), 2);
    EXPECT_GT (lit.getPixelAt (48, 3).getRed(), 200);
    EXPECT_TRUE (kx::test::coloursNear (lit.getPixelAt (48, 6), juce::Colour (0xffff4d9du), 6)) << "the ring";

    // After 1 + 28 ticks the pulse is 0, so the glow at row 0 is gone and row 3 keeps only the
    // steady part: 0.18 × 255 ≈ 46.
    tick (medallion, 28);
    const auto settled = render (medallion);
    EXPECT_EQ (glowAt (settled, 0), 0);
    EXPECT_NEAR (glowAt (settled, 3), juce::roundToInt (0.18f * 255.0f), 2);

    kx::test::setPlainValue (processor.parameters, "lofiOn", 0.0f);
    tick (medallion, 1);
    // Switching off also starts a pulse of over 0.9, yet row 3 stays transparent, because the glow
    // is drawn only while the medallion shows on.
    ASSERT_GT (medallion.getPulse(), 0.9f);
    const auto off = render (medallion);
    EXPECT_EQ (glowAt (off, 3), 0) << "switching off pulses unseen";
    EXPECT_TRUE (kx::test::coloursNear (off.getPixelAt (48, 6), juce::Colour (0x73665c45u), 6)) << "the dim ring";
}

// Expected columns of the first and last rule pixels at a given drawer width; -1 means no rule
// pixel at all.
struct RuleCase
{
    int width;
    int firstLit;
    int lastLit;
};

TEST (MurkelDrawer, DrawsTheRuleUnderTheTitleOnlyWhenWideEnough)
{
    // The widths 448 and 449 sit on either side of where the rule first appears. At 449 it is a
    // single column at x = 260, and at 1373 it runs from 260 to 1184.
    const RuleCase cases[] = {
        { 300, -1, -1 },
        { 448, -1, -1 },
        { 449, 260, 260 },
        { 1373, 260, 1184 },
    };

    for (const auto& c : cases)
    {
        kx::MurkelDrawer drawer;
        drawer.setSize (c.width, 200);
        const auto image = render (drawer);

        // Right of the service heading the row below the rule is bare plate, so a differing pixel on
        // the rule's row is the rule.
        const auto ruleAt = [&image] (int x)
        { return image.getPixelAt (x, 35) != image.getPixelAt (x, 36); };

        // Both stay -1 when no column in the scan differs, which matches the cases that expect no
        // rule.
        int first = -1, last = -1;

        for (int x = 250; x < c.width; ++x)
        {
            if (ruleAt (x))
            {
                if (first < 0)
                    first = x;

                last = x;
            }
        }

        EXPECT_EQ (first, c.firstLit) << c.width << " wide";
        EXPECT_EQ (last, c.lastLit) << c.width << " wide";
    }
}

// Eleven plain components fill the slots that hold no logic, so the test checks only where
// layoutChildren puts them and the medallion. All twelve must be non-empty, inside the drawer, and
// free of overlap with any other child.
TEST (MurkelDrawer, PlacesItsChildrenInsideItWithoutOverlapAndClicksOnTheMedallionReachTheDrawer)
{
    KestrixProcessor processor;
    kx::MurkelDrawer drawer;
    drawer.setSize (1373, 200);
    drawer.setVisible (true);

    juce::OwnedArray<juce::Component> plain;

    for (int i = 0; i < 11; ++i)
        drawer.addAndMakeVisible (plain.add (new juce::Component()));

    kx::CoreMedallion medallion (processor);
    drawer.addAndMakeVisible (medallion);

    kx::MurkelDrawer::Children children;
    // The order of this array decides which plain component lands in which slot. The checks below
    // do not depend on that order, because they treat every child alike.
    juce::Component** slots[] = { &children.drive, &children.lofiBits, &children.lofiRate, &children.lofiMix,
                                  &children.filterHP, &children.filterLP, &children.lofiOn, &children.lofiHardBits,
                                  &children.locateFile, &children.locateFolder, &children.searchLibrary };

    for (int i = 0; i < 11; ++i)
        *slots[i] = plain[i];

    children.medallion = &medallion;
    // layoutChildren is static and works only on the pointers in children, so it is given the
    // medallion's address as well as the eleven plain slots.
    kx::MurkelDrawer::layoutChildren (children);

    for (auto* child : drawer.getChildren())
    {
        EXPECT_FALSE (child->getBounds().isEmpty());
        EXPECT_TRUE (drawer.getLocalBounds().contains (child->getBounds())) << child->getBounds().toString();

        for (auto* other : drawer.getChildren())
        {
            if (other != child)
            {
                EXPECT_FALSE (child->getBounds().intersects (other->getBounds())) << child->getBounds().toString() << " and " << other->getBounds().toString();
            }
        }
    }

    EXPECT_EQ (medallion.getBounds(), juce::Rectangle<int> (779, 65, 96, 96));
    // getComponentAt returns the drawer, not the medallion, at the medallion's centre. The
    // medallion therefore does not intercept mouse clicks, and they reach the drawer.
    EXPECT_EQ (drawer.getComponentAt (medallion.getBounds().getCentre()), &drawer);
}

} // namespace
