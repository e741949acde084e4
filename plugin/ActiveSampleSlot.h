#pragma once

#include "dragin/SessionDragResolver.h"
#include "engine/SampleLoader.h"
#include "engine/SamplerEngine.h"
#include "library/LibraryStore.h"
#include "plugin/ActiveSample.h"
#include "plugin/TokenView.h"

#include <functional>

namespace kx
{

/** The token: the loaded sample, where its root note came from, the user's edits, and the derived
    sample that the engine plays. Used from the message thread and from whatever thread the host
    sets state on, always under its lock, which the audio thread never takes; samples reach the
    engine only through its hand-over. */
class ActiveSampleSlot
{
public:
    ActiveSampleSlot (SampleLoader& loader, MetadataStore& library, SamplerEngine& engine, std::function<bool()> isReversed);

    /** Decodes the file and makes it the token, with the root note and edits stored for it. A
        given root or given edits are taken instead (a given root spares the analysis of the sound),
        so that the token is derived once. */
    juce::Result load (const juce::File& file, const std::optional<RootChoice>& givenRoot = {},
                       const std::optional<SampleEdits>& givenEdits = {});

    /** Trims, reverses, fades and loops a copy of the source and hands it to the engine. */
    void rebuild();

    void setTrim (double start, double end);
    void setFadeIn (float ms, int curve);
    void setFadeOut (float ms, int curve);
    juce::Result setSustainLoop (bool on);

    /** The token as it is now. */
    TokenView view() const;

    /** What the user has made of the token, to bring back with restore(). */
    TokenSnapshot snapshot() const;

    /** Makes a snapshot the token again, deriving what the engine plays from its kept source. */
    void restore (const TokenSnapshot& snapshot);

    // The edits made by hand. Each waits for the token's sample: a missing token keeps the
    // project's edits as they were saved.

    /** Trim handles let go at these source frames; a handle within a frame of either end of the
        sample removes the trim on that side. */
    void setTrimFromHandles (double start, double end);

    /** A trim typed or stepped to these source frames: only the sample's very ends remove it. */
    void setTrimAt (double start, double end);

    /** Loop handles let go at these source frames, in either order: the loop is stored there and
        switched on. */
    void setLoopFromHandles (double start, double end);

    /** Fade lengths that keep their curves, stored as given up to the longest fade: a region
        shorter than a fade shortens only what is heard (TokenView::fades). */
    void setFadeInLength (float ms);
    void setFadeOutLength (float ms);

    /** Fade curves step through the five shapes and back to the first. */
    void stepFadeInCurve();
    void stepFadeOutCurve();

    /** The loop switch: off when the sustain loop is on, else on. */
    juce::Result toggleSustainLoop();

    /** Trims the token to a session drag's clip range, only when the clip's file is the loaded
        token; false, changing nothing, when it is not (a failed load keeps the previous token). */
    bool applyClipRange (const juce::File& clipFile, const TrimRange& range);

    /** Loads the file in place of a missing token, keeping the project's root note and edits. */
    juce::Result locateMissingFile (const juce::File& file);

    /** The editor's root-note control: the engine plays from this root from now on. */
    void overrideRootNote (int note);

    /** SAVE META: stores the token's edits for its file in the library. */
    juce::Result saveMetadata();

    /** The library's record for the token's file with the token's settings in it. */
    SampleMetadata buildCurrentMetadata() const;

    /** The token's root note and edits as they are stored, the loop in frames of the source file. */
    SampleSettings currentSettings() const;

    /** The token as a saved state names it; invalid when there is none. */
    juce::ValueTree toStateTree() const;

    /** Reloads the token a saved state names, or marks it missing with its edits kept; an invalid
        tree clears the token. */
    void restoreFromStateTree (const juce::ValueTree& sampleState);

    /** Called whenever a file becomes the token. */
    std::function<void()> onNewToken;

    juce::CriticalSection lock;

    // Read and written under the lock.
    SampleStatus sampleStatus = SampleStatus::none;
    RootDecision rootDecision;
    juce::String rootText;
    juce::String samplePath;
    juce::String sampleName;
    SampleDataPtr sourceSample;
    SampleDataPtr activeSample;
    SampleEdits edits;
    LoopPoints loopPoints;

private:
    void setRoot (int note, RootSource source, const juce::String& text);

    SampleLoader& loader;
    MetadataStore& library;
    SamplerEngine& engine;
    std::function<bool()> isReversed;

    JUCE_DECLARE_NON_COPYABLE (ActiveSampleSlot)
};

} // namespace kx
