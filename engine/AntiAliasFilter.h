#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace kx
{

/** The low-pass a voice reads its sample through: a 12th-order Butterworth cascade of six
    biquads, run on both channels of a frame at once. */
class AntiAliasFilter
{
public:
    // Left and right side by side: both channels run through a section in one instruction.
    using Frame = juce::dsp::SIMDRegister<double>;

    /** Places the cutoff below the Nyquist frequency of reading the source at readRate frames
        per output sample. A change of less than 1 % keeps the current design. */
    void design (double readRate, double sourceRate) noexcept;

    /** Clears the filter's memory, keeping its design. */
    void clearState() noexcept;

    /** Filters the source's frames first to last, writing them to output from its start. Frames
        beyond lastSourceFrame read as that frame. */
    void process (const float* left, const float* right, int lastSourceFrame, int first, int last,
                  Frame* output) noexcept;

    /** Negative until the first design(). */
    double getCutoffHz() const noexcept { return cutoffHz; }

private:
    static constexpr int numSections = 6;

    struct Section
    {
        Frame b0, a1, a2;
    };

    std::array<Section, numSections> sections {};
    std::array<Frame, numSections> z1 {};
    std::array<Frame, numSections> z2 {};
    double cutoffHz = -1.0;
};

} // namespace kx
