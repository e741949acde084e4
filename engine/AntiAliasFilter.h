#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace kx
{

/** The low-pass a voice reads its sample through: a 12th-order Butterworth cascade of six
    biquads. */
class AntiAliasFilter
{
public:
    // Left and right side by side, as the voice interpolates them.
    using Frame = juce::dsp::SIMDRegister<double>;

    /** Places the cutoff below the Nyquist frequency of reading the source at readRate frames
        per output sample. A change of less than 1 % keeps the current design. */
    void design (double readRate, double sourceRate) noexcept;

    /** Clears the filter's memory, keeping its design. */
    void clearState() noexcept;

    /** Filters the source's frames first to last, writing them to output from its start. Frames
        beyond lastSourceFrame read as that frame. A null right is a mono source, whose frames are
        written to both sides. */
    void process (const float* left, const float* right, int lastSourceFrame, int first, int last,
                  Frame* output) noexcept;

    /** The ways process() can run: one frame at a time on any x86-64, or in AVX2 or AVX-512
        registers, either with the six sections side by side or, for two filters at once, with one
        section of both. process() and processSideBySide() take the fastest this machine has; the
        results agree to rounding. */
    enum class Path
    {
        serial,
        avx2,
        avx512
    };

    static bool runsOnThisMachine (Path path) noexcept;

    /** process() through the given path, which must run on this machine. */
    void processThrough (Path path, const float* left, const float* right, int lastSourceFrame, int first, int last,
                         Frame* output) noexcept;

    /** What one filter is to filter: as process() takes it. */
    struct Job
    {
        const float* left;
        const float* right;
        int lastSourceFrame;
        int first;
        int last;
        Frame* output;
    };

    /** Two filters' process() at once, both of stereo or both of mono sources: a cascade is bound
        by its own feedback, so a second one runs in the time the first waits. */
    static void processSideBySide (AntiAliasFilter& first, const Job& firstJob, AntiAliasFilter& second,
                                   const Job& secondJob) noexcept;

    /** processSideBySide() through the given path, which must run on this machine. */
    static void processSideBySideThrough (Path path, AntiAliasFilter& first, const Job& firstJob, AntiAliasFilter& second,
                                          const Job& secondJob) noexcept;

    /** Negative until the first design(). */
    double getCutoffHz() const noexcept { return cutoffHz; }

private:
    static constexpr int numSections = 6;

    // Lane s * 2 + c holds section s of channel c; the four lanes past the sections stay zero.
    static constexpr int numLanes = 16;
    using Lanes = std::array<double, numLanes>;

    // Each section's numerator is b0 (1 + 2z^-1 + z^-2); the six b0 are taken out of the sections
    // and applied once to the input, which spares two products per section and frame. Section s
    // then runs stateScale[s] times louder than it would with its own b0, and so does its memory.
    double inputGain = 0.0;
    std::array<double, numSections> stateScale { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };

    alignas (64) Lanes a1 {};
    alignas (64) Lanes a2 {};
    alignas (64) Lanes z1 {};
    alignas (64) Lanes z2 {};
    double cutoffHz = -1.0;
};

} // namespace kx
