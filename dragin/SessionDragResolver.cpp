/*
 * Turns text dragged out of a host's arrangement into an audio file to load and an optional trim.
 * resolveSessionDrag first reads any XML in the text with visit, which gathers numeric start and
 * end values into an EventRange. It then searches the text for an existing audio path through
 * findAudioPathInText and tryCandidate, and fits the gathered range to that file's shape with
 * fitEventRange. If no path is found, it tries lines that are absolute paths on their own, then
 * the first non-blank line as a name in the library. Every outcome is built by load or failure,
 * and progress messages go out through the optional log callback.
 */
#include "dragin/SessionDragResolver.h"

#include "core/OutsideXml.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace kx
{

namespace
{
    // ".aif" comes before ".aiff": an AIFF path is first tried cut short, fails, and is then found whole.
    const char* const exts[] = { ".wav", ".aif", ".aiff", ".flac", ".mp3", ".m4a", ".ogg" };

    // Each value list is capped at 8 entries, so fitAtScale tries at most 64 start and end pairs.
    constexpr int kMaxRangeValuesTried = 8;
    constexpr int kMaxSummaryLengthBeforeAdding = 499;
    constexpr int kSummaryValueChars = 40;
    constexpr int kFailedNameChars = 28;

    // Characters that end a path in markup or quoted text. A space is not among them, so a path
    // may contain spaces, and a name directly before the path stays attached for tryCandidate to
    // cut off.
    bool isPathDelimiter (juce::juce_wchar c)
    {
        return c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '<' || c == '=' || c == '>';
    }

    std::optional<juce::File> existingFile (const juce::String& attempt)
    {
        // Only absolute or home-relative text is tried, because juce::File expects a full path. A
        // bare name or a relative fragment gives nothing.
        if (! attempt.startsWith ("~") && ! attempt.startsWith ("/"))
            return std::nullopt;

        const juce::File file (attempt);
        // A directory of that name does not count as a match.
        return file.existsAsFile() ? std::optional<juce::File> (file) : std::nullopt;
    }

    juce::String localPathOfFileUrl (const juce::String& candidate)
    {
        // Decoded here rather than by the framework's URL: it takes the scheme only in lower case,
        // reads "#" and "?" in a file name as an anchor and parameters, and turns escapes into
        // strings before anyone knows they spell well-formed UTF-8.
        auto path = candidate.substring (7);

        if (path.startsWithIgnoreCase ("localhost/"))
            path = path.substring (9);

        return decodeEscapes (path, false);
    }

    // Tries the text as it stands, then with escapes decoded, then from its first slash. For
    // example, "Kick/Users/a.wav" is found as "/Users/a.wav". Only the first slash is tried, and
    // only on the undecoded text.
    std::optional<juce::File> tryCandidate (juce::String candidate)
    {
        if (candidate.startsWithIgnoreCase ("file://"))
            candidate = localPathOfFileUrl (candidate);

        if (auto file = existingFile (candidate))
            return file;

        if (auto file = existingFile (decodeEscapes (candidate, true)))
            return file;

        if (const auto firstSlash = candidate.indexOfChar ('/'); firstSlash > 0)
            return existingFile (candidate.substring (firstSlash));

        return std::nullopt;
    }

    // Numbers gathered from clip XML, in document order: values under start-like keys and values
    // under end-like keys. It also holds a readable digest of the attributes for the log.
    struct EventRange
    {
        std::vector<double> starts, ends;
        juce::String summary;
    };

    bool isNumeric (const juce::String& value)
    {
        // Allows only digits, dots and minus signs, so a value with an exponent, a space or a unit
        // such as "1.5s" is rejected.
        return value.isNotEmpty() && value.containsOnly ("0123456789.-");
    }

    void classify (const juce::String& key, const juce::String& value, EventRange& range)
    {
        if (! isNumeric (value))
            return;

        // Start words are checked first, so a key that holds both kinds of word, such as
        // "endoffset", counts as a start.
        if (key.contains ("start") || key.contains ("begin") || key.contains ("offset"))
            range.starts.push_back (value.getDoubleValue());
        else if (key.contains ("stop") || key.contains ("end"))
            range.ends.push_back (value.getDoubleValue());
    }

    // Walks the XML depth-first in document order. Each attribute is summarised and classified. An
    // element whose first child is text, or which has no children, is then classified by its own
    // tag and trimmed text, so <Start>44100</Start> adds 44100 to the starts.
    void visit (const juce::XmlElement& element, EventRange& range)
    {
        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            const auto name = element.getAttributeName (i).toLowerCase();
            const auto value = element.getAttributeValue (i);

            // Each entry shows at most 40 characters of its value. Once the summary passes 499
            // characters, attributes are still classified but no longer summarised, and the last
            // entry added can push the summary past 500.
            if (range.summary.length() <= kMaxSummaryLengthBeforeAdding)
                range.summary << element.getTagName() << "." << name << "=" << value.substring (0, kSummaryValueChars) << "  ";

            classify (name, value, range);
        }

        const auto* first = element.getFirstChildElement();

        if (first != nullptr && ! first->isTextElement())
            visit (*first, range);
        else
            classify (element.getTagName().toLowerCase(), element.getAllSubText().trim(), range);

        // Siblings of the first child are visited whether or not the first child was text, so
        // elements nested inside mixed content are still reached.
        for (auto* child = first != nullptr ? first->getNextElement() : nullptr; child != nullptr; child = child->getNextElement())
            visit (*child, range);
    }

    void log (const SessionDragSources& sources, const juce::String& message)
    {
        if (sources.log)
            sources.log (message);
    }

    // Pairs the first eight starts with the first eight ends, in order. It takes the first pair
    // where the start is not negative, the end lies more than 100 samples past the start, and the
    // end is no more than 1% past the file's length.
    std::optional<TrimRange> fitAtScale (const EventRange& range, double scale, juce::int64 length, const SessionDragSources& sources)
    {
        const auto numStarts = juce::jmin ((int) range.starts.size(), kMaxRangeValuesTried);
        const auto numEnds = juce::jmin ((int) range.ends.size(), kMaxRangeValuesTried);

        for (int i = 0; i < numStarts; ++i)
        {
            const auto s = range.starts[(size_t) i] * scale;

            if (s < 0.0)
                continue;

            for (int j = 0; j < numEnds; ++j)
            {
                const auto e = range.ends[(size_t) j] * scale;

                if (s + 100.0 < e && e <= (double) length * 1.01)
                {
                    log (sources, "event range applied: " + juce::String (s) + ".." + juce::String (e) + " smp");
                    // Ends at or next to the file's edges become -1. With 441000 samples, start 0
                    // and end 441000 give { -1, -1 }, while a start of 2 is kept as 2.
                    return TrimRange { s <= 1.0 ? -1.0 : s, e >= (double) (length - 1) ? -1.0 : e };
                }
            }
        }

        return std::nullopt;
    }

    /** The clip's range tried as sample positions, then as seconds. */
    std::optional<TrimRange> fitEventRange (const EventRange& range, const AudioShape& shape, const SessionDragSources& sources)
    {
        if (range.starts.empty() || range.ends.empty())
            return std::nullopt;

        if (auto trim = fitAtScale (range, 1.0, shape.lengthInSamples, sources))
            return trim;

        // The second try reads the values as seconds. Starts {1.5} and ends {3.0} fail as samples
        // because they are under 100 apart, but at 44100 Hz they fit as 66150..132300.
        return fitAtScale (range, shape.sampleRate, shape.lengthInSamples, sources);
    }

    // A loaded outcome carries no trim; resolveSessionDrag adds one afterwards if the file's shape
    // is known.
    SessionDragOutcome load (const juce::File& file)
    {
        return { file, std::nullopt, { "SESSION DRAG / " + file.getFileName().toUpperCase(), false } };
    }

    SessionDragOutcome failure (const juce::String& status)
    {
        // The empty file makes resolved() return false, so the editor only shows the status.
        return { {}, std::nullopt, { status, true } };
    }

    // Looks the name up exactly, then with each extension in table order, then as a prefix. It
    // returns the first stored path whose file still exists, so a path whose file is gone falls
    // through to the next lookup.
    std::optional<juce::File> findInLibrary (const FileBackedLibraryStore& library, const juce::String& name)
    {
        const auto usable = [] (const std::optional<juce::String>& path) -> std::optional<juce::File>
        {
            if (! path.has_value())
                return std::nullopt;

            const juce::File file (*path);
            return file.existsAsFile() ? std::optional<juce::File> (file) : std::nullopt;
        };

        if (auto file = usable (library.findPathByFileName (name)))
            return file;

        for (const auto* ext : exts)
            if (auto file = usable (library.findPathByFileName (name + ext)))
                return file;

        return usable (library.findPathByNamePrefix (name));
    }
} // namespace

