#pragma once

#include "engine/SampleData.h"
#include "library/SampleMetadata.h"

#include <optional>

namespace kx
{

enum class SampleStatus
{
    none = 0,
    loaded = 1,
    missing = 2
};

enum class RootSource
{
    stored = 0,
    fileName = 1,
    detected = 2,
    manual = 3,
    fallback = 4,
    estimated = 5
};

struct RootDecision
{
    int note = 60;
    RootSource source = RootSource::fallback;
};

struct LoopPoints
{
    int start = 0;
    int end = 0;
};

/** The user's edits of the token, all relative to the source file. */
struct SampleEdits : TrimAndFades
{
    bool loopOn = false;
    std::optional<LoopPoints> storedLoop;
};

bool operator== (const SampleEdits& a, const SampleEdits& b) noexcept;

/** The edits that stored settings ask for. */
SampleEdits editsFrom (const SampleSettings& settings);

/** What the engine plays, and the loop that was actually found (loopOn false when none was). */
struct DerivedSample
{
    SampleDataPtr sample;
    bool loopOn = false;
    LoopPoints loopPoints;
};

/** A root note and the words that say where it came from. */
struct RootChoice
{
    RootDecision decision;
    juce::String text;
};

/** The root note a load takes: the file's stored settings, else a note name in its file name,
    else pitch analysis of the whole sample, else C3. */
RootChoice chooseRootNote (const SampleData& sample, const std::optional<SampleMetadata>& stored);

/** Pitch analysis of frames [firstFrame, endFrame) (-1 and -1 for the whole sample), with words
    naming the stage that found the note and, after it, where: "estimated in region: A3". */
std::optional<RootChoice> analyseRootNote (const SampleData& sample, int firstFrame, int endFrame, const juce::String& where);

/** Gain of fade shape curve (Linear, Exp, Log, S-Curve, Equal Power) at x in 0..1. */
float fadeCurve (int curve, float x) noexcept;

/** A fade as it is heard: as long as stored, but never longer than the region played. */
struct HeardFade
{
    float ms = 0.0f;
    int frames = 0;
    bool shortened = false;
};

struct HeardFades
{
    HeardFade in, out;
};

/** The fades the region lets through. A region shorter than a fade shortens what is heard and
    shown, never what is stored, so a wider region brings the stored length back. Without a
    sample the fades are heard as stored. */
HeardFades heardFades (const SampleEdits& edits, int sourceFrames, double sampleRate) noexcept;

/** Trims, reverses, fades and loops a copy of the source. */
DerivedSample deriveActiveSample (const SampleData& source, const SampleEdits& edits, bool reversed);

/** A loop given in frames of the derived sample, expressed in frames of the source file, so it
    stays put whatever trim and reverse do later. */
std::pair<double, double> loopInSourceFrames (const LoopPoints& loop, const SampleEdits& edits, int sourceFrames, bool reversed) noexcept;

/** A frame of the derived sample, where a voice reads, as the frame of the source file it came from. */
double sourceFrameOf (double derivedFrame, const SampleEdits& edits, int sourceFrames, bool reversed) noexcept;

} // namespace kx
