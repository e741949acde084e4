/*
 * Feeds each input to the library code in two ways. First it goes to the library's exact reader,
 * which is checked against the framework's XML parser and the writer's form. Then it becomes the
 * file a file-backed store opens, lists as the panel would, and changes once, the change chosen by
 * the input size modulo 4. The file left behind must be unchanged after a failed change and a
 * library otherwise, with an unreadable original kept aside exactly once, and it must read back
 * with the same counts and categories.
 */
#include "core/OutsideXml.h"
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"
#include "library/LibraryDocument.h"

namespace kx::fuzz
{

namespace
{
    constexpr int lockTimeoutMs = 2000;
    // Only the first 16 categories have their samples listed.
    constexpr int maxCategoriesListed = 16;

    const juce::String savedPath { "/fuzz/Saved C3.wav" };
    const juce::String restoredPath { "/fuzz/Restored.wav" };

    bool isLibraryText (const juce::MemoryBlock& bytes)
    {
        // The bytes go through the same outside-XML parser and conversion as outside text, and
        // count as a library only when the root has the library type.
        const auto xml = parseOutsideXml (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()));
        return xml != nullptr && valueTreeFromOutsideXml (*xml).hasType (lib::kLibrary);
    }

    /** What the panel shows; returns one listed path, if any. */
    juce::String listEverything (const FileBackedLibraryStore& store)
    {
        // Stays empty when no listed category has a sample, and the file-name and prefix searches
        // are then given an empty name.
        juce::String anyPath;
        const auto categories = store.getCategories();

        for (int i = 0; i < juce::jmin (categories.size(), maxCategoriesListed); ++i)
            for (const auto& entry : store.getSamplesInCategory (categories[i]))
                if (anyPath.isEmpty())
                    anyPath = entry.path;

        for (const auto& favourite : store.getFavorites())
            store.lookup (favourite.path);

        const auto listed = juce::File::createFileWithoutCheckingPath (anyPath);
        store.findPathByFileName (listed.getFileName());
        // The prefix is the first two characters of the name without its extension, e.g. "Kick
        // 1.wav" gives "Ki".
        store.findPathByNamePrefix (listed.getFileNameWithoutExtension().substring (0, 2));
        return anyPath;
    }

    /** The library's own reader takes only text in the writer's exact form: text the guard lets
        through, read as the framework reads it, and written back byte for byte. */
    juce::Result checkExactReader (const std::uint8_t* data, std::size_t size)
    {
        const std::string_view bytes ((const char*) data, size);
        const auto exact = readExactLibraryDocument (std::make_shared<const std::string> (bytes));

        // Text the exact reader refuses is left to the store, and only accepted text is held to
        // the three checks below.
        if (! exact.has_value())
            return juce::Result::ok();

        const auto text = juce::String::createStringFromData (data, (int) size);

        if (! isSafeToParseAsXml (text))
            return juce::Result::fail ("the library's reader took text the outside-XML guard refuses");

        const auto xml = parseOutsideXml (text);

        if (xml == nullptr || ! juce::ValueTree::fromXml (*xml).isEquivalentTo (exact->toTree()))
            return juce::Result::fail ("the library's reader read the text unlike the framework's parser");

        // The document's own text must equal the input byte for byte.
        if (exact->text() != bytes)
            return juce::Result::fail ("the library's reader took text the writer would write otherwise");

        return juce::Result::ok();
    }

    juce::Result mutateOnce (FileBackedLibraryStore& store, const juce::String& listedPath, std::size_t choice)
    {
        // choice is the input size, so a 10-byte input clears the library. An 8-byte input saves
        // savedPath as a favourite with root 61.
        switch (choice % 4)
        {
            case 0:
            {
                SampleMetadata metadata;
                metadata.rootNote = 61;
                metadata.favorite = true;
                return store.save (savedPath, metadata);
            }
            case 1:
                // listedPath may be empty when nothing was listed.
                return store.removeSample (listedPath);
            case 2:
                return store.clearLibrary();
            default:
            {
                juce::ValueTree stateTree (state::kMetadataStore);
                // The restored tree names one sample, restoredPath with root 62.
                stateTree.appendChild (juce::ValueTree (lib::kSample).setProperty (lib::kPath, restoredPath, nullptr).setProperty (lib::kRootNote, 62, nullptr), nullptr);
                store.restoreFromValueTree (stateTree);
                return juce::Result::ok();
            }
        }
    }
} // namespace

juce::Result runLibrary (const std::uint8_t* data, std::size_t size)
{
    const auto folder = scratchFolder().getChildFile ("library");
    // Each input starts from an empty folder, so files kept aside by earlier inputs do not count
    // toward this one's total.
    folder.deleteRecursively();
    const auto file = folder.getChildFile ("library.xml");
    // A copy of the input, kept to compare with the file after the change.
    const juce::MemoryBlock original (data, size);

    // The exact reader is checked on the raw bytes before any file exists, so its result does not
    // depend on the store.
    if (const auto read = checkExactReader (data, size); read.failed())
        return read;

    if (! writeFile (file, data, size))
        return juce::Result::fail ("could not write " + file.getFullPathName());

    FileBackedLibraryStore store (file, lockTimeoutMs);
    const auto listedPath = listEverything (store);
    // Passing size makes the change and the later checks agree, since both go by size % 4.
    const auto mutated = mutateOnce (store, listedPath, size);

    juce::MemoryBlock written;
    file.loadFileAsData (written);

    // A change that reports failure must leave the file exactly as it was written.
    if (mutated.failed())
        return written == original ? juce::Result::ok()
                                   : juce::Result::fail ("a failed change altered the file: " + mutated.getErrorMessage());

    // A restore that names only known samples writes nothing.
    if (size % 4 == 3 && written == original)
        return juce::Result::ok();

    if (! isLibraryText (written))
        return juce::Result::fail ("the file written is not a library");

    const auto asides = folder.findChildFiles (juce::File::findFiles, false, "library.xml.unreadable-*");
    // An empty original does not count as unreadable, so it must leave no file aside.
    const auto wasUnreadable = ! original.isEmpty() && ! isLibraryText (original);

    if (asides.size() != (wasUnreadable ? 1 : 0))
        return juce::Result::fail ("unreadable file kept aside " + juce::String (asides.size()) + " times");

    if (wasUnreadable)
    {
        juce::MemoryBlock kept;
        asides.getFirst().loadFileAsData (kept);

        if (kept != original)
            return juce::Result::fail ("the file kept aside differs from the unreadable one");
    }

    // A second store opened on the written file must see the same sample count and categories as
    // the first.
    const FileBackedLibraryStore reread (file, lockTimeoutMs);

    if (reread.getTotalSampleCount() != store.getTotalSampleCount() || reread.getCategories() != store.getCategories())
        return juce::Result::fail ("the file written reads back as another library");

    // In the save case, size % 4 == 0, the saved entry must read back with root note 61.
    if (size % 4 == 0 && ! (reread.lookup (savedPath).has_value() && reread.lookup (savedPath)->rootNote == 61))
        return juce::Result::fail ("the saved settings did not reach the file");

    return juce::Result::ok();
}

} // namespace kx::fuzz