juce::String findAudioPathInText (const juce::String& rawText)
{
    const auto text = withValidUtf8 (rawText);
    const auto chars = text.toUTF32();
    const auto numChars = text.length();

    // For each position, where the path that ends there would start.
    std::vector<int> pathStart ((size_t) numChars + 1, 0);

    // pathStart[i] is the index just after the last delimiter before i. In src="/a/b.wav", the
    // quote at index 4 makes pathStart[9] equal 5, so the ".wav" found at index 9 yields
    // "/a/b.wav".
    for (int i = 0; i < numChars; ++i)
        pathStart[(size_t) i + 1] = isPathDelimiter (chars[i]) ? i + 1 : pathStart[(size_t) i];

    for (const auto* ext : exts)
    {
        const auto extLength = (int) std::strlen (ext);

        // All matches of one extension, in text order, are tried before the next extension's. A
        // later .wav path therefore wins over an earlier .aiff one, and the first candidate that
        // exists ends the search.
        for (auto match = text.indexOfIgnoreCase (0, ext); match >= 0; match = text.indexOfIgnoreCase (match + extLength, ext))
        {
            const auto start = pathStart[(size_t) match];

            if (const auto file = tryCandidate (text.substring (start, match + extLength).trim()))
                return file->getFullPathName();
        }
    }

    return {};
}

