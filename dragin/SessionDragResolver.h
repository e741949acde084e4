#pragma once

#include "core/OutsideText.h"
#include "library/LibraryStore.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>

namespace kx
{

/** The first existing audio file path in the text, or an empty text. Paths may be file URLs, may
    carry %-escapes, and may follow a track or volume name with no delimiter in between. */
juce::String findAudioPathInText (const juce::String& text);

/** A status-line message and whether it reports a failure. */
struct DropStatus
{
    juce::String text;
    bool failure = false;
};

/** A trim in frames of the source file; -1 leaves that end unset, as setTrim takes it. */
struct TrimRange
{
    double start = -1.0;
    double end = -1.0;
};

/** An audio file's length as the loader would decode it. */
struct AudioShape
{
    juce::int64 lengthInSamples = 0;
    double sampleRate = 0.0;
};

/** Reads only the header; nothing for a file that is not a plain file or no format reads.
    maxFrames is the loader's own cap on what it decodes. */
std::optional<AudioShape> readAudioShape (juce::AudioFormatManager& formats, const juce::File& file, juce::int64 maxFrames);

/** What resolution may consult. Every member may be left empty: that pass then finds nothing. */
struct SessionDragSources
{
    const FileBackedLibraryStore* library = nullptr;
    std::function<bool (const juce::File&)> canLoad;
    std::function<std::optional<AudioShape> (const juce::File&)> audioShape;

    /** Receives each "[resolve]" message, to be written to the drop log. */
    std::function<void (const juce::String&)> log;
};

/** What a session drag resolved to. The editor shows the status, then, when there is a file,
    loads it, and after a successful load applies the trim if there is one. */
struct SessionDragOutcome
{
    juce::File file;
    std::optional<TrimRange> trim;
    DropStatus status;

    bool resolved() const { return file != juce::File(); }
};

/** Turns the text of a drag out of a host's arrangement into a file to load: an audio path in the
    text (with the event range of an XML clip description as the trim), else a loadable path on a
    line of its own, else a library sample of the first line's name. Touches nothing. */
SessionDragOutcome resolveSessionDrag (const juce::String& text, const SessionDragSources& sources);

} // namespace kx
