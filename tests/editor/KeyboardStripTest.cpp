/*
 * Tests the onscreen keyboard strip and ComputerKeys, which plays notes from the typing keyboard.
 * ComputerKeys turns key codes into notes counted from its current octave and reports each note's
 * start and end through the callback it was built with; releaseUnless ends the notes of keys that
 * a given function no longer reports as down. The Strip fixture wires the strip's note output, the
 * notes held outside it, and its key state to sets that the test edits. It also logs repaints
 * through a cached image, so tests can check which areas redraw. tick takes a function that
 * answers whether the window has the focus.
 */
#include "editor/KeyboardStrip.h"
#include "PixelChecks.h"
#include "RepaintLog.h"
#include "editor/CabinetLayout.h"
#include "editor/ComputerKeys.h"
#include "editor/Palette.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace
{
using kx::ComputerKeys;
using kx::KeyboardStrip;

using Played = std::vector<std::pair<int, bool>>;

// The character is the code itself, so 'A' and 'a' differ only in their code; the cases below
// expect noteFor to fold case.
juce::KeyPress key (int code, juce::ModifierKeys modifiers = {})
{
    return juce::KeyPress (code, modifiers, (juce::juce_wchar) code);
}

TEST (ComputerKeys, TheARowPlaysWhiteKeysAndTheQRowBlackOnesFromTheOctavesC)
{
    Played played;
    ComputerKeys keys ([&played] (int note, bool on)
                       { played.emplace_back (note, on); });

    // Each row pairs a key with its note at the starting octave, or with -1 for a key that plays
    // nothing and whose press must go unhandled. 'w' is one semitone above the 60 of 'a', and ';'
    // reaches 76, sixteen above it.
    const struct
    {
        int code;
        int note;
    } cases[] = { { 'a', 60 }, { 'w', 61 }, { 's', 62 }, { 'e', 63 }, { 'd', 64 }, { 'f', 65 }, { 't', 66 }, { 'g', 67 }, { 'y', 68 }, { 'h', 69 }, { 'u', 70 }, { 'j', 71 }, { 'k', 72 }, { 'o', 73 }, { 'l', 74 }, { 'p', 75 }, { ';', 76 }, { 'A', 60 }, { 'q', -1 }, { 'r', -1 }, { '1', -1 }, { ' ', -1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::charToString ((juce::juce_wchar) c.code));
        played.clear();
        EXPECT_EQ (keys.noteFor (c.code), c.note);
        EXPECT_EQ (keys.press (key (c.code)), c.note >= 0);
        const auto expected = c.note >= 0 ? Played { { c.note, true } } : Played {};
        EXPECT_EQ (played, expected);
        // Ends the note, so the next case starts with nothing playing.
        keys.releaseAll();
    }
}

TEST (ComputerKeys, ZAndXMoveTheOctaveOncePerPressWithinTheNoteRange)
{
    ComputerKeys keys ([] (int, bool) {});
    const auto tap = [&keys] (int code)
    {
        keys.press (key (code));
        keys.releaseAll();
    };
    EXPECT_EQ (keys.octaveNote(), 60);

    // The second 'z', with no release in between, is a repeat: it is still handled, but the octave
    // moves only once, from 60 to 48.
    EXPECT_TRUE (keys.press (key ('z')));
    EXPECT_TRUE (keys.press (key ('z')));
    EXPECT_EQ (keys.octaveNote(), 48) << "a repeating Z moves one octave";
    EXPECT_EQ (keys.noteFor ('a'), 48);
    keys.releaseAll();

    // Ten steps down from 48 would leave any note range, so the octave stops at lowestOctaveNote.
    // Twenty steps up stop at highestOctaveNote, where even ';', sixteen above the octave note,
    // stays within 127.
    for (int i = 0; i < 10; ++i)
        tap ('Z');
    EXPECT_EQ (keys.octaveNote(), ComputerKeys::lowestOctaveNote);

    for (int i = 0; i < 20; ++i)
        tap ('x');
    EXPECT_EQ (keys.octaveNote(), ComputerKeys::highestOctaveNote);
    EXPECT_LE (keys.noteFor (';'), 127);
}

TEST (ComputerKeys, ARepeatingKeyPlaysOnceAndItsNoteEndsWithItWhateverTheOctaveBecame)
{
    Played played;
    ComputerKeys keys ([&played] (int note, bool on)
                       { played.emplace_back (note, on); });
    std::set<int> down;
    const auto isDown = [&down] (int code)
    { return down.count (code) > 0; };

    // down is the key state that releaseUnless reads. Holding 'a' through five repeats starts its
    // note only once.
    down = { 'a', 'k' };
    for (int repeat = 0; repeat < 5; ++repeat)
        EXPECT_TRUE (keys.press (key ('a')));
    keys.press (key ('k'));
    EXPECT_EQ (played, (Played { { 60, true }, { 72, true } }));

    // Moving the octave while 'a' is held neither ends its note 60 nor moves it.
    keys.press (key ('x'));
    EXPECT_TRUE (keys.isPlaying (60));

    // Only 'a' is reported up, so only its note ends, and it ends at the 60 it started on rather
    // than at the new octave.
    down.erase ('a');
    keys.releaseUnless (isDown);
    EXPECT_EQ (played.back(), std::pair (60, false));
    EXPECT_FALSE (keys.isPlaying (60));
    EXPECT_TRUE (keys.isPlaying (72));

    // The same key down again plays at the octave of now.
    down.insert ('a');
    // Both 'k' and the new 'a' now play 72, so the releaseAll below ends that note once for each
    // key: the four events so far plus two make six.
    keys.press (key ('a'));
    EXPECT_EQ (played.back(), std::pair (72, true));

    keys.releaseAll();
    EXPECT_FALSE (keys.isPlaying (72));
    EXPECT_EQ (played.size(), 6u);
}

TEST (ComputerKeys, ShortcutsAreLeftToWhoeverOffersThem)
{
    Played played;
    ComputerKeys keys ([&played] (int note, bool on)
                       { played.emplace_back (note, on); });

    // With ctrl, alt or command down, neither a note key nor an octave key is taken, so those
    // presses are left for others to handle.
    for (const auto modifier : { juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier, juce::ModifierKeys::commandModifier })
    {
        EXPECT_FALSE (keys.press (key ('a', modifier)));
        EXPECT_FALSE (keys.press (key ('z', modifier)));
    }

    EXPECT_TRUE (played.empty());
    EXPECT_EQ (keys.octaveNote(), 60);
}

class Strip : public ::testing::Test
{
protected:
    Strip()
    {
        strip.setSize (kx::layout::designWidth, kx::layout::keyboardStripHeight);
        strip.onNote = [this] (int note, float velocity)
        { sent.emplace_back (note, velocity); };
        strip.isHeldOutside = [this] (int note)
        { return heldOutside.count (note) > 0; };
        strip.setKeyState ([this] (int code)
                           { return keysDown.count (code) > 0; });
        strip.setVisible (true);
        // The log is handed to the strip as its cached image, which the strip then owns; the log
        // records the area each repaint asks for.
        strip.setCachedComponentImage (log);
        strip.tick ([]
                    { return true; });
    }

    juce::MouseEvent mouseAt (juce::Point<float> at, juce::Point<float> down)
    {
        const auto now = juce::Time::getCurrentTime();
        // The left button is always down, and the event counts as a drag once the pointer has left
        // its down point.
        return { juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &strip, &strip, now, down, now, 1, at != down };
    }

    /** A point that only the note's key covers: below the black keys on a white one, and above
        the name a C carries. */
    juce::Point<float> on (int note) const
    {
        const auto area = strip.keyArea (note);
        // A black key is shorter than the full key height, so its point sits 40% of the way down;
        // a white key uses 70%. For an area 100 high starting at y 0, that gives y 40 on a black
        // key and y 70 on a white one.
        const auto black = area.getHeight() < (float) kx::layout::stripKeys.h;
        return { area.getCentreX(), area.getY() + area.getHeight() * (black ? 0.4f : 0.7f) };
    }

    juce::Colour pixelOn (int note)
    {
        // Paints into a fresh cleared image instead of the screen, and the inner block ends the
        // Graphics before the pixel is read.
        juce::Image image (juce::Image::RGB, strip.getWidth(), strip.getHeight(), true);
        {
            juce::Graphics g (image);
            strip.paint (g);
        }
        const auto at = on (note).toInt();
        return image.getPixelAt (at.x, at.y);
    }

    KeyboardStrip strip;
    kx::test::RepaintLog* log = new kx::test::RepaintLog (strip);
    std::vector<std::pair<int, float>> sent;
    std::set<int> heldOutside, keysDown;
};

TEST_F (Strip, APressPlaysTheKeyUnderThePointerAndSlidingMovesTheNoteFromKeyToKey)
{
    strip.mouseDown (mouseAt (on (60), on (60)));
    // A 3-pixel move within key 60 sends nothing. Each change of key ends the old note with
    // velocity 0 before the new note starts, and the jump from 61 to 64 plays none of the keys in
    // between.
    strip.mouseDrag (mouseAt (on (60).translated (3.0f, 0.0f), on (60)));
    strip.mouseDrag (mouseAt (on (61), on (60)));
    strip.mouseDrag (mouseAt (on (64), on (60)));
    strip.mouseUp (mouseAt (on (64), on (60)));

    const std::vector<std::pair<int, float>> expected { { 60, KeyboardStrip::velocity }, { 60, 0.0f }, { 61, KeyboardStrip::velocity }, { 61, 0.0f }, { 64, KeyboardStrip::velocity }, { 64, 0.0f } };
    EXPECT_EQ (sent, expected);

    // Off the keys the note ends; back on them, the next one starts.
    sent.clear();
    strip.mouseDown (mouseAt (on (83), on (83)));
    // The point 5,5 is off every key, so this drag ends 83, and the return to 82 starts a new note
    // within the same press.
    strip.mouseDrag (mouseAt ({ 5.0f, 5.0f }, on (83)));
    strip.mouseDrag (mouseAt (on (82), on (83)));
    strip.mouseUp (mouseAt (on (82), on (83)));
    EXPECT_EQ (sent, (std::vector<std::pair<int, float>> { { 83, KeyboardStrip::velocity }, { 83, 0.0f }, { 82, KeyboardStrip::velocity }, { 82, 0.0f } }));

    sent.clear();
    // A press that starts off the keys plays nothing at all.
    strip.mouseDown (mouseAt ({ 5.0f, 5.0f }, { 5.0f, 5.0f }));
    strip.mouseUp (mouseAt ({ 5.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_TRUE (sent.empty());
}

TEST_F (Strip, KeysLightForNotesPlayedHereAndForNotesHeldOutsideAndRepaintOnlyWhenTheirLightChanges)
{
    EXPECT_TRUE (kx::test::coloursNear (pixelOn (62), juce::Colour (0xff142029)));

    log->areas.clear();
    strip.mouseDown (mouseAt (on (62), on (62)));
    EXPECT_TRUE (kx::test::coloursNear (pixelOn (62), kx::palette::cyan));
    // The repaint for the press stays within key 62, allowing 2 pixels at its edge.
    EXPECT_TRUE (strip.keyArea (62).expanded (2.0f).contains (log->areas.getBounds().toFloat()));

    heldOutside = { 66, 71 };
    log->areas.clear();
    strip.tick ([]
                { return true; });
    // Held-outside notes light amber, and the black key 66 uses a darker amber. Only these two
    // keys repaint, and neither area reaches key 60.
    EXPECT_TRUE (kx::test::coloursNear (pixelOn (71), kx::palette::amber));
    EXPECT_TRUE (kx::test::coloursNear (pixelOn (66), kx::palette::amber.darker (0.3f)));
    EXPECT_EQ (log->areas.getNumRectangles(), 2);
    EXPECT_FALSE (log->areas.getBounds().intersects (strip.keyArea (60).toNearestInt()));

    log->areas.clear();
    // Nothing has changed, so two more ticks must repaint nothing.
    strip.tick ([]
                { return true; });
    strip.tick ([]
                { return true; });
    EXPECT_TRUE (log->areas.isEmpty());

    // A new octave shows other keys: all of them change.
    strip.keyPressed (key ('x'), &strip);
    // 'x' moves the octave from 60 to 72, and the whole strip repaints.
    EXPECT_EQ (strip.lowestNote(), 72);
    EXPECT_TRUE (log->areas.containsRectangle (strip.getLocalBounds()));
    strip.mouseUp (mouseAt (on (74), on (74)));
}

TEST_F (Strip, ComputerKeysEndWithTheirReleaseOrWhenTheWindowLosesTheFocus)
{
    keysDown = { 'a', 'd' };
    // The repeated 'a' sends its note only once.
    EXPECT_TRUE (strip.keyPressed (key ('a'), &strip));
    EXPECT_TRUE (strip.keyPressed (key ('a'), &strip));
    EXPECT_TRUE (strip.keyPressed (key ('d'), &strip));
    // '1' plays nothing, and its press is passed on unhandled.
    EXPECT_FALSE (strip.keyPressed (key ('1'), &strip));
    EXPECT_EQ (sent, (std::vector<std::pair<int, float>> { { 60, KeyboardStrip::velocity }, { 64, KeyboardStrip::velocity } }));
    EXPECT_TRUE (kx::test::coloursNear (pixelOn (60), kx::palette::cyan));

    keysDown.erase ('a');
    // Only the released 'a' ends. The call returns false, so the state change is not consumed.
    EXPECT_FALSE (strip.keyStateChanged (false, &strip));
    EXPECT_EQ (sent.back(), std::pair (60, 0.0f));

    // A release the window never saw still ends the note on the next tick.
    strip.tick ([]
                { return true; });
    // With the focus kept and 'd' still down, this tick sends nothing.
    EXPECT_EQ (sent.size(), 3u);
    // Losing the focus ends 'd' even though the key state still reports it down, and its key goes
    // back to unlit.
    strip.tick ([]
                { return false; });
    EXPECT_EQ (sent.back(), std::pair (64, 0.0f));
    EXPECT_TRUE (kx::test::coloursNear (pixelOn (64), juce::Colour (0xff142029)));

    // Asking for the focus is a round trip to the display server: with no key held, no tick asks.
    auto asked = 0;
    // Every note has ended by now, so this tick must not call the focus function at all.
    strip.tick ([&]
                { return ++asked > 0; });
    EXPECT_EQ (asked, 0);
}

// Z held while the window loses the focus: its release goes elsewhere, and the next press must
// still move the octave rather than pass for a repeat.
TEST_F (Strip, AnOctaveKeyReleasedElsewhereMovesTheOctaveOnItsNextPress)
{
    keysDown = { 'z' };
    EXPECT_TRUE (strip.keyPressed (key ('z'), &strip));
    // The press moves the octave from 60 to 48.
    EXPECT_EQ (strip.lowestNote(), 48);

    keysDown.clear();
    // 'z' reads up while the window lacks the focus. This tick must stop treating 'z' as down;
    // otherwise the next press would pass for a repeat and leave the octave at 48.
    strip.tick ([]
                { return false; });

    keysDown = { 'z' };
    EXPECT_TRUE (strip.keyPressed (key ('z'), &strip));
    // The new press moves the octave again, from 48 to 36.
    EXPECT_EQ (strip.lowestNote(), 36);
}

} // namespace
