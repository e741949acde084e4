#include "engine/AntiAliasFilter.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace kx
{

namespace
{
    // 2Q of each section; together they make a 12th-order Butterworth low-pass.
    constexpr std::array<double, 6> butterworthTwoQ { 1.0086289605801528, 1.082392200292394,
                                                      1.2604724140102646, 1.6426796317045815,
                                                      2.6131259297527527, 7.661297575540382 };

    constexpr int numSections = 6;

    using Frame = AntiAliasFilter::Frame;

    struct Memory
    {
        double inputGain;
        const double* a1;
        const double* a2;
        double* z1;
        double* z2;
    };

    struct Run
    {
        const float* left;
        const float* right;
        int lastSourceFrame;
        int first;
        int numFrames;
        Frame* output;

        double leftAt (int frame) const noexcept { return (double) left[std::min (first + frame, lastSourceFrame)]; }
        double rightAt (int frame) const noexcept { return (double) right[std::min (first + frame, lastSourceFrame)]; }
    };

    using Kernel = void (*) (const Memory&, const Run&) noexcept;

    // The vector kernels run the sections as a wavefront: in step i, section s filters frame i - s.
    // The six sections are then independent within a step and fill the lanes of wide registers,
    // while each section still sees its own frames in order. A run takes five steps more than it
    // has frames; in the first and last of them only the sections whose frames have arrived, and
    // not yet passed, may change their memory.
    constexpr int wavefrontDelay = numSections - 1;

    unsigned sectionsAtStep (int step, int numFrames) noexcept
    {
        const auto low = std::max (0, step - numFrames + 1);
        const auto high = std::min (numSections - 1, step);
        return high >= low ? (2u << high) - (1u << low) : 0u;
    }

    constexpr std::array<unsigned char, 16> pairsOfBits()
    {
        std::array<unsigned char, 16> table {};

        for (unsigned i = 0; i < 16; ++i)
            for (unsigned bit = 0; bit < 4; ++bit)
                if ((i >> bit) & 1u)
                    table[i] = (unsigned char) (table[i] | (3u << (2 * bit)));

        return table;
    }

    constexpr auto lanePairsOfSections = pairsOfBits();

    // The mono kernels keep one lane per section: a section's left-channel lane of the memory.
    void gatherLeft (const double* lanes, double* sections) noexcept
    {
        for (int s = 0; s < 8; ++s)
            sections[s] = s < numSections ? lanes[2 * s] : 0.0;
    }

    void scatterLeft (const double* sections, double* lanes) noexcept
    {
        for (int s = 0; s < numSections; ++s)
            lanes[2 * s] = sections[s];
    }

    template <typename Value>
    Value loadSection (const double* lanes, int s) noexcept
    {
        if constexpr (std::is_same_v<Value, double>)
            return lanes[2 * s];
        else
            return _mm_loadu_pd (lanes + 2 * s);
    }

    template <typename Value>
    void storeSection (double* lanes, int s, Value value) noexcept
    {
        if constexpr (std::is_same_v<Value, double>)
            lanes[2 * s] = value;
        else
            _mm_storeu_pd (lanes + 2 * s, value);
    }

    /** Any x86-64: one frame at a time through the six sections, both channels in one register. */
    template <bool stereo>
    struct SerialValue
    {
        using Type = double;
    };

    template <>
    struct SerialValue<true>
    {
        using Type = __m128d;
    };

    template <bool stereo>
    void runSerial (const Memory& m, const Run& run) noexcept
    {
        using Value = typename SerialValue<stereo>::Type;
        Value z1[numSections], z2[numSections];

        for (int s = 0; s < numSections; ++s)
        {
            z1[s] = loadSection<Value> (m.z1, s);
            z2[s] = loadSection<Value> (m.z2, s);
        }

        for (int i = 0; i < run.numFrames; ++i)
        {
            Value x;

            if constexpr (stereo)
                x = _mm_setr_pd (run.leftAt (i), run.rightAt (i)) * _mm_set1_pd (m.inputGain);
            else
                x = run.leftAt (i) * m.inputGain;

            for (int s = 0; s < numSections; ++s)
            {
                const auto y = x + z1[s];
                z1[s] = (x + x) - loadSection<Value> (m.a1, s) * y + z2[s];
                z2[s] = x - loadSection<Value> (m.a2, s) * y;
                x = y;
            }

            if constexpr (stereo)
                run.output[i] = Frame::fromNative (x);
            else
                run.output[i] = Frame::expand (x);
        }

        for (int s = 0; s < numSections; ++s)
        {
            storeSection (m.z1, s, z1[s]);
            storeSection (m.z2, s, z2[s]);
        }
    }

    // The vector kernels carry their instruction sets as attributes of each function, so that the
    // rest of the program stays plain x86-64; lambdas would not inherit them.
#define KX_AVX2 __attribute__ ((target ("avx2,fma")))
#define KX_AVX512 __attribute__ ((target ("avx512f")))

    /** Runs a wavefront kernel's steps over a run: the first and last five at the edge. */
    template <typename Cascade>
    [[gnu::always_inline]] inline void runSteps (Cascade& cascade, const Run& run) noexcept
    {
        const auto total = run.numFrames + wavefrontDelay;
        auto step = 0;

        for (; step < std::min (wavefrontDelay, total); ++step)
            cascade.template advance<true> (step);

        for (; step < run.numFrames; ++step)
            cascade.template advance<false> (step);

        for (; step < total; ++step)
            cascade.template advance<true> (step);
    }

    /** Two kernels' runs side by side: one wavefront waits on its own feedback, two fill the time. */
    template <typename Cascade>
    [[gnu::always_inline]] inline void runStepsSideBySide (Cascade& first, const Run& firstRun, Cascade& second,
                                                           const Run& secondRun) noexcept
    {
        const auto common = std::min (firstRun.numFrames, secondRun.numFrames);
        auto step = 0;

        for (; step < std::min (wavefrontDelay, common); ++step)
        {
            first.template advance<true> (step);
            second.template advance<true> (step);
        }

        for (; step < common; ++step)
        {
            first.template advance<false> (step);
            second.template advance<false> (step);
        }

        for (auto* cascade : { &first, &second })
        {
            const auto numFrames = cascade == &first ? firstRun.numFrames : secondRun.numFrames;

            for (auto rest = step; rest < numFrames + wavefrontDelay; ++rest)
            {
                if (rest < wavefrontDelay || rest >= numFrames)
                    cascade->template advance<true> (rest);
                else
                    cascade->template advance<false> (rest);
            }
        }
    }

    /** AVX2: two sections of both channels, or four sections of one, per register. */
    template <bool stereo>
    struct Avx2Cascade
    {
        static constexpr size_t regs = stereo ? 3 : 2;

        // The registers are filled by load(); zeroing them first would cost a memset per run.
        explicit Avx2Cascade (const Run& r) noexcept
            : run (r)
        {
        }

        const Run& run;
        __m256d gain, a1[regs], a2[regs], z1[regs], z2[regs], y[regs];

        KX_AVX2 static __m256d shiftOne (__m256d previous, __m256d current) noexcept
        {
            return _mm256_shuffle_pd (_mm256_permute2f128_pd (previous, current, 0x21), current, 0b0101);
        }

        KX_AVX2 static __m256d laneMask (unsigned bits) noexcept
        {
            alignas (32) static constexpr long long masks[16][4] = {
                { 0, 0, 0, 0 },
                { -1, 0, 0, 0 },
                { 0, -1, 0, 0 },
                { -1, -1, 0, 0 },
                { 0, 0, -1, 0 },
                { -1, 0, -1, 0 },
                { 0, -1, -1, 0 },
                { -1, -1, -1, 0 },
                { 0, 0, 0, -1 },
                { -1, 0, 0, -1 },
                { 0, -1, 0, -1 },
                { -1, -1, 0, -1 },
                { 0, 0, -1, -1 },
                { -1, 0, -1, -1 },
                { 0, -1, -1, -1 },
                { -1, -1, -1, -1 },
            };
            return _mm256_castsi256_pd (_mm256_load_si256 ((const __m256i*) masks[bits]));
        }

        KX_AVX2 void load (const Memory& m) noexcept
        {
            alignas (32) double mono[4][8];
            const double* source[4] { m.a1, m.a2, m.z1, m.z2 };

            if constexpr (! stereo)
                for (size_t k = 0; k < 4; ++k)
                {
                    gatherLeft (source[k], mono[k]);
                    source[k] = mono[k];
                }

            gain = _mm256_set1_pd (m.inputGain);

            for (size_t r = 0; r < regs; ++r)
            {
                a1[r] = _mm256_loadu_pd (source[0] + 4 * r);
                a2[r] = _mm256_loadu_pd (source[1] + 4 * r);
                z1[r] = _mm256_loadu_pd (source[2] + 4 * r);
                z2[r] = _mm256_loadu_pd (source[3] + 4 * r);
                y[r] = _mm256_setzero_pd();
            }
        }

        template <bool atEdge>
        KX_AVX2 void advance (int step) noexcept
        {
            __m256d x[regs];
            const auto reading = step < run.numFrames;

            if constexpr (stereo)
            {
                const auto input = reading ? _mm_setr_pd (run.leftAt (step), run.rightAt (step)) : _mm_setzero_pd();
                x[0] = _mm256_permute2f128_pd (_mm256_castpd128_pd256 (_mm_mul_pd (input, _mm256_castpd256_pd128 (gain))), y[0], 0x20);
                x[1] = _mm256_permute2f128_pd (y[0], y[1], 0x21);
                x[2] = _mm256_permute2f128_pd (y[1], y[2], 0x21);
            }
            else
            {
                x[0] = shiftOne (_mm256_mul_pd (_mm256_set1_pd (reading ? run.leftAt (step) : 0.0), gain), y[0]);
                x[1] = shiftOne (y[0], y[1]);
            }

            const auto sections = atEdge ? sectionsAtStep (step, run.numFrames) : 0u;

            for (size_t r = 0; r < regs; ++r)
            {
                const auto out = _mm256_add_pd (x[r], z1[r]);
                const auto nextZ1 = _mm256_fnmadd_pd (a1[r], out, _mm256_add_pd (_mm256_add_pd (x[r], x[r]), z2[r]));
                const auto nextZ2 = _mm256_fnmadd_pd (a2[r], out, x[r]);
                y[r] = out;

                if constexpr (atEdge)
                {
                    const auto mask = laneMask (stereo ? lanePairsOfSections[(sections >> (2 * r)) & 3u] : (sections >> (4 * r)) & 15u);
                    z1[r] = _mm256_blendv_pd (z1[r], nextZ1, mask);
                    z2[r] = _mm256_blendv_pd (z2[r], nextZ2, mask);
                }
                else
                {
                    z1[r] = nextZ1;
                    z2[r] = nextZ2;
                }
            }

            if (step >= wavefrontDelay)
            {
                if constexpr (stereo)
                {
                    run.output[step - wavefrontDelay] = Frame::fromNative (_mm256_extractf128_pd (y[2], 1));
                }
                else
                {
                    const auto last = _mm256_castpd256_pd128 (y[1]);
                    run.output[step - wavefrontDelay] = Frame::fromNative (_mm_unpackhi_pd (last, last));
                }
            }
        }

        KX_AVX2 void store (const Memory& m) const noexcept
        {
            alignas (32) double z1Out[12], z2Out[12];

            for (size_t r = 0; r < regs; ++r)
            {
                _mm256_store_pd (z1Out + 4 * r, z1[r]);
                _mm256_store_pd (z2Out + 4 * r, z2[r]);
            }

            if constexpr (stereo)
            {
                std::copy (z1Out, z1Out + 12, m.z1);
                std::copy (z2Out, z2Out + 12, m.z2);
            }
            else
            {
                scatterLeft (z1Out, m.z1);
                scatterLeft (z2Out, m.z2);
            }
        }
    };

    template <bool stereo>
    KX_AVX2 void runAvx2 (const Memory& m, const Run& run) noexcept
    {
        Avx2Cascade<stereo> cascade { run };
        cascade.load (m);
        runSteps (cascade, run);
        cascade.store (m);
    }

    template <bool stereo>
    KX_AVX2 void runAvx2Pair (const Memory& firstMemory, const Run& firstRun, const Memory& secondMemory,
                              const Run& secondRun) noexcept
    {
        Avx2Cascade<stereo> first { firstRun };
        Avx2Cascade<stereo> second { secondRun };
        first.load (firstMemory);
        second.load (secondMemory);
        runStepsSideBySide (first, firstRun, second, secondRun);
        first.store (firstMemory);
        second.store (secondMemory);
    }

    /** AVX-512: four sections of both channels, or all six of one, per register. */
    template <bool stereo>
    struct Avx512Cascade
    {
        static constexpr size_t regs = stereo ? 2 : 1;

        // The registers are filled by load(); zeroing them first would cost a memset per run.
        explicit Avx512Cascade (const Run& r) noexcept
            : run (r)
        {
        }

        const Run& run;
        __m512d a1[regs], a2[regs], z1[regs], z2[regs], y[regs];
        __m128d gain;
        __m512i fromInput;

        KX_AVX512 void load (const Memory& m) noexcept
        {
            alignas (64) double mono[4][8];
            const double* source[4] { m.a1, m.a2, m.z1, m.z2 };

            if constexpr (! stereo)
                for (size_t k = 0; k < 4; ++k)
                {
                    gatherLeft (source[k], mono[k]);
                    source[k] = mono[k];
                }

            gain = _mm_set1_pd (m.inputGain);

            for (size_t r = 0; r < regs; ++r)
            {
                a1[r] = _mm512_loadu_pd (source[0] + 8 * r);
                a2[r] = _mm512_loadu_pd (source[1] + 8 * r);
                z1[r] = _mm512_loadu_pd (source[2] + 8 * r);
                z2[r] = _mm512_loadu_pd (source[3] + 8 * r);
                y[r] = _mm512_setzero_pd();
            }

            fromInput = stereo ? _mm512_setr_epi64 (8, 9, 0, 1, 2, 3, 4, 5) : _mm512_setr_epi64 (8, 0, 1, 2, 3, 4, 5, 6);
        }

        template <bool atEdge>
        KX_AVX512 void advance (int step) noexcept
        {
            __m512d x[regs];
            const auto reading = step < run.numFrames;
            __m128d input;

            if constexpr (stereo)
                input = reading ? _mm_setr_pd (run.leftAt (step), run.rightAt (step)) : _mm_setzero_pd();
            else
                input = _mm_set_sd (reading ? run.leftAt (step) : 0.0);

            x[0] = _mm512_permutex2var_pd (y[0], fromInput, _mm512_castpd128_pd512 (_mm_mul_pd (input, gain)));

            if constexpr (stereo)
                x[1] = _mm512_castsi512_pd (_mm512_alignr_epi64 (_mm512_castpd_si512 (y[1]), _mm512_castpd_si512 (y[0]), 6));

            const auto sections = atEdge ? sectionsAtStep (step, run.numFrames) : 0u;

            for (size_t r = 0; r < regs; ++r)
            {
                const auto out = _mm512_add_pd (x[r], z1[r]);
                const auto nextZ1 = _mm512_fnmadd_pd (a1[r], out, _mm512_add_pd (_mm512_add_pd (x[r], x[r]), z2[r]));
                const auto nextZ2 = _mm512_fnmadd_pd (a2[r], out, x[r]);
                y[r] = out;

                if constexpr (atEdge)
                {
                    const auto mask = (__mmask8) (stereo ? lanePairsOfSections[(sections >> (4 * r)) & 15u] : sections);
                    z1[r] = _mm512_mask_mov_pd (z1[r], mask, nextZ1);
                    z2[r] = _mm512_mask_mov_pd (z2[r], mask, nextZ2);
                }
                else
                {
                    z1[r] = nextZ1;
                    z2[r] = nextZ2;
                }
            }

            if (step >= wavefrontDelay)
            {
                const auto block = _mm_castps_pd (_mm512_extractf32x4_ps (_mm512_castpd_ps (y[regs - 1]), stereo ? 1 : 2));
                run.output[step - wavefrontDelay] = Frame::fromNative (stereo ? block : _mm_unpackhi_pd (block, block));
            }
        }

        KX_AVX512 void store (const Memory& m) const noexcept
        {
            alignas (64) double z1Out[16], z2Out[16];

            for (size_t r = 0; r < regs; ++r)
            {
                _mm512_store_pd (z1Out + 8 * r, z1[r]);
                _mm512_store_pd (z2Out + 8 * r, z2[r]);
            }

            if constexpr (stereo)
            {
                std::copy (z1Out, z1Out + 16, m.z1);
                std::copy (z2Out, z2Out + 16, m.z2);
            }
            else
            {
                scatterLeft (z1Out, m.z1);
                scatterLeft (z2Out, m.z2);
            }
        }
    };

    template <bool stereo>
    KX_AVX512 void runAvx512 (const Memory& m, const Run& run) noexcept
    {
        Avx512Cascade<stereo> cascade { run };
        cascade.load (m);
        runSteps (cascade, run);
        cascade.store (m);
    }

    template <bool stereo>
    KX_AVX512 void runAvx512Pair (const Memory& firstMemory, const Run& firstRun, const Memory& secondMemory,
                                  const Run& secondRun) noexcept
    {
        Avx512Cascade<stereo> first { firstRun };
        Avx512Cascade<stereo> second { secondRun };
        first.load (firstMemory);
        second.load (secondMemory);
        runStepsSideBySide (first, firstRun, second, secondRun);
        first.store (firstMemory);
        second.store (secondMemory);
    }

#undef KX_AVX2
#undef KX_AVX512

    template <Kernel kernel>
    void runOneAfterTheOther (const Memory& firstMemory, const Run& firstRun, const Memory& secondMemory,
                              const Run& secondRun) noexcept
    {
        kernel (firstMemory, firstRun);
        kernel (secondMemory, secondRun);
    }

    using PairKernel = void (*) (const Memory&, const Run&, const Memory&, const Run&) noexcept;

    struct Kernels
    {
        Kernel stereo;
        Kernel mono;
        PairKernel stereoPair;
        PairKernel monoPair;
    };

    Kernels kernelsFor (AntiAliasFilter::Path path) noexcept
    {
        switch (path)
        {
            case AntiAliasFilter::Path::avx512:
                return { runAvx512<true>, runAvx512<false>, runAvx512Pair<true>, runAvx512Pair<false> };
            case AntiAliasFilter::Path::avx2:
                return { runAvx2<true>, runAvx2<false>, runAvx2Pair<true>, runAvx2Pair<false> };
            case AntiAliasFilter::Path::serial:
                break;
        }

        return { runSerial<true>, runSerial<false>, runOneAfterTheOther<runSerial<true>>,
                 runOneAfterTheOther<runSerial<false>> };
    }

    // AMD's family 19h (Zen 4) runs a 512-bit operation as two 256-bit halves. A stereo cascade's
    // twelve lanes fill three AVX2 registers exactly but leave four lanes of two AVX-512 registers
    // empty, so there AVX2 does the same work in three quarters of the time.
    bool halvesWideOperations() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_is ("amdfam19h");
    }

    AntiAliasFilter::Path fastestPath (bool stereo) noexcept
    {
        using Path = AntiAliasFilter::Path;

        for (const auto path : { Path::avx512, Path::avx2 })
            if (AntiAliasFilter::runsOnThisMachine (path) && ! (stereo && path == Path::avx512 && halvesWideOperations()))
                return path;

        return Path::serial;
    }

    // Chosen once, before any voice plays: for mono sources, then for stereo ones.
    const AntiAliasFilter::Path fastest[] { fastestPath (false), fastestPath (true) };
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

    std::array<double, numSections> b0 {};

    for (size_t s = 0; s < numSections; ++s)
    {
        const auto alpha = sinW0 / butterworthTwoQ[s];
        const auto a0 = 1.0 + alpha;
        b0[s] = (1.0 - cosW0) / 2.0 / a0;

        for (size_t channel = 0; channel < 2; ++channel)
        {
            a1[2 * s + channel] = -2.0 * cosW0 / a0;
            a2[2 * s + channel] = (1.0 - alpha) / a0;
        }
    }

    // A new design keeps the memory a voice has built up: each section's is brought to the new
    // section's scale.
    auto scale = 1.0;

    for (auto s = numSections - 1; s >= 0; --s)
    {
        const auto rescale = scale / stateScale[(size_t) s];

        for (size_t lane = 2 * (size_t) s; lane < 2 * (size_t) s + 2; ++lane)
        {
            z1[lane] *= rescale;
            z2[lane] *= rescale;
        }

        stateScale[(size_t) s] = scale;
        scale *= b0[(size_t) s];
    }

    inputGain = scale;
}

