/*
 * Drives the CrtWaveform editor component with hand-built mouse, wheel, key and button input
 * against a real KestrixProcessor. After each gesture the tests check the sample edits the
 * processor's token holds, the zoom and pan of the view, or pixels of a painted image. Most tests
 * first load a 440 Hz sine written to a scratch folder, and the fixture sizes the component to 710
 * by 367, so the screen runs from x 7 to x 703. Gestures go through press, moveTo and release,
 * which call the component's mouse handlers directly. Positions are turned into frames through the
 * component's own toX, toSample, knob and hit. The onEdited counter shows how many commits a
 * gesture made, and the processor's active sample pointer shows whether a rebuild happened.
 */
#include "editor/CrtWaveform.h"
#include "PixelChecks.h"
#include "RepaintLog.h"
#include "editor/CabinetLayout.h"
#include "editor/ScreenNumbers.h"
#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

namespace
{
using kx::CrtWaveform;
using kx::test::ScratchFolder;

// Component size given to setSize; the geometry constants below assume it.
constexpr int width = 710;
constexpr int height = 367;
// The screen is inset 7 pixels on each side, so it spans x 7 to 703, 696 pixels wide; a fully
// fitted view maps frame 0 to left and the last frame to right.
constexpr float left = 7.0f;
constexpr float screenWidth = width - 14.0f;
constexpr float right = left + screenWidth;
// Sample rate of every test tone and of prepareToPlay, so 48 frames make one millisecond; for
// example, 96000 frames read as 2.00 s.
constexpr double rate = 48000.0;

// Mid-height, where only the trim and loop lines can be grabbed.
constexpr float lineY = 150.0f;

// Compared directly with the int that hit returns and passed to knob, so the order of these
// enumerators must match the numbering the component uses, with none first at 0.
enum Handle
{
    none,
    trimStart,
    trimEnd,
    loopStart,
    loopEnd,
    fadeIn,
    fadeOut
};

// Each test gets a new processor, status line and waveform built on them, with a library file
// redirected into the scratch folder through an environment variable.
class Waveform : public ::testing::Test
{
protected:
    // Members are built in declaration order, so scratch already exists when its path is handed to
    // the environment override.
    Waveform()
        : library ("KESTRIX_LIBRARY_FILE", (scratch / "library.xml").getFullPathName())
    {
        waveform.setSize (width, height);
        // Counts commits so a test can check that a gesture made exactly one, or none.
        waveform.onEdited = [this]
        { ++edits; };
    }

    /** A mono sine of the given length becomes the token; the note in the name fixes its root, so
        a trim never starts a pitch analysis. */
    void load (int frames, float level = 0.8f)
    {
        // At 440 Hz and 48000 frames per second the tone repeats every 109.09 frames and changes
        // sign every 54.5 frames, which the zero-crossing key test relies on.
        const auto file = kx::test::writeWav (scratch / "tone C3.wav", kx::test::makeSine (1, frames, rate, 440.0, level), rate);
        // A failed ASSERT here returns only from this helper; gtest then carries on with the
        // calling test.
        ASSERT_TRUE (processor.loadSampleFile (file).wasOk());
        // Checks that the loaded view has exactly the requested length, since the frame arithmetic
        // in every test starts from it.
        ASSERT_EQ (processor.token.view().frames(), frames);
    }

    void setLoop (int start, int end)
    {
        // Like load, a failed check here returns only from the helper.
        processor.token.setLoopFromHandles (start, end);
        ASSERT_TRUE (tokenEdits().loopOn);
    }

    // Returns a copy of the current edits, so a value taken before a gesture stays fixed for later
    // comparison.
    kx::SampleEdits tokenEdits() { return processor.token.view().edits; }
    // Shared pointer to the sample the processor plays; the tests compare it before and after a
    // gesture to tell whether a rebuild happened.
    kx::SampleDataPtr activeSample() { return processor.token.view().active; }

    // Builds a left-button event on the waveform at position at, with the press at down; it counts
    // as dragged whenever the two differ, and both times are now.
    juce::MouseEvent mouseAt (juce::Point<float> at, juce::Point<float> down)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &waveform, &waveform, now, down, now, 1, at != down };
    }

    // A press carries its own position as the down point, so it is never seen as a drag.
    void press (juce::Point<float> at) { waveform.mouseDown (mouseAt (at, at)); }

    /** Moves the pressed mouse sideways in small steps, as a hand does. */
    void moveTo (juce::Point<float> from, float toX)
    {
        // Twelve drag events with linear steps; the last lands exactly on toX, and y and the down
        // point stay at from throughout.
        constexpr int steps = 12;
        for (int i = 1; i <= steps; ++i)
            waveform.mouseDrag (mouseAt ({ from.x + (toX - from.x) * (float) i / steps, from.y }, from));
    }

    // Kept separate from drag so tests can release at a point other than where the moves ended, or
    // release a second time with no press.
    void release (juce::Point<float> at, juce::Point<float> down) { waveform.mouseUp (mouseAt (at, down)); }

    // One full gesture: a press at from, twelve moves and a release at toX on the same row.
    void drag (juce::Point<float> from, float toX)
    {
        press (from);
        moveTo (from, toX);
        release ({ toX, from.y }, from);
    }

    // Drags along lineY, where only trim and loop lines are in reach.
    void drag (float fromX, float toX) { drag ({ fromX, lineY }, toX); }

    // Hit test at lineY; returns the component's handle number, compared against Handle.
    int hitAt (float x) { return waveform.hit ({ x, lineY }); }

    // Wheel amounts are in wheel units; the zoom and pan tests show that 0.25 of deltaY is one
    // zoom step and that one unit of deltaX pans half the visible length.
    void wheel (float x, float deltaX, float deltaY)
    {
        juce::MouseWheelDetails details;
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;
        waveform.mouseWheelMove (mouseAt ({ x, lineY }, { x, lineY }), details);
    }

    // Calls the onClick of the first child button whose text matches, without going through a real
    // click, and records a failure if no button matches.
    void click (const juce::String& text)
    {
        for (auto* child : waveform.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
                return button->onClick();

        ADD_FAILURE() << "no button " << text;
    }

    // Frame under the screen's left edge, that is, where the visible range starts.
    double visibleStart() const { return waveform.toSample (left); }
    // Frames between the two screen edges; 480000 in a fitted view of the 480000-frame tone.
    double visibleLength() const { return waveform.toSample (right) - waveform.toSample (left); }

    // Declared before library and processor so it exists before they use it and outlives them.
    ScratchFolder scratch;
    kx::test::ScopedEnvironment library;
    kx::KestrixProcessor processor;
    kx::StatusLine status;
    // Takes the processor and status line, so it must be declared after both.
    CrtWaveform waveform { processor, status };
    int edits = 0;
};

// One row of a table-driven drag test: the handle to grab, the x to drag it to, and a check run on
// the committed edits.
struct HandleDrag
{
    const char* name;
    Handle handle;
    float toX;
    std::function<void (const kx::SampleEdits&)> check;
};

