/*
 * Holds the token and keeps it consistent under a reentrant lock, which each method that reads or
 * changes the token takes, so nested calls such as setTrimFromHandles into setTrim into rebuild
 * take it again safely. Edits stay in source frames and each change ends in rebuild, which derives
 * the played sample, hands it to the engine and writes back whether a loop was placed. A missing
 * token keeps path, root and edits without a source, so saving writes them back and
 * locateMissingFile reapplies them. Snapshots and state trees carry the same fields and restore
 * through rebuild.
 */
#include "plugin/ActiveSampleSlot.h"

#include "core/StateIds.h"
#include "engine/RootNoteDetector.h"

#include <tuple>

namespace kx
{

ActiveSampleSlot::ActiveSampleSlot (SampleLoader& sampleLoader, MetadataStore& metadataStore, SamplerEngine& samplerEngine, std::function<bool()> reversed)
    : loader (sampleLoader),
      library (metadataStore),
      engine (samplerEngine),
      isReversed (std::move (reversed))
{
}

// The engine gets the note clamped to 0..127; the decision keeps it as given.
void ActiveSampleSlot::setRoot (int note, RootSource source, const juce::String& text)
{
    engine.rootNote = juce::jlimit (0, 127, note);
    rootDecision = { note, source };
    rootText = text;
}

juce::Result ActiveSampleSlot::load (const juce::File& file, const std::optional<RootChoice>& givenRoot,
                                     const std::optional<SampleEdits>& givenEdits)
{
    const juce::ScopedLock held (lock);

    // Decoding into a fresh object before any member changes leaves the previous token untouched
    // when decoding fails.
    auto decoded = std::make_shared<SampleData>();

    if (const auto result = loader.decode (file, *decoded); result.failed())
        return result;

    const auto stored = library.lookup (decoded->sourcePath);
    const auto root = givenRoot.has_value() ? *givenRoot : chooseRootNote (*decoded, stored);

    sourceSample = decoded;
    samplePath = decoded->sourcePath;
    sampleName = decoded->name;
    sampleStatus = SampleStatus::loaded;
    // Edits come from the caller first, then the library's record for the file, then defaults.
    edits = givenEdits.has_value() ? *givenEdits : stored.has_value() ? editsFrom (*stored)
                                                                      : SampleEdits {};
    loopPoints = {};

    setRoot (root.decision.note, root.decision.source, root.text);
    rebuild();

    if (onNewToken != nullptr)
        onNewToken();

    return juce::Result::ok();
}

void ActiveSampleSlot::rebuild()
{
    const juce::ScopedLock held (lock);

    if (sampleStatus != SampleStatus::loaded || sourceSample == nullptr)
        return;

    auto derived = deriveActiveSample (*sourceSample, edits, isReversed());
    // Copying the loop state back keeps edits.loopOn true only while a loop plays; loopPoints are
    // in derived frames.
    edits.loopOn = derived.loopOn;
    loopPoints = derived.loopPoints;
    activeSample = std::move (derived.sample);
    engine.setSample (activeSample);
}

void ActiveSampleSlot::setTrim (double start, double end)
{
    const juce::ScopedLock held (lock);

    edits.trimStart = start;
    edits.trimEnd = end;
    rebuild();

    const auto source = rootDecision.source;

    // Only roots from analysis or the default follow the region; stored, file-name and manual
    // roots stay.
    if (sourceSample == nullptr || (source != RootSource::fallback && source != RootSource::detected && source != RootSource::estimated))
        return;

    // Bounds read as regionOf reads them; a failed analysis leaves the root as it was.
    const auto firstFrame = (int) juce::jmax (edits.trimStart, 0.0);
    const auto endFrame = edits.trimEnd > 0.0 ? (int) edits.trimEnd : sourceSample->buffer.getNumSamples();

    if (const auto root = analyseRootNote (*sourceSample, firstFrame, endFrame, " in region"))
        setRoot (root->decision.note, root->decision.source, root->text);
}

void ActiveSampleSlot::setFadeIn (float ms, int curve)
{
    const juce::ScopedLock held (lock);
    // Curves are limited to the five shapes fadeCurve knows, 0..4.
    edits.fadeInMs = juce::jlimit (0.0f, (float) state::longestFadeMs, ms);
    edits.fadeInCurve = juce::jlimit (0, 4, curve);
    rebuild();
}

void ActiveSampleSlot::setFadeOut (float ms, int curve)
{
    const juce::ScopedLock held (lock);
    edits.fadeOutMs = juce::jlimit (0.0f, (float) state::longestFadeMs, ms);
    edits.fadeOutCurve = juce::jlimit (0, 4, curve);
    rebuild();
}

juce::Result ActiveSampleSlot::setSustainLoop (bool on)
{
    const juce::ScopedLock held (lock);

    if (sampleStatus != SampleStatus::loaded || sourceSample == nullptr)
        return juce::Result::fail ("No sample loaded.");

    edits.loopOn = on;
    rebuild();

    // rebuild switched the loop back off: no stored loop mapped to 256 frames or more and the
    // finder found none.
    if (on && ! edits.loopOn)
        return juce::Result::fail ("Sample too short or quiet to sustain-loop.");

    return juce::Result::ok();
}

TokenView ActiveSampleSlot::view() const
{
    const juce::ScopedLock held (lock);
    return { sourceSample, activeSample, sampleStatus, sampleName, samplePath, rootDecision, rootText, edits, loopPoints };
}

bool TokenSnapshot::operator== (const TokenSnapshot& other) const noexcept
{
    // The source compares by pointer; the derived sample and loop points are left out because
    // restore derives them again.
    return source == other.source && status == other.status && name == other.name && path == other.path && root.note == other.root.note
        && root.source == other.root.source && rootText == other.rootText && playedRoot == other.playedRoot && edits == other.edits;
}

TokenSnapshot ActiveSampleSlot::snapshot() const
{
    const juce::ScopedLock held (lock);
    return { sourceSample, sampleStatus, sampleName, samplePath, rootDecision, rootText, engine.rootNote.load(), edits };
}

void ActiveSampleSlot::restore (const TokenSnapshot& snapshot)
{
    const juce::ScopedLock held (lock);

    sourceSample = snapshot.source;
    sampleStatus = snapshot.status;
    sampleName = snapshot.name;
    samplePath = snapshot.path;
    rootDecision = snapshot.root;
    rootText = snapshot.rootText;
    engine.rootNote = snapshot.playedRoot;
    edits = snapshot.edits;
    loopPoints = {};

    // A missing or empty token gives the engine no sample.
    if (sampleStatus == SampleStatus::loaded && sourceSample != nullptr)
    {
        rebuild();
        return;
    }

    activeSample.reset();
    engine.setSample ({});
}

void ActiveSampleSlot::setTrimFromHandles (double start, double end)
{
    const juce::ScopedLock held (lock);

    if (sourceSample == nullptr)
        return;

    const auto frames = sourceSample->buffer.getNumSamples();
    // With 1000 frames, a start of 0.5 or an end of 999.2 becomes -1 and removes the trim; an end
    // of 998 is kept.
    setTrim (start > 1.0 ? start : -1.0, end < frames - 1 ? end : -1.0);
}

void ActiveSampleSlot::setTrimAt (double start, double end)
{
    const juce::ScopedLock held (lock);

    if (sourceSample == nullptr)
        return;

    // With 1000 frames, a start of 0 or an end of 1000 removes the trim; 1 and 999 are kept.
    setTrim (start > 0.0 ? start : -1.0, end < sourceSample->buffer.getNumSamples() ? end : -1.0);
}

void ActiveSampleSlot::setLoopFromHandles (double start, double end)
{
    const juce::ScopedLock held (lock);

    if (sampleStatus != SampleStatus::loaded || sourceSample == nullptr)
        return;

    // Ordered and truncated to whole frames. If this maps to fewer than 256 derived frames,
    // rebuild takes the finder's loop while storedLoop keeps these values.
    edits.storedLoop = LoopPoints { (int) juce::jmin (start, end), (int) juce::jmax (start, end) };
    edits.loopOn = true;
    rebuild();
}

void ActiveSampleSlot::setFadeInLength (float ms)
{
    const juce::ScopedLock held (lock);

    if (sourceSample != nullptr)
        setFadeIn (ms, edits.fadeInCurve);
}

void ActiveSampleSlot::setFadeOutLength (float ms)
{
    const juce::ScopedLock held (lock);

    if (sourceSample != nullptr)
        setFadeOut (ms, edits.fadeOutCurve);
}

void ActiveSampleSlot::stepFadeInCurve()
{
    const juce::ScopedLock held (lock);

    if (sourceSample != nullptr)
        setFadeIn (edits.fadeInMs, (edits.fadeInCurve + 1) % 5);
}

void ActiveSampleSlot::stepFadeOutCurve()
{
    const juce::ScopedLock held (lock);

    if (sourceSample != nullptr)
        setFadeOut (edits.fadeOutMs, (edits.fadeOutCurve + 1) % 5);
}

juce::Result ActiveSampleSlot::toggleSustainLoop()
{
    const juce::ScopedLock held (lock);
    // edits.loopOn already says whether the last rebuild placed a loop, so this asks for the
    // opposite of what plays.
    return setSustainLoop (! edits.loopOn);
}

bool ActiveSampleSlot::applyClipRange (const juce::File& clipFile, const TrimRange& range)
{
    const juce::ScopedLock held (lock);

    // The path strings must match exactly; the range goes through setTrim, so it may also
    // re-analyse the root.
    if (sampleStatus != SampleStatus::loaded || samplePath != clipFile.getFullPathName())
        return false;

    setTrim (range.start, range.end);
    return true;
}

juce::Result ActiveSampleSlot::locateMissingFile (const juce::File& file)
{
    const juce::ScopedLock held (lock);

    // Read before load sets a root of its own; only a missing token's edits are kept.
    const auto restoredRoot = engine.rootNote.load();
    const auto projectEdits = sampleStatus == SampleStatus::missing ? std::optional<SampleEdits> (edits) : std::nullopt;
    // load calls onNewToken with the library's or default edits; the project's edits replace them
    // afterwards.
    const auto result = load (file);

    if (result.failed())
        return result;

    // The previous engine root is kept as stored whether or not the token was missing.
    setRoot (restoredRoot, RootSource::stored, "recovered from session: " + RootNoteDetector::noteName (restoredRoot));

    if (projectEdits.has_value())
    {
        edits = *projectEdits;
        rebuild();
    }

    return result;
}

SampleSettings ActiveSampleSlot::currentSettings() const
{
    const juce::ScopedLock held (lock);

    // Takes trim and fades from edits; the loop positions start at -1, so a loop that is off is
    // stored as none.
    SampleSettings settings { edits, engine.rootNote.load(), edits.loopOn };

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
        const auto sourceFrames = sourceSample != nullptr ? sourceSample->buffer.getNumSamples() : 0;
        // loopPoints are in derived frames, so they go back through the current region and reverse
        // state.
        std::tie (settings.loopStart, settings.loopEnd) = loopInSourceFrames (loopPoints, edits, sourceFrames, sourceSample != nullptr && isReversed());
    }

