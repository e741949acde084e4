/*
 * Shifts pitch by writing pre-filtered input into a circular delay line of two interleaved
 * channels and reading it back through two taps half a sweep apart. Each tap is interpolated from
 * four points, and the taps are crossfaded by a raised cosine of the sweep phase. The wet result
 * is blended with a dry read taken latency frames back, and the output is wholly dry near ratio 1.
 * processSample() works one channel per call after advancePhase(). processBlock() cuts runs into
 * spans, where processSpan() first steps the ratio, the sweep and the filters frame by frame, then
 * does the reads, eight at a time with AVX2 when hasAvx2 is set and the rest scalar. prepare()
 * must run first: it sizes the line, and resetForNote() clears it.
 */
#include "engine/ModernPitchShifter.h"

#include "engine/DspMath.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace kx
{

namespace
{
    // stepPreFilterDesign() redesigns on its first call after clearSignal(), since the countdown
    // starts at 0, and after that once every 64 calls: it resets the countdown to 64 and fires
    // again when the post-decrement test sees 1.
    constexpr int preFilterUpdateInterval = 64;
    // write() and processSpan() copy frames 0..2 to just past the line's end, so a tap whose first
    // frame is bufferSize - 1 reads its other three points from those copies instead of wrapping;
    // prepare() allocates room for them.
    constexpr int guardFrames = 3;
    // Floors the window in prepare(): below 10240 Hz, where 0.05 s is under 512 frames, the window
    // stays at 512, and the static_assert in processSpan() rests on this floor.
    constexpr float minWindowLength = 512.0f;
    // Four zero frames for every channel; tapAt() points a tap here when its position isn't
    // finite, so its four points are zeros and the delay line isn't touched.
    constexpr std::array<float, 4 * ModernPitchShifter::maxChannels> silentPoints {};

    // Dry share by distance from unity: 1 while |ratio - 1| is at most 0.0012, then falling
    // linearly to 0 at 0.0145. For ratio 1.0078, sweep is 0.0066 / 0.0133 ≈ 0.496, which gives a
    // dry share of about 0.504.
    float dryAmount (float ratio) noexcept
    {
        const auto sweep = (std::abs (ratio - 1.0f) - 0.0012f) / 0.0133f;
        return sweep < 0.0f ? 1.0f : 1.0f - std::min (sweep, 1.0f);
    }

    // Blends dry and wet by the dry share, then moves from the dry value towards that blend by
    // mix; with mix at 1 the second step gives back out.
    float mixDryAndWet (float dry, float dryValue, float wet) noexcept
    {
        const auto out = dry * dryValue + (1.0f - dry) * wet;
        return dryValue + (out - dryValue) * ModernPitchShifter::mix;
    }

    // Raised cosine: 0 at phase 0 and 1, and 1 at 0.5. It weights the first tap, and 1 minus it
    // weights the second; since 1 - crossfadeAt(p) equals crossfadeAt(p + 0.5), each tap's gain is
    // 0 just as its own phase wraps and its read position jumps.
    float crossfadeAt (float phase) noexcept
    {
        return 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * phase));
    }

    // Chosen once, before any voice plays.
    const auto hasAvx2 = machineHasAvx2();

    /** What the reading pass of a span needs: the delay line after the span was written, and per
        frame its ratio, tap phase and crossfade gain. */
    struct SpanReads
    {
        const float* frames;
        int bufferSize;
        int latency;
        float windowLength;
        // Write position at the span's start; frame i of the span was written here plus i, wrapped
        // once at bufferSize, because a span is far shorter than the line.
        int firstWriteFrame;
        const float* ratios;
        const float* phases;
        const float* gains;
    };

    // The instruction set is an attribute of each function, so the rest of the program stays
    // plain x86-64. Without FMA the operations round as the scalar ones do.
