/*
 * Tests the editor's controls against a real KestrixProcessor. It covers how CompactSlider formats
 * and parses text, how ParamKnob tracks its parameter and handles wheel, menu and arrow-key edits
 * as host gestures, and how SegmentSwitch lights segments, reacts to clicks and lays out its row.
 * It also checks how ArcadeLookAndFeel draws knob ticks and buttons. Values are read back from the
 * processor's parameter state, so each check sees what the parameter holds and not only the
 * widget. SegmentSwitch shows outside changes only after tick(), so tests tick before reading its
 * lit segment. Drawing tests render into images and compare sampled pixels.
 */
#include "PixelChecks.h"
#include "editor/ArcadeLookAndFeel.h"
#include "editor/CompactSlider.h"
#include "editor/ParamKnob.h"
#include "editor/SegmentSwitch.h"
#include "plugin/PluginProcessor.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using kx::KestrixProcessor;

// Reads the plain, denormalised value through the raw atomic. getRawParameterValue gives nullptr
// for an unknown id, so callers must pass an existing parameter.
float plainValue (KestrixProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

struct TextCase
{
    const char* paramId;
    double value;
    const char* expected;
};

TEST (KnobText, UnitAndDecimalsFollowTheParameterAndTheMagnitude)
{
    // The cases trace the formatting rules. A percentage keeps one decimal at 37.6 but none at 100
    // or 0. 9999 Hz rounds up to "10.0 kHz". A 0..1 value such as sustain 1.0 is shown as 100%.
    // -9.994 ct rounds to "-10 ct".
    const TextCase cases[] = {
        { "lofiMix", 37.6, "37.6%" },
        { "lofiMix", 100.0, "100%" },
        { "lofiMix", 0.0, "0%" },
        { "lofiRate", 26040.0, "26.04 kHz" },
        { "lofiRate", 44100.0, "44.1 kHz" },
        { "filterLP", 9999.0, "10.0 kHz" },
        { "filterHP", 120.0, "120 Hz" },
        { "decay", 500.0, "500 ms" },
        { "release", 1234.5678, "1.235 s" },
        { "glideTime", 100.0, "100 ms" },
        { "tuneFine", 12.0, "12 ct" },
        { "tuneCoarse", -12.0, "-12 st" },
        { "dropTime", 10.0, "10 ms" },
        { "sustain", 1.0, "100%" },
        { "velSens", 0.5, "50%" },
        { "tuneFine", -9.994, "-10 ct" },
        { "voices", 8.0, "8" },
        { "outputGain", -3.0, "-3.0 dB" },
    };

    for (const auto& c : cases)
    {
        // A bare slider with only paramId set: the text depends on the id alone, with no processor
        // behind it.
        kx::CompactSlider slider;
        slider.paramId = c.paramId;
        EXPECT_EQ (slider.getTextFromValue (c.value), juce::String (c.expected)) << c.paramId << " at " << c.value;
    }
}

TEST (KnobText, TypedUnitsAreTakenAndAnythingElseLeavesTheKnobAlone)
{
    KestrixProcessor processor;
    kx::ParamKnob knob (processor, "release", "RELEASE");
    auto& slider = knob.slider;

    const struct
    {
        const char* typed;
        double value;
    } cases[] = { { "1.5 s", 1500.0 }, { "200 ms", 200.0 }, { "750", 750.0 }, { "-3 dB", 750.0 }, { "soon", 750.0 } };

    for (const auto& c : cases)
    {
        // Synchronous notification pushes the value to the parameter before it is read back.
        slider.setValue (slider.getValueFromText (c.typed), juce::sendNotificationSync);
        EXPECT_NEAR (plainValue (processor, "release"), c.value, 0.01) << c.typed;
    }
}

TEST (ParamKnob, FollowsItsParameterBothWaysWithTheParametersRangeAndDefault)
{
    KestrixProcessor processor;
    kx::ParamKnob knob (processor, "lofiRate", "RATE");
    auto& slider = knob.slider;

    EXPECT_EQ (knob.caption.getText(), "RATE");
    EXPECT_EQ (slider.paramId, "lofiRate");
    // Range and default come from the parameter: 1000 to 44100 Hz, with 26040 as the default.
    EXPECT_DOUBLE_EQ (slider.getMinimum(), 1000.0);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 44100.0);
    EXPECT_NEAR (slider.getValue(), 26040.0, 0.5);
    EXPECT_EQ (slider.getTextFromValue (slider.getValue()), "26.04 kHz");

    // A change made on the parameter side must reach the slider, and a slider change must reach
    // the parameter.
    kx::test::setPlainValue (processor.parameters, "lofiRate", 5000.0f);
    EXPECT_NEAR (slider.getValue(), 5000.0, 0.5);

    slider.setValue (12000.0, juce::sendNotificationSync);
    EXPECT_NEAR (plainValue (processor, "lofiRate"), 12000.0f, 0.5f);

    EXPECT_NEAR (slider.getValueFromText ("8000"), 8000.0, 0.5);
    // Double-clicking returns the knob to the parameter's default.
    EXPECT_NEAR (slider.getDoubleClickReturnValue(), 26040.0, 0.5);
    EXPECT_TRUE (slider.isScrollWheelEnabled());
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);

    // The caption takes the top 17 px and the slider the rest, 130 − 17 = 113.
    knob.setSize (88, 130);
    EXPECT_EQ (knob.caption.getBounds(), juce::Rectangle<int> (0, 0, 88, 17));
    EXPECT_EQ (slider.getBounds(), juce::Rectangle<int> (0, 17, 88, 113));
}

