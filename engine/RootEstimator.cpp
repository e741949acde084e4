/*
 * Estimates a sample's root note from its spectrum. The region is cut into overlapping
 * power-of-two frames, quiet ones are dropped, and each remaining frame is windowed and
 * transformed; peaks above a local noise floor become its partials. pitchOfPartials() looks for
 * the highest fundamental whose plain or stretched harmonic series explains most of the partials'
 * amplitude. agreedPitch() accepts a pitch only when enough of the frames' energy agrees on it
 * within a semitone, and estimate() rounds that pitch to a note. analyseRoot() sets the result
 * against RootNoteDetector's through combineRootOpinions().
 */
#include "engine/RootEstimator.h"

#include "engine/RootNoteDetector.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace kx
{

namespace
{

    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // Candidate fundamentals are kept within 25..2500 Hz, and partials are looked for up to 5000
    // Hz.
    constexpr double lowestFundamental = 25.0;
    constexpr double highestFundamental = 2500.0;
    constexpr double highestPartial = 5000.0;

    // Long enough to resolve the partials of a 30 Hz bass, about 0.18 s at every common rate.
    constexpr double frameSeconds = 0.17;
    // A region too short for a full frame still gets one if a power of two at least this long
    // fits.
    constexpr double shortestFrameSeconds = 0.08;
    // The hop is chosen so that about this many frames span the region, but it is never less than
    // an eighth of a frame.
    constexpr int maxFrames = 48;
    constexpr double loudFrameEnergy = 0.001; // 30 dB below the loudest frame

    constexpr double peakAboveFloor = 5.6;     // 15 dB: noise alone rarely gets there
    constexpr double peakBelowLoudest = 0.003; // 50 dB
    // The noise floor is taken over bands of 64 bins.
    constexpr int floorBandBins = 64;
    // Only the 40 strongest peaks of a frame go on to the harmonic fit.
    constexpr int maxPeaks = 40;

    // Harmonics 1..12 count; partials above a candidate's twelfth harmonic are left out of its
    // fit.
    constexpr int maxHarmonic = 12;
    // A fit must explain 80% of the partials' amplitude up to its top.
    constexpr double explainedShare = 0.8;
    constexpr double strongPartial = 0.5; // 6 dB below the loudest: a chord's other notes are stronger

    // The stretches tried are 0, 0.00025, ..., 0.003.
    constexpr double stretchStep = 0.00025;
    constexpr int numStretches = 13; // piano-like stretches up to 0.003

    // The note must be what frames holding two thirds of the pitched frames' energy say, and a
    // third of all the sound's: a tone dying away into breath noise leaves frames without pitch,
    // but noise alone never puts that much of itself on one pitch.
    constexpr double agreementWidth = 1.0; // semitones
    constexpr int minAgreeingFrames = 3;
    constexpr double agreeingShareOfPitched = 2.0 / 3.0;
    constexpr double agreeingShareOfLoud = 1.0 / 3.0;

    struct Region
    {
        int first = 0;
        int end = 0;
    };

    // An end of 0 or less means the buffer's end, and an end before first gives an empty region.
    // With 1000 samples, (-5, 0) gives [0, 1000) and (800, 500) gives [800, 800).
    Region regionOf (int numFrames, int firstFrame, int endFrame)
    {
        const auto first = juce::jlimit (0, numFrames, firstFrame);
        const auto requestedEnd = endFrame <= 0 ? numFrames : endFrame;
        return { first, juce::jlimit (first, numFrames, requestedEnd) };
    }

    /** The channel average of frames [start, start + length). */
    void readFrame (const juce::AudioBuffer<float>& buffer, int start, int length, double* frame)
    {
        std::fill (frame, frame + length, 0.0);
        // estimate() returns before any call when the buffer has no channels, so this never
        // divides by zero.
        const auto gain = 1.0 / buffer.getNumChannels();

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            const auto* source = buffer.getReadPointer (channel, start);

            for (int i = 0; i < length; ++i)
                frame[i] += gain * source[i];
        }
    }

    /** The power of two just above frameSeconds, or the longest one that fits if it is at least
        shortestFrameSeconds; 0 for none. */
    int frameLengthFor (double sampleRate, int available)
    {
        // Doubles from 256 while the length is under frameSeconds and at most half the available
        // frames. At 44.1 kHz frameSeconds is 7497 frames: 20000 available frames give 8192, 6000
        // give 4096, and 3000 stop at 2048, which is below the 3528-frame minimum, so the result
        // is 0.
        auto length = 256;

        while (length < frameSeconds * sampleRate && length <= available / 2)
            length *= 2;

        return length <= available && length >= shortestFrameSeconds * sampleRate ? length : 0;
    }

    struct Frame
    {
        int start = 0;
        double energy = 0.0;
    };

    std::vector<Frame> loudFrames (const juce::AudioBuffer<float>& buffer, Region region, int frameLength, double* samples)
    {
        const auto lastStart = region.end - frameLength;
        // The hop is at least an eighth of a frame; otherwise it is the distance split over
        // maxFrames - 1 hops, so the frames reach from region.first to lastStart.
        const auto hop = juce::jmax (frameLength / 8, (lastStart - region.first) / (maxFrames - 1), 1);

        std::vector<Frame> frames;
        auto loudest = 0.0;

        for (int start = region.first; start <= lastStart; start += hop)
        {
            // samples is scratch that ends up holding only the last frame read, so estimate()
            // reads each loud frame again.
            readFrame (buffer, start, frameLength, samples);
            const auto energy = std::inner_product (samples, samples + frameLength, samples, 0.0);
            frames.push_back ({ start, energy });
            loudest = juce::jmax (loudest, energy);
        }

        std::vector<Frame> loud;

        for (const auto& frame : frames)
            if (loudest > 0.0 && frame.energy >= loudFrameEnergy * loudest)
                loud.push_back (frame);

        return loud;
    }

    /** Magnitude spectra of real frames of one power-of-two length. */
    class Spectrum
    {
    public:
        // frameLength must be a power of two, as frameLengthFor() gives; the transform runs at
        // half that length on samples packed as even/odd pairs.
        explicit Spectrum (int frameLength)
            : half (frameLength / 2),
              real ((size_t) half),
              imag ((size_t) half),
              stageCos ((size_t) half),
              stageSin ((size_t) half),
              joinCos ((size_t) half),
              joinSin ((size_t) half),
              reversed ((size_t) half),
              window ((size_t) frameLength)
        {
            // Each stage's twiddles lie side by side, so that its butterflies run as plain vector loops.
            for (int span = 2; span <= half; span *= 2)
            {
                // Stage span s keeps its s / 2 twiddles e^(-2πij/s) from offset s / 2 - 1, so
                // stages 2, 4 and 8 start at 0, 1 and 3, and all fit in half - 1 slots.
                for (int j = 0; j < span / 2; ++j)
                {
                    const auto angle = -twoPi * j / span;
                    stageCos[(size_t) (span / 2 - 1 + j)] = std::cos (angle);
                    stageSin[(size_t) (span / 2 - 1 + j)] = std::sin (angle);
                }
            }

            for (int k = 0; k < half; ++k)
            {
                // e^(-2πik/N) for the full frame length N, used to join the even and odd spectra.
                joinCos[(size_t) k] = std::cos (twoPi * k / frameLength);
                joinSin[(size_t) k] = -std::sin (twoPi * k / frameLength);
            }

            // Incremental bit reversal over log2(half) bits, adding 1 to j from its top bit down;
            // for half 8 the order is 0, 4, 2, 6, 1, 5, 3, 7.
            for (int i = 0, j = 0; i < half; ++i)
            {
                reversed[(size_t) i] = j;
                auto bit = half >> 1;

                for (; (j & bit) != 0; bit >>= 1)
                    j ^= bit;

                j |= bit;
            }

            // Blackman: its sidelobes stay below the peaks' dynamic range, so they are never taken for partials.
            for (int n = 0; n < frameLength; ++n)
            {
                // Spread over frameLength - 1 intervals, so both ends of the window are 0.
                const auto phase = twoPi * n / (frameLength - 1);
                window[(size_t) n] = 0.42 - 0.5 * std::cos (phase) + 0.08 * std::cos (2.0 * phase);
            }
        }

        /** Magnitudes of bins 0..numBins-1 (numBins at most half the frame length) of the windowed frame. */
        void magnitudes (const double* frame, double* out, int numBins)
        {
            const auto length = 2 * half;
            // The mean is removed so that a DC offset isn't carried into the transform.
            const auto mean = std::accumulate (frame, frame + length, 0.0) / length;

            for (int i = 0; i < half; ++i)
            {
                // Even samples become real parts and odd ones imaginary parts of a half-length
                // complex sequence, placed in bit-reversed order for the in-place butterflies.
                const auto slot = (size_t) reversed[(size_t) i];
                real[slot] = (frame[2 * i] - mean) * window[(size_t) (2 * i)];
                imag[slot] = (frame[2 * i + 1] - mean) * window[(size_t) (2 * i + 1)];
            }

            // Iterative radix-2 decimation in time: each stage joins pairs of spectra of length
            // span / 2 into spectra of length span.
            for (int span = 2; span <= half; span *= 2)
            {
                const auto* __restrict c = stageCos.data() + span / 2 - 1;
                const auto* __restrict s = stageSin.data() + span / 2 - 1;

                for (int start = 0; start < half; start += span)
                {
                    auto* __restrict lowerReal = real.data() + start;
                    auto* __restrict lowerImag = imag.data() + start;
                    auto* __restrict upperReal = lowerReal + span / 2;
                    auto* __restrict upperImag = lowerImag + span / 2;

                    for (int j = 0; j < span / 2; ++j)
                    {
                        const auto tReal = c[j] * upperReal[j] - s[j] * upperImag[j];
                        const auto tImag = c[j] * upperImag[j] + s[j] * upperReal[j];
                        upperReal[j] = lowerReal[j] - tReal;
                        upperImag[j] = lowerImag[j] - tImag;
                        lowerReal[j] += tReal;
                        lowerImag[j] += tImag;
                    }
                }
            }

            // The frame went in as a half-length complex sequence of even and odd samples; these
            // are its two halves' spectra taken apart and joined into the real frame's.
            for (int k = 0; k < numBins; ++k)
            {
                // (half - k) mod half, so k = 0 pairs with itself.
                const auto mirror = (size_t) ((half - k) % half);
                // The even samples' spectrum is (Z[k] + conj Z[half - k]) / 2 and the odd ones' is
                // (Z[k] - conj Z[half - k]) / 2i; the bin is even + e^(-2πik/N) · odd.
                const auto evenReal = 0.5 * (real[(size_t) k] + real[mirror]);
                const auto evenImag = 0.5 * (imag[(size_t) k] - imag[mirror]);
                const auto oddReal = 0.5 * (imag[(size_t) k] + imag[mirror]);
                const auto oddImag = -0.5 * (real[(size_t) k] - real[mirror]);
                const auto binReal = evenReal + joinCos[(size_t) k] * oddReal - joinSin[(size_t) k] * oddImag;
                const auto binImag = evenImag + joinCos[(size_t) k] * oddImag + joinSin[(size_t) k] * oddReal;
                out[k] = std::sqrt (binReal * binReal + binImag * binImag);
            }
        }

    private:
        int half;
        std::vector<double> real, imag, stageCos, stageSin, joinCos, joinSin;
        std::vector<int> reversed;
        std::vector<double> window;
    };

    struct Partials
    {
        std::vector<double> frequencies, amplitudes;
    };

    // For each band of up to 64 bins, the floor is the value at index size / 4 after partial
    // sorting (the 17th smallest of 64), so peaks don't raise it; bins outside [firstBin, endBin)
    // stay 0.
    std::vector<double> noiseFloor (const std::vector<double>& magnitudes, int firstBin, int endBin)
    {
        std::vector<double> floor (magnitudes.size(), 0.0);
        std::vector<double> band;

        for (int start = firstBin; start < endBin; start += floorBandBins)
        {
            const auto bandEnd = juce::jmin (endBin, start + floorBandBins);
            band.assign (magnitudes.begin() + start, magnitudes.begin() + bandEnd);
            const auto quartile = band.begin() + (std::ptrdiff_t) (band.size() / 4);
            std::nth_element (band.begin(), quartile, band.end());
            std::fill (floor.begin() + start, floor.begin() + bandEnd, *quartile);
        }

        return floor;
    }

    Partials findPartials (const std::vector<double>& magnitudes, double binHz)
    {
        // At least bin 2 and at least 20 Hz; with 8192-sample frames at 44.1 kHz (5.38 Hz a bin)
        // this is bin 4, and the end bin is 928, which leaves each k + 1 neighbour inside the
        // magnitudes.
        const auto firstBin = juce::jmax (2, (int) std::ceil (0.8 * lowestFundamental / binHz));
        const auto endBin = juce::jmin ((int) magnitudes.size() - 1, (int) (highestPartial / binHz));
        Partials partials;

        // Fewer than 8 bins to search give no partials.
        if (endBin - firstBin < 8)
            return partials;

        const auto floor = noiseFloor (magnitudes, firstBin, endBin);
        const auto loudest = *std::max_element (magnitudes.begin() + firstBin, magnitudes.begin() + endBin);

        struct Peak
        {
            double frequency, amplitude;
        };

        std::vector<Peak> peaks;

        for (int k = firstBin; k < endBin; ++k)
        {
            const auto m = magnitudes[(size_t) k];

            // A peak is a local maximum: strictly above its left neighbour and not below its
            // right, so a flat pair counts once. It must also clear the local floor and a level
            // set by the loudest bin. Two peaks therefore lie at least two bins apart.
            if (! (m > magnitudes[(size_t) k - 1] && m >= magnitudes[(size_t) k + 1]
                   && m > peakAboveFloor * floor[(size_t) k] && m > peakBelowLoudest * loudest))
                continue;

            // Fits a parabola through the three log magnitudes; the tiny constant keeps log away
            // from zero. The vertex offset is used only when the curve opens downwards and is held
            // to half a bin, and the amplitude is the parabola's height at that offset.
            const auto before = std::log (magnitudes[(size_t) k - 1] + 1.0e-300);
            const auto at = std::log (m);
            const auto after = std::log (magnitudes[(size_t) k + 1] + 1.0e-300);
            const auto curvature = before - 2.0 * at + after;
            const auto offset = curvature < 0.0 ? juce::jlimit (-0.5, 0.5, 0.5 * (before - after) / curvature) : 0.0;

            peaks.push_back ({ (k + offset) * binHz, std::exp (at - 0.25 * (before - after) * offset) });
        }

        if ((int) peaks.size() > maxPeaks)
        {
            // Keeps the 40 loudest, then puts them back in frequency order, which fitHarmonics()
            // and pitchOfPartials() rely on. Untrimmed peaks are already in order, since k rises,
            // peaks are two bins apart and offsets stay within half a bin.
            std::nth_element (peaks.begin(), peaks.begin() + maxPeaks, peaks.end(), [] (const Peak& a, const Peak& b)
                              { return a.amplitude > b.amplitude; });
            peaks.resize ((size_t) maxPeaks);
            std::sort (peaks.begin(), peaks.end(), [] (const Peak& a, const Peak& b)
                       { return a.frequency < b.frequency; });
        }

        for (const auto& peak : peaks)
        {
            partials.frequencies.push_back (peak.frequency);
            partials.amplitudes.push_back (peak.amplitude);
        }

        return partials;
    }

    struct Fit
    {
        double explained = 0.0; // share of the partials' amplitude that lies on the harmonics
        // Set when some partial matched harmonic 1 or 2.
        bool lowHarmonicPresent = false;
        // Set when no unmatched partial reached half the loudest partial's amplitude.
        bool strongPartialsExplained = false;
        // The first partial's frequency, from the amplitude-weighted fit.
        double fundamental = 0.0;
    };

    /** Where harmonic h of a fundamental of 1 lies when its partials are stretched by b, h sqrt (1 + b h^2),
        and how far off a partial may be and still count as that harmonic. */
    struct Stretch
    {
        double b = 0.0;
        // Index 0 of ratio and tolerance is unused; h runs from 1.
        double ratio[maxHarmonic + 1] = {};
        double tolerance[maxHarmonic + 1] = {};

        explicit Stretch (double stretch)
            : b (stretch)
        {
            for (int h = 1; h <= maxHarmonic; ++h)
            {
                // E.g. b = 0.003 puts harmonic 12 at 12 · sqrt(1.432) ≈ 14.36.
                ratio[h] = h * std::sqrt (1.0 + b * h * h);

                // A plain series may be smeared by up to 50 cents of vibrato, which moves harmonic h
                // h times as far; a stretched (struck) one holds still, and only the stretches
                // between the ones tried need allowing for. Either stays below a quarter of the
                // harmonics' spacing, so a partial never lies on two of them.
                const auto spread = b == 0.0 ? 0.03 * h : 0.25 * stretchStep * h * h * h;
                // On a plain series the tolerance is 0.02 + 0.03h, which reaches the 0.2 cap at h
                // = 6; at b = 0.003 harmonic 12 allows 0.02 + 0.108 = 0.128.
                tolerance[h] = juce::jmin (0.02 + spread, 0.2);
            }
        }
    };

    Fit fitHarmonics (double candidate, const Stretch& stretch, const std::vector<double>& frequencies, const std::vector<double>& amplitudes)
    {
        // No partial above this can match a harmonic, and since frequencies ascend, the loop stops
        // at the first such partial.
        const auto top = candidate * (stretch.ratio[maxHarmonic] + stretch.tolerance[maxHarmonic]);
        auto total = 0.0;
        auto explained = 0.0;
        auto weightedFrequency = 0.0;
        auto weightedHarmonic = 0.0;
        auto loudest = 0.0;
        auto loudestUnexplained = 0.0;
        Fit fit;

        for (size_t i = 0; i < frequencies.size() && frequencies[i] <= top; ++i)
        {
            total += amplitudes[i];
            loudest = juce::jmax (loudest, amplitudes[i]);
            auto onHarmonic = false;
            // The ratio rounded to a whole number and held to 1..12; a partial at 3.04 times the
            // candidate gives 3, and harmonics 1..3 are then tried from the lowest.
            const auto nearest = juce::jlimit (1, maxHarmonic, (int) (frequencies[i] / candidate + 0.5));

            // Stretching only raises partials, so the harmonic lies at or a little below the nearest whole ratio.
            for (auto h = juce::jmax (1, nearest - 2); h <= nearest; ++h)
            {
                if (std::abs (frequencies[i] / candidate - stretch.ratio[h]) > stretch.tolerance[h])
                    continue;

                explained += amplitudes[i];
                // f / ratio[h] is the unstretched fundamental that the partial implies; weighting
                // by amplitude · h² lets higher harmonics, whose ratio fixes the fundamental more
                // finely, count for more.
                weightedFrequency += amplitudes[i] * h * frequencies[i] * h / stretch.ratio[h];
                weightedHarmonic += amplitudes[i] * h * h;
                fit.lowHarmonicPresent = fit.lowHarmonicPresent || h <= 2;
                onHarmonic = true;
                break;
            }

            if (! onHarmonic)
                loudestUnexplained = juce::jmax (loudestUnexplained, amplitudes[i]);
        }

        // With no partial matched, the fit stays at zero and fails every test in
        // pitchOfPartials().
        if (total > 0.0 && weightedHarmonic > 0.0)
        {
            fit.explained = explained / total;
            fit.strongPartialsExplained = loudestUnexplained < strongPartial * loudest;
            // The first harmonic lies sqrt(1 + b) above the unstretched fundamental, so this gives
            // the first partial's frequency.
            fit.fundamental = weightedFrequency / weightedHarmonic * std::sqrt (1.0 + stretch.b);
        }

        return fit;
    }

    struct PitchedFrame
    {
        double pitch = 0.0;
        double energy = 0.0;
    };

    // Takes each frame in pitch order together with the frames up to one semitone above it, and
    // keeps the group with the most energy. For pitches 45.0, 45.1, 45.3 and 52.0 of equal energy,
    // the group from 45.0 holds three frames and three quarters of the pitched energy, and gives
    // 45.1 if it also holds a third of loudEnergy. An empty list gives no pitch.
    std::optional<double> agreedPitch (std::vector<PitchedFrame> frames, double loudEnergy)
    {
        std::sort (frames.begin(), frames.end(), [] (const PitchedFrame& a, const PitchedFrame& b)
                   { return a.pitch < b.pitch; });

        const auto size = frames.size();
        auto pitchedEnergy = 0.0;

        for (const auto& frame : frames)
            pitchedEnergy += frame.energy;

        size_t bestStart = 0, bestCount = 0;
        auto bestEnergy = 0.0;

        for (size_t i = 0; i < size; ++i)
        {
            size_t count = 0;
            auto energy = 0.0;

            for (; i + count < size && frames[i + count].pitch - frames[i].pitch <= agreementWidth; ++count)
                energy += frames[i + count].energy;

            if (energy > bestEnergy)
            {
                bestStart = i;
                bestCount = count;
                bestEnergy = energy;
            }
        }

        if ((int) bestCount < minAgreeingFrames || bestEnergy < agreeingShareOfPitched * pitchedEnergy
            || bestEnergy < agreeingShareOfLoud * loudEnergy)
            return {};

        // The middle frame of the group by count, not by energy.
        return frames[bestStart + bestCount / 2].pitch;
    }

} // namespace