#define KX_AVX2 __attribute__ ((target ("avx2")))

    /** The taps of eight frames: where each reads, as the frame before its four points and the fraction. */
    struct TapLanes
    {
        __m256i firstFrames;
        __m256 fractions;
    };

    /** ModernPitchShifter::tapAt() on eight lanes. */
    KX_AVX2 TapLanes tapLanes (__m256i writeFrames, __m256 tapPhases, const SpanReads& in) noexcept
    {
        const auto size = _mm256_set1_ps ((float) in.bufferSize);
        // Same arithmetic as tapAt(): the tap sits phase * windowLength + minDelay frames behind
        // the frame just written.
        auto position = _mm256_sub_ps (_mm256_cvtepi32_ps (writeFrames),
                                       _mm256_add_ps (_mm256_mul_ps (tapPhases, _mm256_set1_ps (in.windowLength)),
                                                      _mm256_set1_ps (ModernPitchShifter::minDelay)));

        // Branchless single wrap: lanes below 0 get size added and lanes at or past size get it
        // subtracted; andnot keeps the two masks apart, so no lane moves twice.
        const auto negative = _mm256_cmp_ps (position, _mm256_setzero_ps(), _CMP_LT_OQ);
        const auto beyond = _mm256_andnot_ps (negative, _mm256_cmp_ps (position, size, _CMP_GE_OQ));
        position = _mm256_add_ps (position, _mm256_and_ps (negative, size));
        position = _mm256_sub_ps (position, _mm256_and_ps (beyond, size));

        // After the wrap the positions are non-negative, so truncation here is the floor, as in
        // tapAt().
        auto index = _mm256_cvttps_epi32 (position);
        const auto fractions = _mm256_sub_ps (position, _mm256_cvtepi32_ps (index));

        // Out of range only at the very end of the line; also keeps the reads inside it whatever the phase.
        const auto last = _mm256_set1_epi32 (in.bufferSize - 1);
        // An index equal to bufferSize, from a position that rounded up to the size, goes to 0 as
        // in tapAt(); the negative test also catches the integer the conversion yields for values
        // it cannot represent.
        const auto outside = _mm256_or_si256 (_mm256_cmpgt_epi32 (index, last),
                                              _mm256_cmpgt_epi32 (_mm256_setzero_si256(), index));
        index = _mm256_andnot_si256 (outside, index);

        // The first of the four points is the frame before the index; index 0 takes the last
        // frame, bufferSize - 1, as tapAt() does.
        const auto before = _mm256_sub_epi32 (index, _mm256_set1_epi32 (1));
        const auto wraps = _mm256_cmpgt_epi32 (_mm256_setzero_si256(), before);
        return { _mm256_blendv_epi8 (before, last, wraps), fractions };
    }

    /** The four points of each of eight taps, for both channels: row 2 * p + c holds the eight
        lanes of point p of channel c. */
    struct TapPoints
    {
        __m256 rows[8];
    };

    // Loads eight floats per lane (four frames of two interleaved channels, starting at that
    // lane's first frame), then transposes 8 by 8 so that row r holds float r of every lane.
    KX_AVX2 TapPoints tapPoints (const float* frames, __m256i firstFrames) noexcept
    {
        alignas (32) std::array<int, 8> first;
        _mm256_store_si256 (reinterpret_cast<__m256i*> (first.data()), firstFrames);
        __m256 rows[8];

        // Each load runs three frames past the first frame, which the guard frames cover when the
        // first frame is bufferSize - 1.
        for (size_t lane = 0; lane < 8; ++lane)
            rows[lane] = _mm256_loadu_ps (frames + 2 * first[lane]);

        // Transpose: unpacklo/unpackhi interleave pairs of rows, the shuffles gather four-float
        // columns, and permute2f128 joins 128-bit halves, 0x20 taking floats 0..3 and 0x31 floats
        // 4..7.
        const auto t0 = _mm256_unpacklo_ps (rows[0], rows[1]);
        const auto t1 = _mm256_unpackhi_ps (rows[0], rows[1]);
        const auto t2 = _mm256_unpacklo_ps (rows[2], rows[3]);
        const auto t3 = _mm256_unpackhi_ps (rows[2], rows[3]);
        const auto t4 = _mm256_unpacklo_ps (rows[4], rows[5]);
        const auto t5 = _mm256_unpackhi_ps (rows[4], rows[5]);
        const auto t6 = _mm256_unpacklo_ps (rows[6], rows[7]);
        const auto t7 = _mm256_unpackhi_ps (rows[6], rows[7]);
        const auto u0 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
        const auto u1 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
        const auto u2 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
        const auto u3 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
        const auto u4 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (1, 0, 1, 0));
        const auto u5 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (3, 2, 3, 2));
        const auto u6 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (1, 0, 1, 0));
        const auto u7 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (3, 2, 3, 2));
        return { { _mm256_permute2f128_ps (u0, u4, 0x20), _mm256_permute2f128_ps (u1, u5, 0x20),
                   _mm256_permute2f128_ps (u2, u6, 0x20), _mm256_permute2f128_ps (u3, u7, 0x20),
                   _mm256_permute2f128_ps (u0, u4, 0x31), _mm256_permute2f128_ps (u1, u5, 0x31),
                   _mm256_permute2f128_ps (u2, u6, 0x31), _mm256_permute2f128_ps (u3, u7, 0x31) } };
    }

    /** hermite() on eight lanes, in the same order of operations. */
    KX_AVX2 __m256 hermite8 (__m256 yMinus1, __m256 y0, __m256 y1, __m256 y2, __m256 t) noexcept
    {
        const auto half = _mm256_set1_ps (0.5f);
        const auto c = _mm256_mul_ps (_mm256_sub_ps (y1, yMinus1), half);
        const auto v = _mm256_sub_ps (y0, y1);
        const auto w = _mm256_add_ps (c, v);
        const auto a = _mm256_add_ps (_mm256_add_ps (w, v), _mm256_mul_ps (_mm256_sub_ps (y2, y0), half));
        const auto atT = _mm256_sub_ps (_mm256_mul_ps (a, t), _mm256_add_ps (w, a));
        return _mm256_add_ps (_mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (atT, t), c), t), y0);
    }

    /** The reading pass of a span, eight frames at a time, with the same operations as the frame-by-frame
        one, so the results are the same to the bit. Returns how many frames it read. */
    template <int numChannels>
    KX_AVX2 int readWithAvx2 (const SpanReads& in, float* left, float* right, int numFrames) noexcept
    {
        const auto one = _mm256_set1_ps (1.0f);
        const auto half = _mm256_set1_ps (0.5f);
        const auto size = _mm256_set1_epi32 (in.bufferSize);
        const auto lanes = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
        float* const channels[] { left, right };
        auto i = 0;

        // Only whole groups of eight; processSpan()'s scalar loop finishes the last numFrames % 8
        // frames, starting at the index returned.
        for (; i + 8 <= numFrames; i += 8)
        {
            auto writeFrames = _mm256_add_epi32 (_mm256_set1_epi32 (in.firstWriteFrame + i), lanes);
            // Subtracts size where a lane reached it; one subtraction is enough because
            // firstWriteFrame < bufferSize and i + lane < spanFrames, which is far below
            // bufferSize.
            writeFrames = _mm256_sub_epi32 (writeFrames, _mm256_andnot_si256 (_mm256_cmpgt_epi32 (size, writeFrames), size));

            // dryFrame() on eight lanes: latency frames back, with size added where that went
            // negative.
            auto dryFrames = _mm256_sub_epi32 (writeFrames, _mm256_set1_epi32 (in.latency));
            dryFrames = _mm256_add_epi32 (dryFrames,
                                          _mm256_and_si256 (_mm256_cmpgt_epi32 (_mm256_setzero_si256(), dryFrames), size));
            // Doubled because the line interleaves two channels; with a scale of 4 bytes the
            // gather reads float 2 * frame, and in.frames + c picks the channel.
            const auto dryIndices = _mm256_add_epi32 (dryFrames, dryFrames);

            const auto ratios = _mm256_loadu_ps (in.ratios + i);
            // andnot with -0.0 clears the sign bit to give the absolute value; the blend then
            // picks 1 where sweep is negative, as dryAmount() does.
            const auto absolute = _mm256_andnot_ps (_mm256_set1_ps (-0.0f), _mm256_sub_ps (ratios, one));
            const auto sweep = _mm256_div_ps (_mm256_sub_ps (absolute, _mm256_set1_ps (0.0012f)), _mm256_set1_ps (0.0133f));
            const auto dry = _mm256_blendv_ps (_mm256_sub_ps (one, _mm256_min_ps (one, sweep)), one,
                                               _mm256_cmp_ps (sweep, _mm256_setzero_ps(), _CMP_LT_OQ));
            // Marks the lanes whose output is the dry value alone, matching the early return in
            // processSample().
            const auto onlyDry = _mm256_cmp_ps (dry, _mm256_set1_ps (0.999f), _CMP_GT_OQ);

            // At the root every frame passes dry, as the frame-by-frame pass has it: no taps to read.
            if (_mm256_movemask_ps (onlyDry) == 0xff)
            {
                for (size_t c = 0; c < (size_t) numChannels; ++c)
                    _mm256_storeu_ps (channels[c] + i, _mm256_i32gather_ps (in.frames + c, dryIndices, 4));

                continue;
            }

            // secondTapPhase() on eight lanes: add 0.5, then subtract 1 where that reached 1.
            const auto phases1 = _mm256_loadu_ps (in.phases + i);
            const auto shifted = _mm256_add_ps (phases1, half);
            const auto phases2 = _mm256_sub_ps (shifted, _mm256_and_ps (_mm256_cmp_ps (shifted, one, _CMP_GE_OQ), one));

            const auto tap1 = tapLanes (writeFrames, phases1, in);
            const auto tap2 = tapLanes (writeFrames, phases2, in);
            const auto points1 = tapPoints (in.frames, tap1.firstFrames);
            const auto points2 = tapPoints (in.frames, tap2.firstFrames);

            const auto gain1 = _mm256_loadu_ps (in.gains + i);
            const auto gain2 = _mm256_sub_ps (one, gain1);

            for (size_t c = 0; c < (size_t) numChannels; ++c)
            {
                // Rows c, c + 2, c + 4 and c + 6 are points 0..3 of channel c.
                const auto* p1 = points1.rows + c;
                const auto* p2 = points2.rows + c;
                const auto wet1 = hermite8 (p1[0], p1[2], p1[4], p1[6], tap1.fractions);
                const auto wet2 = hermite8 (p2[0], p2[2], p2[4], p2[6], tap2.fractions);
                const auto wet = _mm256_add_ps (_mm256_mul_ps (gain1, wet1), _mm256_mul_ps (gain2, wet2));

                const auto dryValue = _mm256_i32gather_ps (in.frames + c, dryIndices, 4);
                const auto out = _mm256_add_ps (_mm256_mul_ps (dry, dryValue), _mm256_mul_ps (_mm256_sub_ps (one, dry), wet));
                const auto mixed = _mm256_add_ps (dryValue, _mm256_mul_ps (_mm256_sub_ps (out, dryValue), _mm256_set1_ps (ModernPitchShifter::mix)));
                // Dry-only lanes keep the dry value, so a group that mixes dry-only and shifted
                // frames still matches the scalar pass frame by frame.
                _mm256_storeu_ps (channels[c] + i, _mm256_blendv_ps (mixed, dryValue, onlyDry));
            }
        }

        return i;
    }

