#include "engine/SamplerVoice.h"

#include "engine/DspMath.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace kx
{

namespace
{
    constexpr float killStep = 1.0f / (float) SamplerVoice::killFadeSamples;
    constexpr double maxReadRate = 64.0;
    constexpr int warmUpFrames = 96;

    double stepsFor (float milliseconds, double sampleRate) noexcept
    {
        return std::max ((double) milliseconds * 0.001 * sampleRate, 1.0);
    }

    // Chosen once, before any voice plays.
    const auto hasAvx2 = machineHasAvx2();

    /** Plans a steady pitch's samples from the first on, each with its frame and fraction, while
        they stay below limit; the first is planned whatever the limit. The running position is in
        at. The increments are factor times each ratio (1 where ratios is null), at most maxRate.
        The position is summed one increment after another, as the sample-by-sample loop sums it;
        four samples at a time, the comparisons and conversions are done in pairs beside that
        chain. Returns how many samples it planned. */
    int planSteady (double& at, double factor, const double* ratios, double maxRate, int count, double limit,
                    int* frames, double* fractions) noexcept
    {
        const auto step = [=] (int k)
        { return std::min (factor * (ratios != nullptr ? ratios[k] : 1.0), maxRate); };
        const auto plan = [=] (int k, double planned)
        {
            frames[k] = (int) planned;
            fractions[k] = planned - (double) frames[k];
        };

        auto position = at;
        plan (0, position);
        position += step (0);

        const auto bound = _mm_set1_pd (limit);
        auto i = 1;

        for (; i + 4 <= count; i += 4)
        {
            const auto second = position + step (i);
            const auto third = second + step (i + 1);
            const auto fourth = third + step (i + 2);
            const auto positions01 = _mm_setr_pd (position, second);
            const auto positions23 = _mm_setr_pd (third, fourth);

            if (_mm_movemask_pd (_mm_or_pd (_mm_cmpge_pd (positions01, bound), _mm_cmpge_pd (positions23, bound))) != 0)
                break;

            const auto whole01 = _mm_cvttpd_epi32 (positions01);
            const auto whole23 = _mm_cvttpd_epi32 (positions23);
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (frames + i), _mm_unpacklo_epi64 (whole01, whole23));
            _mm_storeu_pd (fractions + i, _mm_sub_pd (positions01, _mm_cvtepi32_pd (whole01)));
            _mm_storeu_pd (fractions + i + 2, _mm_sub_pd (positions23, _mm_cvtepi32_pd (whole23)));
            position = fourth + step (i + 3);
        }

        for (; i < count && position < limit; ++i)
        {
            plan (i, position);
            position += step (i);
        }

        at = position;
        return i;
    }

    /** What the mixing loop reads: the filtered frames from firstFrame on, and per sample its frame,
        fraction and gain. */
    struct MixInput
    {
        const AntiAliasFilter::Frame* filtered;
        int firstFrame;
        const int* frames;
        const double* fractions;
        const float* gains;
    };

    // The instruction set is an attribute of each function, so the rest of the program stays
    // plain x86-64; lambdas would not inherit it.
#define KX_AVX2 __attribute__ ((target ("avx2,fma")))

    /** hermite() as a weighted sum of its four points, for four fractions at once. The weights
        depend on the fractions alone, so they are ready by the time the frames have been
        gathered, and each channel then takes four products. Agrees with hermite() to rounding. */
    struct HermiteWeights
    {
        __m256d beforeFirst, first, second, afterSecond;
    };

    KX_AVX2 HermiteWeights hermiteWeights (__m256d t) noexcept
    {
        const auto one = _mm256_set1_pd (1.0);
        const auto half = _mm256_set1_pd (0.5);
        const auto threeHalves = _mm256_set1_pd (1.5);
        const auto squared = _mm256_mul_pd (t, t);

        return { _mm256_mul_pd (t, _mm256_fmsub_pd (_mm256_fnmadd_pd (half, t, one), t, half)),
                 _mm256_fmadd_pd (squared, _mm256_fmsub_pd (threeHalves, t, _mm256_set1_pd (2.5)), one),
                 _mm256_mul_pd (t, _mm256_fmadd_pd (_mm256_fnmadd_pd (threeHalves, t, _mm256_set1_pd (2.0)), t, half)),
                 _mm256_mul_pd (squared, _mm256_fmsub_pd (half, t, half)) };
    }

    KX_AVX2 __m256d weighted (const HermiteWeights& w, __m256d yMinus1, __m256d y0, __m256d y1, __m256d y2) noexcept
    {
        return _mm256_add_pd (_mm256_fmadd_pd (w.first, y0, _mm256_mul_pd (w.beforeFirst, yMinus1)),
                              _mm256_fmadd_pd (w.afterSecond, y2, _mm256_mul_pd (w.second, y1)));
    }

    /** Four samples' four frames, one channel per register and one sample per lane: what
        weighted() takes. Each sample's frames lie side by side, so two loads and a transpose do.
        A mono source's frames hold its one channel on both sides. */
    struct StereoLanes
    {
        __m256d left[4], right[4];
    };

    KX_AVX2 void transposeFour (const __m256d (&rows)[4], __m256d* firstLeft, __m256d* firstRight) noexcept
    {
        const auto left01 = _mm256_unpacklo_pd (rows[0], rows[1]);
        const auto right01 = _mm256_unpackhi_pd (rows[0], rows[1]);
        const auto left23 = _mm256_unpacklo_pd (rows[2], rows[3]);
        const auto right23 = _mm256_unpackhi_pd (rows[2], rows[3]);
        firstLeft[0] = _mm256_permute2f128_pd (left01, left23, 0x20);
        firstLeft[1] = _mm256_permute2f128_pd (left01, left23, 0x31);
        firstRight[0] = _mm256_permute2f128_pd (right01, right23, 0x20);
        firstRight[1] = _mm256_permute2f128_pd (right01, right23, 0x31);
    }

    KX_AVX2 StereoLanes stereoLanes (const double* const* p) noexcept
    {
        StereoLanes lanes;
        const __m256d earlier[4] { _mm256_loadu_pd (p[0]), _mm256_loadu_pd (p[1]), _mm256_loadu_pd (p[2]), _mm256_loadu_pd (p[3]) };
        const __m256d later[4] { _mm256_loadu_pd (p[0] + 4), _mm256_loadu_pd (p[1] + 4), _mm256_loadu_pd (p[2] + 4),
                                 _mm256_loadu_pd (p[3] + 4) };
        transposeFour (earlier, lanes.left, lanes.right);
        transposeFour (later, lanes.left + 2, lanes.right + 2);
        return lanes;
    }

    /** Samples i to i + 3, interpolated as the frame-by-frame loop does it, to rounding: left,
        and right (the left again for a mono source). */
    struct FourSamples
    {
        __m128 left, right;
    };

    // Inlined into both loops: a call would pass its registers through memory.
    template <bool stereoSource>
    [[gnu::always_inline]] KX_AVX2 inline FourSamples interpolateFour (const MixInput& in, int i) noexcept
    {
        const auto framesAt = [&in] (int k)
        { return reinterpret_cast<const double*> (in.filtered + (in.frames[k] - 1 - in.firstFrame)); };

        const double* p[4] { framesAt (i), framesAt (i + 1), framesAt (i + 2), framesAt (i + 3) };
        const auto w = hermiteWeights (_mm256_loadu_pd (in.fractions + i));
        const auto y = stereoLanes (p);
        const auto left = _mm256_cvtpd_ps (weighted (w, y.left[0], y.left[1], y.left[2], y.left[3]));

        if constexpr (stereoSource)
            return { left, _mm256_cvtpd_ps (weighted (w, y.right[0], y.right[1], y.right[2], y.right[3])) };
        else
            return { left, left };
    }

    /** The repitching mix of the first samples of a chunk, four samples per register. Returns how
        many samples it mixed. The input is a copy, so that the compiler need not read it again
        after every store to out. */
    template <bool stereoSource>
    KX_AVX2 int mixWithAvx2 (MixInput in, int numSamples, float* outL, float* outR) noexcept
    {
        auto i = 0;

        for (; i + 4 <= numSamples; i += 4)
        {
            const auto value = interpolateFour<stereoSource> (in, i);
            const auto gain = _mm_loadu_ps (in.gains + i);
            _mm_storeu_ps (outL + i, _mm_add_ps (_mm_loadu_ps (outL + i), _mm_mul_ps (value.left, gain)));
            _mm_storeu_ps (outR + i, _mm_add_ps (_mm_loadu_ps (outR + i), _mm_mul_ps (value.right, gain)));
        }

        return i;
    }

    /** The interpolated source values of the first samples of a chunk that read the source, four
        per register. Returns how many it wrote. */
    template <bool stereoSource>
    KX_AVX2 int interpolateWithAvx2 (const MixInput& in, int numSamples, float* left, float* right) noexcept
    {
        auto i = 0;

        for (; i + 4 <= numSamples && in.frames[i] >= 0 && in.frames[i + 3] >= 0; i += 4)
        {
            const auto value = interpolateFour<stereoSource> (in, i);
            _mm_storeu_ps (left + i, value.left);

            if constexpr (stereoSource)
                _mm_storeu_ps (right + i, value.right);
        }

        return i;
    }

#undef KX_AVX2
} // namespace

