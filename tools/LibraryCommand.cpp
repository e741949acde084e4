/*
 * Runs the library command. runLibrary reads an action word and at most one operand, then
 * dispatches by exact word and operand count to one helper. Every helper except collect works on a
 * FileBackedLibraryStore opened from the library file the environment names, prints through say
 * and returns the exit code. collect instead loads a file into a whole KestrixProcessor and opens
 * no store here. Bad input goes through fail, while failures of a well-formed command go through
 * failed, which returns 1.
 */
#include "core/Locations.h"
#include "engine/SampleLoader.h"
#include "library/LibraryStore.h"
#include "plugin/LibraryActions.h"
#include "plugin/PluginProcessor.h"
#include "tools/Arguments.h"
#include "tools/Command.h"
#include "tools/Progress.h"

#include <algorithm>

namespace kx::tool
{
namespace
{
    const juce::String usage ("library import DIR | rescan | list [--json] | remove PATH | clear | find NAME | collect FILE | favorite PATH");

    /** The wildcard the plug-in passes to import and rescan: every format its loader reads. */
    juce::String audioWildcard()
    {
        // The loader registers every format it reads, so the wildcard lists the formats the
        // plug-in's own loader handles.
        SampleLoader loader;
        loader.registerAllFormats();
        return loader.formatManager.getWildcardForAllFormats();
    }

    /** Failures of a well-formed command, as opposed to bad input. */
    int failed (const juce::String& message)
    {
        fail (message);
        return 1;
    }

    juce::String countLine (const FileBackedLibraryStore& store)
    {
        return juce::String (store.getTotalSampleCount()) + " WAVE(S) LOADED";
    }

    int importFolder (FileBackedLibraryStore& store, const juce::String& folder)
    {
        Progress progress ("importing");
        FileBackedLibraryStore::ImportCounts counts;
        const auto result = store.importFolder (
            fileFrom (folder), audioWildcard(), [&progress] (int done, int total)
            { progress.count (done, total); },
            &counts);
        progress.finish();

        // There are three outcomes. An error with nothing left out fails as bad input. Files left
        // out with none added fails as a command failure. Anything else counts as imported.
        // Example: ten files into a full library that takes seven gives added 7 and leftOut 3,
        // prints the store's message and exits with 0.
        if (result.failed() && counts.leftOut == 0)
            return fail (result.getErrorMessage());

        // A full library that took some of the files has still imported those.
        if (counts.leftOut > 0 && counts.added == 0)
            return failed (result.getErrorMessage());

        // After a partial import, the store's message takes the place of the success line.
        say (counts.leftOut > 0 ? result.getErrorMessage() : "LIBRARY IMPORTED / " + fileFrom (folder).getFullPathName());
        say (countLine (store));
        return 0;
    }

    int rescan (FileBackedLibraryStore& store)
    {
        if (const auto result = store.rescan (audioWildcard()); result.failed())
            return fail (result.getErrorMessage());

        auto numMissing = 0;

        // Missing samples are counted over every category of the listing, which the rescan above
        // has just refreshed.
        for (const auto& category : store.getListing()->categories)
            numMissing += (int) std::count_if (category.samples->begin(), category.samples->end(), [] (const auto& sample)
                                               { return sample->missing; });

        say ("LIBRARY RESCANNED");
        say (countLine (store) + ", " + juce::String (numMissing) + " missing");
        return 0;
    }

    void printSection (const juce::String& label, const std::vector<FileBackedLibraryStore::Entry>& entries)
    {
        say ("v  " + label.toUpperCase());

        // A leading * marks a favorite. Name and path are tab-separated, with (missing) appended
        // as a third field.
        for (const auto& entry : entries)
            say ((entry.metadata.favorite ? "*    " : "     ") + entry.name + "\t" + entry.path + (entry.missing ? "\t(missing)" : ""));
    }

    juce::var entriesToJson (const std::vector<FileBackedLibraryStore::Entry>& entries)
    {
        juce::Array<juce::var> list;

        for (const auto& entry : entries)
        {
            // Each DynamicObject is owned by the var that wraps it, so nothing is deleted by hand.
            auto* object = new juce::DynamicObject();
            object->setProperty ("name", entry.name);
            object->setProperty ("path", entry.path);
            object->setProperty ("category", entry.category);
            object->setProperty ("missing", entry.missing);
            object->setProperty ("favorite", entry.metadata.favorite);
            object->setProperty ("rootNote", entry.metadata.rootNote);
            list.add (juce::var (object));
        }

        return list;
    }

    int listJson (const FileBackedLibraryStore& store)
    {
        juce::Array<juce::var> categories;

        for (const auto& category : store.getCategories())
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("name", category);
            object->setProperty ("samples", entriesToJson (store.getSamplesInCategory (category)));
            categories.add (juce::var (object));
        }

        auto* library = new juce::DynamicObject();
        library->setProperty ("favorites", entriesToJson (store.getFavorites()));
        library->setProperty ("categories", categories);
        library->setProperty ("count", store.getTotalSampleCount());
        // Prints one pretty-printed JSON object holding favorites, the categories each with its
        // samples, and the total count.
        say (juce::JSON::toString (juce::var (library), true));
        return 0;
    }

