#pragma once

#include "editor/ComputerKeys.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace kx
{

/** Two octaves of keys below the Standalone's cabinet, played by the mouse and by the computer's
    keys, lit for the notes played here and for those held by incoming MIDI. It repaints only the
    keys whose light changed. */
class KeyboardStrip : public juce::Component
    , public juce::KeyListener
{
public:
    static constexpr int numKeys = 24;
    static constexpr float velocity = 0.8f;

    KeyboardStrip();

    /** A note to play: a velocity of 0 ends it. */
    std::function<void (int note, float velocity)> onNote;

    /** Whether MIDI from outside holds the note. */
    std::function<bool (int note)> isHeldOutside;

    /** Replaces the desktop's record of which keys are down, for tests. */
    void setKeyState (std::function<bool (int keyCode)> isKeyDown);

    /** Follows incoming MIDI and lets go of keys that came up unseen, or of every key once the
        window lost the focus. The focus is asked for only while a key is held: asking is a round
        trip to the display server. */
    void tick (const std::function<bool()>& windowFocused);

    int lowestNote() const noexcept { return keys.octaveNote(); }

    /** Where a note's key sits on the strip; empty for a note outside the two octaves. */
    juce::Rectangle<float> keyArea (int note) const noexcept;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* origin) override;

private:
    enum class Light : juce::uint8
    {
        off,
        played,
        heldOutside
    };

    int noteAt (juce::Point<float> point) const noexcept;
    void playMouseNote (int note);
    void send (int note, bool on);
    Light lightOf (int note) const;
    void repaintChangedKeys();
    void paintKey (juce::Graphics& g, int note, bool black) const;

    ComputerKeys keys;
    std::function<bool (int)> keyIsDown;
    int mouseNote = -1;
    int shownOctave = -1;
    std::array<Light, numKeys> shown {};
    juce::Font octaveFont, hintFont, keyFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardStrip)
};

} // namespace kx