/** Counts the host gestures a parameter sees, as a host recording automation does. */
struct GestureCount : juce::AudioProcessorParameter::Listener
{
    // Value changes are ignored; only gesture starts and ends are counted.
    void parameterValueChanged (int, float) override {}
    // A gesture start adds to begun and an end adds to ended, so balanced counts mean every
    // gesture was closed.
    void parameterGestureChanged (int, bool starting) override { (starting ? begun : ended) += 1; }

    int begun = 0, ended = 0;
};

// Builds a wheel event aimed at target, stamped at atMs; each call in the wheel test gets its own
// time.
juce::MouseEvent wheelOn (juce::Component& target, juce::ModifierKeys mods, int64_t atMs)
{
    return { juce::Desktop::getInstance().getMainMouseSource(), {}, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, juce::Time (atMs), {}, juce::Time (atMs), 1, false };
}

TEST (ParamKnob, TheWheelTurnsItFinelyWithShiftEachNotchOneGesture)
{
    KestrixProcessor processor;
    kx::ParamKnob knob (processor, "release", "RELEASE");
    auto* parameter = processor.parameters.getParameter ("release");
    GestureCount gestures;
    parameter->addListener (&gestures);

    // One notch is a vertical wheel delta of 0.1.
    juce::MouseWheelDetails notch {};
    notch.deltaY = 0.1f;

    // Returns the normalised change that a single notch makes.
    const auto turnBy = [&] (juce::ModifierKeys mods, int64_t atMs)
    {
        const auto before = parameter->getValue();
        knob.slider.mouseWheelMove (wheelOn (knob.slider, mods, atMs), notch);
        return parameter->getValue() - before;
    };

    const auto coarse = turnBy ({}, 1000);
    const auto fine = turnBy (juce::ModifierKeys::shiftModifier, 2000);
    EXPECT_GT (coarse, 0.0f);
    // A fine turn with Shift must be a tenth of a plain turn, within 1% of the plain step. Two
    // turns must open and close exactly two gestures.
    EXPECT_NEAR (fine, coarse / 10.0f, coarse / 100.0f);
    EXPECT_EQ (gestures.begun, 2);
    EXPECT_EQ (gestures.ended, 2);

    parameter->removeListener (&gestures);
}