std::optional<double> RootEstimator::pitchOfPartials (const std::vector<double>& frequencies, const std::vector<double>& amplitudes)
{
    // A fundamental needs its first or second harmonic among the partials, so these are all the
    // fundamentals there are to try.
    std::vector<double> candidates;

    // Every partial is tried as harmonic 1 and as harmonic 2, within the range of fundamentals.
    for (const auto frequency : frequencies)
        for (const auto harmonic : { 1.0, 2.0 })
            if (const auto candidate = frequency / harmonic; candidate >= lowestFundamental && candidate <= highestFundamental)
                candidates.push_back (candidate);

    // Highest first, so the search can stop below the first accepted fundamental.
    std::sort (candidates.begin(), candidates.end(), std::greater<>());

    // amplitudeBelow[i] is the summed amplitude of the i lowest partials.
    std::vector<double> amplitudeBelow (frequencies.size() + 1, 0.0);
    std::partial_sum (amplitudes.begin(), amplitudes.end(), amplitudeBelow.begin() + 1);

    std::vector<Stretch> stretches;

    for (int i = 0; i < numStretches; ++i)
        stretches.emplace_back (i * stretchStep);

    // The plain series has the widest tolerance on harmonic 1 and the widest stretch reaches
    // highest at harmonic 12, so together they bound what any stretch can match.
    const auto& plain = stretches.front();
    const auto& widest = stretches.back();
    std::optional<Fit> chosen;

    for (const auto candidate : candidates)
    {
        // The highest fundamental that explains the partials is the one heard: every lower
        // subharmonic of it explains them just as well.
        if (chosen.has_value() && candidate < chosen->fundamental / 1.1)
            break;

        // Partials below the first harmonic are never explained, whatever the stretch.
        const auto firstHarmonic = std::lower_bound (frequencies.begin(), frequencies.end(), candidate * (1.0 - plain.tolerance[1]));
        const auto top = std::upper_bound (frequencies.begin(), frequencies.end(),
                                           candidate * (widest.ratio[maxHarmonic] + widest.tolerance[maxHarmonic]));
        // If more than 20% of the amplitude up to the widest top lies below the first harmonic, no
        // stretch can reach 80% explained, so the fits are skipped.
        const auto below = amplitudeBelow[(size_t) (firstHarmonic - frequencies.begin())];

        if (below > (1.0 - explainedShare) * amplitudeBelow[(size_t) (top - frequencies.begin())])
            continue;

        Fit fit;

        // The stretch that explains the most wins, and a tie keeps the smaller stretch.
        for (const auto& stretch : stretches)
            if (const auto stretchedFit = fitHarmonics (candidate, stretch, frequencies, amplitudes); stretchedFit.explained > fit.explained)
                fit = stretchedFit;

        if (fit.explained < explainedShare || ! fit.lowHarmonicPresent || ! fit.strongPartialsExplained)
            continue;

        // A fit replaces the chosen one if its fundamental is more than 3% higher, or within 3%
        // and explains more.
        if (! chosen.has_value() || fit.fundamental > chosen->fundamental * 1.03
            || (fit.fundamental > chosen->fundamental / 1.03 && fit.explained > chosen->explained))
            chosen = fit;
    }

    if (! chosen.has_value())
        return {};

    // As a MIDI note number with 440 Hz at 69, so 110 Hz gives 45.
    return 12.0 * std::log2 (chosen->fundamental / 440.0) + 69.0;
}