struct SamplerVoice::SourceView
{
    const float* left = nullptr;
    const float* right = nullptr;
    bool stereo = false;
    int last = 0;
    bool hasLoop = false;
    double loopLimit = 0.0;
    double loopLength = 0.0;
};

void SamplerVoice::prepare (double sampleRate)
{
    shifter.prepare (sampleRate);
}

void SamplerVoice::start (SampleDataPtr sampleToPlay, int noteNumber, float velocity, double startPitch,
                          double newTargetPitch, const SamplerParams& params, double sampleRate,
                          juce::uint64 startAge)
{
    sample = std::move (sampleToPlay);
    baseIncrement = sample != nullptr ? sample->sampleRate / sampleRate : 1.0;

    pitch = startPitch;
    targetPitch = newTargetPitch;
    glideStep = std::abs (newTargetPitch - startPitch) > 1.0e-9
        ? (newTargetPitch - startPitch) / stepsFor (params.glideTime, sampleRate)
        : 0.0;
    restartDrop (params, sampleRate);

    note = noteNumber;
    age = startAge;
    position = 0.0;
    killGain = 1.0f;
    active = sample != nullptr;
    released = false;
    killed = false;

    antiAlias = {};
    filteredRing.fill (Frame::expand (0.0));
    nextFilterFrame = 0;

    stretch = params.stretchMode;
    tailRemaining = -1;

    if (stretch)
        shifter.resetForNote ((float) semitonesToRatio (startPitch));

    velocityGain = velocity * params.velSens + (1.0f - params.velSens);

    envelope.reset();
    envelope.setSampleRate (sampleRate);
    envelope.setParameters ({ params.attack / 1000.0f,
                              params.decay / 1000.0f,
                              juce::jlimit (0.0f, 1.0f, params.sustain),
                              std::max (params.release / 1000.0f, 0.001f) });
    envelope.noteOn();

    updatePitchFactor();
}

