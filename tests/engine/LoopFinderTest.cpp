/*
 * Tests LoopFinder's three entry points on hand-built buffers and synthetic signals: aligning to
 * the nearest rising zero crossing, stepping to the next sign change in either direction, and the
 * sustain-loop search with its reasons for finding nothing. fromChannels builds exact small
 * fixtures. channelSum and isRisingZero restate the crossing rule on the sum of all channels, so
 * the sustain tests can check loop boundaries on their own.
 */
#include "engine/LoopFinder.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kx
{
namespace
{
    using test::makeSignalSample;

    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // channels must be non-empty, and no inner vector may be longer than the first, which sets the
    // frame count.
    SampleData fromChannels (const std::vector<std::vector<float>>& channels)
    {
        SampleData sample;
        // The buffer gets one channel per inner vector and as many frames as the first one holds.
        sample.buffer.setSize ((int) channels.size(), (int) channels.front().size());

        for (size_t channel = 0; channel < channels.size(); ++channel)
            for (size_t frame = 0; frame < channels[channel].size(); ++frame)
                sample.buffer.setSample ((int) channel, (int) frame, channels[channel][frame]);

        return sample;
    }

    float channelSum (const SampleData& sample, int frame)
    {
        auto sum = 0.0f;

        for (int channel = 0; channel < sample.buffer.getNumChannels(); ++channel)
            sum += sample.buffer.getSample (channel, frame);

        return sum;
    }

    // A frame is a rising zero when the channel sum was at or below zero one frame earlier and is
    // above zero now; frame 0 never qualifies.
    bool isRisingZero (const SampleData& sample, int frame)
    {
        return frame > 0 && channelSum (sample, frame - 1) <= 0.0f && channelSum (sample, frame) > 0.0f;
    }

    TEST (LoopFinderAlign, FindsTheNearestRisingCrossingOfTheChannelSum)
    {
        // Rising crossings of the mono fixture at frames 1, 5 and 9.
        const auto mono = fromChannels ({ { -1, 1, 1, 1, -1, 1, 1, 1, -1, 1, 1, 1, 1, 1, 1, 1 } });
        // The left channel rises at frame 2, but the sum only at frame 3.
        const auto stereo = fromChannels ({ { -1, -1, 1, 1, 1, 1 }, { 0, 0, -1.5f, 1, 1, 1 } });

        struct Case
        {
            const SampleData& sample;
            int position;
            int radius;
            int expected;
        };

        const Case cases[] = {
            { mono, 0, 1, 1 }, // position 0 is searched from frame 1
            { mono, 0, 0, 1 }, // radius 0 returns the clamped position
            { mono, 40, 0, 14 },
            { mono, 7, 3, 9 }, // frames 5 and 9 are equally near: the later wins
            { mono, 7, 2, 7 }, // none within the radius
            { mono, 6, 3, 5 },
            { mono, -3, 9, 1 },
            { stereo, 2, 2, 3 },
        };

        for (const auto& c : cases)
            EXPECT_EQ (LoopFinder::alignToRisingZero (c.sample, c.position, c.radius), c.expected)
                << "position " << c.position << ", radius " << c.radius;
    }

    TEST (LoopFinderCrossing, StepsToTheNextSignChangeEitherWayOfTheChannelSum)
    {
        // The sum changes sign entering frames 3 (falling), 6 (rising) and 8 (falling).
        const auto stereo = fromChannels ({ { 0.5f, 0.5f, 0.5f, -1, -1, -1, 1, 1, -1, -1 }, { 0, 0, 0, 0.2f, 0.2f, 0.2f, 0, 0, 0, 0 } });

        // Positions may fall between frames: 2.5 going up finds 3 and 6.5 going down finds 6,
        // while 0.2 going down finds nothing.
        const struct
        {
            double position;
            int direction;
            std::optional<int> expected;
        } cases[] = {
            { 0.0, 1, 3 },
            { 3.0, 1, 6 },
            { 2.5, 1, 3 },
            { 6.0, 1, 8 },
            { 8.0, 1, std::nullopt },
            { 8.0, -1, 6 },
            { 6.0, -1, 3 },
            { 6.5, -1, 6 },
            { 3.0, -1, std::nullopt },
            { 0.2, -1, std::nullopt },
        };

        for (const auto& c : cases)
            EXPECT_EQ (LoopFinder::nextZeroCrossing (stereo, c.position, c.direction), c.expected)
                << "from " << c.position << " going " << c.direction;
    }

    TEST (LoopFinderSustain, SustainedToneLoopsBetweenRisingCrossingsBeforeTheEnd)
    {
        constexpr double rate = 44100.0;
        constexpr double frequency = 220.0;
        const auto sample = makeSignalSample (rate, 1.0, [] (double t)
                                              { return 0.5 * std::sin (twoPi * frequency * t); });
        const auto numFrames = sample.buffer.getNumSamples();
        // One period rounded up is 201 frames at 220 Hz and 44100 Hz; half of it plus one, 101
        // frames, is the tolerance for snapping to a crossing.
        const auto period = (int) std::ceil (rate / frequency);

        const auto loop = LoopFinder::findSustainLoop (sample);
        ASSERT_TRUE (loop.has_value());

        const auto [start, end] = *loop;
        EXPECT_TRUE (isRisingZero (sample, start)) << start;
        EXPECT_TRUE (isRisingZero (sample, end)) << end;
        // The loop must span at least 40 ms, end near 92 % of the sample, and start about 150 ms
        // before its end.
        EXPECT_GE (end - start, (int) (0.04 * rate));
        EXPECT_NEAR (end, (int) (0.92 * numFrames), period / 2 + 1);
        EXPECT_NEAR (start, end - (int) (0.15 * rate), period / 2 + 1);
    }

    TEST (LoopFinderSustain, LoopEndsWhereTheSoundLastHoldsAFifthOfItsLevel)
    {
        constexpr double rate = 48000.0;
        constexpr double frequency = 300.0;
        constexpr double toneSeconds = 0.8;
        const auto sample = makeSignalSample (rate, 2.0, [] (double t)
                                              { return t < toneSeconds ? 0.5 * std::sin (twoPi * frequency * t) : 0.0; });
        // 0.8 s at 48000 Hz is frame 38400; the loop end may lie up to one 160-frame period plus
        // one before it.
        const auto toneEnd = (int) (toneSeconds * rate);

        const auto loop = LoopFinder::findSustainLoop (sample);
        ASSERT_TRUE (loop.has_value());

        EXPECT_TRUE (isRisingZero (sample, loop->second));
        EXPECT_LE (loop->second, toneEnd);
        EXPECT_GE (loop->second, toneEnd - (int) (rate / frequency) - 1);
        EXPECT_TRUE (isRisingZero (sample, loop->first));
    }

    TEST (LoopFinderSustain, ShortSilentOrBriefMaterialGetsNoLoop)
    {
        const auto tone = [] (double t)
        { return 0.5 * std::sin (twoPi * 220.0 * t); };

        struct Case
        {
            const char* what;
            SampleData sample;
            LoopFinder::Miss miss;
        };

        // Each case pairs a signal with the reason the search must give: too short, too quiet or
        // too brief.
        const Case cases[] = {
            { "0.2 s at 48 kHz", makeSignalSample (48000.0, 0.2, tone), LoopFinder::Miss::tooShort },
            { "silence", makeSignalSample (44100.0, 1.0, [] (double)
                                           { return 0.0; }),
              LoopFinder::Miss::tooQuiet },
            { "30 ms click", makeSignalSample (44100.0, 1.0, [&tone] (double t)
                                               { return t < 0.03 ? tone (t) : 0.0; }),
              LoopFinder::Miss::tooBrief },
            // A header can claim any rate; at 8 Hz four hundredths of a second is no frame at all.
            { "a blip at 8 Hz ending where the loop would start", makeSignalSample (8.0, 5120.0, [] (double t)
                                                                                    { return t < 12.5 ? std::sin (twoPi * t) : 0.0; }),
              LoopFinder::Miss::tooBrief },
        };

        for (const auto& c : cases)
        {
            // searchSustainLoop must report the expected reason with no loop, and findSustainLoop
            // must agree by returning nothing.
            const auto search = LoopFinder::searchSustainLoop (c.sample);
            EXPECT_FALSE (search.loop.has_value()) << c.what;
            EXPECT_EQ (search.miss, c.miss) << c.what;
            EXPECT_FALSE (LoopFinder::findSustainLoop (c.sample).has_value()) << c.what;
        }
    }

} // namespace
} // namespace kx
