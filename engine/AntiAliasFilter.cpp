/*
 * Designs and runs a 12th-order low-pass as six second-order sections in cascade, for one filter's
 * run or two filters' runs at once. design sets the a1 and a2 coefficients and an input gain
 * carrying every section's b0, rescaling the running memory z1 and z2 so a voice's state carries
 * across a new cutoff. process and processSideBySide use a path chosen at static initialisation;
 * processThrough and processSideBySideThrough pack the filter's arrays into a Memory and the job
 * into a Run, then call a serial, AVX2 or AVX-512 kernel. Each kernel loads the memory, filters
 * every frame of the run and writes the memory back for the next call. Memory holds two lanes per
 * section, left then right; mono uses only the left lane.
 */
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

    // Pointers into one filter's arrays, lane 2 * s + channel for section s; kernels only read a1
    // and a2, and write z1 and z2 back when a run ends.
    struct Memory
    {
        // The product of every section's b0, applied once at the input, so each section's
        // numerator is the fixed 1, 2, 1 seen in the kernels' x + x term.
        double inputGain;
        const double* a1;
        const double* a2;
        double* z1;
        double* z2;
    };

    // One filter's job: numFrames frames read from index first on, one Frame written per frame to
    // output; only stereo kernels read right.
    struct Run
    {
        const float* left;
        const float* right;
        int lastSourceFrame;
        int first;
        int numFrames;
        Frame* output;

        // Reads past lastSourceFrame repeat the last frame: with first 98 and lastSourceFrame 99,
        // frames 0 and 1 read 98 and 99, and frame 2 on reads 99 again.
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

    // Bit s is set when section s has a frame at this step, that is 0 <= step - s < numFrames. For
    // example step 1 of 10 frames gives sections 0 and 1, mask 3; step 12 of 10 gives sections 3
    // to 5, mask 56.
    unsigned sectionsAtStep (int step, int numFrames) noexcept
    {
        const auto low = std::max (0, step - numFrames + 1);
        const auto high = std::min (numSections - 1, step);
        return high >= low ? (2u << high) - (1u << low) : 0u;
    }

    // Spreads each of four section bits over two adjacent lane bits, one per channel, so 0b0101
    // becomes 0b00110011.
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
        // The two lanes past section 5 are zeroed so a full 512-bit load reads defined values.
        for (int s = 0; s < 8; ++s)
            sections[s] = s < numSections ? lanes[2 * s] : 0.0;
    }

    void scatterLeft (const double* sections, double* lanes) noexcept
    {
        // Only the left lanes are written; the right lanes keep whatever they held.
        for (int s = 0; s < numSections; ++s)
            lanes[2 * s] = sections[s];
    }

    template <typename Value>
    Value loadSection (const double* lanes, int s) noexcept
    {
        // A double reads the section's left lane only; an __m128d reads both of its lanes.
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

    /** What holds one section's value: for the serial kernel, of one filter's channels; for the
        section pairs, of two filters'. */
    template <bool stereo>
    struct SectionValue
    {
        using Serial = double;
        using Pair = __m128d;
    };

    template <>
    struct SectionValue<true>
    {
        using Serial = __m128d;
        using Pair = __m256d;
    };

    /** Any x86-64: one frame at a time through the six sections, both channels in one register. */

    template <bool stereo>
    void runSerial (const Memory& m, const Run& run) noexcept
    {
        using Value = typename SectionValue<stereo>::Serial;
        // Local copies keep the frame loop in registers; they are written back at the end so the
        // next run continues from this state.
        Value z1[numSections], z2[numSections];

        for (int s = 0; s < numSections; ++s)
        {
            z1[s] = loadSection<Value> (m.z1, s);
            z2[s] = loadSection<Value> (m.z2, s);
        }

        for (int i = 0; i < run.numFrames; ++i)
        {
            Value x;

            // Arithmetic on __m128d with * and + relies on the GCC and Clang vector extensions.
            if constexpr (stereo)
                x = _mm_setr_pd (run.leftAt (i), run.rightAt (i)) * _mm_set1_pd (m.inputGain);
            else
                x = run.leftAt (i) * m.inputGain;

            for (int s = 0; s < numSections; ++s)
            {
                // Transposed direct form II with numerator 1, 2, 1: y = x + z1, then z1 = 2x - a1
                // * y + z2 and z2 = x - a2 * y; y feeds the next section.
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
        // The last section takes the last frame at step numFrames + 4. Steps before 5 and from
        // numFrames on are edge steps needing the mask; with fewer than five frames the middle
        // loop is empty, so 3 frames run steps 0 to 7 all masked.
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
        // For example 3 and 10 frames: steps 0 to 2 run together masked, then the first finishes
        // steps 3 to 7 masked and the second steps 3 and 4 masked, 5 to 9 plain and 10 to 14
        // masked.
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

    /** AVX2, one stereo filter: two sections of both channels per register. */
    struct Avx2StereoCascade
    {
        // Six sections by two channels fill three 256-bit registers exactly; register r holds
        // section 2r in its low half and 2r + 1 in its high half.
        static constexpr size_t regs = 3;

        // The registers are filled by load(); zeroing them first would cost a memset per run.
        explicit Avx2StereoCascade (const Run& r) noexcept
            : run (r)
        {
        }

        const Run& run;
        // y holds each section's output from the previous step, which is the next section's input
        // at this step.
        __m256d gain, a1[regs], a2[regs], z1[regs], z2[regs], y[regs];

        // Entry bits has all ones in lane k when bit k of bits is set; blendv chooses each lane by
        // its sign bit.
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
            gain = _mm256_set1_pd (m.inputGain);

            for (size_t r = 0; r < regs; ++r)
            {
                a1[r] = _mm256_loadu_pd (m.a1 + 4 * r);
                a2[r] = _mm256_loadu_pd (m.a2 + 4 * r);
                z1[r] = _mm256_loadu_pd (m.z1 + 4 * r);
                z2[r] = _mm256_loadu_pd (m.z2 + 4 * r);
                // Zeroed outputs are what idle sections read in the first steps; their memory is
                // masked there, so the zeros never reach it.
                y[r] = _mm256_setzero_pd();
            }
        }

        template <bool atEdge>
        KX_AVX2 void advance (int step) noexcept
        {
            __m256d x[regs];
            // Past the run's end section 0 has no frame and takes zero; its memory is masked at
            // those steps.
            const auto reading = step < run.numFrames;

            const auto input = reading ? _mm_setr_pd (run.leftAt (step), run.rightAt (step)) : _mm_setzero_pd();
            // Shifts every section's input along by one: section 0 takes the scaled new frame,
            // section 1 the low half of y[0], and so on; 0x20 joins two low halves and 0x21 a high
            // half with the next low half.
            x[0] = _mm256_permute2f128_pd (_mm256_castpd128_pd256 (_mm_mul_pd (input, _mm256_castpd256_pd128 (gain))), y[0], 0x20);
            x[1] = _mm256_permute2f128_pd (y[0], y[1], 0x21);
            x[2] = _mm256_permute2f128_pd (y[1], y[2], 0x21);

            const auto sections = atEdge ? sectionsAtStep (step, run.numFrames) : 0u;

            for (size_t r = 0; r < regs; ++r)
            {
                const auto out = _mm256_add_pd (x[r], z1[r]);
                const auto nextZ1 = _mm256_fnmadd_pd (a1[r], out, _mm256_add_pd (_mm256_add_pd (x[r], x[r]), z2[r]));
                const auto nextZ2 = _mm256_fnmadd_pd (a2[r], out, x[r]);
                y[r] = out;

                if constexpr (atEdge)
                {
                    // Two section bits of this register become a four-lane mask: at step 1,
                    // sections 0 and 1 are live, so register 0 updates all four lanes and
                    // registers 1 and 2 keep their memory.
                    const auto mask = laneMask (lanePairsOfSections[(sections >> (2 * r)) & 3u]);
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
                run.output[step - wavefrontDelay] = Frame::fromNative (_mm256_extractf128_pd (y[2], 1));
        }

        // Only the memory is kept; y can be dropped because each run drains every frame through
        // all six sections before it ends.
        KX_AVX2 void store (const Memory& m) const noexcept
        {
            for (size_t r = 0; r < regs; ++r)
            {
                _mm256_storeu_pd (m.z1 + 4 * r, z1[r]);
                _mm256_storeu_pd (m.z2 + 4 * r, z2[r]);
            }
        }
    };

    KX_AVX2 void runAvx2Stereo (const Memory& m, const Run& run) noexcept
    {
        Avx2StereoCascade cascade { run };
        cascade.load (m);
        runSteps (cascade, run);
        cascade.store (m);
    }

    // Overloads so that sections() reads the same for the 128-bit mono and the 256-bit stereo
    // values.
    KX_AVX2 inline __m128d add (__m128d a, __m128d b) noexcept { return _mm_add_pd (a, b); }
    KX_AVX2 inline __m256d add (__m256d a, __m256d b) noexcept { return _mm256_add_pd (a, b); }
    KX_AVX2 inline __m128d fnmadd (__m128d a, __m128d b, __m128d c) noexcept { return _mm_fnmadd_pd (a, b, c); }
    KX_AVX2 inline __m256d fnmadd (__m256d a, __m256d b, __m256d c) noexcept { return _mm256_fnmadd_pd (a, b, c); }

    /** AVX2, two filters at once: each register holds one section of both filters (both channels
        of each for stereo sources), and the frames pass the six sections in order. */
    template <bool stereo>
    struct Avx2SectionPair
    {
        using Value = typename SectionValue<stereo>::Pair;

        // References to the caller's memory and runs; a pair lives only inside runSectionPair.
        const Memory& firstMemory;
        const Run& firstRun;
        const Memory& secondMemory;
        const Run& secondRun;
        Value gain, a1[numSections], a2[numSections], z1[numSections], z2[numSections];

        // A mono filter's section is the left lane of its memory.
        KX_AVX2 static Value ofBoth (const double* first, const double* second, int s) noexcept
        {
            // The first filter goes in the low lanes and the second in the high lanes, everywhere
            // in this struct.
            if constexpr (stereo)
                return _mm256_set_m128d (_mm_loadu_pd (second + 2 * s), _mm_loadu_pd (first + 2 * s));
            else
                return _mm_setr_pd (first[2 * s], second[2 * s]);
        }

        KX_AVX2 void load() noexcept
        {
            if constexpr (stereo)
                gain = _mm256_set_m128d (_mm_set1_pd (secondMemory.inputGain), _mm_set1_pd (firstMemory.inputGain));
            else
                gain = _mm_setr_pd (firstMemory.inputGain, secondMemory.inputGain);

            for (int s = 0; s < numSections; ++s)
            {
                a1[s] = ofBoth (firstMemory.a1, secondMemory.a1, s);
                a2[s] = ofBoth (firstMemory.a2, secondMemory.a2, s);
                z1[s] = ofBoth (firstMemory.z1, secondMemory.z1, s);
                z2[s] = ofBoth (firstMemory.z2, secondMemory.z2, s);
            }
        }

        KX_AVX2 Value input (int i) const noexcept
        {
            // Each filter reads frame i of its own run, clamped to its own last source frame.
            const auto firstAt = std::min (firstRun.first + i, firstRun.lastSourceFrame);
            const auto secondAt = std::min (secondRun.first + i, secondRun.lastSourceFrame);

            if constexpr (stereo)
                return _mm256_mul_pd (_mm256_cvtps_pd (_mm_setr_ps (firstRun.left[firstAt], firstRun.right[firstAt],
                                                                    secondRun.left[secondAt], secondRun.right[secondAt])),
                                      gain);
            else
                return _mm_mul_pd (_mm_setr_pd ((double) firstRun.left[firstAt], (double) secondRun.left[secondAt]), gain);
        }

        template <int from, int to>
        [[gnu::always_inline]] KX_AVX2 inline Value sections (Value x) noexcept
        {
            for (int s = from; s < to; ++s)
            {
                const auto out = add (x, z1[s]);
                z1[s] = fnmadd (a1[s], out, add (add (x, x), z2[s]));
                z2[s] = fnmadd (a2[s], out, x);
                x = out;
            }

            return x;
        }

        KX_AVX2 void write (int i, Value x) const noexcept
        {
            if constexpr (stereo)
            {
                firstRun.output[i] = Frame::fromNative (_mm256_castpd256_pd128 (x));
                secondRun.output[i] = Frame::fromNative (_mm256_extractf128_pd (x, 1));
            }
            else
            {
                firstRun.output[i] = Frame::fromNative (_mm_unpacklo_pd (x, x));
                secondRun.output[i] = Frame::fromNative (_mm_unpackhi_pd (x, x));
            }
        }

        // The first half of the sections takes one frame while the second half takes the frame
        // before: two independent chains in flight.
        KX_AVX2 void run (int numFrames) noexcept
        {
            constexpr auto half = numSections / 2;
            // Sections 0 to 2 of frame 0 are primed before the loop; on the last frame next reuses
            // middle, so no frame beyond numFrames is fed. Each caller here passes at least one
            // frame.
            auto middle = sections<0, half> (input (0));

            for (int i = 0; i < numFrames; ++i)
            {
                // The two halves touch separate sections' memory, so the next frame's first half
                // may run before this frame's second half.
                const auto next = i + 1 < numFrames ? sections<0, half> (input (i + 1)) : middle;
                write (i, sections<half, numSections> (middle));
                middle = next;
            }
        }

        KX_AVX2 static void scatter (Value value, double* first, double* second, int s) noexcept
        {
            if constexpr (stereo)
            {
                _mm_storeu_pd (first + 2 * s, _mm256_castpd256_pd128 (value));
                _mm_storeu_pd (second + 2 * s, _mm256_extractf128_pd (value, 1));
            }
            else
            {
                // Mono writes lane 0 and lane 1 into each filter's left lane.
                _mm_storel_pd (first + 2 * s, value);
                _mm_storeh_pd (second + 2 * s, value);
            }
        }

        KX_AVX2 void store() const noexcept
        {
            for (int s = 0; s < numSections; ++s)
            {
                scatter (z1[s], firstMemory.z1, secondMemory.z1, s);
                scatter (z2[s], firstMemory.z2, secondMemory.z2, s);
            }
        }
    };

    template <bool stereo>
    KX_AVX2 void runSectionPair (const Memory& firstMemory, const Run& firstRun, const Memory& secondMemory,
                                 const Run& secondRun, int numFrames) noexcept
    {
        // The five empty braces value-initialise gain and the four arrays, which load() then
        // overwrites.
        Avx2SectionPair<stereo> pair { firstMemory, firstRun, secondMemory, secondRun, {}, {}, {}, {}, {} };
        pair.load();
        pair.run (numFrames);
        pair.store();
    }

    // A lone mono cascade runs as a pair with itself: both lanes compute the same values, still in
    // less time than the wavefront takes with four sections to a register.
    KX_AVX2 void runAvx2MonoAlone (const Memory& m, const Run& run) noexcept
    {
        // Both lanes share one Memory, so store() writes the same values to the same place twice.
        runSectionPair<false> (m, run, m, run, run.numFrames);
    }

    template <bool stereo>
    KX_AVX2 void runAvx2SectionPair (const Memory& firstMemory, const Run& firstRun, const Memory& secondMemory,
                                     const Run& secondRun) noexcept
    {
        // For example 100 and 40 frames run 40 as a pair, then the first filter's last 60 alone,
        // from source frame first + 40 into output + 40.
        const auto common = std::min (firstRun.numFrames, secondRun.numFrames);

        if (common > 0)
            runSectionPair<stereo> (firstMemory, firstRun, secondMemory, secondRun, common);

        // Picks whichever run has frames left; when both lengths are equal it picks the second,
        // and the branch below is skipped.
        const auto& [longerMemory, longerRun] = firstRun.numFrames > common ? std::pair<const Memory&, const Run&> { firstMemory, firstRun }
                                                                            : std::pair<const Memory&, const Run&> { secondMemory, secondRun };

        if (longerRun.numFrames > common)
        {
            const Run rest { longerRun.left, longerRun.right, longerRun.lastSourceFrame, longerRun.first + common,
                             longerRun.numFrames - common, longerRun.output + common };

            // The rest continues with the single-filter AVX2 kernels from memory already advanced
            // through the common frames.
            if constexpr (stereo)
                runAvx2Stereo (longerMemory, rest);
            else
                runAvx2MonoAlone (longerMemory, rest);
        }
    }

    /** AVX-512: four sections of both channels, or all six of one, per register. */
    template <bool stereo>
    struct Avx512Cascade
    {
        // Stereo takes two registers, sections 0 to 3 and 4 to 7, where 6 and 7 do not exist;
        // mono's six sections take one register with two spare lanes.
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
            // Mono's left lanes are gathered into aligned buffers so one register loads contiguous
            // sections.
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

            // Indexes 8 and up take the new input, 0 to 7 the previous step's outputs. Stereo puts
            // input L, R in lanes 0 and 1 and sections 0 to 2's outputs in lanes 2 to 7; mono puts
            // input in lane 0 and sections 0 to 6's outputs in lanes 1 to 7.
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
                    // Stereo spreads four section bits per register over eight lanes; mono uses
                    // the section bits as lane bits, so lanes 6 and 7 never change. At step 12 of
                    // 10 frames, sections 3 to 5 give stereo register 0 lanes 6 and 7 and register
                    // 1 lanes 0 to 3.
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
                // Stereo takes block 1 of y[1], lanes 2 and 3, section 5's two channels; mono
                // takes block 2 of y[0], lanes 4 and 5, whose high lane is section 5 and is
                // duplicated.
                const auto block = _mm_castps_pd (_mm512_extractf32x4_ps (_mm512_castpd_ps (y[regs - 1]), stereo ? 1 : 2));
                run.output[step - wavefrontDelay] = Frame::fromNative (stereo ? block : _mm_unpackhi_pd (block, block));
            }
        }

        KX_AVX512 void store (const Memory& m) const noexcept
        {
            // Stored through aligned buffers; stereo copies all sixteen lanes, mono writes back
            // only the six left lanes.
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

    // The serial path has no pair kernel, so the two jobs run in turn.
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
                return { runAvx2Stereo, runAvx2MonoAlone, runAvx2SectionPair<true>, runAvx2SectionPair<false> };
            case AntiAliasFilter::Path::serial:
                break;
        }

        // The serial path arrives here after leaving the switch.
        return { runSerial<true>, runSerial<false>, runOneAfterTheOther<runSerial<true>>,
                 runOneAfterTheOther<runSerial<false>> };
    }

    // AMD's family 19h (Zen 4) runs a 512-bit operation as two 256-bit halves. There AVX2 is the
    // faster but for a lone mono cascade, whose six sections fill one AVX-512 register: a stereo
    // cascade's twelve lanes fill three AVX2 registers exactly, and two cascades side by side fill
    // theirs with one section of both.
    bool halvesWideOperations() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_is ("amdfam19h");
    }

    // Tries AVX-512 then AVX2. On the family that halves wide operations, a lone mono cascade
    // still takes AVX-512, while stereo or side-by-side work takes AVX2.
    AntiAliasFilter::Path fastestPath (bool stereo, bool sideBySide) noexcept
    {
        using Path = AntiAliasFilter::Path;

        for (const auto path : { Path::avx512, Path::avx2 })
            if (AntiAliasFilter::runsOnThisMachine (path)
                && ! (path == Path::avx512 && (stereo || sideBySide) && halvesWideOperations()))
                return path;

        return Path::serial;
    }

    // Chosen once, before any voice plays: for mono sources, then for stereo ones.
    const AntiAliasFilter::Path fastestAlone[] { fastestPath (false, false), fastestPath (true, false) };
    // Both arrays are indexed by channel count: 0 for mono, 1 for stereo.
    const AntiAliasFilter::Path fastestSideBySide[] { fastestPath (false, true), fastestPath (true, true) };
} // namespace

void AntiAliasFilter::design (double readRate, double sourceRate) noexcept
{
    // For example with a source rate of 48000, a read rate of 2 gives min(23856, 10800) = 10800
    // Hz, and a read rate of 0.5 gives min(23856, 43200) = 23856 Hz; rates below 1 count as 1 in
    // the second term.
    const auto cutoff = std::min (0.497 * sourceRate, 0.45 * sourceRate / std::max (readRate, 1.0));

    // A cutoff within 1% of the current one keeps coefficients and memory: 10050 against 10000
    // differs by 50, under 100, so nothing changes. A cutoffHz of zero or below always redesigns.
    if (cutoffHz > 0.0 && std::abs (cutoff - cutoffHz) < 0.01 * cutoffHz)
        return;

    cutoffHz = cutoff;

    // Low-pass biquad coefficients normalised by a0; its b1 is 2 * b0 and its b2 equals b0, so
    // only b0 is kept and the kernels apply the 1, 2, 1 numerator.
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
            // Both channels' lanes of a section get the same coefficients.
            a1[2 * s + channel] = -2.0 * cosW0 / a0;
            a2[2 * s + channel] = (1.0 - alpha) / a0;
        }
    }

    // A new design keeps the memory a voice has built up: each section's is brought to the new
    // section's scale.
    auto scale = 1.0;

    // With the gain at the input, section s's memory runs scaled by the product of b0 over the
    // sections after it: 1 for section 5, b0[5] for section 4, and so on. Each section's memory is
    // multiplied by its new scale over its old one, so the filter's state means the same signal
    // after the change.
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

    // The product of all six b0, which also makes section 5's output the filter's true output.
    inputGain = scale;
}

