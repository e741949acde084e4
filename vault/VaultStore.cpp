/*
 * Builds file names for vault output and lists the vault folder. legalStem() and the free-name
 * helpers shape output names. Store::rescan() rebuilds items from the folder's direct children: a
 * subfolder holding at least one WAV becomes a kit, a WAV file becomes a single item with its
 * length read from its header, and names that start with a dot or contain ".tmp" are skipped.
 * Items are sorted newest first by modification time in milliseconds, read through stat().
 */
#include "vault/VaultStore.h"
#include "vault/FolderOpener.h"

#include "engine/SampleLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <sys/stat.h>

namespace kx::vault
{

namespace
{
    bool isLegalCharacter (juce::juce_wchar c) noexcept
    {
        constexpr const char* pathCharacters = R"(\/:*?"<>|)";
        // Control characters below 32 and DEL are dropped. Non-ASCII characters are kept, and
        // ASCII characters are kept unless they appear in the reserved list above.
        return c >= 32 && c != 127 && (c > 127 || std::strchr (pathCharacters, (int) c) == nullptr);
    }

    juce::String trimTrailingDotsAndSpaces (juce::String text)
    {
        text = text.trim();

        // The text is trimmed after each drop. Example: "Bass . ." becomes "Bass .", then "Bass".
        while (text.endsWithChar ('.') || text.endsWithChar (' '))
            text = text.dropLastCharacters (1).trim();

        return text;
    }

    // The framework keeps only whole seconds on Linux, too coarse to order a print and a kit made together.
    juce::int64 modificationMs (const juce::File& file)
    {
        struct stat info;

        // An unreadable file counts as time 0 and sorts last.
        if (stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return 0;

#if JUCE_MAC
        const auto& modified = info.st_mtimespec;
#else
        const auto& modified = info.st_mtim;
#endif

        // Example: 12 s and 345,678,901 ns give 12,345 ms.
        return (juce::int64) modified.tv_sec * 1000 + (juce::int64) modified.tv_nsec / 1'000'000;
    }

    double wavLengthSeconds (const juce::File& file)
    {
        // Opening a named pipe would wait for a writer that never comes.
        if (! isRegularFile (file))
            return 0.0;

        auto stream = file.createInputStream();

        if (stream == nullptr)
            return 0.0;

        juce::WavAudioFormat wav;
        const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

        if (reader == nullptr || reader->sampleRate <= 0.0)
            return 0.0;

        return (double) reader->lengthInSamples / reader->sampleRate;
    }

    std::optional<Item> makeItem (const juce::File& child)
    {
        Item item;
        item.file = child;
        item.modifiedMs = modificationMs (child);

        if (child.isDirectory())
        {
            // Counts only WAV files directly inside the folder, not in deeper folders.
            const auto numWavs = child.getNumberOfChildFiles (juce::File::findFiles, "*.wav");

            // A folder without WAVs is not listed.
            if (numWavs == 0)
                return std::nullopt;

            item.name = child.getFileName();
            item.isKit = true;
            item.fileCount = numWavs;
            return item;
        }

        if (! child.getFileName().endsWithIgnoreCase (".wav"))
            return std::nullopt;

        item.name = child.getFileNameWithoutExtension();
        item.lengthSeconds = wavLengthSeconds (child);
        return item;
    }
} // namespace

juce::String legalStem (juce::String text, int maxLength)
{
    juce::String kept;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (isLegalCharacter (*p))
            kept += *p;

    // Collapses runs of spaces. Example: "A    B" becomes "A B".
    while (kept.contains ("  "))
        kept = kept.replace ("  ", " ");

    kept = trimTrailingDotsAndSpaces (kept);

    // Trimming after the cut removes a space the cut left at the end.
    if (kept.length() > maxLength)
        kept = kept.substring (0, maxLength).trim();

    // A name with no legal characters becomes "TOKEN".
    return kept.isEmpty() ? juce::String ("TOKEN") : kept;
}

juce::File freeFileName (const juce::File& wanted)
{
    return wanted.getNonexistentSibling();
}

juce::File freeFolderName (const juce::File& wanted)
{
    if (! wanted.exists())
        return wanted;

    // A bracketed number is added to the folder's name until the name is free.
    return wanted.getParentDirectory().getNonexistentChildFile (wanted.getFileName(), {}, true);
}

Store::Store (const juce::File& vaultFolder)
    : folder (vaultFolder)
{
}

juce::Result Store::ensureDir (const juce::File& dir)
{
    // An existing folder counts as success; otherwise one creation is attempted.
    if (dir.isDirectory() || dir.createDirectory().wasOk())
        return juce::Result::ok();

    return juce::Result::fail ("Could not create " + dir.getFullPathName());
}

juce::Result Store::reveal() const
{
    if (const auto made = ensureDir (folder); made.failed())
        return made;

    return openFolderOnDesktop (folder);
}

void Store::rescan()
{
    items.clear();

    if (! folder.isDirectory())
        return;

    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
    {
        const auto name = child.getFileName();

        // Skips the recorder's hidden ".kx_take_…tmp.wav" files and any other temporary file.
        if (name.startsWithChar ('.') || name.contains (".tmp"))
            continue;

        if (auto item = makeItem (child))
            items.push_back (std::move (*item));
    }

    // A stable sort keeps the folder's listing order for items with equal times.
    std::stable_sort (items.begin(), items.end(), [] (const Item& a, const Item& b)
                      { return a.modifiedMs > b.modifiedMs; });
}

} // namespace kx::vault