bool SamplerVoice::beginRender (int startSample, int numSamples, const double* pitchRatio, SourceView& source) noexcept
{
    if (! active || sample == nullptr || sample->buffer.getNumChannels() == 0 || numSamples <= 0)
        return false;

    const auto& data = *sample;
    const auto stereoSource = data.buffer.getNumChannels() > 1;

    source.left = data.buffer.getReadPointer (0);
    source.right = stereoSource ? data.buffer.getReadPointer (1) : source.left;
    source.stereo = stereoSource;
    source.last = data.buffer.getNumSamples() - 1;
    source.hasLoop = data.hasLoop;
    source.loopLimit = (double) std::min (source.last, (int) data.loopEnd);
    source.loopLength = (double) (data.loopEnd - data.loopStart);

    const auto firstRatio = pitchRatio[startSample];
    const auto readRate = stretch ? baseIncrement : std::min (pitchFactor * firstRatio, maxReadRate);
    antiAlias.design (readRate, data.sampleRate);

    if (stretch)
    {
        const auto semitones = (float) (pitch + dropOffset) + 12.0f * std::log2 ((float) firstRatio);
        shifter.setTargetRatio (std::exp2 (semitones / 12.0f));
    }

    return true;
}

void SamplerVoice::render (juce::AudioBuffer<float>& out, int startSample, int numSamples,
                           const double* pitchRatio)
{
    SourceView source;

    if (beginRender (startSample, numSamples, pitchRatio, source))
        renderBegun (source, out, startSample, numSamples, pitchRatio);
}

