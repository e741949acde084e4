/*
 * Writes the drop log as appended UTF-8 text with "\r\n" line ends; each logging call builds one
 * line and hands it to append. Before a write would pass the size cap, append rotates the log to
 * its single older file. It then creates the folder if need be and writes at the end of the file.
 * Time stamps come from the injected clock, which gives the local offset for the moment being
 * stamped.
 */
#include "dragin/DropLog.h"

#include "core/OutsideText.h"

#include <ctime>

namespace kx
{

juce::String formatDropLogTime (juce::Time moment, int utcOffsetSeconds)
{
    const auto localMs = moment.toMilliseconds() + (juce::int64) utcOffsetSeconds * 1000;
    // Floor division keeps millis in 0..999 before 1970 too: a localMs of -1 gives seconds -1 and
    // millis 999.
    const auto seconds = (std::time_t) (localMs >= 0 ? localMs / 1000 : (localMs - 999) / 1000);
    const auto millis = (int) (localMs - (juce::int64) seconds * 1000);

    std::tm fields {};
    // The offset is already added, so the UTC fields of the shifted time are the local wall clock.
    gmtime_r (&seconds, &fields);

    // Seconds and milliseconds print as one fixed number, so 7 s and 45 ms become "07.045".
    auto stamp = juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%06.03f",
                                          fields.tm_year + 1900,
                                          fields.tm_mon + 1,
                                          fields.tm_mday,
                                          fields.tm_hour,
                                          fields.tm_min,
                                          fields.tm_sec + millis / 1000.0);

    if (utcOffsetSeconds == 0)
        return stamp + "Z";

    // An offset of -18000 s gives 300 minutes and "-05:00"; seconds left over in an offset are not
    // shown.
    const auto minutes = std::abs (utcOffsetSeconds) / 60;
    return stamp + (utcOffsetSeconds < 0 ? "-" : "+") + juce::String::formatted ("%02d:%02d", minutes / 60, minutes % 60);
}

DropLog::Clock DropLog::systemClock()
{
    return { []
             { return juce::Time::getCurrentTime(); },
             [] (juce::Time moment)
             { return moment.getUTCOffsetSeconds(); } };
}

DropLog::DropLog (const juce::File& logFolder, Clock logClock)
    : folder (logFolder),
      clock (std::move (logClock))
{
}

juce::Result DropLog::rotate() const
{
    const auto older = getOlderFile();

    if (older.exists() && ! older.deleteFile())
        return juce::Result::fail ("Can't remove the old drop log " + older.getFullPathName());

    // When moving fails, deleting the current file still frees its name for a fresh log.
    if (! getFile().moveFileTo (older) && ! getFile().deleteFile())
        return juce::Result::fail ("Can't move the drop log aside: " + getFile().getFullPathName());

    return juce::Result::ok();
}

juce::Result DropLog::append (const juce::String& text) const
{
    const auto file = getFile();
    // The size is counted after the line ends are widened, since that is what gets written.
    const auto bytes = text.replace ("\n", "\r\n");
    const auto numBytes = (juce::int64) bytes.getNumBytesAsUTF8();

    // getSize gives 0 for a missing file, so the first write never rotates.
    if (file.getSize() + numBytes > kMaxBytes)
        if (const auto rotated = rotate(); rotated.failed())
            return rotated;

    if (const auto created = folder.createDirectory(); created.failed())
        return juce::Result::fail ("Can't create the drop log's folder: " + created.getErrorMessage());

    juce::FileOutputStream out (file, 16384);

    if (out.failedToOpen())
        return juce::Result::fail ("Can't open the drop log " + file.getFullPathName() + ": " + out.getStatus().getErrorMessage());

    out.write (bytes.toRawUTF8(), (size_t) numBytes);
    // Flushed before the status is read, so a failed write shows up in this call's result.
    out.flush();

    if (out.getStatus().failed())
        return juce::Result::fail ("Can't write the drop log " + file.getFullPathName() + ": " + out.getStatus().getErrorMessage());

    return juce::Result::ok();
}

juce::String DropLog::timeStamp() const
{
    const auto now = clock.now();
    return formatDropLogTime (now, clock.utcOffsetSeconds (now));
}

juce::Result DropLog::logDragTypes (const juce::String& tag, const juce::StringArray& types) const
{
    auto line = timeStamp() + "  [" + tag + "]  types: ";

    for (const auto& type : types)
        line << type << " | ";

    return append (line + "\n");
}

juce::Result DropLog::logDelivery (const juce::String& tag, const juce::String& what) const
{
    return append (timeStamp() + "  [" + tag + "]  delivered: " + what + "\n");
}

juce::Result DropLog::logTextPayload (const juce::String& text) const
{
    // Cleaned first, as the text comes from other applications. "\r\n" is replaced before its
    // parts, so a Windows line break shows as one "\n", and the cap counts characters before the
    // breaks are widened.
    const auto shown = withValidUtf8 (text).substring (0, kMaxPayloadChars).replace ("\r\n", "\\n").replace ("\r", "\\n").replace ("\n", "\\n");
    return append ("  [text-payload] " + shown + "\n");
}

juce::Result DropLog::logResolve (const juce::String& message) const
{
    return append ("  [resolve] " + message + "\n");
}

} // namespace kx