    return settings;
}

SampleMetadata ActiveSampleSlot::buildCurrentMetadata() const
{
    const juce::ScopedLock held (lock);

    // Keeps the record's uuid, favourite mark, collections and analysis, replacing only its
    // SampleSettings part.
    auto metadata = library.lookup (samplePath).value_or (SampleMetadata {});
    static_cast<SampleSettings&> (metadata) = currentSettings();
    return metadata;
}

void ActiveSampleSlot::overrideRootNote (int note)
{
    const juce::ScopedLock held (lock);

    const auto clamped = juce::jlimit (0, 127, note);
    engine.rootNote = clamped;

    // Setting the note the decision already has keeps its source and text: a detected 57 set to 57
    // stays detected.
    if (clamped != rootDecision.note)
    {
        rootDecision = { clamped, RootSource::manual };
        rootText = "manual override (SAVE META to keep)";
    }
}

juce::Result ActiveSampleSlot::saveMetadata()
{
    const juce::ScopedLock held (lock);

    if (sampleStatus != SampleStatus::loaded || samplePath.isEmpty())
        return juce::Result::fail ("No sample loaded.");

    const auto metadata = buildCurrentMetadata();

    if (const auto saved = library.save (samplePath, metadata); saved.failed())
        return saved;

    // The root now counts as stored, so later trims no longer re-analyse it.
    rootDecision = { metadata.rootNote, RootSource::stored };
    rootText = "saved metadata: " + RootNoteDetector::noteName (metadata.rootNote);
    return juce::Result::ok();
}