void SamplerVoice::renderBegun (const SourceView& source, juce::AudioBuffer<float>& out, int startSample,
                                int numSamples, const double* pitchRatio)
{
    auto* outL = out.getNumChannels() > 0 ? out.getWritePointer (0, startSample) : nullptr;
    auto* outR = out.getNumChannels() > 1 ? out.getWritePointer (1, startSample) : nullptr;
    const auto* ratios = pitchRatio + startSample;

    if (source.stereo)
    {
        if (stretch)
            renderFrames<true, true> (source, outL, outR, numSamples, ratios);
        else
            renderFrames<true, false> (source, outL, outR, numSamples, ratios);
    }
    else
    {
        if (stretch)
            renderFrames<false, true> (source, outL, outR, numSamples, ratios);
        else
            renderFrames<false, false> (source, outL, outR, numSamples, ratios);
    }
}

// The voice renders in chunks of three passes: positions first (they depend on neither the filter
// nor the envelope), then the anti-alias cascade over every source frame the chunk reads, in one
// tight loop, then envelope, interpolation and mixing. The result is that of the frame-by-frame
// order, because a loop wrap, which restarts the filter, always begins a new chunk.
struct SamplerVoice::Chunk
{
    int numSamples = 0;
    bool sourceEnds = false;
    int firstFrame = 0; // the frame whose filtered value is filtered[0]
    int lastFrame = 0;  // the last frame to run through the filter
    std::array<int, maxChunkSamples> frames;
    std::array<double, maxChunkSamples> fractions;
    std::array<Frame, maxChunkFrames> filtered;
};

void SamplerVoice::renderPair (SamplerVoice& first, SamplerVoice& second, juce::AudioBuffer<float>& out,
                               int startSample, int numSamples, const double* pitchRatio)
{
    SourceView firstSource, secondSource;
    const auto firstBegun = first.beginRender (startSample, numSamples, pitchRatio, firstSource);
    const auto secondBegun = second.beginRender (startSample, numSamples, pitchRatio, secondSource);

    if (firstBegun && secondBegun && ! first.stretch && ! second.stretch && firstSource.stereo == secondSource.stereo)
    {
        auto* outL = out.getNumChannels() > 0 ? out.getWritePointer (0, startSample) : nullptr;
        auto* outR = out.getNumChannels() > 1 ? out.getWritePointer (1, startSample) : nullptr;
        const auto* ratios = pitchRatio + startSample;

        if (firstSource.stereo)
            renderFramesSideBySide<true> (first, firstSource, second, secondSource, outL, outR, numSamples, ratios);
        else
            renderFramesSideBySide<false> (first, firstSource, second, secondSource, outL, outR, numSamples, ratios);

        return;
    }

    if (firstBegun)
        first.renderBegun (firstSource, out, startSample, numSamples, pitchRatio);

    if (secondBegun)
        second.renderBegun (secondSource, out, startSample, numSamples, pitchRatio);
}

