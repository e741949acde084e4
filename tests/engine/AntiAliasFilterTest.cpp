/*
 * Checks that every available path of AntiAliasFilter gives the same output as a plain six-section
 * reference cascade, across run lengths, clears, redesigns mid-signal and two filters processed
 * side by side. CheckedFilter owns one filter, a fixed test signal and one PlainCascade per
 * channel. Each test takes a job for a run, hands it to the filter, then calls check for the same
 * length. check replays the frames through the plain cascades, records the worst deviation and
 * moves the read position on. The suite is instantiated over 3 paths × stereo/mono × 4 read rates,
 * making 24 cases, and a path the CPU cannot run is skipped.
 */
#include "engine/AntiAliasFilter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iterator>
#include <vector>

namespace kx::test
{
namespace
{
    /** The cascade written out plainly: one channel, one section after another, all five
        coefficients. */
    class PlainCascade
    {
    public:
        PlainCascade (double cutoffHz, double sourceRate)
        {
            redesign (cutoffHz, sourceRate);
        }

        /** New coefficients; the memory stays as it is. */
        void redesign (double cutoffHz, double sourceRate)
        {
            // Per-section divisors of sin(w0), in the order the sections run; section s gets alpha
            // = sin(w0) / twoQ[s].
            const double twoQ[] { 1.0086289605801528, 1.082392200292394, 1.2604724140102646,
                                  1.6426796317045815, 2.6131259297527527, 7.661297575540382 };
            // Normalised cutoff in radians per sample; for example 10000 Hz at 44100 Hz gives w0 ≈
            // 1.4248.
            const auto w0 = 2.0 * juce::MathConstants<double>::pi * cutoffHz / sourceRate;

            for (size_t s = 0; s < sections.size(); ++s)
            {
                const auto alpha = std::sin (w0) / twoQ[s];
                const auto a0 = 1.0 + alpha;
                // Low-pass coefficients, all divided by a0. The last two members copy the
                // section's own z1 and z2 back in, so a redesign changes the response without
                // resetting the memory.
                sections[s] = { (1.0 - std::cos (w0)) / 2.0 / a0, (1.0 - std::cos (w0)) / a0,
                                (1.0 - std::cos (w0)) / 2.0 / a0, -2.0 * std::cos (w0) / a0, (1.0 - alpha) / a0,
                                sections[s].z1, sections[s].z2 };
            }
        }

        // Transposed direct form II per section, working in double. Each section's output becomes
        // the next section's input.
        double next (double x)
        {
            for (auto& s : sections)
            {
                const auto y = s.b0 * x + s.z1;
                s.z1 = s.b1 * x - s.a1 * y + s.z2;
                s.z2 = s.b2 * x - s.a2 * y;
                x = y;
            }

            return x;
        }

        // Zeroes only the memory and keeps the coefficients, matching the filter's clearState.
        void clear()
        {
            for (auto& s : sections)
                s.z1 = s.z2 = 0.0;
        }

    private:
        struct Section
        {
            double b0, b1, b2, a1, a2, z1 = 0.0, z2 = 0.0;
        };

        std::array<Section, 6> sections {};
    };

    struct Case
    {
        AntiAliasFilter::Path path;
        bool stereo;
        double readRate;
    };

    std::string nameOf (const Case& c)
    {
        // Indexed by the enum's integer value, so this order must follow Path. For example avx2,
        // stereo, rate 1.7 gives "avx2StereoRate17".
        const char* paths[] { "serial", "avx2", "avx512" };
        return std::string (paths[(int) c.path]) + (c.stereo ? "Stereo" : "Mono") + "Rate"
            + std::to_string ((int) (c.readRate * 10));
    }

    /** A filter fed run after run from a fixed signal, each run checked against plain cascades. */
    class CheckedFilter
    {
    public:
        CheckedFilter (bool stereoSource, double readRate, unsigned seed)
            : stereo (stereoSource),
              left (numFrames),
              right (numFrames),
              output (256)
        {
            juce::Random random ((juce::int64) seed);

            for (size_t i = 0; i < (size_t) numFrames; ++i)
            {
                // Left is a slow sine plus uniform noise in [-0.5, 0.5); right is noise only. This
                // keeps the two channels distinct, so a swapped channel shows up.
                left[i] = (float) std::sin (0.05 * (double) i) + random.nextFloat() - 0.5f;
                right[i] = random.nextFloat() - 0.5f;
            }

            filter.design (readRate, sourceRate);
            // The reference takes the cutoff the filter chose for itself, so these tests compare
            // the filtering and not the cutoff choice.
            plain = { PlainCascade (filter.getCutoffHz(), sourceRate), PlainCascade (filter.getCutoffHz(), sourceRate) };
        }

        /** A new read rate in the middle of a note, as a glide brings. */
        void redesign (double readRate)
        {
            filter.design (readRate, sourceRate);

            for (auto& cascade : plain)
                cascade.redesign (filter.getCutoffHz(), sourceRate);
        }

        /** A clear and a step back, as a loop wrap does. */
        void clear()
        {
            filter.clearState();

            for (auto& cascade : plain)
                cascade.clear();

            // Steps the read position back 40 frames after the reset, so the next run rereads
            // frames the filter has already seen, from empty memory.
            next -= 40;
        }

        AntiAliasFilter::Job job (int length)
        {
            // Frames first to last are inclusive; a mono source passes a null right pointer.
            // Output holds 256 frames, so no run may be longer than that.
            return { left.data(), stereo ? right.data() : nullptr, lastSourceFrame, next, next + length - 1, output.data() };
        }

