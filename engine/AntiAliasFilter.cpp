#include "engine/AntiAliasFilter.h"

#include <algorithm>
#include <cmath>

namespace kx
{

namespace
{
    // 2Q of each section; together they make a 12th-order Butterworth low-pass.
    constexpr std::array<double, 6> butterworthTwoQ { 1.0086289605801528, 1.082392200292394,
                                                      1.2604724140102646, 1.6426796317045815,
                                                      2.6131259297527527, 7.661297575540382 };
} // namespace

void AntiAliasFilter::design (double readRate, double sourceRate) noexcept
{
    const auto cutoff = std::min (0.497 * sourceRate, 0.45 * sourceRate / std::max (readRate, 1.0));

    if (cutoffHz > 0.0 && std::abs (cutoff - cutoffHz) < 0.01 * cutoffHz)
        return;

    cutoffHz = cutoff;

    const auto w0 = juce::MathConstants<double>::twoPi * cutoff / sourceRate;
    const auto cosW0 = std::cos (w0);
    const auto sinW0 = std::sin (w0);

    for (size_t s = 0; s < numSections; ++s)
    {
        const auto alpha = sinW0 / butterworthTwoQ[s];
        const auto a0 = 1.0 + alpha;
        sections[s] = { Frame::expand ((1.0 - cosW0) / 2.0 / a0), Frame::expand (-2.0 * cosW0 / a0),
                        Frame::expand ((1.0 - alpha) / a0) };
    }
}

void AntiAliasFilter::clearState() noexcept
{
    z1.fill (Frame::expand (0.0));
    z2.fill (Frame::expand (0.0));
}

void AntiAliasFilter::process (const float* left, const float* right, int lastSourceFrame, int first, int last,
                               Frame* output) noexcept
{
    auto state1 = z1;
    auto state2 = z2;

    for (auto frame = first; frame <= last; ++frame)
    {
        const auto index = std::min (frame, lastSourceFrame);
        alignas (16) const double input[2] { (double) left[index], (double) right[index] };
        auto x = Frame::fromRawArray (input);

        // In a low-pass section b2 = b0 and b1 = 2 b0 exactly, so b0 x serves all three products
        // without changing a bit of the result.
        for (size_t s = 0; s < numSections; ++s)
        {
            const auto& c = sections[s];
            const auto b0x = c.b0 * x;
            const auto y = b0x + state1[s];
            state1[s] = (b0x + b0x) - c.a1 * y + state2[s];
            state2[s] = b0x - c.a2 * y;
            x = y;
        }

        output[frame - first] = x;
    }

    z1 = state1;
    z2 = state2;
}

} // namespace kx