#undef KX_AVX2
} // namespace

// Sizes everything from the sample rate: at 48 kHz windowLength is 2400, bufferSize is 2 * 2400 +
// 16 = 4816 and latency is floor(1200 + 4) = 1204. Until this runs, bufferSize is 0 and processing
// passes the input through.
void ModernPitchShifter::prepare (double newSampleRate)
{
    jassert (newSampleRate > 0.0);

    sampleRate = newSampleRate;
    windowLength = (float) std::max (0.05 * sampleRate, (double) minWindowLength);
    bufferSize = (int) std::floor (2.0f * windowLength) + 16;
    latency = (int) std::floor (0.5f * windowLength + minDelay);

    // Room for bufferSize plus the guard frames, each holding maxChannels floats.
    delayLine.assign ((size_t) ((bufferSize + guardFrames) * maxChannels), 0.0f);
    clearSignal();
    // One-pole glide coefficient for antiAliasAmount with a time constant of 0.011 s; preFilter()
    // and processSpan() apply it once per frame.
    blendCoefficient = (float) (1.0 - std::exp (-1.0 / (0.011 * sampleRate)));

    // A 40 ms ramp (1920 steps at 48 kHz) that starts from unity.
    ratioSmoother.reset ((int) std::floor (0.04 * sampleRate));
    ratioSmoother.setCurrentAndTargetValue (1.0f);
}

