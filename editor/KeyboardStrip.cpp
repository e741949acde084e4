/*
 * Turns mouse gestures and computer keys into note-on and note-off calls through onNote, across
 * two octaves starting at the ComputerKeys octave note. keyArea is the one source of key geometry,
 * used for hit-testing, painting and partial repaints alike. After every change,
 * repaintChangedKeys compares each key's current light with the light cached in shown and repaints
 * only the keys that differ, or the whole strip when shownOctave no longer matches the lowest
 * note. paint draws from that cache, and tick must keep being called to drop keys whose release
 * was missed and to follow lights for notes held by outside MIDI.
 */
#include "editor/KeyboardStrip.h"

#include "editor/ArcadeFont.h"
#include "editor/CabinetLayout.h"
#include "editor/Palette.h"
#include "engine/RootNoteDetector.h"

namespace kx
{

namespace
{
    constexpr int whiteKeys = 14;
    constexpr float blackWidthShare = 0.6f;
    constexpr float blackHeightShare = 0.62f;
    // White-key index within the octave for each semitone; a black key maps to the white key on
    // its left.
    constexpr int whiteIndexOf[12] = { 0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6 };
    constexpr bool isBlack[12] = { false, true, false, true, false, false, true, false, true, false, true, false };

    const juce::Colour keyBody { 0xff142029 };
    const juce::Colour blackBody { 0xff03060a };
} // namespace

KeyboardStrip::KeyboardStrip()
    : keys ([this] (int note, bool on)
            { send (note, on); }),
      keyIsDown (&juce::KeyPress::isKeyCurrentlyDown),
      octaveFont (arcadeFont (26.0f, true)),
      hintFont (arcadeFont (14.0f, true)),
      keyFont (arcadeFont (12.0f, true))
{
    setOpaque (true);
}

void KeyboardStrip::setKeyState (std::function<bool (int keyCode)> isKeyDown)
{
    keyIsDown = std::move (isKeyDown);
}

juce::Rectangle<float> KeyboardStrip::keyArea (int note) const noexcept
{
    const auto offset = note - lowestNote();

    if (! juce::isPositiveAndBelow (offset, numKeys))
        return {};

    const auto area = layout::stripKeys.bounds().toFloat();
    const auto whiteWidth = area.getWidth() / (float) whiteKeys;
    const auto semitone = offset % 12;
    // E.g. offset 13 (the second octave's second semitone): semitone 1, white = 7 + 0 = 7, black,
    // so the key is centred on the border between white keys 7 and 8.
    const auto white = (offset / 12) * 7 + whiteIndexOf[semitone];

    if (! isBlack[semitone])
        return { area.getX() + (float) white * whiteWidth, area.getY(), whiteWidth, area.getHeight() };

    const auto blackWidth = whiteWidth * blackWidthShare;
    return { area.getX() + (float) (white + 1) * whiteWidth - blackWidth / 2.0f, area.getY(), blackWidth,
             area.getHeight() * blackHeightShare };
}

int KeyboardStrip::noteAt (juce::Point<float> point) const noexcept
{
    const auto lowest = lowestNote();

    // Black keys are tried first because the full-height white rectangles overlap them; testing
    // whites first would make every black key unreachable. A point off the keys gives -1.
    for (int note = lowest; note < lowest + numKeys; ++note)
        if (isBlack[(note - lowest) % 12] && keyArea (note).contains (point))
            return note;

    for (int note = lowest; note < lowest + numKeys; ++note)
        if (! isBlack[(note - lowest) % 12] && keyArea (note).contains (point))
            return note;

    return -1;
}

void KeyboardStrip::send (int note, bool on)
{
    if (onNote != nullptr)
        onNote (note, on ? velocity : 0.0f);

    // Each note change re-checks the lights, so the key lights or darkens straight away.
    repaintChangedKeys();
}

void KeyboardStrip::playMouseNote (int note)
{
    // Dragging within one key keeps its note sounding instead of retriggering it.
    if (note == mouseNote)
        return;

    if (mouseNote >= 0)
        send (std::exchange (mouseNote, -1), false);

    if (note >= 0)
    {
        // Set before send so the repaint inside send already lights the new key; a note of -1 only
        // ends the old one.
        mouseNote = note;
        send (note, true);
    }
}

void KeyboardStrip::mouseDown (const juce::MouseEvent& e)
{
    playMouseNote (noteAt (e.position));
}

// Sliding across the keys moves the note from key to key, as a finger does.
void KeyboardStrip::mouseDrag (const juce::MouseEvent& e)
{
    playMouseNote (noteAt (e.position));
}

void KeyboardStrip::mouseUp (const juce::MouseEvent&)
{
    playMouseNote (-1);
}

bool KeyboardStrip::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Keys that ComputerKeys does not take return false, leaving them to other listeners.
    if (! keys.press (key))
        return false;

