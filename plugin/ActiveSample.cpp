/*
 * Turns a decoded source sample and the user's edits into the sample the engine plays, and maps
 * positions between the two. Edits stay in source frames: regionOf turns the trim into a frame
 * range, heardFades caps the fades at that range, and deriveActiveSample copies, reverses, fades
 * and loops the range in that order. mapStoredLoop takes a stored loop into derived frames;
 * loopInSourceFrames and sourceFrameOf take derived frames back through the same region, so a
 * saved loop restores onto the same frames.
 */
#include "plugin/ActiveSample.h"

#include "engine/LoopFinder.h"
#include "engine/RootEstimator.h"
#include "engine/RootNoteDetector.h"

#include <cmath>
#include <tuple>

namespace kx
{

namespace
{
    struct Region
    {
        int start = 0;
        int end = 0;
    };

    // The range is never empty for a non-empty source. A negative start means the first frame, an
    // end of zero or less means the last, and an end at or before the start gives one frame. With
    // 1000 frames, trim 200..150 gives {200, 201} and trim 200..5000 gives {200, 1000}.
    Region regionOf (const SampleEdits& edits, int numFrames) noexcept
    {
        if (numFrames <= 0)
            return {};

        const auto start = edits.trimStart < 0.0 ? 0 : juce::jlimit (0, numFrames - 1, (int) edits.trimStart);

        if (edits.trimEnd <= 0.0)
            return { start, numFrames };

        const auto requestedEnd = (int) edits.trimEnd;
        return { start, requestedEnd > start ? juce::jmin (requestedEnd, numFrames) : start + 1 };
    }

    // At 48000 Hz a 100 ms fade is 4800 frames; in a 2400-frame region it becomes 50 ms and 2400
    // frames, marked shortened.
    HeardFade heard (float storedMs, int regionFrames, double sampleRate) noexcept
    {
        const auto frames = sampleRate * storedMs * 0.001;

        if (frames <= regionFrames)
            return { juce::jmax (0.0f, storedMs), (int) juce::jmax (0.0, frames), false };

        return { (float) (regionFrames * 1000.0 / sampleRate), regionFrames, true };
    }

    // Fade-in gain is 0 at the first frame; fade-out gain is 0 at the last frame and rises
    // inwards. When both fades together are longer than the buffer, the frames they share get both
    // gains.
    void applyFades (SampleData& sample, const SampleEdits& edits, const HeardFades& fades)
    {
        auto& buffer = sample.buffer;
        const auto numFrames = buffer.getNumSamples();
        const auto fadeIn = fades.in.frames;
        const auto fadeOut = fades.out.frames;

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            auto* values = buffer.getWritePointer (channel);

            for (int j = 0; j < fadeIn; ++j)
                values[j] *= fadeCurve (edits.fadeInCurve, (float) j / (float) fadeIn);

            for (int j = 0; j < fadeOut; ++j)
                values[numFrames - 1 - j] *= fadeCurve (edits.fadeOutCurve, (float) j / (float) fadeOut);
        }
    }

    // Mirrors the loop in the region when reversed, then clamps it inside the region. With region
    // {1000, 5000}, stored {1500, 3000} becomes {500, 2000}, or {2000, 3500} reversed. Fewer than
    // 256 frames after clamping gives nothing.
    std::optional<LoopPoints> mapStoredLoop (const LoopPoints& stored, Region region, bool reversed) noexcept
    {
        const auto length = region.end - region.start;
        auto start = reversed ? region.end - stored.end : stored.start - region.start;
        auto end = reversed ? region.end - stored.start : stored.end - region.start;

        start = juce::jlimit (0, length - 1, start);
        end = juce::jlimit (0, length < 4 ? 1 : length - 2, end);

        if (end - start >= 256)
            return LoopPoints { start, end };

        return {};
    }

