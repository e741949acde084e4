#pragma once

#include "engine/SampleData.h"

#include <optional>
#include <utility>

namespace kx
{

/** Finds an automatic sustain loop and rising zero crossings. Pure functions, no state. */
class LoopFinder
{
public:
    enum class Miss
    {
        none,
        tooShort, // under a quarter second
        tooQuiet, // no block reaches the minimum level
        tooBrief  // the sustained part gives less than 40 ms
    };

    struct Search
    {
        std::optional<std::pair<int, int>> loop;
        Miss miss = Miss::none;
    };

    /** The rising zero crossing of the channel sum nearest to position (clamped to 1..n - 2),
        within radius frames; the later frame wins at equal distance, the position when none. */
    static int alignToRisingZero (const SampleData& sample, int position, int radius);

    /** The first frame past position, going in direction (+1 later, -1 earlier), where the channel
        sum crosses zero or starts from it: the frame after the sign change. None when no crossing
        lies that way. */
    static std::optional<int> nextZeroCrossing (const SampleData& sample, double position, int direction);

    /** (loop start, loop end) in frames of the sample, both on rising zero crossings. */
    static std::optional<std::pair<int, int>> findSustainLoop (const SampleData& sample);

    /** findSustainLoop() with the reason it gave up. */
    static Search searchSustainLoop (const SampleData& sample);
};

} // namespace kx