void AntiAliasFilter::clearState() noexcept
{
    z1.fill (0.0);
    z2.fill (0.0);
}

bool AntiAliasFilter::runsOnThisMachine (Path path) noexcept
{
    __builtin_cpu_init();

    switch (path)
    {
        case Path::avx512:
            return __builtin_cpu_supports ("avx512f");
        case Path::avx2:
            return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
        case Path::serial:
            break;
    }

    return true;
}

void AntiAliasFilter::process (const float* left, const float* right, int lastSourceFrame, int first, int last,
                               Frame* output) noexcept
{
    processThrough (fastest[right != nullptr ? 1 : 0], left, right, lastSourceFrame, first, last, output);
}

void AntiAliasFilter::processSideBySide (AntiAliasFilter& first, const Job& firstJob, AntiAliasFilter& second,
                                         const Job& secondJob) noexcept
{
    processSideBySideThrough (fastest[firstJob.right != nullptr ? 1 : 0], first, firstJob, second, secondJob);
}

void AntiAliasFilter::processSideBySideThrough (Path path, AntiAliasFilter& first, const Job& firstJob,
                                                AntiAliasFilter& second, const Job& secondJob) noexcept
{
    const auto stereo = firstJob.right != nullptr;

    if (firstJob.last < firstJob.first || secondJob.last < secondJob.first || stereo != (secondJob.right != nullptr))
    {
        for (const auto& [filter, job] : { std::pair { &first, &firstJob }, std::pair { &second, &secondJob } })
            filter->processThrough (path, job->left, job->right, job->lastSourceFrame, job->first, job->last, job->output);

        return;
    }

    const auto kernels = kernelsFor (path);
    const auto memoryOf = [] (AntiAliasFilter& filter) -> Memory
    { return { filter.inputGain, filter.a1.data(), filter.a2.data(), filter.z1.data(), filter.z2.data() }; };
    const auto runOf = [] (const Job& job) -> Run
    { return { job.left, job.right, job.lastSourceFrame, job.first, job.last - job.first + 1, job.output }; };

    (stereo ? kernels.stereoPair : kernels.monoPair) (memoryOf (first), runOf (firstJob), memoryOf (second), runOf (secondJob));
}

void AntiAliasFilter::processThrough (Path path, const float* left, const float* right, int lastSourceFrame, int first,
                                      int last, Frame* output) noexcept
{
    if (last < first)
        return;

    const auto kernels = kernelsFor (path);
    const Run run { left, right, lastSourceFrame, first, last - first + 1, output };
    (right != nullptr ? kernels.stereo : kernels.mono) ({ inputGain, a1.data(), a2.data(), z1.data(), z2.data() }, run);
}

} // namespace kx