template <bool stereoSource>
void SamplerVoice::renderFramesSideBySide (SamplerVoice& first, const SourceView& firstSource, SamplerVoice& second,
                                           const SourceView& secondSource, float* outL, float* outR, int numSamples,
                                           const double* pitchRatio)
{
    Chunk firstChunk, secondChunk;
    auto firstDone = 0;
    auto secondDone = 0;

    // Each voice keeps its own chunks, its own order and its own end; only their filtering is shared.
    while (true)
    {
        const auto firstBusy = first.active && firstDone < numSamples;
        const auto secondBusy = second.active && secondDone < numSamples;

        if (! firstBusy && ! secondBusy)
            return;

        if (firstBusy)
            first.planChunk<false> (firstSource, pitchRatio + firstDone, numSamples - firstDone, firstChunk);

        if (secondBusy)
            second.planChunk<false> (secondSource, pitchRatio + secondDone, numSamples - secondDone, secondChunk);

        if (firstBusy && secondBusy)
        {
            first.beginFilter (firstChunk);
            second.beginFilter (secondChunk);
            AntiAliasFilter::processSideBySide (first.antiAlias, first.filterJob (firstSource, firstChunk),
                                                second.antiAlias, second.filterJob (secondSource, secondChunk));
            first.endFilter (firstChunk);
            second.endFilter (secondChunk);
        }
        else if (firstBusy)
        {
            first.filterChunk (firstSource, firstChunk);
        }
        else
        {
            second.filterChunk (secondSource, secondChunk);
        }

        if (firstBusy)
        {
            if (! first.playChunk<stereoSource, false> (firstChunk, outL, outR, firstDone) || firstChunk.sourceEnds)
                first.active = false;

            firstDone += firstChunk.numSamples;
        }

        if (secondBusy)
        {
            if (! second.playChunk<stereoSource, false> (secondChunk, outL, outR, secondDone) || secondChunk.sourceEnds)
                second.active = false;

            secondDone += secondChunk.numSamples;
        }
    }
}

template <bool stereoSource, bool stretchMode>
void SamplerVoice::renderFrames (const SourceView& source, float* outL, float* outR, int numSamples,
                                 const double* pitchRatio)
{
    Chunk chunk;

    for (int done = 0; done < numSamples; done += chunk.numSamples)
    {
        planChunk<stretchMode> (source, pitchRatio + done, numSamples - done, chunk);
        filterChunk (source, chunk);

        if (! playChunk<stereoSource, stretchMode> (chunk, outL, outR, done) || chunk.sourceEnds)
        {
            active = false;
            return;
        }
    }
}

template <bool stretchMode>
void SamplerVoice::planChunk (const SourceView& source, const double* pitchRatio, int numSamples,
                              Chunk& chunk) noexcept
{
    chunk.numSamples = 0;
    chunk.sourceEnds = false;
    chunk.firstFrame = nextFilterFrame - ringSize;
    chunk.lastFrame = nextFilterFrame - 1;

    // A local copy keeps the running position in a register.
    auto at = position;
    const auto count = std::min (numSamples, maxChunkSamples);
    auto i = 0;

    // While the pitch holds still and the reading stays short of the loop's end and the source's,
    // a sample needs only its frame and the next position.
    if (glideStep == 0.0 && dropStep == 0.0)
    {
        const auto limit = source.hasLoop ? source.loopLimit : (double) source.last;

        // A position at or past this reads a frame beyond what the chunk's filtered frames hold.
        const auto chunkLimit = std::min (limit, (double) (chunk.firstFrame + maxChunkFrames - 2));

        if (count > 0 && at < limit)
            i = planSteady (at, stretchMode ? baseIncrement : pitchFactor, stretchMode ? nullptr : pitchRatio,
                            maxReadRate, count, chunkLimit, chunk.frames.data(), chunk.fractions.data());

        if (i > 0)
        {
            chunk.numSamples = i;
            chunk.lastFrame = std::max (chunk.lastFrame, chunk.frames[(size_t) i - 1] + 2);
        }
    }

    for (; i < count; ++i)
    {
        if (source.hasLoop && at >= source.loopLimit)
        {
            if (i > 0)
                break;

            position = at;
            wrapLoop (source);
            at = position;
            chunk.firstFrame = nextFilterFrame - ringSize;
            chunk.lastFrame = nextFilterFrame - 1;
        }

        const auto frame = (int) at;
        const auto reading = frame < source.last;

        if (reading)
        {
            if (i > 0 && frame + 2 - chunk.firstFrame >= maxChunkFrames)
                break;

            chunk.frames[(size_t) i] = frame;
            chunk.fractions[(size_t) i] = at - (double) frame;
            chunk.lastFrame = std::max (chunk.lastFrame, frame + 2);
        }
        else if (stretchMode && continueTail())
        {
            chunk.frames[(size_t) i] = -1;
        }
        else
        {
            chunk.sourceEnds = true;
            break;
        }

        chunk.numSamples = i + 1;
        const auto pitchMoved = stepGlideAndDrop();

        if (! reading)
            continue;

        if constexpr (stretchMode)
        {
            at += baseIncrement;
        }
        else
        {
            if (pitchMoved)
                updatePitchFactor();

            at += std::min (pitchFactor * pitchRatio[i], maxReadRate);
        }
    }

    position = at;
}

