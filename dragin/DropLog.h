#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kx
{

/** A local time as the drop log stamps it: "YYYY-MM-DDThh:mm:ss.mmm" in the zone the offset
    names, then "Z" for a zero offset or the offset as "+hh:mm" / "-hh:mm". */
juce::String formatDropLogTime (juce::Time moment, int utcOffsetSeconds);

/** The small text log of what drags offered: "droplog.txt" in a folder, with one older generation
    kept as "droplog.1.txt". Lines end in "\r\n". Used on the message thread only. */
class DropLog
{
public:
    /** The log never grows past this many bytes; the text that would pass it starts a new file. */
    static constexpr juce::int64 kMaxBytes = 0x40000;

    /** How much of a dropped text the log keeps. */
    static constexpr int kMaxPayloadChars = 2000;

    struct Clock
    {
        std::function<juce::Time()> now;
        std::function<int (juce::Time)> utcOffsetSeconds;
    };

    static Clock systemClock();

    DropLog (const juce::File& folder, Clock clock);

    juce::File getFile() const { return folder.getChildFile ("droplog.txt"); }
    juce::File getOlderFile() const { return folder.getChildFile ("droplog.1.txt"); }

    /** Appends the text, each "\n" written as "\r\n", rotating first when the file would pass
        kMaxBytes. */
    juce::Result append (const juce::String& text) const;

    /** "<time>  [tag]  types: a | b | " */
    juce::Result logDragTypes (const juce::String& tag, const juce::StringArray& types) const;

    /** "<time>  [tag]  delivered: what", for a drag whose offered types are not known. */
    juce::Result logDelivery (const juce::String& tag, const juce::String& what) const;

    /** "  [text-payload] " with the first kMaxPayloadChars characters, line breaks shown as "\n". */
    juce::Result logTextPayload (const juce::String& text) const;

    /** "  [resolve] message" */
    juce::Result logResolve (const juce::String& message) const;

    juce::String timeStamp() const;

private:
    juce::Result rotate() const;

    juce::File folder;
    Clock clock;
};

} // namespace kx