TEST (ParamKnob, ItsMenuResetsCopiesAndPastesAndItsTooltipSaysNameAndValue)
{
    KestrixProcessor processor;
    kx::ParamKnob knob (processor, "lofiRate", "RATE");
    auto& slider = knob.slider;
    auto* parameter = processor.parameters.getParameter ("lofiRate");
    GestureCount gestures;
    parameter->addListener (&gestures);
    using Action = kx::CompactSlider::MenuAction;

    EXPECT_EQ (slider.getTitle(), "RATE");
    // The tooltip has the form "caption: formatted value".
    EXPECT_EQ (slider.getTooltip(), "RATE: 26.04 kHz");

    kx::test::setPlainValue (processor.parameters, "lofiRate", 12000.0f);
    EXPECT_EQ (slider.getTooltip(), "RATE: 12.0 kHz");
    // Copies "12 kHz" to the clipboard, resets to the default, then pastes the value back. Pasting
    // the non-numeric "loud" leaves 12000. Across these actions exactly three gestures begin and
    // end.
    slider.perform (Action::copyValue);

    slider.perform (Action::resetToDefault);
    EXPECT_NEAR (plainValue (processor, "lofiRate"), 26040.0f, 0.5f);

    slider.perform (Action::pasteValue);
    EXPECT_NEAR (plainValue (processor, "lofiRate"), 12000.0f, 0.5f);

    juce::SystemClipboard::copyTextToClipboard ("loud");
    slider.perform (Action::pasteValue);
    EXPECT_NEAR (plainValue (processor, "lofiRate"), 12000.0f, 0.5f);

    EXPECT_EQ (gestures.begun, 3);
    EXPECT_EQ (gestures.ended, 3);
    parameter->removeListener (&gestures);
}

TEST (ParamKnob, ArrowKeysNudgeAFocusedKnobAHundredthOfItsTravelAThousandthWithShift)
{
    KestrixProcessor processor;
    kx::ParamKnob knob (processor, "lofiMix", "MIX");
    auto* parameter = processor.parameters.getParameter ("lofiMix");
    // Start at normalised 0.5; every expectation below is normalised.
    parameter->setValueNotifyingHost (0.5f);

    const struct
    {
        int key;
        juce::ModifierKeys mods;
        float expected;
    } cases[] = {
        { juce::KeyPress::upKey, {}, 0.51f },
        { juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0.511f },
        { juce::KeyPress::downKey, {}, 0.501f },
        { juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier, 0.5f },
    };

    for (const auto& c : cases)
    {
        EXPECT_TRUE (knob.slider.keyPressed (juce::KeyPress (c.key, c.mods, 0)));
        EXPECT_NEAR (parameter->getValue(), c.expected, 1.0e-4f);
    }

    // Returning false for other keys lets them pass on to the parent components.
    EXPECT_FALSE (knob.slider.keyPressed (juce::KeyPress ('a'))) << "other keys go on to the editor";
    EXPECT_TRUE (knob.slider.getWantsKeyboardFocus());
}

// Finds a segment by its component ID, paramId_index. It gives nullptr when no child has that ID
// or the child is not a Button.
juce::Button* segment (kx::SegmentSwitch& control, const juce::String& paramId, int index)
{
    return dynamic_cast<juce::Button*> (control.findChildWithID (paramId + "_" + juce::String (index)));
}

// Returns the index of the single lit segment, or -1 when none is lit. It fails the test if a
// second segment is lit.
int litSegment (kx::SegmentSwitch& control, const juce::String& paramId, int count)
{
    int lit = -1;

    for (int j = 0; j < count; ++j)
    {
        if (segment (control, paramId, j)->getToggleState())
        {
            EXPECT_EQ (lit, -1) << "two segments lit";
            lit = j;
        }
    }

    return lit;
}

// The first count names, so count is at most 3.
juce::StringArray choices (int count)
{
    const juce::StringArray names { "ONE", "TWO", "THREE" };
    return juce::StringArray (names.begin(), count);
}

TEST (SegmentSwitch, EverySegmentCarriesItsChoiceAndAnIdEndingInItsIndex)
{
    KestrixProcessor processor;
    kx::SegmentSwitch control (processor, "glideMode", { "OFF", "LEGATO", "ALWAYS" }, "GLIDE MODE");

    const char* texts[] = { "OFF", "LEGATO", "ALWAYS" };

    for (int i = 0; i < 3; ++i)
    {
        auto* button = segment (control, "glideMode", i);
        ASSERT_NE (button, nullptr) << i;
        EXPECT_EQ (button->getButtonText(), texts[i]);
        // Segments do not flip themselves on click, so which segment is lit is decided by the
        // switch.
        EXPECT_FALSE (button->getClickingTogglesState());
    }

    // Three choices give exactly three segments, so index 3 has none.
    EXPECT_EQ (segment (control, "glideMode", 3), nullptr);
}

struct ClampCase
{
    const char* paramId;
    int segments;
    float value;
    int lit;
};