void ModernPitchShifter::resetForNote (float startRatio)
{
    std::fill (delayLine.begin(), delayLine.end(), 0.0f);
    clearSignal();

    // The smoother's reset snaps to its old target, so the ramp start is put back by hand,
    // as the ratio the voice actually used.
    const auto lastRatio = clampRatio (ratioSmoother.getCurrentValue());
    // 5 ms is 240 steps at 48 kHz; clampRatio() above keeps a non-finite or out-of-range last
    // value from becoming the ramp's start.
    ratioSmoother.reset ((int) std::floor (0.005 * sampleRate));
    ratioSmoother.setCurrentAndTargetValue (lastRatio);
    setTargetRatio (startRatio);
}

// Returns the signal state to silence without touching the ratio ramp. A countdown of 0 makes the
// next stepPreFilterDesign() redesign at once, and equal write positions let processBlock() take
// the span path again.
void ModernPitchShifter::clearSignal() noexcept
{
    writePositions.fill (0);

    for (auto& stages : preFilterState)
        stages.fill (0.0f);

    antiAliasAmount.fill (0.0f);
    updateCountdown = 0;
    phase = 0.0f;
    crossfadeGain = 0.0f;
}

void ModernPitchShifter::setTargetRatio (float newRatio)
{
    // A target within nearlyEqual() of the current one leaves a running ramp alone instead of
    // restarting it.
    if (! nearlyEqual (newRatio, ratioSmoother.getTargetValue()))
        ratioSmoother.setTargetValue (newRatio);
}

