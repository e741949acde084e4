#pragma once

#include "plugin/ActiveSample.h"

namespace kx
{

/** The token as it was at one moment, copied out under its lock, for drawing and reading. */
struct TokenView
{
    SampleDataPtr source;
    SampleDataPtr active;
    SampleStatus status = SampleStatus::none;
    juce::String name;
    juce::String path;
    RootDecision root;
    juce::String rootText;
    SampleEdits edits;

    /** The loop found in the active sample, in its frames. */
    LoopPoints loopPoints;

    int frames() const noexcept { return source != nullptr ? source->buffer.getNumSamples() : 0; }

    /** The fades as the region lets them be heard. */
    HeardFades fades() const noexcept { return heardFades (edits, frames(), source != nullptr ? source->sampleRate : 0.0); }
};

/** What the user makes of the token, whole: its decoded source is kept, so it comes back without
    decoding the file again, even a file that has gone since. */
struct TokenSnapshot
{
    SampleDataPtr source;
    SampleStatus status = SampleStatus::none;
    juce::String name;
    juce::String path;
    RootDecision root;
    juce::String rootText;
    int playedRoot = 60;
    SampleEdits edits;

    bool operator== (const TokenSnapshot& other) const noexcept;
    bool operator!= (const TokenSnapshot& other) const noexcept { return ! operator== (other); }
};

} // namespace kx
