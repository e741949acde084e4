#pragma once

#include "engine/SampleData.h"

#include <optional>

namespace kx
{

/** A second opinion on the root note, for where RootNoteDetector gives up or lands an octave off.
    It looks at the partials of many frames over the whole sample: each frame takes the highest
    fundamental whose harmonics (stretched like a piano's, if need be) explain nearly all of the
    frame's partials, and a note is given only when most tonal frames agree on it.
    Everything here is a pure function: no state, no side effects, only scratch allocation. */
class RootEstimator
{
public:
    /** The note the frames of [firstFrame, endFrame) agree on, as a MIDI note in 12..108, or
        nothing unless they clearly agree. The region is read as RootNoteDetector::analyse reads it. */
    static std::optional<int> estimate (const SampleData& sample, int firstFrame, int endFrame);

    /** The pitch of one frame's partials, as a fractional MIDI note, or nothing when no
        fundamental explains them. Frequencies in Hz, amplitudes linear, both of the same length. */
    static std::optional<double> pitchOfPartials (const std::vector<double>& frequencies, const std::vector<double>& amplitudes);
};

/** The root that pitch analysis settles on. */
struct AnalysedRoot
{
    int note = 60;
    bool estimated = false; // the estimator's note rather than the detector's
};

/** The detector's note stands, unless the estimator is sure it is an octave off; where the
    detector has none, the estimator's note is taken. */
std::optional<AnalysedRoot> combineRootOpinions (std::optional<int> detected, std::optional<int> estimated);

/** Both stages over [firstFrame, endFrame), combined. */
std::optional<AnalysedRoot> analyseRoot (const SampleData& sample, int firstFrame, int endFrame);

} // namespace kx