// Trim lines are at least 32 frames apart; a line dragged off the screen returns its edit to -1,
// the value that means the sample's own end.
TEST_F (Waveform, TrimHandlesStayThirtyTwoFramesApartAndLetGoOfTheSampleEnds)
{
    // 480000 frames, ten seconds; the trim below leaves two seconds off each side.
    load (480000);
    processor.token.setTrim (96000.0, 384000.0);
    const auto startX = waveform.toX (96000.0);
    // The grab reach to the left of the start line ends between 9.5 and 10 pixels.
    EXPECT_EQ (hitAt (startX - 9.5f), trimStart);
    EXPECT_EQ (hitAt (startX - 10.0f), none);

    // A target of 0 lies left of the screen's left edge at 7, and one of width lies past its right
    // edge at 703; both are beyond any frame.
    const HandleDrag cases[] = {
        { "start past the end", trimStart, right, [] (const kx::SampleEdits& e)
          {
              EXPECT_DOUBLE_EQ (e.trimStart, 384000.0 - 32.0);
              EXPECT_DOUBLE_EQ (e.trimEnd, 384000.0);
          } },
        { "end past the start", trimEnd, 0.0f, [] (const kx::SampleEdits& e)
          {
              EXPECT_DOUBLE_EQ (e.trimStart, 96000.0);
              EXPECT_DOUBLE_EQ (e.trimEnd, 96000.0 + 32.0);
          } },
        { "start to the first frame", trimStart, 0.0f, [] (const kx::SampleEdits& e)
          {
              EXPECT_DOUBLE_EQ (e.trimStart, -1.0);
              EXPECT_DOUBLE_EQ (e.trimEnd, 384000.0);
          } },
        { "end to the last frame", trimEnd, (float) width, [] (const kx::SampleEdits& e)
          {
              EXPECT_DOUBLE_EQ (e.trimStart, 96000.0);
              EXPECT_DOUBLE_EQ (e.trimEnd, -1.0);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The previous case's drag moved the trim, so it is put back before each case.
        processor.token.setTrim (96000.0, 384000.0);
        const auto handleX = waveform.toX (c.handle == trimStart ? 96000.0 : 384000.0);
        // Confirms the grip point sits on the intended line before dragging, so a failure points
        // at hit testing rather than at the drag.
        ASSERT_EQ (hitAt (handleX), c.handle);

        drag (handleX, c.toX);
        c.check (tokenEdits());
    }
}

// The loop keeps at least 256 frames between its ends and is clamped into the trim from 96000 to
// 384000, whichever end is dragged.
TEST_F (Waveform, LoopHandlesKeepTwoHundredFiftySixFramesBetweenThemInsideTheTrim)
{
    // Trim and loop are set inside the loop below, since every drag changes them.
    load (480000);

    const HandleDrag cases[] = {
        { "start past the end", loopStart, right, [] (const kx::SampleEdits& e)
          { EXPECT_EQ (e.storedLoop->start, 300000 - 256); EXPECT_EQ (e.storedLoop->end, 300000); } },
        { "start before the trim", loopStart, 0.0f, [] (const kx::SampleEdits& e)
          { EXPECT_EQ (e.storedLoop->start, 96000); EXPECT_EQ (e.storedLoop->end, 300000); } },
        { "end before the start", loopEnd, 0.0f, [] (const kx::SampleEdits& e)
          { EXPECT_EQ (e.storedLoop->start, 150000); EXPECT_EQ (e.storedLoop->end, 150000 + 256); } },
        { "end past the trim", loopEnd, (float) width, [] (const kx::SampleEdits& e)
          { EXPECT_EQ (e.storedLoop->start, 150000); EXPECT_EQ (e.storedLoop->end, 384000); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.token.setTrim (96000.0, 384000.0);
        // Set after the trim so the loop lies inside the region being clamped to.
        setLoop (150000, 300000);
        const auto handleX = waveform.toX (c.handle == loopStart ? 150000.0 : 300000.0);
        ASSERT_EQ (hitAt (handleX), c.handle);

        // Case outcomes: a start dragged right stops 256 before the end at 299744, a start dragged
        // left stops on the trim start, and an end stops 256 after the start or on the trim end.
        drag (handleX, c.toX);
        const auto committed = tokenEdits();
        // A clamped drag must leave a stored loop that is still switched on.
        ASSERT_TRUE (committed.storedLoop.has_value());
        EXPECT_TRUE (committed.loopOn);
        c.check (committed);
    }
}

// 1440000 frames, 30 seconds, trimmed to 144000..1296000, a 24-second region, so a fade reaches at
// most 24000 ms.
TEST_F (Waveform, FadeDragsFollowThePointerFromZeroToTheFarTrimLineAndKeepTheirCurves)
{
    load (1440000);
    constexpr double start = 144000.0;
    constexpr double end = 1296000.0;
    // Milliseconds per screen pixel in a fitted view: 1440000 / 696 is about 2069 frames, or about
    // 43.1 ms, which is the tolerance for a drag that lands on a whole pixel.
    const auto pixelMs = 1440000.0 / screenWidth * 1000.0 / rate;

    struct Case
    {
        const char* name;
        Handle handle;
        double toFrame;
        double expectedMs;
    };

    // A fade-in dragged to frame 144000 + 96000 reads 2000 ms; a fade-out dragged to 1296000 -
    // 144000 reads 3000 ms; a drag past a fade's own trim line gives 0.
    const Case cases[] = {
        { "fade-in stops at the far trim line", fadeIn, 1440000.0, 24000.0 },
        { "fade-in outside its own trim line", fadeIn, 0.0, 0.0 },
        { "fade-in two seconds in", fadeIn, start + 2.0 * rate, 2000.0 },
        { "fade-out stops at the far trim line", fadeOut, 0.0, 24000.0 },
        { "fade-out outside its own trim line", fadeOut, 1440000.0, 0.0 },
        { "fade-out three seconds in", fadeOut, end - 3.0 * rate, 3000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Trim, fades and curves are set again for each case, since each drag changes one fade.
        processor.token.setTrim (start, end);
        processor.token.setFadeIn (500.0f, 3);
        processor.token.setFadeOut (500.0f, 4);
        // knob gives the grip point of a fade; hit must return that fade there before the drag.
        const auto grip = waveform.knob (c.handle);
        ASSERT_EQ (waveform.hit (grip), c.handle);

        // The target x is rounded to a whole pixel; the pixelMs tolerance covers that error.
        drag (grip, (float) std::round (waveform.toX (c.toFrame)));

        const auto committed = tokenEdits();
        EXPECT_NEAR (c.handle == fadeIn ? committed.fadeInMs : committed.fadeOutMs, c.expectedMs, pixelMs);
        // The other fade and both curve numbers must come through the drag unchanged.
        EXPECT_FLOAT_EQ (c.handle == fadeIn ? committed.fadeOutMs : committed.fadeInMs, 500.0f);
        EXPECT_EQ (committed.fadeInCurve, 3);
        EXPECT_EQ (committed.fadeOutCurve, 4);
    }
}

// With reverseOn set, the fade-in knob sits on the trim end and the fade-out knob on the trim
// start, and each fade grows inward from there.
TEST_F (Waveform, ReversedFadeInSitsAtTheTrimEndAndGrowsLeftwards)
{
    load (480000);
    processor.token.setTrim (96000.0, 384000.0);
    // Sets the reverseOn parameter in the processor's parameter tree; the knobs read it at once.
    kx::test::setPlainValue (processor.parameters, "reverseOn", 1.0f);

    EXPECT_FLOAT_EQ (waveform.knob (fadeIn).x, waveform.toX (384000.0));
    EXPECT_FLOAT_EQ (waveform.knob (fadeOut).x, waveform.toX (96000.0));

    // In a fitted view of 480000 frames a pixel is about 14.4 ms, the tolerance for each drag
    // below.
    const auto pixelMs = 480000.0 / screenWidth * 1000.0 / rate;
    // Dragging the reversed fade-in 48000 frames left of the trim end gives one second.
    drag (waveform.knob (fadeIn), (float) std::round (waveform.toX (384000.0 - rate)));
    EXPECT_NEAR (tokenEdits().fadeInMs, 1000.0, pixelMs);
    EXPECT_NEAR (waveform.knob (fadeIn).x, waveform.toX (384000.0 - rate), 1.0f);

    // The reversed fade-out grows rightwards from the trim start: 24000 frames is 500 ms.
    drag (waveform.knob (fadeOut), (float) std::round (waveform.toX (96000.0 + rate / 2)));
    EXPECT_NEAR (tokenEdits().fadeOutMs, 500.0, pixelMs);
    EXPECT_NEAR (waveform.knob (fadeOut).x, waveform.toX (96000.0 + rate / 2), 1.0f);

    // A drag past the trim end, the fade-in's own line when reversed, leaves no fade-in at all.
    drag (waveform.knob (fadeIn), right);
    EXPECT_FLOAT_EQ (tokenEdits().fadeInMs, 0.0f);
}

// Every case places two handles within 10.5 pixels of each other and checks that the knob of each
// wins 3 pixels to its own side, and which line a press at lineY takes.
TEST_F (Waveform, WhereHandlesMeetTheOneDrawnOnTopIsGrabbedAndEachStaysGrabbable)
{
    load (480000);

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        Handle upper;
        Handle lower;
        double where;
        Handle onTheLine;
    };

    // Each pair sits on one spot: a press on a knob grabs that knob, one on the line below the
    // knobs the line drawn on top.
    const Case cases[] = {
        { "loop start on the fade-out diamond", [this]
          {
              // A 2000 ms fade-out, 96000 frames, starts at 384000, the frame where the loop
              // starts.
              processor.token.setFadeOut (2000.0f, 0);
              setLoop (384000, 470000);
          },
          fadeOut, loopStart, 384000.0, loopStart },
        { "a fade-in of nothing on the trim start", [this]
          { processor.token.setTrim (96000.0, 384000.0); },
          fadeIn, trimStart, 96000.0, trimStart },
        { "fades that meet", [this]
          {
              processor.token.setFadeIn (5000.0f, 0);
              processor.token.setFadeOut (5000.0f, 0);
          },
          fadeIn, fadeOut, 240000.0, none },
        { "a trim start on its end", [this]
          { processor.token.setTrim (200000.0, 200032.0); },
          trimStart, trimEnd, 200000.0, trimStart },
        { "a trim collapsed at the sample's start", [this]
          { processor.token.setTrim (-1.0, 32.0); },
          trimStart, trimEnd, 0.0, trimStart },
        { "a loop start on the trim start", [this]
          {
              processor.token.setTrim (96000.0, 384000.0);
              setLoop (96000, 300000);
          },
          trimStart, loopStart, 96000.0, trimStart },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clears trim, fades and loop from the previous case so each arrangement starts alone.
        processor.token.setTrim (-1.0, -1.0);
        processor.token.setFadeIn (0.0f, 0);
        processor.token.setFadeOut (0.0f, 0);
        ASSERT_TRUE (processor.token.setSustainLoop (false).wasOk());
        c.arrange();

        const auto upper = waveform.knob (c.upper);
        const auto lower = waveform.knob (c.lower);
        // Confirms the two knobs really overlap within the grab reach, or the hit checks prove
        // nothing.
        ASSERT_NEAR (upper.x, lower.x, 10.5f) << "the two sit together";

        EXPECT_EQ (waveform.hit (upper), c.upper);
        // Three pixels to the upper knob's right must still grab it, and three to the lower knob's
        // left must grab the lower one, so each stays reachable.
        EXPECT_EQ (waveform.hit (upper + juce::Point<float> (3.0f, 0.0f)), c.upper);
        EXPECT_EQ (waveform.hit (lower), c.lower);
        EXPECT_EQ (waveform.hit (lower + juce::Point<float> (-3.0f, 0.0f)), c.lower);
        EXPECT_EQ (hitAt (waveform.toX (c.where)), c.onTheLine);
    }
}

// A trim end dragged onto the start stops 32 frames later; the heard fades shrink to fit while the
// stored lengths stay as set.
TEST_F (Waveform, CollapsingTheTrimKeepsTheFadesInsideItAndSaysSoWithoutForgettingTheirLengths)
{
    load (480000);
    processor.token.setTrim (96000.0, 384000.0);
    processor.token.setFadeIn (345.0f, 0);
    processor.token.setFadeOut (302.0f, 0);

    // Drags the trim end line left past the screen's edge.
    drag (waveform.toX (384000.0), 0.0f);
    ASSERT_DOUBLE_EQ (tokenEdits().trimEnd, 96032.0);

    const auto heard = processor.token.view().fades();
    EXPECT_TRUE (heard.in.shortened);
    EXPECT_TRUE (heard.out.shortened);
    // 32 frames at 48 frames per millisecond is 0.667 ms for each heard fade.
    EXPECT_NEAR (heard.in.ms, 32.0 / 48.0, 1.0e-4);
    EXPECT_NEAR (heard.out.ms, 32.0 / 48.0, 1.0e-4);
    // The status line reports the shortening with the heard lengths rounded to two places.
    EXPECT_EQ (status.getText(), "FADES SHORTENED TO FIT THE REGION / IN 0.67 ms, OUT 0.67 ms");
    EXPECT_FLOAT_EQ (tokenEdits().fadeInMs, 345.0f) << "the region shortened what is heard, not what is stored";
    EXPECT_FLOAT_EQ (tokenEdits().fadeOutMs, 302.0f);

    // Both fade knobs are drawn within the 32-frame region rather than at their stored lengths.
    for (const auto handle : { fadeIn, fadeOut })
    {
        EXPECT_GE (waveform.knob (handle).x, waveform.toX (96000.0)) << handle;
        EXPECT_LE (waveform.knob (handle).x, waveform.toX (96032.0)) << handle;
    }

    // Widening the region again lets both fades back to their stored lengths with no shortened
    // flag.
    drag (waveform.knob (trimEnd), right);
    const auto widened = processor.token.view().fades();
    EXPECT_FALSE (widened.in.shortened);
    EXPECT_FLOAT_EQ (widened.in.ms, 345.0f);
    EXPECT_FLOAT_EQ (widened.out.ms, 302.0f);
    // 345 ms is 16560 frames, so the fade-in knob returns to frame 112560.
    EXPECT_NEAR (waveform.knob (fadeIn).x, waveform.toX (96000.0 + 0.345 * rate), 0.01f);
}

// A handle outside the visible range is drawn at the nearest screen edge, stays grabbable there,
// and a drag moves its value from that edge by the pointer's travel.
TEST_F (Waveform, HandlesOutOfViewWaitAtTheScreensEdgeAndMoveFromThere)
{
    load (480000);

    struct Case
    {
        const char* name;
        double shownFrom;
        Handle dragged;
        float travel;
    };

    // 40000 frames in view, of a region from 96000 to 384000 with its fade-in ending at 240000, its
    // fade-out starting at 336000, and a loop from 100000 to 360000.
    const Case cases[] = {
        { "the region's start", 90000.0, fadeIn, -30.0f },
        { "the region's end", 350000.0, fadeOut, 30.0f },
        { "past the region", 400000.0, trimEnd, 100.0f },
        { "before the region", 20000.0, trimStart, -100.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.token.setTrim (96000.0, 384000.0);
        processor.token.setFadeIn (3000.0f, 0);
        processor.token.setFadeOut (1000.0f, 0);
        setLoop (100000, 360000);
        // FIT first so the zoom and pan below start from the whole sample.
        click ("FIT");
        // Zooms to 40000 of the 480000 frames, anchored at the left edge, so the view starts at
        // frame 0.
        waveform.zoomBy (40000.0 / 480000.0, left);
        // Sideways panning moves half the visible length, 20000 frames, per unit, so for example
        // 90000 / 20000 is 4.5 units and moves the start from 0 to 90000.
        wheel (300.0f, (float) (c.shownFrom / 20000.0), 0.0f);
        ASSERT_NEAR (visibleStart(), c.shownFrom, 1.0);

        // Every handle, in view or not, must have a knob inside the screen that hit resolves to
        // that handle.
        for (const auto handle : { trimStart, trimEnd, loopStart, loopEnd, fadeIn, fadeOut })
        {
            const auto knob = waveform.knob (handle);
            EXPECT_GE (knob.x, left - 0.01f) << handle;
            EXPECT_LE (knob.x, right + 0.01f) << handle;
            EXPECT_EQ (waveform.hit (knob), handle);
        }

        // The value the dragged handle ends at, as a position on the screen.
        const auto shownAt = [this, &c]
        {
            const auto e = tokenEdits();
            const auto frames = std::map<Handle, double> {
                { trimStart, e.trimStart },
                { trimEnd, e.trimEnd },
                { fadeIn, 96000.0 + e.fadeInMs * rate / 1000.0 },
                { fadeOut, 384000.0 - e.fadeOutMs * rate / 1000.0 }
            };
            return waveform.toX (frames.at (c.dragged));
        };

        const auto grip = waveform.knob (c.dragged);
        // Negative travel means the handle waits at the right edge, positive at the left,
        // following the case table.
        const auto edge = c.travel < 0.0f ? right : left;
        drag (grip, grip.x + c.travel);
        // For example, the fade-in waiting at right 703 and dragged 30 pixels left must end at x
        // 673, not 30 pixels from its true frame.
        EXPECT_NEAR (shownAt(), edge + c.travel, 0.01f) << "from the edge, by the pointer's travel";
    }
}

// Pressing a knob, or wiggling a pixel and back, at the knob and 3 pixels to either side, must
// neither move the knob nor commit anything, for every handle in both arrangements.
TEST_F (Waveform, AGrabNeverMovesAHandleAndAPressAloneChangesNothing)
{
    load (480000);
    // About 689.7 frames per pixel in a fitted view of 480000 frames.
    const auto pixelFrames = 480000.0 / screenWidth;

    struct Arrangement
    {
        const char* name;
        float fadeInMs, fadeOutMs;
        double trimEnd;
        int loopStart, loopEnd;
    };

    // Fades of nothing sit on the trim lines; fades longer than a short region are heard shortened.
    const Arrangement arrangements[] = { { "fades of nothing", 0.0f, 0.0f, 384000.0, 150000, 300000 },
                                         { "fades longer than the region", 345.0f, 302.0f, 106000.0, 98000, 104000 } };

    for (const auto& a : arrangements)
    {
        for (const auto handle : { trimStart, trimEnd, loopStart, loopEnd, fadeIn, fadeOut })
        {
            SCOPED_TRACE (juce::String (a.name) + ", handle " + juce::String (handle));
            // The arrangement is set anew for each handle, since a stray commit would otherwise
            // carry into the next one.
            processor.token.setTrim (96000.0, a.trimEnd);
            setLoop (a.loopStart, a.loopEnd);
            processor.token.setFadeIn (a.fadeInMs, 0);
            processor.token.setFadeOut (a.fadeOutMs, 0);
            const auto before = tokenEdits();
            const auto activeBefore = activeSample();
            const auto knob = waveform.knob (handle);

            for (const auto offset : { 0.0f, 3.0f, -3.0f })
            {
                const auto at = knob + juce::Point<float> (offset, 0.0f);
                // Each offset must still grab the handle, or the press would test panning instead.
                ASSERT_EQ (waveform.hit (at), handle) << "offset " << offset;

                press (at);
                // The knob is checked during the press, before release, so a jump to the pointer
                // on grab would show here.
                EXPECT_EQ (waveform.knob (handle), knob);
                release (at, at);

                press (at);
                // One pixel out and back ends where it started, so any commit would show as a
                // change.
                moveTo (at, at.x + 1.0f);
                moveTo ({ at.x + 1.0f, at.y }, at.x);
                release (at, at);
            }

            // No commit and no rebuild across every press, since the active sample pointer is
            // unchanged.
            EXPECT_EQ (edits, 0);
            EXPECT_EQ (activeSample(), activeBefore);
            EXPECT_EQ (tokenEdits().fadeInMs, before.fadeInMs);
            EXPECT_EQ (tokenEdits().fadeOutMs, before.fadeOutMs);
            EXPECT_EQ (tokenEdits().trimEnd, before.trimEnd);
        }
    }

    // A fade of nothing grabbed beside its diamond grows by the pointer's travel, not by the gap.
    processor.token.setTrim (96000.0, 384000.0);
    processor.token.setFadeIn (0.0f, 0);
    // A 0 ms fade-in sits on the trim start; the grip is taken 3 pixels to its right.
    const auto at = waveform.knob (fadeIn) + juce::Point<float> (3.0f, 0.0f);
    press (at);
    moveTo (at, at.x + 20.0f);
    // The knob follows the pointer's 20-pixel travel, not the 23 pixels to the pointer.
    EXPECT_NEAR (waveform.knob (fadeIn).x, waveform.toX (96000.0) + 20.0f, 0.01f);
    release ({ at.x + 20.0f, at.y }, at);
    // 20 pixels is about 13793 frames, about 287 ms at 48 frames per millisecond.
    EXPECT_NEAR (tokenEdits().fadeInMs, 20.0 * pixelFrames * 1000.0 / rate, 0.01);
}

// The screen header's rows, in the waveform's own coordinates, must hold no bright saturated pixel
// whatever the handles' positions.
TEST_F (Waveform, NoHandleDrawsInTheBandKeptForTheReadoutAndTheStatusLine)
{
    load (480000, 1.0f);
    // The header bounds are moved by the screen's origin so they index the waveform's image.
    const auto band = kx::layout::screenHeader.bounds().translated (-kx::layout::screen.x, -kx::layout::screen.y);

    struct Case
    {
        const char* name;
        double trimStart, trimEnd;
        float fadeMs;
        bool reversed;
    };

    const Case cases[] = {
        { "handles at the screen's corners", -1.0, -1.0, 0.0f, false },
        { "full fades and a loop", 96000.0, 384000.0, 3000.0f, false },
        { "reversed", 96000.0, 384000.0, 3000.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The trim is opened to the whole sample before the loop is set, then takes the case's
        // values.
        processor.token.setTrim (-1.0, -1.0);
        setLoop (150000, 300000);
        processor.token.setTrim (c.trimStart, c.trimEnd);
        processor.token.setFadeIn (c.fadeMs, 0);
        processor.token.setFadeOut (c.fadeMs, 0);
        kx::test::setPlainValue (processor.parameters, "reverseOn", c.reversed ? 1.0f : 0.0f);

        juce::Image image (juce::Image::ARGB, width, height, true);
        {
            juce::Graphics g (image);
            // Paints the component with its children, since the pixel check covers everything
            // drawn.
            waveform.paintEntireComponent (g, false);
        }

        int coloured = 0;
        for (int y = band.getY(); y < band.getBottom(); ++y)
        {
            for (int x = band.getX(); x < band.getRight(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                // Only pixels with both saturation and brightness above one half are counted.
                coloured += pixel.getSaturation() > 0.5f && pixel.getBrightness() > 0.5f ? 1 : 0;
            }
        }

        EXPECT_EQ (coloured, 0);
    }
}

// A 100-frame tone: zooming in stops at a view of 256 frames, and FIT brings the whole sample
// back.
TEST_F (Waveform, ZoomButtonsNeverGoBelowTwoHundredFiftySixFramesAndFitRestoresTheSample)
{
    load (100);
    ASSERT_FLOAT_EQ (waveform.toX (100.0), right);

    click ("+");
    // With 256 frames from frame 0 in view, frame 100 lands at 7 + 100 / 256 * 696, about x 278.9.
    EXPECT_NEAR (waveform.toX (100.0), left + 100.0f / 256.0f * screenWidth, 0.01f);
    click ("+");
    // A second zoom in changes nothing, since 256 frames is already the floor.
    EXPECT_NEAR (waveform.toX (100.0), left + 100.0f / 256.0f * screenWidth, 0.01f);

    click ("FIT");
    EXPECT_FLOAT_EQ (waveform.toX (100.0), right);
    EXPECT_FLOAT_EQ (waveform.toX (0.0), left);
}

// + halves the visible length around the view's centre, - doubles it, and neither takes the view
// outside the sample.
TEST_F (Waveform, ZoomButtonsHalveAndDoubleAroundTheCentreWithinTheSample)
{
    load (480000);
    constexpr double frames = 480000.0;

    click ("+");
    // Halving around frame 240000 shows 120000..360000.
    EXPECT_NEAR (visibleStart(), frames / 4, 1.0);
    EXPECT_NEAR (visibleLength(), frames / 2, 1.0);

    click ("+");
    // A second halving shows 180000..300000, 120000 frames.
    EXPECT_NEAR (visibleStart(), frames * 3 / 8, 1.0);
    EXPECT_NEAR (visibleLength(), frames / 4, 1.0);

    click ("-");
    click ("-");
    click ("-");
    // Three zoom-outs reach 240000, then 480000, then stop at the whole sample from frame 0.
    EXPECT_NEAR (visibleStart(), 0.0, 1.0);
    EXPECT_NEAR (visibleLength(), frames, 1.0);

    click ("+");
    click ("FIT");
    EXPECT_DOUBLE_EQ (visibleStart(), 0.0);
    EXPECT_DOUBLE_EQ (visibleLength(), frames);
}

// Each 0.25 of vertical wheel scales the visible length by 0.72, or by 1/0.72 the other way,
// keeping the frame under the pointer in place.
TEST_F (Waveform, WheelZoomsByPointSevenTwoPerQuarterAroundThePointer)
{
    load (480000);
    constexpr double frames = 480000.0;
    constexpr float pointer = 300.0f;

    struct Case
    {
        float deltaY;
        double factor;
    };

    const Case cases[] = { { 0.25f, 0.72 }, { 0.5f, 0.72 * 0.72 }, { 1.0f, std::pow (0.72, 4.0) }, { -0.25f, 1.0 / 0.72 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.deltaY);
        // FIT then + leaves 240000 frames in view, so a wheel zoom has room both ways.
        click ("FIT");
        click ("+");
        const auto lengthBefore = visibleLength();
        const auto frameUnderPointer = waveform.toSample (pointer);

        wheel (pointer, 0.0f, c.deltaY);

        // For example, 0.25 turns 240000 frames into 172800, and 1.0 applies four steps: 0.72 to
        // the fourth is about 0.269.
        EXPECT_NEAR (visibleLength(), lengthBefore * c.factor, 1.0);
        EXPECT_NEAR (waveform.toSample (pointer), frameUnderPointer, 1.0);
    }

    click ("FIT");
    // Zooming out from a fitted view cannot show more than the whole sample.
    wheel (pointer, 0.0f, -0.25f);
    EXPECT_NEAR (visibleLength(), frames, 1.0);
}

// Each unit of sideways wheel pans by half the visible length, here 120000 frames, clamped to the
// sample.
TEST_F (Waveform, SidewaysWheelPansByHalfTheVisibleLengthPerUnit)
{
    load (480000);
    constexpr double frames = 480000.0;
    constexpr double length = frames / 2;

    struct Case
    {
        float deltaX;
        double expectedStart;
    };

    // From a start of 120000: 0.25 pans 30000 to 150000, -0.5 pans back 60000 to 60000, and 4 or
    // -4 hit the ends at 240000 and 0.
    const Case cases[] = {
        { 0.25f, frames / 4 + 0.125 * length },
        { -0.5f, frames / 4 - 0.25 * length },
        { 4.0f, frames - length },
        { -4.0f, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.deltaX);
        click ("FIT");
        click ("+");

        // The event also carries half as much vertical movement, and the visible length must stay
        // unchanged.
        wheel (300.0f, c.deltaX, c.deltaX / 2);

        EXPECT_NEAR (visibleStart(), c.expectedStart, 1.0);
        EXPECT_NEAR (visibleLength(), length, 1.0);
    }
}

// A drag on empty screen moves only the view, and only when zoomed; it never edits the sample.
TEST_F (Waveform, DraggingAwayFromTheHandlesPansOnlyAZoomedView)
{
    load (480000);
    constexpr double frames = 480000.0;
    const auto activeBefore = activeSample();

    // In a fitted view there is nothing to pan, so the start stays at 0.
    drag (300.0f, 100.0f);
    EXPECT_DOUBLE_EQ (visibleStart(), 0.0);

    click ("+");
    // A quarter screen, 174 pixels, across 240000 visible frames pans 60000, so the start goes
    // from 120000 to 180000.
    drag (300.0f, 300.0f - screenWidth / 4);
    EXPECT_NEAR (visibleStart(), frames / 4 + frames / 8, 1.0);
    EXPECT_NEAR (visibleLength(), frames / 2, 1.0);

    // Four screen widths to the right clamps the start at frame 0.
    drag (300.0f, 300.0f + screenWidth * 4);
    EXPECT_NEAR (visibleStart(), 0.0, 1.0);

    EXPECT_EQ (edits, 0);
    EXPECT_EQ (activeSample(), activeBefore);
}

// During a drag the token is untouched; the release commits once, fires onEdited once, and costs
// one rebuild of allocations.
TEST_F (Waveform, AReleaseCommitsOnceAndTellsTheEditor)
{
    load (480000);
    processor.token.setTrim (48000.0, 432000.0);
    setLoop (150000, 300000);

    struct Case
    {
        const char* name;
        Handle handle;
        double fromFrame;
        float toX;
        std::function<bool (const kx::SampleEdits&)> changed;
    };

    const Case cases[] = {
        { "trim start", trimStart, 48000.0, 100.0f, [] (const kx::SampleEdits& e)
          { return e.trimStart != 48000.0; } },
        { "fade-out", fadeOut, -1.0, 500.0f, [] (const kx::SampleEdits& e)
          { return e.fadeOutMs > 0.0f; } },
        { "loop end", loopEnd, 300000.0, 400.0f, [] (const kx::SampleEdits& e)
          { return e.storedLoop->end != 300000; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        edits = 0;
        // A negative fromFrame picks the fade-out knob; the other cases grab their line at lineY.
        const auto grip = c.fromFrame >= 0.0 ? juce::Point<float> (waveform.toX (c.fromFrame), lineY) : waveform.knob (fadeOut);
        ASSERT_EQ (waveform.hit (grip), c.handle);

        const auto activeBefore = activeSample();
        const auto editsBefore = tokenEdits();
        // Each case's check must be false before the gesture, so a true one afterwards shows the
        // release changed it.
        ASSERT_FALSE (c.changed (editsBefore));

        press (grip);
        moveTo (grip, c.toX);
        // After the moves but before release, the active sample, the edits and the commit count
        // are all unchanged.
        EXPECT_EQ (activeSample(), activeBefore) << "nothing reaches the processor during the drag";
        EXPECT_FALSE (c.changed (tokenEdits()));
        EXPECT_EQ (edits, 0);

        std::size_t releaseAllocations = 0;
        {
            // Counts allocations made only while the release runs.
            const kx::test::ScopedAllocationCounter counter;
            release ({ c.toX, grip.y }, grip);
            releaseAllocations = counter.getAllocations();
        }

        EXPECT_NE (activeSample(), activeBefore);
        EXPECT_TRUE (c.changed (tokenEdits()));
        EXPECT_EQ (edits, 1);

        // One rebuild with the committed edits is what one processor call costs.
        std::size_t oneRebuild = 0;
        {
            const kx::test::ScopedAllocationCounter counter;
            // An extra rebuild measures what one commit should allocate, to compare with the
            // release.
            processor.token.rebuild();
            oneRebuild = counter.getAllocations();
        }
        ASSERT_GT (oneRebuild, 0u);
        EXPECT_GE (releaseAllocations, oneRebuild);
        // Between one rebuild's allocations and under two rebuilds' allocations, which fits one
        // rebuild.
        EXPECT_LT (releaseAllocations, 2 * oneRebuild);

        const auto activeAfter = activeSample();
        // A release with no press before it must neither commit nor rebuild.
        release ({ c.toX, grip.y }, grip);
        EXPECT_EQ (edits, 1) << "a second release without a press commits nothing";
        EXPECT_EQ (activeSample(), activeAfter);
    }
}

// Once a handle has been pressed, the arrow keys move it by one frame, by 100 with shift, or to
// the next sign change of the tone with alt.
TEST_F (Waveform, ArrowKeysMoveThePressedHandleByAFrameAHundredOrToTheNextZeroCrossing)
{
    load (480000);
    processor.token.setTrim (96000.0, 384000.0);
    setLoop (150000, 300000);

    const auto key = [this] (int code, juce::ModifierKeys mods = {})
    { return waveform.keyPressed (juce::KeyPress (code, mods, 0)); };
    const auto rightKey = juce::KeyPress::rightKey, leftKey = juce::KeyPress::leftKey;

    // keyPressed returns false when no handle has been pressed.
    EXPECT_FALSE (key (rightKey)) << "with no handle pressed the keys are someone else's";

    struct Case
    {
        const char* name;
        Handle handle;
        std::function<double (const kx::SampleEdits&)> place;
    };

    const Case cases[] = {
        { "trim start", trimStart, [] (const kx::SampleEdits& e)
          { return e.trimStart; } },
        { "loop end", loopEnd, [] (const kx::SampleEdits& e)
          { return (double) e.storedLoop->end; } },
        { "fade-in", fadeIn, [] (const kx::SampleEdits& e)
          { return e.trimStart + e.fadeInMs * rate / 1000.0; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto grip = waveform.knob (c.handle);
        // A press and release with no travel chooses the handle for the keys without changing it.
        press (grip);
        release (grip, grip);
        const auto start = c.place (tokenEdits());

        ASSERT_TRUE (key (rightKey));
        // Right +1, shift-right +100, left -1: 1, then 101, then 100 frames past the start.
        EXPECT_NEAR (c.place (tokenEdits()), start + 1.0, 1.0e-3);
        ASSERT_TRUE (key (rightKey, juce::ModifierKeys::shiftModifier));
        EXPECT_NEAR (c.place (tokenEdits()), start + 101.0, 1.0e-3);
        ASSERT_TRUE (key (leftKey));
        EXPECT_NEAR (c.place (tokenEdits()), start + 100.0, 1.0e-3);

        // The tone's zero crossings are 54.5 frames apart, so the next one is at most 55 away.
        ASSERT_TRUE (key (rightKey, juce::ModifierKeys::altModifier));
        // The fade-in's place is the trim start plus its length in frames, so its crossing is
        // judged in frames like the lines.
        const auto crossing = juce::roundToInt (c.place (tokenEdits()));
        const auto* tone = processor.token.view().source->buffer.getReadPointer (0);
        EXPECT_GT (crossing, juce::roundToInt (start + 100.0));
        // The sign changes 54.5 frames apart, so the crossing lies within 55 frames after the
        // current place.
        EXPECT_LE (crossing, juce::roundToInt (start + 100.0) + 55);
        EXPECT_LT (tone[crossing - 1] * tone[crossing], 0.0f) << "lands where the tone changes sign";
    }

    // A trim end of -1 sits on the sample's end; one step left writes frame 479999 explicitly.
    processor.token.setTrim (-1.0, -1.0);
    const auto endGrip = waveform.knob (trimEnd);
    press (endGrip);
    release (endGrip, endGrip);
    ASSERT_TRUE (key (leftKey));
    EXPECT_EQ (tokenEdits().trimEnd, 479999.0) << "a step in from the sample's end is kept, unlike a hand's";

    // A press at 300, 300 near the bottom, away from any knob or line.
    waveform.mouseDown (mouseAt ({ 300.0f, 300.0f }, { 300.0f, 300.0f }));
    EXPECT_FALSE (key (rightKey)) << "a press away from every handle lets go of the last one";
}

// The numbers child shows trim and loop places and turns typed times or frame counts into edits; a
// bad text is rejected with a status message.
TEST_F (Waveform, TheScreensNumbersShowTheRegionAndLoopAndTakeTypedTimesOrFrames)
{
    load (480000);
    processor.token.setTrim (96000.0, 384000.0);

    kx::ScreenNumbers* numbers = nullptr;
    // Takes the last child of type ScreenNumbers, and fails if there is none.
    for (auto* child : waveform.getChildren())
        if (auto* found = dynamic_cast<kx::ScreenNumbers*> (child))
            numbers = found;
    ASSERT_NE (numbers, nullptr);
    using Field = kx::ScreenNumbers::Field;

    // Refreshes from the token so the boxes show 96000 as 2.00 s, 384000 as 8.00 s and a 6.00 s
    // length.
    waveform.followToken();
    EXPECT_EQ (numbers->text (Field::trimStart), "START 2.00 s");
    EXPECT_EQ (numbers->text (Field::trimEnd), "END 8.00 s");
    EXPECT_EQ (numbers->text (Field::length), "LEN 6.00 s");
    EXPECT_EQ (numbers->text (Field::loopStart), "LOOP --");

    // What the box's text editor hands its label on Return; the real window types into the editor itself.
    const auto type = [&] (Field field, const juce::String& text)
    {
        auto* box = dynamic_cast<juce::Label*> (numbers->getChildComponent ((int) field));
        ASSERT_NE (box, nullptr);
        box->setText (text, juce::sendNotificationSync);
        // Refreshes from the token so the check that follows sees the updated text.
        waveform.followToken();
    };

    // 2.5 s is 120000 frames; "fr" gives a frame count taken as is.
    type (Field::trimStart, "2.5 s");
    EXPECT_EQ (tokenEdits().trimStart, 120000.0);
    type (Field::trimEnd, "360001 fr");
    EXPECT_EQ (tokenEdits().trimEnd, 360001.0);
    // A length of 1500 ms, 72000 frames, puts the end at 120000 + 72000 = 192000.
    type (Field::length, "1500 ms");
    EXPECT_EQ (tokenEdits().trimEnd, 192000.0);
    EXPECT_EQ (numbers->text (Field::length), "LEN 1.50 s");

    // 3 s is 144000 frames, inside the 120000..192000 region.
    type (Field::loopStart, "3 s");
    ASSERT_TRUE (tokenEdits().loopOn) << "typing a loop where there was none makes one";
    EXPECT_EQ (tokenEdits().storedLoop->start, 144000);
    EXPECT_EQ (numbers->text (Field::loopStart), "LOOP 3.00 s");

    const auto before = tokenEdits();
    // "A2" is not read as a place, so the start is unchanged, the status says so and the box keeps
    // its text.
    type (Field::trimStart, "A2");
    EXPECT_EQ (tokenEdits().trimStart, before.trimStart);
    EXPECT_TRUE (status.getText().contains ("not a place")) << status.getText();
    EXPECT_EQ (numbers->text (Field::trimStart), "START 2.50 s") << "a rejected text leaves the number as it was";

    // 9 s is 432000 frames, past the end at 192000, so the start is held before the end and the
    // status starts "Kept at".
    type (Field::trimStart, "9 s");
    EXPECT_LT (tokenEdits().trimStart, 192000.0) << "the start never passes the end";
    EXPECT_TRUE (status.getText().startsWith ("Kept at")) << status.getText();

    // Under a second a place reads in whole milliseconds, short enough for its box, and is kept exactly.
    type (Field::trimStart, "250.4 ms");
    // 250.4 ms is 12019.2 frames, kept with its fraction while the box shows whole milliseconds.
    EXPECT_NEAR (tokenEdits().trimStart, 12019.2, 1.0e-6);
    EXPECT_EQ (numbers->text (Field::trimStart), "START 250 ms");
}

// Without a loaded sample every frame maps to the left edge, every x to frame 0, and no gesture or
// button commits anything.
TEST_F (Waveform, WithoutASampleTheMouseAndZoomDoNothing)
{
    const auto editsBefore = tokenEdits();

    EXPECT_FLOAT_EQ (waveform.toX (1000.0), left);
    EXPECT_DOUBLE_EQ (waveform.toSample (300.0f), 0.0);
    EXPECT_EQ (hitAt (left), none);

    drag (left, 300.0f);
    wheel (300.0f, 0.0f, 0.25f);
    click ("+");
    click ("FIT");

    EXPECT_EQ (edits, 0);
    const auto editsAfter = tokenEdits();
    EXPECT_EQ (editsAfter.trimStart, editsBefore.trimStart);
    EXPECT_EQ (editsAfter.trimEnd, editsBefore.trimEnd);
    EXPECT_EQ (editsAfter.fadeInMs, editsBefore.fadeInMs);
}

TEST_F (Waveform, ATokenLostDuringADragKeepsTheProjectsEdits)
{
    load (480000);
    // The path of the loaded file, used to move it away and back in each case.
    const auto file = juce::File (processor.token.view().path);

    struct Case
    {
        const char* name;
        Handle handle;
        double fromFrame;
    };

    const Case cases[] = { { "trim end", trimEnd, 384000.0 }, { "fade-in", fadeIn, -1.0 }, { "loop start", loopStart, 150000.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Reloaded each case, since the previous case left the token missing its file.
        ASSERT_TRUE (processor.loadSampleFile (file).wasOk());
        processor.token.setTrim (96000.0, 384000.0);
        processor.token.setFadeIn (300.0f, 2);
        setLoop (150000, 300000);
        // Saved while the file exists; restored after the file moves, it yields a token whose
        // status is missing.
        const auto saved = processor.token.toStateTree();
        const auto grip = c.fromFrame >= 0.0 ? juce::Point<float> (waveform.toX (c.fromFrame), lineY) : waveform.knob (fadeIn);
        ASSERT_EQ (waveform.hit (grip), c.handle);
        edits = 0;

        press (grip);
        // Moves the pointer 40 pixels left before the token loses its sample, so a drag is under
        // way.
        moveTo (grip, grip.x - 40.0f);
        ASSERT_TRUE (file.moveFileTo (scratch / "moved.wav"));
        processor.token.restoreFromStateTree (saved);
        ASSERT_EQ (processor.token.view().status, kx::SampleStatus::missing);
        // Releasing on a missing token must keep the restored edits, and the commit count still
        // reaches one.
        release ({ grip.x - 40.0f, grip.y }, grip);

        const auto kept = tokenEdits();
        EXPECT_DOUBLE_EQ (kept.trimStart, 96000.0);
        EXPECT_DOUBLE_EQ (kept.trimEnd, 384000.0);
        EXPECT_FLOAT_EQ (kept.fadeInMs, 300.0f);
        ASSERT_TRUE (kept.storedLoop.has_value());
        EXPECT_EQ (kept.storedLoop->start, 150000);
        EXPECT_EQ (kept.storedLoop->end, 300000);
        EXPECT_EQ (edits, 1);

        // Puts the file back for the next case's reload.
        ASSERT_TRUE ((scratch / "moved.wav").moveFileTo (file));
    }
}

// Pixel counts of two colour families in a painted screen.
struct ScreenColours
{
    int cyan = 0;
    int orangeRed = 0;
};

// Paints only the waveform's own paint, without children, and counts pixels 20 pixels in from
// every edge.
ScreenColours countScreenColours (CrtWaveform& waveform)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        waveform.paint (g);
    }

    ScreenColours counts;
    for (int y = 20; y < height - 20; ++y)
    {
        for (int x = 20; x < width - 20; ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            // Cyan is low red with high green and blue; orange-red is high red with low green and
            // lower blue.
            counts.cyan += pixel.getRed() < 100 && pixel.getGreen() > 150 && pixel.getBlue() > 150 ? 1 : 0;
            counts.orangeRed += pixel.getRed() > 200 && pixel.getGreen() < 140 && pixel.getBlue() < 60 ? 1 : 0;
        }
    }
    return counts;
}

// With no sample the screen holds cyan text only; once loaded, the trace adds far more cyan; with
// the file gone, orange-red text and no cyan.
TEST_F (Waveform, InsertAndMissingScreensShowOnlyTheirText)
{
    const auto empty = countScreenColours (waveform);
    EXPECT_GT (empty.cyan, 200);
    EXPECT_EQ (empty.orangeRed, 0);

    load (480000);
    const auto saved = processor.token.toStateTree();
    const auto playing = countScreenColours (waveform);
    EXPECT_GT (playing.cyan, 20 * empty.cyan) << "the trace fills far more of the screen than the text";

    // Deleting the file and restoring the saved state leaves the token without its sample.
    ASSERT_TRUE (juce::File (processor.token.view().path).deleteFile());
    processor.token.restoreFromStateTree (saved);
    const auto missing = countScreenColours (waveform);
    EXPECT_GT (missing.orangeRed, 200);
    EXPECT_EQ (missing.cyan, 0);
}

/** Columns of the screen whose pixel at row y shows the bright trace, as a proportion of the
    screen's width, measured from the left edge to the rightmost lit column. */
double litProportion (const juce::Image& image, int y)
{
    // Stays -1 when no column is lit, which returns 0.
    int rightmost = -1;

    // The trim lines at the screen's two edges are left out.
    for (int x = (int) left + 1; x < (int) right - 1; ++x)
    {
        const auto pixel = image.getPixelAt (x, y);
        if (pixel.getGreen() > 150 && pixel.getBlue() > 150 && pixel.getRed() < 120)
            rightmost = x;
    }

    // For example, a rightmost lit column at 355 gives (355 - 7 + 1) / 696, about 0.501.
    return rightmost < 0 ? 0.0 : (rightmost - left + 1) / screenWidth;
}

TEST_F (Waveform, PowerSweepsTheTraceInFromTheLeft)
{
    // 96000 frames across 696 columns is about 138 frames per column, more than one 109-frame
    // period, so every column's stretch of tone reaches the row checked below.
    load (96000, 0.9f);
    // Trace amplitude as 0.39 of the height inside a 6-pixel margin at top and bottom: 0.39 * 355
    // is about 138.5 pixels.
    const auto amplitude = 0.39f * (height - 12);
    // The row at half amplitude above the centre: (int) (6 + 177.5 - 69.2) is row 114.
    const auto traceRow = (int) (6.0f + (height - 12) / 2.0f - 0.5f * amplitude);

    struct Case
    {
        float power;
        double proportion;
    };

    // The sweep shows nothing until power 0.16 and reaches the full width at 1; for example, power
    // 0.5 lights (0.5 - 0.16) / 0.84, about 0.405 of the width.
    const Case cases[] = { { 0.1f, 0.0 }, { 0.5f, (0.5 - 0.16) / 0.84 }, { 0.8f, (0.8 - 0.16) / 0.84 }, { 1.0f, 1.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.power);
        // power is set directly on the component before each paint.
        waveform.power = c.power;
        juce::Image image (juce::Image::ARGB, width, height, true);
        {
            juce::Graphics g (image);
            waveform.paintEntireComponent (g, false);
        }

        // Tolerance of a pixel and a half of the 696-pixel screen.
        EXPECT_NEAR (litProportion (image, traceRow), c.proportion, 1.5 / screenWidth);
    }
}

/** The columns of row y that show a playhead. */
std::vector<int> playheadColumns (CrtWaveform& waveform, int y)
{
    // Paints the component with its children, so playheads drawn by child components count too.
    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        waveform.paintEntireComponent (g, false);
    }

    std::vector<int> columns;
    for (int x = 0; x < width; ++x)
        if (kx::test::coloursNear (image.getPixelAt (x, y), juce::Colour (0xfff4fbff), 8))
            columns.push_back (x);
    return columns;
}

// Each sounding voice draws one playhead over the source frame it reads, and repaint requests stay
// within narrow columns.
TEST_F (Waveform, EachSoundingVoiceHasAPlayheadOverTheSourceFrameItReadsAndOnlyItsColumnsRepaint)
{
    load (480000);
    processor.token.setTrim (48000.0, 432000.0);
    processor.prepareToPlay (rate, 480);
    waveform.setVisible (true);
    // The waveform takes ownership of the cached image, so no delete is needed; the log's areas
    // list gathers repaint regions.
    auto* log = new kx::test::RepaintLog (waveform);
    waveform.setCachedComponentImage (log);
    waveform.followToken();
    waveform.followPlayheads();

    // 480-frame blocks, matching prepareToPlay, so n blocks read n * 480 frames at the root.
    juce::AudioBuffer<float> block (2, 480);
    juce::MidiBuffer midi;
    // MIDI is cleared after each block so a note is sent once; the log is cleared before
    // followPlayheads so it holds only that call's repaints.
    const auto play = [&] (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            processor.processBlock (block, midi);
            midi.clear();
        }
        log->areas.clear();
        waveform.followPlayheads();
    };

    // With no voices, followPlayheads asks for no repaint and no playhead is drawn.
    play (3);
    EXPECT_TRUE (log->areas.isEmpty()) << "silent";
    EXPECT_TRUE (playheadColumns (waveform, (int) lineY).empty());

    // At the root a voice reads a frame per frame, an octave up two, from the trim's start.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 72, 0.8f), 0);

    auto blocksPlayed = 0;
    for (const auto blocks : { 20, 10 })
    {
        play (blocks);
        blocksPlayed += blocks;
        // After 20 blocks the root voice has read 9600 frames and is at 57600, the upper at 67200.
        const auto read = blocksPlayed * 480.0;
        SCOPED_TRACE (read);

        const auto columns = playheadColumns (waveform, (int) lineY);
        ASSERT_EQ (columns.size(), 2u);
        EXPECT_NEAR (columns[0], waveform.toX (48000.0 + read), 1.0);
        EXPECT_NEAR (columns[1], waveform.toX (48000.0 + 2.0 * read), 1.0);

        EXPECT_FALSE (log->areas.isEmpty());
        for (const auto& area : log->areas)
            EXPECT_LE (area.getWidth(), 3) << area.toString();
    }

    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    midi.addEvent (juce::MidiMessage::noteOff (1, 72), 0);
    // After the note-offs, 40 blocks are assumed long enough for both voices to end, which the
    // count of active voices checks.
    play (40);
    ASSERT_EQ (processor.engine.activeVoiceCount.load(), 0);
    // The final call repaints the columns where the playheads last stood.
    EXPECT_FALSE (log->areas.isEmpty()) << "the last columns are cleared";
    EXPECT_TRUE (playheadColumns (waveform, (int) lineY).empty());

    // With no voice left, a further call asks for no repaint.
    play (2);
    EXPECT_TRUE (log->areas.isEmpty()) << "silent again";
}

} // namespace
