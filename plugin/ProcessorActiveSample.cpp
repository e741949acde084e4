/*
 * Keeps the processor's active sample: the decoded source, the user's edits on it (trim, fades,
 * loop), the root note with where it came from, and the derived sample the engine plays. Each edit
 * writes into edits and then calls rebuildActiveSample, which derives a new sample from the
 * untouched source and hands it to the engine, so edits never pile up on an already edited copy.
 * Roots pass through setRoot or rootDecision, whose source decides whether a later trim may detect
 * a new one. The library's stored metadata supplies edits and root on load and receives them
 * through saveSampleMetadata.
 */
#include "engine/RootNoteDetector.h"
#include "plugin/PluginProcessor.h"

#include <tuple>

namespace kx
{

// Only the engine's note is clamped to 0..127; rootDecision keeps the note as given.
void KestrixProcessor::setRoot (int note, RootSource source, const juce::String& text)
{
    engine.rootNote = juce::jlimit (0, 127, note);
    rootDecision = { note, source };
    rootText = text;
}

juce::Result KestrixProcessor::loadSampleFile (const juce::File& file)
{
    const juce::ScopedLock lock (activeSampleLock);

    // Decoding fills a fresh object, so a failed decode returns before any member changes and the
    // previous sample keeps playing.
    auto decoded = std::make_shared<SampleData>();

    if (const auto result = loader.decode (file, *decoded); result.failed())
        return result;

    // Metadata stored for this path, when present, gives the edits below and takes part in
    // choosing the root.
    const auto stored = library.lookup (decoded->sourcePath);
    const auto root = chooseRootNote (*decoded, stored);

    sourceSample = decoded;
    samplePath = decoded->sourcePath;
    sampleName = decoded->name;
    sampleStatus = SampleStatus::loaded;
    // A file loaded this way belongs to no preset.
    currentPresetName.clear();
    edits = stored.has_value() ? editsFrom (*stored) : SampleEdits {};
    // Loop points start empty; rebuildActiveSample fills them from the derived sample.
    loopPoints = {};

    setRoot (root.decision.note, root.decision.source, root.text);
    rebuildActiveSample();
    return juce::Result::ok();
}

void KestrixProcessor::rebuildActiveSample()
{
    const juce::ScopedLock lock (activeSampleLock);

    // With a missing or absent source there is nothing to derive, and edits stay exactly as set.
    if (sampleStatus != SampleStatus::loaded || sourceSample == nullptr)
        return;

    auto derived = deriveActiveSample (*sourceSample, edits, isReversed());
    // The derivation may turn the loop off, so loopOn is taken back from it; setSustainLoop reads
    // that to report a refused loop.
    edits.loopOn = derived.loopOn;
    loopPoints = derived.loopPoints;
    activeSample = std::move (derived.sample);
    engine.setSample (activeSample);
}

void KestrixProcessor::setTrim (double start, double end)
{
    const juce::ScopedLock lock (activeSampleLock);

    edits.trimStart = start;
    edits.trimEnd = end;
    rebuildActiveSample();

    // Only a root that was guessed (fallback or detected) is detected again; a stored or manual
    // root survives any trim.
    if (sourceSample == nullptr || (rootDecision.source != RootSource::fallback && rootDecision.source != RootSource::detected))
        return;

    // Trim values are frames, and an end of 0 or less means the end of the source: start -5 and
    // end 0 on 48000 frames analyse frames 0 to 48000.
    const auto firstFrame = (int) juce::jmax (edits.trimStart, 0.0);
    const auto endFrame = edits.trimEnd > 0.0 ? (int) edits.trimEnd : sourceSample->buffer.getNumSamples();

    // When analysis finds no note, the previous root stays.
    if (const auto detected = RootNoteDetector::analyse (*sourceSample, firstFrame, endFrame))
        setRoot (*detected, RootSource::detected, "detected in region: " + RootNoteDetector::noteName (*detected));
}

void KestrixProcessor::setFadeIn (float ms, int curve)
{
    const juce::ScopedLock lock (activeSampleLock);
    edits.fadeInMs = juce::jmax (ms, 0.0f);
    // Negative lengths become 0 and curve indices are held to 0..4.
    edits.fadeInCurve = juce::jlimit (0, 4, curve);
    rebuildActiveSample();
}

void KestrixProcessor::setFadeOut (float ms, int curve)
{
    const juce::ScopedLock lock (activeSampleLock);
    edits.fadeOutMs = juce::jmax (ms, 0.0f);
    edits.fadeOutCurve = juce::jlimit (0, 4, curve);
    rebuildActiveSample();
}

juce::Result KestrixProcessor::setSustainLoop (bool on)
{
    const juce::ScopedLock lock (activeSampleLock);

    if (sampleStatus != SampleStatus::loaded || sourceSample == nullptr)
        return juce::Result::fail ("No sample loaded.");

    edits.loopOn = on;
    rebuildActiveSample();

    // A loop was asked for but the rebuild turned it off.
    if (on && ! edits.loopOn)
        return juce::Result::fail ("Sample too short or quiet to sustain-loop.");

    return juce::Result::ok();
}

juce::Result KestrixProcessor::locateMissingFile (const juce::File& file)
{
    const juce::ScopedLock lock (activeSampleLock);

    // Root and, for a missing sample, the project's edits are saved now, since loadSampleFile
    // replaces both with library values or defaults.
    const auto restoredRoot = engine.rootNote.load();
    const auto projectEdits = sampleStatus == SampleStatus::missing ? std::optional<SampleEdits> (edits) : std::nullopt;
    const auto result = loadSampleFile (file);

    if (result.failed())
        return result;

    // The session's root wins over whatever the load chose, and counts as stored.
    setRoot (restoredRoot, RootSource::stored, "recovered from session: " + RootNoteDetector::noteName (restoredRoot));

    // Only a sample that was missing gets its project edits back; otherwise the edits from the
    // load stay.
    if (projectEdits.has_value())
    {
        edits = *projectEdits;
        rebuildActiveSample();
    }

    return result;
}

SampleSettings KestrixProcessor::currentSettings() const
{
    const juce::ScopedLock lock (activeSampleLock);

    SampleSettings settings { edits, engine.rootNote.load(), edits.loopOn };

    // With no source to measure, the loop saved with the project is passed on unchanged.
    if (sampleStatus == SampleStatus::missing)
    {
        // The project's loop waits with the missing token, as it was saved.
        if (edits.storedLoop.has_value())
        {
            settings.loopStart = edits.storedLoop->start;
            settings.loopEnd = edits.storedLoop->end;
        }
    }
    else if (edits.loopOn)
    {
        // Loop points belong to the trimmed, maybe reversed active sample and are mapped back to
        // source frames; without a source the frame count is 0 and reversal is ignored.
        const auto sourceFrames = sourceSample != nullptr ? sourceSample->buffer.getNumSamples() : 0;
        std::tie (settings.loopStart, settings.loopEnd) = loopInSourceFrames (loopPoints, edits, sourceFrames, sourceSample != nullptr && isReversed());
    }

    return settings;
}

SampleMetadata KestrixProcessor::buildCurrentMetadata() const
{
    const juce::ScopedLock lock (activeSampleLock);

    // Fields outside SampleSettings keep the library's values; only the settings part is replaced
    // by the current ones.
    auto metadata = library.lookup (samplePath).value_or (SampleMetadata {});
    static_cast<SampleSettings&> (metadata) = currentSettings();
    return metadata;
}

void KestrixProcessor::overrideRootNote (int note)
{
    const juce::ScopedLock lock (activeSampleLock);

    const auto clamped = juce::jlimit (0, 127, note);
    engine.rootNote = clamped;

    // Entering the note the decision already holds keeps its source and text, so it is not marked
    // manual.
    if (clamped != rootDecision.note)
    {
        rootDecision = { clamped, RootSource::manual };
        rootText = "manual override (SAVE META to keep)";
    }
}

juce::Result KestrixProcessor::saveSampleMetadata()
{
    const juce::ScopedLock lock (activeSampleLock);

    if (sampleStatus != SampleStatus::loaded || samplePath.isEmpty())
        return juce::Result::fail ("No sample loaded.");

    const auto metadata = buildCurrentMetadata();

    if (const auto saved = library.save (samplePath, metadata); saved.failed())
        return saved;

    // After saving, the root counts as stored, so later trims no longer detect it again.
    rootDecision = { metadata.rootNote, RootSource::stored };
    rootText = "saved metadata: " + RootNoteDetector::noteName (metadata.rootNote);
    return juce::Result::ok();
}

} // namespace kx