float ModernPitchShifter::nextRatio()
{
    return clampRatio (ratioSmoother.getNextValue());
}

void ModernPitchShifter::advancePhase (float currentRatio) noexcept
{
    phase = phaseAfter (phase, currentRatio);
    crossfadeGain = crossfadeAt (phase);
}

// Moves the sweep by (1 - ratio) / windowLength per frame, so the tap delay phase * windowLength +
// minDelay changes by 1 - ratio frames and the tap advances ratio frames per frame. Ratio 2
// shortens the delay by one frame each frame; ratio 0.5 lengthens it by half a frame.
float ModernPitchShifter::phaseAfter (float currentPhase, float currentRatio) const noexcept
{
    auto next = currentPhase + (1.0f - currentRatio) / windowLength;

    if (! (next >= 0.0f && next < 1.0f))
    {
        if (std::isfinite (next))
        {
            // Wraps into [0, 1): a step from 0.0001 down by 0.0004 lands on -0.0003 and becomes
            // 0.9997.
            next -= std::floor (next);

            // For a tiny negative value, adding 1 can round to exactly 1.0f, which is outside the
            // range.
            if (next >= 1.0f)
                next = 0.0f;
        }
        else
        {
            // A non-finite step restarts the sweep at 0.
            next = 0.0f;
        }
    }

    return next;
}

float ModernPitchShifter::clampRatio (float ratioToClamp) noexcept
{
    // Non-finite ratios become 1, a plain delay; the rest are held to 1/16..16.
    if (! std::isfinite (ratioToClamp))
        return 1.0f;

    return std::clamp (ratioToClamp, minRatio, maxRatio);
}

float ModernPitchShifter::processSample (int channel, float input, float currentRatio) noexcept
{
    // Out-of-range channels, and any call before prepare(), pass the input through unchanged.
    if (! juce::isPositiveAndBelow (channel, maxChannels) || bufferSize <= 0)
        return input;

    const auto r = clampRatio (currentRatio);

    // The design steps once per frame, on channel 0; processFrameByFrame() calls channel 0 first,
    // so the step comes before both channels filter, as it does in processSpan().
    if (channel == 0)
        stepPreFilterDesign (r);

    auto& writePosition = writePositions[(size_t) channel];
    const auto w = writePosition;
    // Writes before reading: the taps' points lie at least two frames behind w when the phase is
    // in [0, 1), and the dry read lies latency frames behind, so neither reads the frame just
    // written.
    write (channel, w, preFilter (channel, input));
    writePosition = nextFrame (w);

    // Write frame 100 with latency 1204 and bufferSize 4816 reads dry frame 3712.
    const auto dryValue = delayLine[(size_t) (dryFrame (w) * maxChannels + channel)];
    const auto dry = dryAmount (r);

    if (dry > 0.999f)
        return dryValue;

    // Uses the phase and crossfadeGain that advancePhase() left for this frame.
    const auto wet = crossfadeGain * readTap (tapAt (w, phase), channel)
        + (1.0f - crossfadeGain) * readTap (tapAt (w, secondTapPhase (phase)), channel);

    return mixDryAndWet (dry, dryValue, wet);
}