    int list (const FileBackedLibraryStore& store)
    {
        printSection ("FAVORITES", store.getFavorites());

        for (const auto& category : store.getCategories())
            printSection (category, store.getSamplesInCategory (category));

        say (countLine (store));
        return 0;
    }

    int remove (FileBackedLibraryStore& store, const juce::String& pathText)
    {
        // The text is first tried as a stored path exactly as given, then as the full path of the
        // file fileFrom makes of it.
        const auto path = store.containsPath (pathText) ? pathText : fileFrom (pathText).getFullPathName();

        if (! store.containsPath (path))
            return fail ("Not in the library: " + path);

        if (const auto result = store.removeSample (path); result.failed())
            return fail (result.getErrorMessage());

        say ("REMOVED FROM LIBRARY / FILE KEPT ON DISK");
        return 0;
    }

    int clear (FileBackedLibraryStore& store)
    {
        if (const auto result = store.clearLibrary(); result.failed())
            return fail (result.getErrorMessage());

        say ("LIBRARY CLEARED / FILES KEPT ON DISK");
        return 0;
    }

    int find (const FileBackedLibraryStore& store, const juce::String& name)
    {
        // An exact file-name match takes precedence over a prefix match, and only the single path
        // found is printed.
        auto path = store.findPathByFileName (name);

        if (! path.has_value())
            path = store.findPathByNamePrefix (name);

        if (! path.has_value())
            return fail ("NO LIBRARY MATCH for \"" + name + "\"");

        say (*path);
        return 0;
    }

    /** Loads the file as the plug-in would and collects it exactly as its COLLECT SAMPLE button does. */
    int collect (const juce::String& fileText)
    {
        const auto file = fileFrom (fileText);
        KestrixProcessor processor (Locations::fromEnvironment());

        if (const auto loaded = processor.loadSampleFile (file); loaded.failed())
            return failed ("LOAD FAILED / " + loaded.getErrorMessage());

        const auto collected = collectToken (processor);

        // A failed collect is reported with the same status text the plug-in would show, and
        // returns 1.
        if (collected.result.failed())
            return failed (collected.statusText);

        say (collected.statusText);
        return 0;
    }

    int favorite (FileBackedLibraryStore& store, const juce::String& pathText)
    {
        const auto path = store.containsPath (pathText) ? pathText : fileFrom (pathText).getFullPathName();

        // A path that is not in the library is still passed to toggleFavorite when the file exists
        // on disk.
        if (! store.containsPath (path) && ! juce::File (path).existsAsFile())
            return failed ("No such sample: " + path);

        if (const auto toggled = toggleFavorite (store, path); toggled.failed())
            return failed (toggled.getErrorMessage());

        // The state is read back after the toggle. A path the store has no entry for reads as not
        // favorite through the default SampleMetadata.
        const auto isFavorite = store.lookup (path).value_or (SampleMetadata {}).favorite;
        say ((isFavorite ? "FAVORITE ON / " : "FAVORITE OFF / ") + juce::File (path).getFileName().toUpperCase());
        return 0;
    }

    const Syntax syntax { { Option::flag ("--json") }, 2 };

    int runLibrary (const juce::StringArray& args)
    {
        Arguments parsed;
        const auto read = Arguments::parse (args, syntax, parsed);
        const auto& words = parsed.positionals();
        // Both words are read before any check. A StringArray returns an empty string for an index
        // past its end, so a missing action or operand compares as empty.
        const auto action = words[0];
        const auto operand = words[1];

        if (read.failed() || (parsed.has ("--json") && action != "list"))
            return fail ("usage: kestrix " + usage);

        // The operand count must match exactly: import with no folder has one word, not two, and
        // falls through to the usage message.
        const auto takes = [&] (const char* name, int operands)
        { return action == name && words.size() == 1 + operands; };

        // collect is dispatched before the store is constructed, so it never reads the library
        // file.
        if (takes ("collect", 1))
            return collect (operand);

        FileBackedLibraryStore store (Locations::fromEnvironment().libraryFile);

        if (takes ("import", 1))
            return importFolder (store, operand);

        if (takes ("rescan", 0))
            return rescan (store);

        if (takes ("list", 0))
            return parsed.has ("--json") ? listJson (store) : list (store);

        if (takes ("remove", 1))
            return remove (store, operand);

        if (takes ("clear", 0))
            return clear (store);

        if (takes ("find", 1))
            return find (store, operand);

        if (takes ("favorite", 1))
            return favorite (store, operand);

        return fail ("usage: kestrix " + usage);
    }

    const CommandRegistration registration { { "library",
                                               usage + "   (file: $KESTRIX_LIBRARY_FILE or library.xml in the content folder; collect banks FILE in $KESTRIX_COLLECT_DIR)",
                                               runLibrary } };
} // namespace
} // namespace kx::tool