TEST (SegmentSwitch, LightsTheRoundedValueClampedToItsSegments)
{
    // The cases show rounding, then clamping to 0..segments−1. Drive at 1.6 lights 2, but only 1
    // with two segments. 1.4 lights 1, 0.4 lights 0, and 50 lights 2. tuneFine at −3 lights 0.
    const ClampCase cases[] = {
        { "drive", 3, 1.6f, 2 },
        { "drive", 2, 1.6f, 1 },
        { "drive", 3, 1.4f, 1 },
        { "drive", 3, 0.4f, 0 },
        { "drive", 3, 50.0f, 2 },
        { "tuneFine", 2, -3.0f, 0 },
        { "glideMode", 3, 1.0f, 1 },
        { "pitchMode", 2, 1.0f, 1 },
    };

    KestrixProcessor processor;

    for (const auto& c : cases)
    {
        // A fresh switch for each case shares one processor, so parameter values carry over
        // between cases.
        kx::SegmentSwitch control (processor, c.paramId, choices (c.segments), "CAPTION");
        kx::test::setPlainValue (processor.parameters, c.paramId, c.value);
        // Without a tick the switch would not show the value just set.
        control.tick();
        EXPECT_EQ (litSegment (control, c.paramId, c.segments), c.lit) << c.paramId << " at " << c.value << " with " << c.segments << " segments";
    }
}

TEST (SegmentSwitch, AClickSetsTheParameterAndShowsAtOnce)
{
    KestrixProcessor processor;
    kx::SegmentSwitch control (processor, "glideMode", { "OFF", "LEGATO", "ALWAYS" }, "GLIDE MODE");
    control.tick();
    ASSERT_EQ (litSegment (control, "glideMode", 3), 0);

    // Calling onClick directly updates the parameter and the lit segment with no tick in between.
    segment (control, "glideMode", 2)->onClick();
    EXPECT_EQ (plainValue (processor, "glideMode"), 2.0f);
    EXPECT_EQ (litSegment (control, "glideMode", 3), 2);

    segment (control, "glideMode", 1)->onClick();
    EXPECT_EQ (plainValue (processor, "glideMode"), 1.0f);
    EXPECT_EQ (litSegment (control, "glideMode", 3), 1);
}

TEST (SegmentSwitch, FollowsAChangeMadeElsewhereOnItsNextTick)
{
    KestrixProcessor processor;
    kx::SegmentSwitch control (processor, "voiceMode", { "POLY", "MONO" }, "VOICE");
    control.tick();
    ASSERT_EQ (litSegment (control, "voiceMode", 2), 0);

    kx::test::setPlainValue (processor.parameters, "voiceMode", 1.0f);
    // Before the next tick the switch still shows the old segment.
    EXPECT_EQ (litSegment (control, "voiceMode", 2), 0);
    control.tick();
    EXPECT_EQ (litSegment (control, "voiceMode", 2), 1);
}

// Paints the whole component onto black at its own size and returns one pixel.
juce::Colour renderedPixel (juce::Component& component, int x, int y)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    component.paintEntireComponent (g, true);
    return image.getPixelAt (x, y);
}

TEST (SegmentSwitch, WithoutItsParameterLightsNothingAndAClickOnlyFlashes)
{
    KestrixProcessor processor;
    kx::ArcadeLookAndFeel look;
    // No parameter has this id, so clicks cannot change any value.
    kx::SegmentSwitch control (processor, "noSuchParameter", { "OFF", "ON" }, "NOWHERE");
    control.setLookAndFeel (&look);
    control.setSize (120, 50);
    control.tick();

    // The flash outline runs along the left edge beside the caption, clear of the segments.
    const auto plate = renderedPixel (control, 1, 8);

    segment (control, "noSuchParameter", 1)->onClick();
    EXPECT_EQ (litSegment (control, "noSuchParameter", 2), -1);
    const auto flashed = renderedPixel (control, 1, 8);
    // A click raises the spot's blue by more than 100 while no segment lights.
    EXPECT_GT (flashed.getBlue(), plate.getBlue() + 100);

    for (int tick = 0; tick < 7; ++tick)
        control.tick();

    // Seven ticks after the click the spot still differs from the reference; the eighth tick
    // restores it exactly.
    EXPECT_NE (renderedPixel (control, 1, 8), plate) << "the flash lasts nine ticks";

    control.tick();
    EXPECT_EQ (renderedPixel (control, 1, 8), plate);
    EXPECT_EQ (litSegment (control, "noSuchParameter", 2), -1);

    control.setLookAndFeel (nullptr);
}

