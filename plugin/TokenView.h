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

} // namespace kx