void AntiAliasFilter::clearState() noexcept
{
    // Only the memory is cleared; coefficients, cutoff and stateScale stay.
    z1.fill (0.0);
    z2.fill (0.0);
}

bool AntiAliasFilter::runsOnThisMachine (Path path) noexcept
{
    // The serial path is always reported available.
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
    // A non-null right channel selects the stereo path and kernel.
    processThrough (fastestAlone[right != nullptr ? 1 : 0], left, right, lastSourceFrame, first, last, output);
}

void AntiAliasFilter::processSideBySide (AntiAliasFilter& first, const Job& firstJob, AntiAliasFilter& second,
                                         const Job& secondJob) noexcept
{
    processSideBySideThrough (fastestSideBySide[firstJob.right != nullptr ? 1 : 0], first, firstJob, second, secondJob);
}

void AntiAliasFilter::processSideBySideThrough (Path path, AntiAliasFilter& first, const Job& firstJob,
                                                AntiAliasFilter& second, const Job& secondJob) noexcept
{
    const auto stereo = firstJob.right != nullptr;

    // Either job empty, or their channel counts differing, sends each job through processThrough
    // on its own; processThrough skips an empty one.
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
    // last is inclusive: first 10 and last 13 give four frames into output[0] to output[3],
    // reading source frames 10 to 13, each clamped to lastSourceFrame.
    if (last < first)
        return;

    const auto kernels = kernelsFor (path);
    const Run run { left, right, lastSourceFrame, first, last - first + 1, output };
    (right != nullptr ? kernels.stereo : kernels.mono) ({ inputGain, a1.data(), a2.data(), z1.data(), z2.data() }, run);
}

} // namespace kx