struct SlotCase
{
    int width;
    int height;
    int segments;
    int slotWidth;
};

TEST (SegmentSwitch, CutsTheRowBelowTheCaptionIntoEqualInsetSlots)
{
    // Slot width is the integer width divided by the segment count: 205/3 = 68, 126/2 = 63, 205/2
    // = 102, 120/2 = 60.
    const SlotCase cases[] = {
        { 205, 50, 3, 68 },
        { 126, 50, 2, 63 },
        { 205, 58, 2, 102 },
        { 120, 12, 2, 60 },
    };

    KestrixProcessor processor;

    for (const auto& c : cases)
    {
        kx::SegmentSwitch control (processor, "glideMode", choices (c.segments), "CAPTION");
        control.setSize (c.width, c.height);

        // The caption takes up to 17 px. At height 12 it takes all 12, leaving a zero row and,
        // after the 2 px inset, zero-height segments.
        const auto captionHeight = juce::jmin (17, c.height);
        const auto rowHeight = c.height - captionHeight;

        for (int j = 0; j < c.segments; ++j)
        {
            // Each segment is its slot inset by one pixel on every side.
            const juce::Rectangle<int> expected (j * c.slotWidth + 1, captionHeight + 1, c.slotWidth - 2, juce::jmax (0, rowHeight - 2));
            EXPECT_EQ (segment (control, "glideMode", j)->getBounds(), expected) << c.width << " wide, segment " << j;
        }

        const auto lastRight = segment (control, "glideMode", c.segments - 1)->getRight() + 1;
        // The remainder of the division is left unused at the right, for example 205 − 3×68 = 1.
        EXPECT_EQ (c.width - lastRight, c.width % c.segments) << c.width << " wide";
    }
}

TEST (SegmentSwitch, ATwoHundredFivePixelSwitchOfThreeLeavesOnePixelAtTheRight)
{
    KestrixProcessor processor;
    kx::SegmentSwitch control (processor, "glideMode", { "OFF", "LEGATO", "ALWAYS" }, "GLIDE MODE");
    control.setSize (205, 50);

    // expanded(1) undoes the inset to recover the full slots.
    const auto first = segment (control, "glideMode", 0)->getBounds().expanded (1);
    const auto last = segment (control, "glideMode", 2)->getBounds().expanded (1);

    EXPECT_EQ (first.getWidth(), 68);
    // The third slot starts at 2×68 = 136.
    EXPECT_EQ (last.getX(), 136);
    EXPECT_EQ (205 - last.getRight(), 1);
}

struct KnobCase
{
    float position;
    int lit;
};

// The red of the pixels around the middle of a tick's line: a lit tick gives several times a dim one's.
int tickBrightness (const juce::Image& image, juce::Point<float> centre, float radius, float angle)
{
    // Samples a point radius + 6.5 px out from the centre, with angle 0 pointing up (sin gives x,
    // −cos gives y). It sums the red of a 3×3 block, so the result is at most 9×255 = 2295.
    const auto middle = centre + juce::Point<float> ((radius + 6.5f) * std::sin (angle), -(radius + 6.5f) * std::cos (angle));
    int sum = 0;

    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            sum += image.getPixelAt ((int) middle.x + dx, (int) middle.y + dy).getRed();

    return sum;
}

TEST (ArcadeKnob, LightsTheTicksUpToTheRoundedPosition)
{
    // There are 21 ticks, and round(position×20)+1 of them are lit. For example, 0.024×20 = 0.48
    // rounds to 0, giving 1 lit tick. 0.026×20 = 0.52 rounds to 1, giving 2. 0.5 gives 11 and 1.0
    // gives 21.
    const KnobCase cases[] = {
        { 0.0f, 1 },
        { 0.024f, 1 },
        { 0.026f, 2 },
        { 0.5f, 11 },
        { 1.0f, 21 },
    };

    kx::ArcadeLookAndFeel look;
    juce::Slider slider;
    // The default slider supplies the rotary start and end angles that the ticks are spread over.
    const auto angles = slider.getRotaryParameters();
    constexpr int size = 110;
    const juce::Point<float> centre (size * 0.5f, size * 0.5f);
    // (110 − 18)/2 = 46 px.
    const auto radius = (size - 18) * 0.5f;

    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, size, size, true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            look.drawRotarySlider (g, 0, 0, size, size, c.position, angles.startAngleRadians, angles.endAngleRadians, slider);
        }

        int lit = 0;

        for (int i = 0; i <= 20; ++i)
        {
            const auto angle = angles.startAngleRadians + (float) i * (angles.endAngleRadians - angles.startAngleRadians) / 20.0f;
            const auto brightness = tickBrightness (image, centre, radius, angle);
            // Above 350 counts as lit; every tick must still exceed 60, so unlit ticks are drawn
            // dim rather than left out.
            const auto isLit = brightness > 350;

            EXPECT_GT (brightness, 60) << "tick " << i << " is not drawn at " << c.position;
            EXPECT_EQ (isLit, i < c.lit) << "tick " << i << " at " << c.position;
            lit += isLit ? 1 : 0;
        }

        EXPECT_EQ (lit, c.lit) << "at " << c.position;
    }
}

