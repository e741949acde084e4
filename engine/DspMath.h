#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kx
{

/** Four-point, third-order Hermite interpolation between y0 and y1, at t from 0 to 1. Value may
    be a SIMD register holding several channels; Scalar is the type of its elements. */
template <typename Value, typename Scalar>
forcedinline Value hermite (Value yMinus1, Value y0, Value y1, Value y2, Scalar t) noexcept
{
    const auto c = (y1 - yMinus1) * Scalar (0.5);
    const auto v = y0 - y1;
    const auto w = c + v;
    const auto a = w + v + (y2 - y0) * Scalar (0.5);
    return ((a * t - (w + a)) * t + c) * t + y0;
}

/** Equal within one unit of the type's precision, relative to the larger magnitude. */
template <typename Value>
bool nearlyEqual (Value a, Value b) noexcept
{
    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<Value>::epsilon() * std::max (std::abs (a), std::abs (b))
        || difference < std::numeric_limits<Value>::min();
}

/** Whether this CPU runs AVX2 and FMA: the voices' vector paths are chosen once, by this. */
inline bool machineHasAvx2() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}

inline double semitonesToRatio (double semitones) noexcept
{
    return std::exp2 (semitones / 12.0);
}

} // namespace kx