void SamplerVoice::filterChunk (const SourceView& source, Chunk& chunk) noexcept
{
    beginFilter (chunk);
    const auto job = filterJob (source, chunk);
    antiAlias.process (job.left, job.right, job.lastSourceFrame, job.first, job.last, job.output);
    endFilter (chunk);
}

void SamplerVoice::beginFilter (Chunk& chunk) const noexcept
{
    for (int i = 0; i < ringSize; ++i)
        chunk.filtered[(size_t) i] = filteredRing[(size_t) ((chunk.firstFrame + i) & (ringSize - 1))];
}

AntiAliasFilter::Job SamplerVoice::filterJob (const SourceView& source, Chunk& chunk) const noexcept
{
    return { source.left, source.stereo ? source.right : nullptr, source.last, nextFilterFrame, chunk.lastFrame,
             chunk.filtered.data() + (nextFilterFrame - chunk.firstFrame) };
}

void SamplerVoice::endFilter (const Chunk& chunk) noexcept
{
    for (auto frame = std::max (nextFilterFrame, chunk.lastFrame - ringSize + 1); frame <= chunk.lastFrame; ++frame)
        filteredRing[(size_t) (frame & (ringSize - 1))] = chunk.filtered[(size_t) (frame - chunk.firstFrame)];

    nextFilterFrame = std::max (nextFilterFrame, chunk.lastFrame + 1);
}

template <bool stereoSource, bool stretchMode>
bool SamplerVoice::playChunk (const Chunk& chunk, float* outL, float* outR, int offset) noexcept
{
    // The gains first, so that the loop that reads and mixes has no branches of its own.
    std::array<float, maxChunkSamples> gains;
    auto sounding = envelope.fill (gains.data(), chunk.numSamples);

    for (int i = 0; i < sounding; ++i)
        gains[(size_t) i] *= velocityGain;

    if (killed)
    {
        for (int i = 0; i < sounding; ++i)
        {
            killGain -= killStep;

            if (killGain <= 0.0f)
            {
                sounding = i;
                break;
            }

            gains[(size_t) i] *= killGain;
        }
    }

    if constexpr (stretchMode)
    {
        // The source is read at its own speed for the whole chunk first, so that the shifter
        // takes it as one block.
        std::array<float, maxChunkSamples> left;
        std::array<float, maxChunkSamples> right;
        const auto read = hasAvx2 ? interpolateWithAvx2<stereoSource> ({ chunk.filtered.data(), chunk.firstFrame,
                                                                         chunk.frames.data(), chunk.fractions.data(),
                                                                         gains.data() },
                                                                       sounding, left.data(), right.data())
                                  : 0;

        for (int i = read; i < sounding; ++i)
        {
            const auto frame = chunk.frames[(size_t) i];
            auto value = Frame::expand (0.0);

            if (frame >= 0)
            {
                const auto* y = chunk.filtered.data() + (frame - 1 - chunk.firstFrame);
                value = hermite (y[0], y[1], y[2], y[3], chunk.fractions[(size_t) i]);
            }

            left[(size_t) i] = (float) value.get (0);
            right[(size_t) i] = (float) value.get (1);
        }

        shifter.processBlock (left.data(), stereoSource ? right.data() : nullptr, sounding);
        const auto& rightOut = stereoSource ? right : left;

        for (int i = 0; i < sounding; ++i)
        {
            const auto gain = gains[(size_t) i];

            if (outL != nullptr)
                outL[offset + i] += left[(size_t) i] * gain;

            if (outR != nullptr)
                outR[offset + i] += rightOut[(size_t) i] * gain;
        }
    }
    else
    {
        auto mixed = 0;

        if (hasAvx2 && outL != nullptr && outR != nullptr)
            mixed = mixWithAvx2<stereoSource> ({ chunk.filtered.data(), chunk.firstFrame, chunk.frames.data(),
                                                 chunk.fractions.data(), gains.data() },
                                               sounding, outL + offset, outR + offset);

        for (int i = mixed; i < sounding; ++i)
        {
            const auto* y = chunk.filtered.data() + (chunk.frames[(size_t) i] - 1 - chunk.firstFrame);
            const auto value = hermite (y[0], y[1], y[2], y[3], chunk.fractions[(size_t) i]);
            const auto left = (float) value.get (0);
            const auto right = stereoSource ? (float) value.get (1) : left;
            const auto gain = gains[(size_t) i];

            if (outL != nullptr)
                outL[offset + i] += left * gain;

            if (outR != nullptr)
                outR[offset + i] += right * gain;
        }
    }

    return sounding == chunk.numSamples;
}

