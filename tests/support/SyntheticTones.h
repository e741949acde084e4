#pragma once

#include "engine/SampleData.h"

#include <optional>
#include <vector>

namespace kx::test
{

/** The kinds of tone in the synthetic root-note set, each one a way real samples trouble pitch analysis. */
enum class ToneKind
{
    harmonic,           // a harmonic series, some with weak even harmonics, a weak fundamental or a formant
    missingFundamental, // harmonics from the second up, some with a weak second or a formant
    stretched,          // piano-like partials, each sharper than the last, dying away, some in a beating unison
    vibrato,            // 20 to 50 cents at 5 to 6 Hz, half of them scooping up onto the note
    breathy,            // a soft tone in breath noise (0 to 18 dB below it) that is loudest at the attack
    pluck,              // 0.3 s, a click and a fast decay
    lowBass,            // 30 to 82 Hz at 11,025 Hz, some with a weak fundamental or none
    mixed               // several of the troubles above at once, as real samples bring them
};

constexpr juce::uint32 defaultToneSeed = 20250611;

/** Everything needed to render one tone of the set again. */
struct ToneRecipe
{
    ToneKind kind = ToneKind::harmonic;
    int note = 60; // the root note it is made to have
    double detuneCents = 0.0;
    double sampleRate = 44100.0;
    double seconds = 1.0;
    juce::uint32 seed = 0;
};

/** 390 tones over MIDI 23 to 96, at 11,025 to 48,000 Hz, 0.3 to 10 s long: for one seed the
    same on every run and every machine. */
std::vector<ToneRecipe> syntheticToneSet (juce::uint32 seed = defaultToneSeed);

/** One channel holding the tone. */
SampleData renderTone (const ToneRecipe& recipe);

juce::String kindName (ToneKind kind);

/** How many answers were right, whole octaves off, otherwise wrong, or missing. */
struct RootTally
{
    int exact = 0;
    int octaveOff = 0;
    int otherWrong = 0;
    int none = 0;

    void add (std::optional<int> answer, int truth);
    int total() const;
    double share (int count) const;
};

} // namespace kx::test