std::optional<AudioShape> readAudioShape (juce::AudioFormatManager& formats, const juce::File& file, juce::int64 maxFrames)
{
    struct stat info
    {
    };

    // Opening a pipe or a device to read its header would wait forever.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return std::nullopt;

    // The reader is owned here and freed on every return.
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    // A non-positive rate is refused because fitEventRange multiplies second values by it.
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return std::nullopt;

    // The length is capped at maxFrames so that trims are checked against the frames the loader
    // keeps.
    return AudioShape { juce::jmin (reader->lengthInSamples, maxFrames), reader->sampleRate };
}

SessionDragOutcome resolveSessionDrag (const juce::String& rawText, const SessionDragSources& sources)
{
    const auto text = withValidUtf8 (rawText);
    EventRange range;

    // The XML is read before the path search, but its range is used only if that search finds a
    // file.
    if (const auto xml = parseOutsideXml (text))
    {
        visit (*xml, range);
        log (sources, "xml parsed; attrs: " + range.summary);
    }

    if (const auto path = findAudioPathInText (text); path.isNotEmpty())
    {
        auto outcome = load (juce::File (path));

        // With no audioShape callback, or when it returns nothing, the file loads untrimmed.
        if (sources.audioShape)
            if (const auto shape = sources.audioShape (outcome.file))
                outcome.trim = fitEventRange (range, *shape, sources);

        return outcome;
    }

    juce::StringArray lines;
    lines.addLines (text);

    // Second pass: a line that is a quoted or bare absolute path, with a leading ~ expanded to the
    // home folder. It loads only if the file exists and canLoad accepts it, so with no canLoad
    // this pass loads nothing.
    for (const auto& line : lines)
    {
        auto token = line.trim().unquoted();

        if (token.startsWith ("~"))
            token = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + token.substring (1);

        if (! token.startsWith ("/"))
            continue;

        if (const juce::File file (token); file.existsAsFile() && sources.canLoad && sources.canLoad (file))
            return load (file);
    }

    std::optional<juce::String> name;

    // Third pass: the first non-blank line, trimmed and unquoted, becomes the name. A text made
    // only of blank lines fails here.
    for (const auto& line : lines)
    {
        if (line.trim().isNotEmpty())
        {
            name = line.trim().unquoted();
            break;
        }
    }

    if (! name.has_value())
        return failure ("SESSION DRAG CARRIED NO USABLE DATA");

    if (sources.library != nullptr)
        if (const auto file = findInLibrary (*sources.library, *name))
            return load (*file);

    // The name shown in the message is cut to 28 characters and upper-cased.
    return failure ("CAN'T RESOLVE '" + name->substring (0, kFailedNameChars).toUpperCase() + "' / IMPORT AUDIO FOLDER + RESCAN, OR BOUNCE SELECTION FIRST");
}

} // namespace kx
