#include "engine/AntiAliasFilter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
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
            const double twoQ[] { 1.0086289605801528, 1.082392200292394, 1.2604724140102646,
                                  1.6426796317045815, 2.6131259297527527, 7.661297575540382 };
            const auto w0 = 2.0 * juce::MathConstants<double>::pi * cutoffHz / sourceRate;

            for (size_t s = 0; s < sections.size(); ++s)
            {
                const auto alpha = std::sin (w0) / twoQ[s];
                const auto a0 = 1.0 + alpha;
                sections[s] = { (1.0 - std::cos (w0)) / 2.0 / a0, (1.0 - std::cos (w0)) / a0,
                                (1.0 - std::cos (w0)) / 2.0 / a0, -2.0 * std::cos (w0) / a0, (1.0 - alpha) / a0 };
            }
        }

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
        const char* paths[] { "serial", "avx2", "avx512" };
        return std::string (paths[(int) c.path]) + (c.stereo ? "Stereo" : "Mono") + "Rate"
            + std::to_string ((int) (c.readRate * 10));
    }

    class AntiAliasPaths : public ::testing::TestWithParam<Case>
    {
    };
} // namespace

// Runs of every length the wavefront treats differently (shorter than the six sections, as long,
// longer), a clear in between as a loop wrap does, and frames read past the source's end.
TEST_P (AntiAliasPaths, EveryPathFiltersRunAfterRunAsThePlainCascade)
{
    const auto c = GetParam();

    if (! AntiAliasFilter::runsOnThisMachine (c.path))
        GTEST_SKIP() << "this machine lacks the instructions";

    constexpr double sourceRate = 44100.0;
    constexpr int numFrames = 700;
    juce::Random random (5);
    std::vector<float> left (numFrames), right (numFrames);

    for (int i = 0; i < numFrames; ++i)
    {
        left[(size_t) i] = (float) std::sin (0.05 * i) + random.nextFloat() - 0.5f;
        right[(size_t) i] = random.nextFloat() - 0.5f;
    }

    AntiAliasFilter filter;
    filter.design (c.readRate, sourceRate);
    PlainCascade plainLeft (filter.getCutoffHz(), sourceRate), plainRight (filter.getCutoffHz(), sourceRate);

    const int runLengths[] { 1, 2, 3, 4, 5, 6, 7, 11, 64, 1, 200, 0, 5, 3, 130, 180 };
    std::vector<AntiAliasFilter::Frame> output (256);
    const auto lastSourceFrame = 520;
    auto next = 0;
    auto peak = 0.0;
    auto worst = 0.0;

    for (const auto length : runLengths)
    {
        if (length == 0)
        {
            filter.clearState();
            plainLeft.clear();
            plainRight.clear();
            next -= 40;
            continue;
        }

        filter.processThrough (c.path, left.data(), c.stereo ? right.data() : nullptr, lastSourceFrame, next,
                               next + length - 1, output.data());

        for (int i = 0; i < length; ++i)
        {
            const auto index = (size_t) std::min (next + i, lastSourceFrame);
            const auto expectedLeft = plainLeft.next ((double) left[index]);
            const auto expectedRight = c.stereo ? plainRight.next ((double) right[index]) : expectedLeft;
            const auto& frame = output[(size_t) i];
            worst = std::max ({ worst, std::abs (frame.get (0) - expectedLeft), std::abs (frame.get (1) - expectedRight) });
            peak = std::max (peak, std::abs (expectedLeft));
        }

        next += length;
    }

    ASSERT_GT (next, lastSourceFrame);
    EXPECT_GT (peak, 0.3);
    EXPECT_LT (worst, 1.0e-12 * peak);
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