        void check (int length)
        {
            for (int i = 0; i < length; ++i)
            {
                // Frames past lastSourceFrame are expected to repeat the last source frame, so the
                // reference is fed that frame again.
                const auto index = (size_t) std::min (next + i, lastSourceFrame);
                const auto expectedLeft = plain[0].next ((double) left[index]);
                // A mono filter must put the left result on both output channels.
                const auto expectedRight = stereo ? plain[1].next ((double) right[index]) : expectedLeft;
                const auto& frame = output[(size_t) i];
                worst = std::max ({ worst, std::abs (frame.get (0) - expectedLeft), std::abs (frame.get (1) - expectedRight) });
                peak = std::max (peak, std::abs (expectedLeft));
            }

            next += length;
        }

        void expectAllRunsMatched() const
        {
            // These checks guard against a test that passes trivially. The runs must have read
            // past the source's end, the signal must be large enough, and the error is measured
            // relative to that peak.
            EXPECT_GT (next, lastSourceFrame);
            EXPECT_GT (peak, 0.3);
            EXPECT_LT (worst, 1.0e-12 * peak);
        }

        AntiAliasFilter filter;

    private:
        static constexpr double sourceRate = 44100.0;
        static constexpr int numFrames = 700;
        static constexpr int lastSourceFrame = 520;

        bool stereo;
        std::vector<float> left, right;
        std::vector<AntiAliasFilter::Frame> output;
        std::vector<PlainCascade> plain;
        int next = 0;
        double peak = 0.0, worst = 0.0;
    };

    // Runs of every length the wavefront treats differently (shorter than the six sections, as
    // long, longer), a clear (0) in between, and frames read past the source's end.
    constexpr int runLengths[] { 1, 2, 3, 4, 5, 6, 7, 11, 64, 1, 200, 0, 5, 3, 130, 180 };

    class AntiAliasPaths : public ::testing::TestWithParam<Case>
    {
    };
} // namespace

TEST_P (AntiAliasPaths, EveryPathFiltersRunAfterRunAsThePlainCascade)
{
    const auto c = GetParam();

    if (! AntiAliasFilter::runsOnThisMachine (c.path))
        GTEST_SKIP() << "this machine lacks the instructions";

    CheckedFilter checked (c.stereo, c.readRate, 5);

    for (const auto length : runLengths)
    {
        if (length == 0)
        {
            checked.clear();
            continue;
        }

        const auto job = checked.job (length);
        checked.filter.processThrough (c.path, job.left, job.right, job.lastSourceFrame, job.first, job.last, job.output);
        checked.check (length);
    }

    checked.expectAllRunsMatched();
}

// A glide changes the design while the cascade rings; the memory it has built up carries on.
TEST_P (AntiAliasPaths, ANewDesignCarriesOnFromTheMemoryItHasBuiltUp)
{
    const auto c = GetParam();

    if (! AntiAliasFilter::runsOnThisMachine (c.path))
        GTEST_SKIP() << "this machine lacks the instructions";

    CheckedFilter checked (c.stereo, c.readRate, 7);

    // 0.0 skips the redesign, so the first run uses the constructor's design. Six runs of 90 reach
    // frame 540, past the source's end at 520.
    for (const auto readRate : { 0.0, 2.5, 1.02, 40.0, 1.3, c.readRate })
    {
        if (readRate > 0.0)
            checked.redesign (readRate);

        const auto job = checked.job (90);
        checked.filter.processThrough (c.path, job.left, job.right, job.lastSourceFrame, job.first, job.last, job.output);
        checked.check (90);
    }

    checked.expectAllRunsMatched();
}

// Two filters side by side, each with its own design, signal, run lengths and clears, each still
// filtering as it would alone.
TEST_P (AntiAliasPaths, FiltersSideBySideFilterAsEachAlone)
{
    const auto c = GetParam();

    if (! AntiAliasFilter::runsOnThisMachine (c.path))
        GTEST_SKIP() << "this machine lacks the instructions";

    // The second filter has a different read rate and seed, so any state leaking between the two
    // shows up as a mismatch.
    CheckedFilter first (c.stereo, c.readRate, 5), second (c.stereo, 2.3, 9);
    constexpr auto numRuns = std::size (runLengths);

    for (size_t run = 0; run < numRuns; ++run)
    {
        const auto firstLength = runLengths[run];
        // The second filter walks the run lengths in reverse, so the two runs differ in length
        // almost every time.
        const auto secondLength = runLengths[numRuns - 1 - run];

        // In the iteration where either length is the clear, only that filter is cleared, and the
        // other skips its run for that iteration.
        if (firstLength == 0 || secondLength == 0)
        {
            (firstLength == 0 ? first : second).clear();
            continue;
        }

        AntiAliasFilter::processSideBySideThrough (c.path, first.filter, first.job (firstLength), second.filter,
                                                   second.job (secondLength));
        first.check (firstLength);
        second.check (secondLength);
    }

    first.expectAllRunsMatched();
    second.expectAllRunsMatched();
}

INSTANTIATE_TEST_SUITE_P (
    PathsAndRates, AntiAliasPaths,
    ::testing::ValuesIn ([]
                         {
                             std::vector<Case> cases;

                             for (const auto path : { AntiAliasFilter::Path::serial, AntiAliasFilter::Path::avx2,
                                                      AntiAliasFilter::Path::avx512 })
                                 for (const auto stereo : { true, false })
                                     for (const auto rate : { 1.0, 1.7, 5.0, 64.0 })
                                         cases.push_back ({ path, stereo, rate });

                             return cases; }()),
    [] (const auto& testInfo)
    { return nameOf (testInfo.param); });

} // namespace kx::test