    repaintChangedKeys();
    return true;
}

bool KeyboardStrip::keyStateChanged (bool isKeyDown, juce::Component*)
{
    // On any key-up, every held note whose key is no longer down is released; returning false lets
    // the event go on.
    if (! isKeyDown)
        keys.releaseUnless (keyIsDown);

    return false;
}

void KeyboardStrip::tick (const std::function<bool()>& windowFocused)
{
    if (keys.anyHeld())
    {
        if (windowFocused())
            keys.releaseUnless (keyIsDown);
        else
            keys.releaseAll();
    }

    // Runs even when nothing is held, so lights for notes held by outside MIDI follow on every
    // tick.
    repaintChangedKeys();
}

KeyboardStrip::Light KeyboardStrip::lightOf (int note) const
{
    // A note played here outranks one held from outside.
    if (note == mouseNote || keys.isPlaying (note))
        return Light::played;

    return isHeldOutside != nullptr && isHeldOutside (note) ? Light::heldOutside : Light::off;
}

void KeyboardStrip::repaintChangedKeys()
{
    // shownOctave starts at -1, so the first call always fills the whole cache and repaints
    // everything.
    if (shownOctave != lowestNote())
    {
        shownOctave = lowestNote();
        for (int i = 0; i < numKeys; ++i)
            shown[(size_t) i] = lightOf (shownOctave + i);
        repaint();
        return;
    }

    for (int i = 0; i < numKeys; ++i)
    {
        const auto light = lightOf (shownOctave + i);

        if (light != shown[(size_t) i])
        {
            shown[(size_t) i] = light;
            // One pixel wider than the key so the rounded outline's stroke, which reaches past the
            // key's edge, is repainted too.
            repaint (keyArea (shownOctave + i).getSmallestIntegerContainer().expanded (1));
        }
    }
}

void KeyboardStrip::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient::vertical (palette::darkSteel, 0.0f, palette::background, bounds.getBottom()));
    g.fillAll();
    g.setColour (palette::cyan.withAlpha ((juce::uint8) 0x4c));
    g.fillRect (0.0f, 0.0f, bounds.getWidth(), 2.0f);

    g.setColour (juce::Colour (0xff070c12));
    g.fillRoundedRectangle (layout::stripKeys.bounds().toFloat().expanded (8.0f), 6.0f);

    const auto lowest = lowestNote();

    // Whites are painted before blacks so the black keys sit on top.
    for (int note = lowest; note < lowest + numKeys; ++note)
        if (! isBlack[(note - lowest) % 12])
            paintKey (g, note, false);

    for (int note = lowest; note < lowest + numKeys; ++note)
        if (isBlack[(note - lowest) % 12])
            paintKey (g, note, true);

    g.setFont (octaveFont);
    g.setColour (palette::amber);
    g.drawText ("OCT " + RootNoteDetector::noteName (lowest), layout::stripOctave.bounds(), juce::Justification::centredLeft, false);

    g.setFont (hintFont);
    g.setColour (palette::dimText);
    g.drawText ("Z / X  OCTAVE", layout::stripHint.bounds(), juce::Justification::centredLeft, false);
    g.drawFittedText ("A-ROW / Q-ROW\nPLAY THE KEYS", layout::stripPlayHint.bounds(), juce::Justification::centredRight, 2);
}

void KeyboardStrip::paintKey (juce::Graphics& g, int note, bool black) const
{
    const auto area = keyArea (note).reduced (black ? 0.0f : 1.5f, 0.0f);
    // Painting reads the cache rather than lightOf, so what is drawn matches what
    // repaintChangedKeys compared against.
    const auto light = shown[(size_t) (note - lowestNote())];
    const auto lit = light == Light::played ? palette::cyan : palette::amber;

    g.setColour (light != Light::off ? (black ? lit.darker (0.3f) : lit) : (black ? blackBody : keyBody));
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (black ? palette::steel : palette::cyan.withAlpha ((juce::uint8) 0x40));
    g.drawRoundedRectangle (area, 3.0f, 1.0f);

    // Only the first white key of each octave on the strip gets a note name.
    if (! black && (note - lowestNote()) % 12 == 0)
    {
        g.setFont (keyFont);
        g.setColour (light != Light::off ? palette::background : palette::dimText);
        g.drawText (RootNoteDetector::noteName (note), area.withTrimmedTop (area.getHeight() - 20.0f).toNearestInt(),
                    juce::Justification::centred, false);
    }
}

} // namespace kx