void ModernPitchShifter::processBlock (float* left, float* right, int numFrames) noexcept
{
    // Feeding the channels one at a time can leave their write positions apart; the spans need
    // them together.
    if (bufferSize <= 0 || (right != nullptr && writePositions[1] != writePositions[0]))
    {
        processFrameByFrame (left, right, numFrames);
        return;
    }

    // Spans of at most spanFrames, the size of processSpan()'s stack arrays; each span holds at
    // least one frame.
    for (int done = 0; done < numFrames; done += spanFrames)
    {
        const auto length = std::min (numFrames - done, spanFrames);

        if (right != nullptr)
            processSpan<2> (left + done, right + done, length);
        else
            processSpan<1> (left + done, nullptr, length);
    }
}

// The reference order of one frame: ratio step, sweep step, then channel 0 before channel 1.
void ModernPitchShifter::processFrameByFrame (float* left, float* right, int numFrames) noexcept
{
    for (int i = 0; i < numFrames; ++i)
    {
        const auto r = nextRatio();
        advancePhase (r);
        left[i] = processSample (0, left[i], r);

        if (right != nullptr)
            right[i] = processSample (1, right[i], r);
    }
}

// Two passes: the sweep and the pre-filter frame by frame, as each runs on its own feedback,
// then the reads, whose frames are independent of each other. The first pass writes up to a
// span ahead of the second's reads, which never reach back that far.
template <int numChannels>
void ModernPitchShifter::processSpan (float* left, float* right, int numFrames) noexcept
{
    // The delay line is a window and 16 frames longer than the furthest tap reaches back.
    static_assert (spanFrames + minDelay + 2 < minWindowLength + 16, "a span written ahead would reach the taps");

    // The ratio and sweep phase of each frame from the first pass, read back by the second.
    std::array<float, spanFrames> ratios;
    std::array<float, spanFrames> phases;
    auto* const frames = delayLine.data();
    // Channel 0's write position stands for both, which processBlock() checked.
    const auto start = writePositions[0];

    // The channels side by side in the low lanes of SSE registers, as locals so that the
    // filters' feedback stays in registers; each lane rounds as the scalar code does.
    __m128 stages[4];

    // In the mono case lane 1 is loaded but never stored back, so channel 1's state is left as it
    // was.
    for (size_t k = 0; k < std::size (stages); ++k)
        stages[k] = _mm_setr_ps (preFilterState[0][k], preFilterState[1][k], 0.0f, 0.0f);

    auto amounts = _mm_setr_ps (antiAliasAmount[0], antiAliasAmount[1], 0.0f, 0.0f);
    const auto blend = _mm_set1_ps (blendCoefficient);
    auto sweep = phase;
    auto w = start;

    for (int i = 0; i < numFrames; ++i)
    {
        const auto r = nextRatio();
        sweep = phaseAfter (sweep, r);
        ratios[(size_t) i] = r;
        phases[(size_t) i] = sweep;
        stepPreFilterDesign (r);

        // Reread each frame because stepPreFilterDesign() may have just redesigned.
        const auto coefficient = _mm_set1_ps (antiAliasCoefficient);
        // Mono puts the sample in lane 0 only, and lane 1 filters zeros.
        const auto input = numChannels == 2 ? _mm_setr_ps (left[i], right[i], 0.0f, 0.0f) : _mm_set_ss (left[i]);
        amounts = _mm_add_ps (amounts, _mm_mul_ps (_mm_sub_ps (_mm_set1_ps (antiAliasTarget), amounts), blend));
        auto stageInput = input;

        // Four one-pole lowpass stages in series, each following the one before, as in
        // preFilter().
        for (auto& stage : stages)
        {
            stage = _mm_add_ps (stage, _mm_mul_ps (_mm_sub_ps (stageInput, stage), coefficient));
            stageInput = stage;
        }

        // Fades from the raw input to the filtered one by each channel's amount; at amount 0 the
        // input passes unchanged.
        const auto value = _mm_add_ps (input, _mm_mul_ps (_mm_sub_ps (stageInput, input), amounts));
        auto* frame = frames + w * maxChannels;

        // storel writes lanes 0 and 1, the two interleaved channels of the frame; the mono store
        // writes channel 0 alone.
        if constexpr (numChannels == 2)
            _mm_storel_pi (reinterpret_cast<__m64*> (frame), value);
        else
            _mm_store_ss (frame, value);

        // Keeps the guard copies of frames 0..2 current, as write() does.
        if (w < guardFrames)
        {
            for (size_t c = 0; c < numChannels; ++c)
                frame[bufferSize * maxChannels + (int) c] = frame[c];
        }

        w = nextFrame (w);
    }

    phase = sweep;

    for (size_t k = 0; k < std::size (stages); ++k)
        for (size_t c = 0; c < numChannels; ++c)
            preFilterState[c][k] = stages[k][c];

    for (size_t c = 0; c < numChannels; ++c)
    {
        antiAliasAmount[c] = amounts[c];
        writePositions[c] = w;
    }

    std::array<float, spanFrames> gains;

    for (size_t i = 0; i < (size_t) numFrames; ++i)
        gains[i] = crossfadeAt (phases[i]);

    // Without AVX2 the vector pass reads nothing and the scalar loop does every frame; with it,
    // the scalar loop does only the last numFrames % 8.
    const auto read = hasAvx2 ? readWithAvx2<numChannels> ({ frames, bufferSize, latency, windowLength, start,
                                                             ratios.data(), phases.data(), gains.data() },
                                                           left, right, numFrames)
                              : 0;
    // One wrap suffices because start < bufferSize and read ≤ spanFrames.
    w = start + read < bufferSize ? start + read : start + read - bufferSize;

    for (int i = read; i < numFrames; ++i)
    {
        const auto* dryValues = frames + dryFrame (w) * maxChannels;
        const auto dry = dryAmount (ratios[(size_t) i]);

        // Same dry-only cutoff as processSample(), so the two paths agree frame for frame.
        if (dry > 0.999f)
        {
            left[i] = dryValues[0];

            if constexpr (numChannels == 2)
                right[i] = dryValues[1];
        }
        else
        {
            const auto tapPhase = phases[(size_t) i];
            const auto gain1 = gains[(size_t) i];
            const auto gain2 = 1.0f - gain1;
            const auto tap1 = tapAt (w, tapPhase);
            const auto tap2 = tapAt (w, secondTapPhase (tapPhase));

            if constexpr (numChannels == 2)
            {
                const auto taps = readTapsStereo (tap1, tap2);
                left[i] = mixDryAndWet (dry, dryValues[0], gain1 * taps[0] + gain2 * taps[2]);
                right[i] = mixDryAndWet (dry, dryValues[1], gain1 * taps[1] + gain2 * taps[3]);
            }
            else
            {
                left[i] = mixDryAndWet (dry, dryValues[0], gain1 * readTap (tap1, 0) + gain2 * readTap (tap2, 0));
            }
        }

        w = nextFrame (w);
    }

    // Leaves crossfadeGain as advancePhase() would after the last frame; numFrames is at least 1
    // here, since processBlock() passes only non-empty spans.
    crossfadeGain = gains[(size_t) numFrames - 1];
}

