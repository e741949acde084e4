/*
 * Turns computer key presses into note starts and stops through the play callback. Each sounding
 * key has a slot that remembers its key code and the note it started. press shifts the octave with
 * Z or X and starts notes for the row's letters. releaseUnless, given a test of which keys are
 * still down, ends the notes of keys that are up and clears the octave keys' flags.
 */
#include "editor/ComputerKeys.h"

#include <algorithm>
#include <utility>

namespace kx
{

namespace
{
    // A key's position in this string is its semitone above the octave note: with the octave at
    // 60, 'a' plays 60 and 'w' plays 61.
    constexpr char row[] = "awsedftgyhujkolp;";

    int lowerCase (int keyCode) noexcept
    {
        return keyCode >= 'A' && keyCode <= 'Z' ? keyCode - 'A' + 'a' : keyCode;
    }
} // namespace

ComputerKeys::ComputerKeys (std::function<void (int note, bool on)> playNote)
    : play (std::move (playNote))
{
}

int ComputerKeys::noteFor (int keyCode) const noexcept
{
    const auto key = lowerCase (keyCode);

    for (int i = 0; row[i] != 0; ++i)
        if (row[i] == key)
            return octave + i;

    return -1;
}

bool ComputerKeys::press (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();

    // Shortcuts belong to whoever offers them.
    if (modifiers.isCommandDown() || modifiers.isCtrlDown() || modifiers.isAltDown())
        return false;

    const auto code = lowerCase (key.getKeyCode());

    if (code == 'z' || code == 'x')
    {
        // The flag is set on the first press and cleared only in releaseUnless, so auto-repeat
        // moves the octave once; the result stays within 0..96.
        auto& shiftHeld = code == 'z' ? downHeld : upHeld;

        if (! std::exchange (shiftHeld, true))
            octave = juce::jlimit (lowestOctaveNote, highestOctaveNote, octave + (code == 'z' ? -12 : 12));

        return true;
    }

    const auto note = noteFor (code);

    if (note < 0)
        return false;

    // A repeat of a key that is already sounding is claimed without restarting its note.
    if (std::any_of (held.begin(), held.end(), [code] (const Held& h)
                     { return h.note >= 0 && h.keyCode == code; }))
        return true;

    const auto free = std::find_if (held.begin(), held.end(), [] (const Held& h)
                                    { return h.note < 0; });

    // With no free slot the press is still claimed, but it plays nothing.
    if (free == held.end())
        return true;

    *free = { code, note };
    play (note, true);
    return true;
}

void ComputerKeys::releaseUnless (const std::function<bool (int keyCode)>& isDown)
{
    for (auto& h : held)
    {
        // exchange empties the slot and passes its old note to play as the note-off.
        if (h.note >= 0 && ! isDown (h.keyCode))
            play (std::exchange (h.note, -1), false);
    }

    // The octave flags stay set only while isDown still reports their key, so the next press of Z
    // or X shifts again.
    downHeld = downHeld && isDown ('z');
    upHeld = upHeld && isDown ('x');
}

void ComputerKeys::releaseAll()
{
    releaseUnless ([] (int)
                   { return false; });
}

bool ComputerKeys::anyHeld() const noexcept
{
    return downHeld || upHeld || std::any_of (held.begin(), held.end(), [] (const Held& h)
                                              { return h.note >= 0; });
}

bool ComputerKeys::isPlaying (int note) const noexcept
{
    return note >= 0 && std::any_of (held.begin(), held.end(), [note] (const Held& h)
                                     { return h.note == note; });
}

} // namespace kx
