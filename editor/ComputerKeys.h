#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace kx
{

/** The computer's keys as a keyboard: the A row plays white keys and the Q row black ones from
    the octave's C up to the E above the next, Z and X move the octave. A key acts once however
    long it repeats, and its note ends with it, whatever the octave has become since. */
class ComputerKeys
{
public:
    static constexpr int lowestOctaveNote = 0;
    static constexpr int highestOctaveNote = 96;

    /** play (note, true) starts a note, play (note, false) ends it. */
    explicit ComputerKeys (std::function<void (int note, bool on)> play);

    /** True when the key was one of the keyboard's, repeats included. */
    bool press (const juce::KeyPress& key);

    /** Ends the notes of keys that isDown says are up. */
    void releaseUnless (const std::function<bool (int keyCode)>& isDown);

    void releaseAll();

    int octaveNote() const noexcept { return octave; }
    bool isPlaying (int note) const noexcept;
    /** A note key or an octave key is down, as far as this knows: until then nothing needs
        releasing. */
    bool anyHeld() const noexcept;

    /** The note a key plays at the present octave; -1 for a key that plays none. */
    int noteFor (int keyCode) const noexcept;

private:
    struct Held
    {
        int keyCode = 0;
        int note = -1;
    };

    static constexpr int maxHeld = 17;

    std::function<void (int, bool)> play;
    int octave = 60;
    bool downHeld = false, upHeld = false;
    std::array<Held, maxHeld> held {};
};

} // namespace kx