void ModernPitchShifter::stepPreFilterDesign (float currentRatio) noexcept
{
    if (updateCountdown-- <= 1)
    {
        updateCountdown = preFilterUpdateInterval;
        redesignPreFilter (currentRatio);
    }
}

// The target share is 0 up to ratio 1.05 and 1 from 1.25, e.g. 0.5 at 1.15. The cutoff is 1.035 *
// sampleRate / ratio, capped at 0.47 * sampleRate, so every ratio up to about 2.2 gets the cap. At
// ratio 4 and 48 kHz it is 12420 Hz, which gives a one-pole coefficient of 1 - exp(-2π * 12420 /
// 48000) ≈ 0.80.
void ModernPitchShifter::redesignPreFilter (float currentRatio) noexcept
{
    antiAliasTarget = std::clamp ((currentRatio - 1.05f) / 0.2f, 0.0f, 1.0f);

    const auto cutoff = std::min (1.035 * sampleRate / std::max ((double) currentRatio, 1.0), 0.47 * sampleRate);
    antiAliasCoefficient = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * cutoff / sampleRate));
}

// The scalar form of processSpan()'s filter for one channel: the amount glides towards
// antiAliasTarget, four one-pole stages follow the input, and the output fades from input to
// filtered by that amount.
float ModernPitchShifter::preFilter (int channel, float input) noexcept
{
    auto& amount = antiAliasAmount[(size_t) channel];
    amount += (antiAliasTarget - amount) * blendCoefficient;

    const auto coefficient = antiAliasCoefficient;
    auto stageInput = input;

    for (auto& stage : preFilterState[(size_t) channel])
    {
        stage += (stageInput - stage) * coefficient;
        stageInput = stage;
    }

    return input + (stageInput - input) * amount;
}

