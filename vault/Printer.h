#pragma once

#include "engine/CharacterChain.h"
#include "engine/SampleData.h"
#include "engine/SamplerEngine.h"
#include "vault/VaultStore.h"

#include <array>
#include <functional>

/*  Offline prints of the token into the vault: one note, or a kit of eight pads on a scale above
    the root. A print plays the token once at full velocity through its own engine and chain at
    48 kHz, so it never disturbs playback.
*/

namespace kx::vault
{

/** What a print plays: the active sample, its name and root, and the parameters of the moment. */
struct Token
{
    SampleDataPtr sample;
    juce::String name;
    int rootNote = 60;
    SamplerEngine::Params engine;
    CharacterChain::Params chain;
    float outputGainDb = 0.0f;
};

struct Render
{
    juce::AudioBuffer<float> audio;
    int framesRendered = 0;
};

constexpr int padsPerKit = 8;
constexpr int numKitScales = 3;

/** How long the note is held before its note-off, in seconds. */
double expectedSeconds (const SampleData& sample, const SamplerEngine::Params& params, int note, int root);

/** Plays the note into a two-channel 48 kHz buffer until it has died away or the render limit. */
Render renderNote (const Token& token, int note);

/** Keeps 480 frames after the last audible frame and fades the last 96 of them out. Returns the
    frames to keep, 0 when nothing was audible. */
int trimAndFade (juce::AudioBuffer<float>& audio, int framesRendered);

/** Renders one note and writes it to dest. The writer's error is empty on success. */
Writer printOne (const Token& token, int note, const juce::File& dest, const Settings& settings);

/** "<stem> <note>.wav" in the store's folder, or its next free numbered sibling. */
Outcome printNote (const Token& token, int note, Store& store, const Settings& settings);

/** Eight pads in "<stem> KIT <scale> <note>". A failed pad removes the whole kit. progress hears
    each pad printed. */
Outcome printKit (const Token& token, int scale, Store& store, const Settings& settings,
                  const std::function<void (int done, int total)>& progress = {});

juce::String kitScaleName (int scale);

/** The pads' notes: the scale's intervals above the root, clamped to the MIDI range. */
std::array<int, padsPerKit> kitNotes (int root, int scale);

juce::String stereoText (bool stereo);
int nextBitDepth (int bits);
juce::String bitDepthText (int bits);
int nextKitScale (int scale);
juce::String kitScaleText (int scale);

} // namespace kx::vault