struct ButtonCase
{
    const char* id;
    bool on;
    bool highlighted;
    juce::uint32 fill;
    juce::uint32 glow;
    juce::uint32 outline;
};

TEST (ArcadeButton, TheTokenSlotAlwaysGlowsAndAPlainButtonOnlyWhenOn)
{
    // Each row gives the expected fill, glow and outline. The token slot's glow and outline stay
    // the same whether it is off, on or highlighted, and only its fill changes when on. A plain
    // button has no glow until it is on, and highlighting changes only its outline. An empty id
    // draws like a plain button.
    const ButtonCase cases[] = {
        { "tokenSlot", false, false, 0x2e20e6ff, 0x3820e6ff, 0xff20e6ff },
        { "tokenSlot", true, false, 0x8c20e6ff, 0x3820e6ff, 0xff20e6ff },
        { "tokenSlot", false, true, 0x2e20e6ff, 0x3820e6ff, 0xff20e6ff },
        { "plain", false, false, 0xd1000000, 0x00000000, 0xff6d634b },
        { "plain", false, true, 0xd1000000, 0x00000000, 0xff20e6ff },
        { "plain", true, false, 0x8cffc928, 0x38ffc928, 0xffffc928 },
        { "", true, true, 0x8cffc928, 0x38ffc928, 0xffffc928 },
    };

    constexpr int width = 100, height = 40, margin = 10;
    const juce::Colour background (0xff102030);
    kx::ArcadeLookAndFeel look;

    // The margin leaves room to sample outside the button's bounds. Moving the origin places the
    // button at the margin.
    const auto render = [&] (juce::Button& button, bool highlighted, bool down)
    {
        juce::Image image (juce::Image::ARGB, width + 2 * margin, height + 2 * margin, true);
        juce::Graphics g (image);
        g.fillAll (background);
        g.setOrigin ({ margin, margin });
        look.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
        return image;
    };

    for (const auto& c : cases)
    {
        juce::TextButton button;
        button.setComponentID (c.id);
        button.setSize (width, height);
        button.setToggleState (c.on, juce::dontSendNotification);

        const auto up = render (button, c.highlighted, false);
        const auto down = render (button, c.highlighted, true);
        const auto glow = juce::Colour (c.glow);
        const auto midY = margin + height / 2;

        SCOPED_TRACE (juce::String (c.id) + (c.on ? " on" : " off") + (c.highlighted ? " highlighted" : ""));
        // At the centre the fill lies over the background and the glow over both.
        EXPECT_TRUE (kx::test::coloursNear (up.getPixelAt (margin + width / 2, midY), background.overlaidWith (juce::Colour (c.fill)).overlaidWith (glow)));
        // One pixel outside the edge shows only the glow; two pixels outside is untouched
        // background.
        EXPECT_TRUE (kx::test::coloursNear (up.getPixelAt (margin - 1, midY), background.overlaidWith (glow)));
        EXPECT_TRUE (kx::test::coloursNear (up.getPixelAt (margin - 2, midY), background));
        EXPECT_TRUE (kx::test::coloursNear (down.getPixelAt (margin + 1, midY), juce::Colour (c.outline)));
        // Two pixels inside the edge differs between up and down because the pressed outline is
        // wider.
        EXPECT_NE (up.getPixelAt (margin + 2, midY), down.getPixelAt (margin + 2, midY)) << "a pressed outline is thicker";
    }
}

} // namespace