void ModernPitchShifter::write (int channel, int frame, float value) noexcept
{
    delayLine[(size_t) (frame * maxChannels + channel)] = value;

    // Frames 0..2 are mirrored past bufferSize for reads that run off the end.
    if (frame < guardFrames)
        delayLine[(size_t) ((frame + bufferSize) * maxChannels + channel)] = value;
}

int ModernPitchShifter::dryFrame (int writeFrame) const noexcept
{
    // latency is below bufferSize, so one wrap suffices.
    return writeFrame >= latency ? writeFrame - latency : writeFrame - latency + bufferSize;
}

float ModernPitchShifter::secondTapPhase (float firstPhase) noexcept
{
    // Half a sweep ahead, wrapped: 0.7 gives 0.2.
    const auto phase2 = firstPhase + 0.5f;
    return phase2 >= 1.0f ? phase2 - 1.0f : phase2;
}

// With writeFrame 100, phase 0.25, windowLength 2400 and bufferSize 4816, position is 100 - 604 =
// -504, wrapped to 4312; the points are frames 4311..4314, interpolated between 4312 and 4313 by
// the fraction.
ModernPitchShifter::Tap ModernPitchShifter::tapAt (int writeFrame, float tapPhase) const noexcept
{
    auto position = (float) writeFrame - (tapPhase * windowLength + minDelay);

    if (! std::isfinite (position))
        return { silentPoints.data(), 0.0f };

    const auto size = (float) bufferSize;

    if (position < 0.0f)
        position += size;
    else if (position >= size)
        position -= size;

    // The wrapped position is never negative, so truncation is the floor.
    jassert (position >= 0.0f);
    auto index = (int) position;
    const auto fraction = position - (float) index;

    // Adding size to a tiny negative position can round to exactly size, and truncation then gives
    // bufferSize.
    if (index >= bufferSize)
        index = 0;

    // At index 0 the point before lies in the last frame of the line.
    const auto firstFrame = index > 0 ? index - 1 : bufferSize - 1;
    return { delayLine.data() + firstFrame * maxChannels, fraction };
}

float ModernPitchShifter::readTap (Tap tap, int channel) noexcept
{
    // One channel's successive points lie maxChannels floats apart in the interleaved line.
    const auto* y = tap.points + channel;
    return hermite (y[0], y[maxChannels], y[2 * maxChannels], y[3 * maxChannels], tap.fraction);
}

std::array<float, 4> ModernPitchShifter::readTapsStereo (Tap tap1, Tap tap2) noexcept
{
    static_assert (maxChannels == 2, "the lanes below assume two interleaved channels");

    // Lanes: tap 1 left, tap 1 right, tap 2 left, tap 2 right, laid out so that the compiler
    // can interpolate all four in one vector.
    const auto* a = tap1.points;
    const auto* b = tap2.points;
    // A tap's points start at floats 0, 2, 4 and 6, with the right channel one float after the
    // left.
    const std::array<float, 4> ym1 { a[0], a[1], b[0], b[1] };
    const std::array<float, 4> y0 { a[2], a[3], b[2], b[3] };
    const std::array<float, 4> y1 { a[4], a[5], b[4], b[5] };
    const std::array<float, 4> y2 { a[6], a[7], b[6], b[7] };
    const std::array<float, 4> t { tap1.fraction, tap1.fraction, tap2.fraction, tap2.fraction };
    std::array<float, 4> values {};

    for (size_t lane = 0; lane < values.size(); ++lane)
        values[lane] = hermite (ym1[lane], y0[lane], y1[lane], y2[lane], t[lane]);

    return values;
}

} // namespace kx
