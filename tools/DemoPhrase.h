#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kx::tool
{

/** A short phrase with timestamps in seconds: a melody, a chord, a bend and a held low note,
    so one render exercises voices, release tails and pitch. */
juce::MidiMessageSequence makeDemoPhrase();

/** Reads a standard MIDI file into one sequence with timestamps in seconds. */
juce::Result readMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence);

} // namespace kx::tool
