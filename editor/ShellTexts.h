#pragma once

#include "plugin/ActiveSample.h"

#include <juce_core/juce_core.h>

namespace kx::shell
{

/** "STOP m:ss" for a take of this many frames; 0:00 while the rate is unknown. */
juce::String takeClockText (juce::int64 framesRecorded, double sampleRate);

/** A peak as the readout shows it: "-6.0 dB", or "SILENT" at or below 0.0001. */
juce::String peakText (float peak);

/** The root-source badge, empty for a value outside the known sources. */
juce::String rootSourceText (RootSource source);

/** Note name and number as the root-note control shows them: 60 reads "C3 60". */
juce::String rootNoteText (int note);

struct Readout
{
    juce::String sampleName;
    bool hasSource = false;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    float peak = 0.0f;
    int lastNote = -1;
    float lastVelocity = 0.0f;
};

juce::String readoutText (const Readout& readout);

/** "VOICES n / max", with the last note's name while voices sound and a note has been played. */
juce::String voicesText (int activeVoices, int voiceLimit, int lastNote);

/** What the status line says of fades the region shortened: "FADE-IN SHORTENED TO FIT THE REGION /
    0.73 ms", both as "FADES ... / IN 0.73 ms, OUT 1.50 s"; empty when neither was. */
juce::String fadesShortenedText (const HeardFade& in, const HeardFade& out);

/** Curve captions for the fade curve index, clamped to the five curves. */
juce::String curveCaption (int curve);

} // namespace kx::shell