void SamplerVoice::wrapLoop (const SourceView& source) noexcept
{
    position = std::max (position - source.loopLength, 0.0);
    antiAlias.clearState();
    nextFilterFrame = std::max ((int) position - warmUpFrames, 0);
}

void SamplerVoice::restartDrop (const SamplerParams& params, double sampleRate) noexcept
{
    dropDepth = params.dropOn ? (double) params.dropSemis : 0.0;
    dropOffset = 0.0;
    dropStep = dropDepth > 0.0 ? -dropDepth / stepsFor (params.dropTime, sampleRate) : 0.0;
}

void SamplerVoice::reopen() noexcept
{
    // The envelope's note-on continues from the current level, which is what a legato reopen needs.
    envelope.noteOn();
    released = false;
}

void SamplerVoice::updatePitchFactor() noexcept
{
    pitchFactor = semitonesToRatio (pitch + dropOffset) * baseIncrement;
}

bool SamplerVoice::stepGlideAndDrop() noexcept
{
    auto moved = false;

    if (glideStep != 0.0)
    {
        pitch += glideStep;

        if ((glideStep > 0.0 && pitch >= targetPitch) || (glideStep < 0.0 && pitch <= targetPitch))
        {
            pitch = targetPitch;
            glideStep = 0.0;
        }

        moved = true;
    }

    if (dropStep != 0.0)
    {
        dropOffset += dropStep;

        if (dropOffset <= -dropDepth)
        {
            dropOffset = -dropDepth;
            dropStep = 0.0;
        }

        moved = true;
    }

    return moved;
}

bool SamplerVoice::continueTail() noexcept
{
    if (tailRemaining < 0)
        tailRemaining = 3 * shifter.getLatency();

    return tailRemaining-- >= 2;
}

void SamplerVoice::release() noexcept
{
    if (envelope.isActive())
        envelope.noteOff();

    released = true;
}

void SamplerVoice::kill() noexcept
{
    killed = true;
}

void SamplerVoice::stop() noexcept
{
    active = false;
    released = false;
    killed = false;
}

void SamplerVoice::retarget (int noteNumber, double newTargetPitch, const SamplerParams& params,
                             double sampleRate) noexcept
{
    note = noteNumber;
    targetPitch = newTargetPitch;
    glideStep = (targetPitch - pitch) / stepsFor (params.glideTime, sampleRate);
    restartDrop (params, sampleRate);

    if (released)
        reopen();

    updatePitchFactor();
}

SampleDataPtr SamplerVoice::takeSample() noexcept
{
    return std::move (sample);
}

} // namespace kx