    // Blends the material before the loop end into the material before the loop start, so the
    // jump back lands on what the ear already expects.
    void smoothLoopSeam (SampleData& sample, LoopPoints loop)
    {
        // Bounded by loop.start so that reading from loop.start - fade stays in the buffer. A loop
        // from 1000 to 9000 at 48000 Hz blends min(2000, 960, 1000) = 960 frames.
        const auto fade = juce::jmin ((loop.end - loop.start) / 4, (int) (0.02 * sample.sampleRate), loop.start);

        if (fade <= 8)
            return;

        for (int channel = 0; channel < sample.buffer.getNumChannels(); ++channel)
        {
            auto* values = sample.buffer.getWritePointer (channel);

            for (int k = 0; k < fade; ++k)
            {
                const auto weight = (float) k / (float) fade;
                auto& target = values[loop.end - fade + k];
                target = values[loop.start - fade + k] * weight + target * (1.0f - weight);
            }
        }
    }
} // namespace

RootChoice chooseRootNote (const SampleData& sample, const std::optional<SampleMetadata>& stored)
{
    if (stored.has_value())
        return { { stored->rootNote, RootSource::stored }, "saved metadata: " + RootNoteDetector::noteName (stored->rootNote) };

    if (const auto fromName = RootNoteDetector::noteFromName (sample.name))
        return { { *fromName, RootSource::fileName }, "from filename: " + RootNoteDetector::noteName (*fromName) };

    if (const auto analysed = analyseRootNote (sample, -1, -1, {}))
        return *analysed;

    // The default decision is note 60 with the fallback source, which the slot re-analyses when
    // the trim changes.
    return { {}, "no stable pitch info - default " + RootNoteDetector::noteName (60) };
}

std::optional<RootChoice> analyseRootNote (const SampleData& sample, int firstFrame, int endFrame, const juce::String& where)
{
    const auto root = analyseRoot (sample, firstFrame, endFrame);

    if (! root.has_value())
        return {};

    const auto source = root->estimated ? RootSource::estimated : RootSource::detected;
    return RootChoice { { root->note, source },
                        (root->estimated ? "estimated" : "detected") + where + ": " + RootNoteDetector::noteName (root->note) };
}

float fadeCurve (int curve, float x) noexcept
{
    // Every shape gives 0 at 0 and 1 at 1; any curve outside 1..4 is linear. Case 3 is smoothstep,
    // case 4 a quarter sine.
    x = juce::jlimit (0.0f, 1.0f, x);

    switch (curve)
    {
        case 1:
            return x * x;
        case 2:
            return std::sqrt (x);
        case 3:
            return x * x * (3.0f - 2.0f * x);
        case 4:
            return std::sin (x * juce::MathConstants<float>::halfPi);
        default:
            return x;
    }
}

bool operator== (const SampleEdits& a, const SampleEdits& b) noexcept
{
    // Stored loops match when both are absent or both have equal start and end; all fields compare
    // exactly, floats included.
    const auto sameLoop = a.storedLoop.has_value() == b.storedLoop.has_value()
        && (! a.storedLoop.has_value() || (a.storedLoop->start == b.storedLoop->start && a.storedLoop->end == b.storedLoop->end));

    return std::tie (a.trimStart, a.trimEnd, a.fadeInMs, a.fadeOutMs, a.fadeInCurve, a.fadeOutCurve, a.loopOn)
        == std::tie (b.trimStart, b.trimEnd, b.fadeInMs, b.fadeOutMs, b.fadeInCurve, b.fadeOutCurve, b.loopOn)
        && sameLoop;
}

SampleEdits editsFrom (const SampleSettings& settings)
{
    std::optional<LoopPoints> storedLoop;

    // A stored loop needs a non-negative start before its end, and is truncated to whole frames.
    // loopOn follows sustainLoop either way, so a switched-on loop without positions is left to
    // the finder.
    if (settings.hasStoredLoop())
        storedLoop = LoopPoints { (int) settings.loopStart, (int) settings.loopEnd };

    return { settings, settings.sustainLoop, storedLoop };
}