std::optional<int> RootEstimator::estimate (const SampleData& sample, int firstFrame, int endFrame)
{
    const auto& buffer = sample.buffer;

    // No channels, or a rate that isn't positive, give no estimate.
    if (buffer.getNumChannels() <= 0 || ! (sample.sampleRate > 0.0))
        return {};

    const auto region = regionOf (buffer.getNumSamples(), firstFrame, endFrame);
    const auto frameLength = frameLengthFor (sample.sampleRate, region.end - region.first);

    if (frameLength == 0)
        return {};

    const auto binHz = sample.sampleRate / frameLength;
    // Bins up to highestPartial plus two, so findPartials() has a neighbour past its last bin;
    // never more than half the frame.
    const auto numBins = juce::jmin (frameLength / 2, (int) (highestPartial / binHz) + 2);

    Spectrum spectrum (frameLength);
    std::vector<double> samples ((size_t) frameLength);
    std::vector<double> magnitudes ((size_t) numBins);
    std::vector<PitchedFrame> pitched;
    auto loudEnergy = 0.0;

    for (const auto& frame : loudFrames (buffer, region, frameLength, samples.data()))
    {
        loudEnergy += frame.energy;
        readFrame (buffer, frame.start, frameLength, samples.data());
        spectrum.magnitudes (samples.data(), magnitudes.data(), numBins);
        const auto partials = findPartials (magnitudes, binHz);

        if (const auto pitch = pitchOfPartials (partials.frequencies, partials.amplitudes))
            pitched.push_back ({ *pitch, frame.energy });
    }

    const auto pitch = agreedPitch (std::move (pitched), loudEnergy);

    if (! pitch.has_value())
        return {};

    // Rounded to the nearest note; pitches outside 12..108, NaN included, give no estimate.
    const auto note = std::nearbyint (*pitch);

    if (! (note >= 12.0 && note <= 108.0))
        return {};

    return (int) note;
}

// The detector's note wins unless the estimate lies exactly an octave from it, in which case the
// estimate is returned; the flag is true whenever the estimate is what comes back.
std::optional<AnalysedRoot> combineRootOpinions (std::optional<int> detected, std::optional<int> estimated)
{
    if (detected.has_value())
    {
        if (estimated.has_value() && std::abs (*estimated - *detected) == 12)
            return AnalysedRoot { *estimated, true };

        return AnalysedRoot { *detected, false };
    }

    if (estimated.has_value())
        return AnalysedRoot { *estimated, true };

    return {};
}

// Runs both analyses over the same region and lets combineRootOpinions() choose between them.
std::optional<AnalysedRoot> analyseRoot (const SampleData& sample, int firstFrame, int endFrame)
{
    return combineRootOpinions (RootNoteDetector::analyse (sample, firstFrame, endFrame),
                                RootEstimator::estimate (sample, firstFrame, endFrame));
}

} // namespace kx
