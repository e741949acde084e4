#pragma once

#include "engine/SampleData.h"

#include <optional>
#include <vector>

namespace kx
{

/** Finds the root note of a sample, either from a note name in its file name or by pitch analysis.
    Everything here is a pure function: no state, no side effects, only scratch allocation. */
class RootNoteDetector
{
public:
    struct LagRange
    {
        int minLag = 0;
        int maxLag = 0;
    };

    /** A letter A..G, an optional "#" or lower-case "b", an optional octave digit or -1, -2 (C3 = 60).
        Notes outside 0..127 are returned as they are; noteFromName() rejects them. */
    static std::optional<int> parseNoteToken (const juce::String& token);

    /** A root note as someone types it: a whole number 0..127, a note name such as "A2" or "Eb3",
        or a name and its number as the editor shows them ("D3 62"), which must agree. */
    static std::optional<int> parseTypedNote (const juce::String& text);

    /** The note of the last token of the name that parses to a note of 127 or less. */
    static std::optional<int> noteFromName (const juce::String& name);

    /** Pitch of the channel average over [firstFrame, endFrame), as a MIDI note in 12..108.
        A first frame of 0 or less means the start of the buffer, an end frame of 0 or less its end. */
    static std::optional<int> analyse (const SampleData& sample, int firstFrame, int endFrame);

    /** The lags searched at this rate: 2500 Hz down to 25 Hz, within a 2048-frame window. */
    static LagRange lagRange (double sampleRate);

    /** d[tau] = sum over i in [0, windowLength - maxLag) of (window[i] - window[i + tau])^2,
        for tau in 1..maxLag; d must hold maxLag + 1 values and d[0] is set to 0. */
    static void differenceFunction (const double* window, int windowLength, int maxLag, double* d);

    /** Picks the note that a clear majority of the windows' fractional estimates agree on. */
    static std::optional<int> vote (std::vector<double> estimates);

    /** Sharps, with 60 as "C3"; empty outside 0..127. */
    static juce::String noteName (int note);
};

} // namespace kx