juce::ValueTree ActiveSampleSlot::toStateTree() const
{
    const juce::ScopedLock held (lock);

    // A missing token still has its path, so it is written with its kept edits.
    if (samplePath.isEmpty())
        return {};

    juce::ValueTree sampleState (state::kSample);
    sampleState.setProperty (state::kPath, samplePath, nullptr)
        .setProperty (state::kName, sampleName, nullptr);

    const auto settings = currentSettings();
    writeRootAndLoop (sampleState, settings, SettingsTree::token);
    writeTrimAndFades (sampleState, settings);
    return sampleState;
}

void ActiveSampleSlot::restoreFromStateTree (const juce::ValueTree& sampleState)
{
    const juce::ScopedLock held (lock);

    // An empty token; edits and the root decision are left as they were.
    if (! sampleState.isValid())
    {
        sampleStatus = SampleStatus::none;
        samplePath.clear();
        sampleName.clear();
        sourceSample.reset();
        activeSample.reset();
        engine.setSample ({});
        return;
    }

    const auto path = sampleState.getProperty (state::kPath).toString();
    const auto name = sampleState.getProperty (state::kName).toString();
    // Missing or non-finite values read as defaults; the root is clamped again before it reaches
    // the engine.
    const auto saved = readSettings (sampleState, SettingsTree::token);
    const auto savedEdits = editsFrom (saved);
    const auto root = juce::jlimit (0, 127, saved.rootNote);
    // A relative path gives an empty File, which never exists, so the token is marked missing.
    const auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();

    // The session's root and edits go into load, so the token is derived once and the library's
    // record does not override the session.
    if (file.existsAsFile()
        && load (file, RootChoice { { root, RootSource::stored }, "from session state: " + RootNoteDetector::noteName (root) }, savedEdits).wasOk())
        return;

    // The project's edits wait with the missing token: every save writes them back unchanged and
    // locating the file applies them again.
    sampleStatus = SampleStatus::missing;
    samplePath = path;
    sampleName = name;
    sourceSample.reset();
    activeSample.reset();
    edits = savedEdits;
    loopPoints = {};
    engine.rootNote = root;
    engine.setSample ({});
}

} // namespace kx
