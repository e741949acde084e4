#include "tools/DemoPhrase.h"

namespace kx::tool
{

// Builds a phrase in seconds on MIDI channel 1: eight melody notes, a chord, then a low note that
// is bent up and back. It ends when the low note stops at 4.5 s.
juce::MidiMessageSequence makeDemoPhrase()
{
    juce::MidiMessageSequence phrase;

    const auto addNote = [&phrase] (int note, double start, double length, float velocity)
    {
        phrase.addEvent (juce::MidiMessage::noteOn (1, note, velocity), start);
        phrase.addEvent (juce::MidiMessage::noteOff (1, note), start + length);
    };

    const int melody[] = { 60, 63, 67, 70, 72, 70, 67, 63 };
    // Melody notes start 0.25 s apart and last 0.2 s, leaving a short gap for releases. Velocity
    // alternates 0.55 and 0.4, so the third note starts at 0.5 s with 0.55.
    for (int i = 0; i < 8; ++i)
        addNote (melody[i], i * 0.25, 0.2, i % 2 == 0 ? 0.55f : 0.4f);

    for (const auto note : { 48, 55, 60, 63 })
        addNote (note, 2.0, 1.0, 0.3f);

    addNote (36, 3.25, 1.25, 0.6f);
    // 8192 is the centre of the 14-bit wheel. The bend goes halfway up at 3.75 s and returns to
    // centre at 4.25 s, before the low note ends.
    phrase.addEvent (juce::MidiMessage::pitchWheel (1, 8192), 3.25);
    phrase.addEvent (juce::MidiMessage::pitchWheel (1, 12288), 3.75);
    phrase.addEvent (juce::MidiMessage::pitchWheel (1, 8192), 4.25);

    phrase.sort();
    // Sorting must come before matching, so each note-on is paired with its following note-off.
    phrase.updateMatchedPairs();
    return phrase;
}

juce::Result readMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence)
{
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return juce::Result::fail ("cannot open MIDI file " + file.getFullPathName());

    juce::MidiFile midiFile;

    if (! midiFile.readFrom (stream) || midiFile.getNumTracks() == 0)
        return juce::Result::fail ("not a readable standard MIDI file: " + file.getFullPathName());

    // Ticks become seconds per track before the tracks are merged, so events from all tracks share
    // one time base.
    midiFile.convertTimestampTicksToSeconds();
    // The sequence is cleared only after the file has been read, so on failure it keeps its
    // earlier contents.
    sequence.clear();

    for (int track = 0; track < midiFile.getNumTracks(); ++track)
        sequence.addSequence (*midiFile.getTrack (track), 0.0);

    sequence.sort();
    sequence.updateMatchedPairs();
    return juce::Result::ok();
}

} // namespace kx::tool