HeardFades heardFades (const SampleEdits& edits, int sourceFrames, double sampleRate) noexcept
{
    // With no sample or rate there is nothing to cap against, so the stored lengths come back with
    // zero frames.
    if (sourceFrames <= 0 || sampleRate <= 0.0)
        return { { edits.fadeInMs, 0, false }, { edits.fadeOutMs, 0, false } };

    const auto region = regionOf (edits, sourceFrames);
    const auto length = region.end - region.start;
    return { heard (edits.fadeInMs, length, sampleRate), heard (edits.fadeOutMs, length, sampleRate) };
}

DerivedSample deriveActiveSample (const SampleData& source, const SampleEdits& edits, bool reversed)
{
    const auto region = regionOf (edits, source.buffer.getNumSamples());
    const auto length = region.end - region.start;

    auto derived = std::make_shared<SampleData>();
    derived->sampleRate = source.sampleRate;
    derived->name = source.name;
    derived->sourcePath = source.sourcePath;
    derived->bitsPerSample = source.bitsPerSample;
    derived->peaks = source.peaks;
    derived->buffer.setSize (source.buffer.getNumChannels(), length);

    // A buffer marked cleared is zero-filled instead of copied.
    if (source.buffer.hasBeenCleared())
        derived->buffer.clear();
    else
        for (int channel = 0; channel < source.buffer.getNumChannels(); ++channel)
            derived->buffer.copyFrom (channel, 0, source.buffer, channel, region.start, length);

    // Reversing first means the fade-in always shapes the start of what is played.
    if (reversed)
        derived->buffer.reverse (0, length);

    // Given the source length, heardFades recomputes this same region, so its frame counts fit the
    // derived buffer.
    applyFades (*derived, edits, heardFades (edits, source.buffer.getNumSamples(), source.sampleRate));

    DerivedSample result;

    if (edits.loopOn)
    {
        std::optional<LoopPoints> loop;

        if (edits.storedLoop.has_value())
            loop = mapStoredLoop (*edits.storedLoop, region, reversed);

        // The finder searches the faded, possibly reversed buffer, so its loop is already in
        // derived frames.
        if (! loop.has_value())
            if (const auto found = LoopFinder::findSustainLoop (*derived))
                loop = LoopPoints { found->first, found->second };

        // With no loop from either, result.loopOn stays false although the edits asked for one;
        // the slot copies that back into its edits.
        if (loop.has_value())
        {
            smoothLoopSeam (*derived, *loop);
            derived->hasLoop = true;
            derived->loopStart = loop->start;
            derived->loopEnd = loop->end;
            result.loopOn = true;
            result.loopPoints = *loop;
        }
    }

    result.sample = std::move (derived);
    return result;
}

std::pair<double, double> loopInSourceFrames (const LoopPoints& loop, const SampleEdits& edits, int sourceFrames, bool reversed) noexcept
{
    // The region the rebuild really uses, so a trim reaching past the sample's end cannot shift
    // the loop between saving and restoring.
    const auto region = regionOf (edits, sourceFrames);

    // The inverse of mapStoredLoop without its clamping: region {1000, 5000} and derived loop
    // {2000, 3500} give {1500, 3000} reversed, or {3000, 4500} forward.
    if (reversed)
        return { (double) (region.end - loop.end), (double) (region.end - loop.start) };

    return { (double) (region.start + loop.start), (double) (region.start + loop.end) };
}

double sourceFrameOf (double derivedFrame, const SampleEdits& edits, int sourceFrames, bool reversed) noexcept
{
    const auto region = regionOf (edits, sourceFrames);
    // Same mapping as loopInSourceFrames, so read positions and loop points agree in source
    // frames.
    return reversed ? (double) region.end - derivedFrame : (double) region.start + derivedFrame;
}

} // namespace kx
