#include "engine/SampleData.h"
#include "library/LibraryStore.h"
#include "tools/Command.h"

namespace kx::tool
{
namespace
{
    /** The wildcard the plug-in passes to import and rescan: every format its loader reads. */
    juce::String audioWildcard()
    {
        SampleLoader loader;
        loader.registerAllFormats();
        return loader.formatManager.getWildcardForAllFormats();
    }

    juce::File fileArgument (const juce::String& text)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (text);
    }

    juce::String countLine (const FileBackedLibraryStore& store)
    {
        return juce::String (store.getTotalSampleCount()) + " WAVE(S) LOADED";
    }

    int importFolder (FileBackedLibraryStore& store, const juce::String& folder)
    {
        if (const auto result = store.importFolder (fileArgument (folder), audioWildcard()); result.failed())
            return fail (result.getErrorMessage());

        say ("LIBRARY IMPORTED / " + fileArgument (folder).getFullPathName());
        say (countLine (store));
        return 0;
    }

    int rescan (FileBackedLibraryStore& store)
    {
        store.rescan (audioWildcard());

        auto numMissing = 0;

        for (const auto& category : store.getCategories())
            for (const auto& entry : store.getSamplesInCategory (category))
                numMissing += entry.missing ? 1 : 0;

        say ("LIBRARY RESCANNED");
        say (countLine (store) + ", " + juce::String (numMissing) + " missing");
        return 0;
    }

    void printSection (const juce::String& label, const std::vector<FileBackedLibraryStore::Entry>& entries)
    {
        say ("v  " + label.toUpperCase());

        for (const auto& entry : entries)
            say ((entry.metadata.favorite ? "*    " : "     ") + entry.name + "\t" + entry.path + (entry.missing ? "\t(missing)" : ""));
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
        const auto path = store.containsPath (pathText) ? pathText : fileArgument (pathText).getFullPathName();

        if (! store.containsPath (path))
            return fail ("Not in the library: " + path);

        store.removeSample (path);
        say ("REMOVED FROM LIBRARY / FILE KEPT ON DISK");
        return 0;
    }

    int clear (FileBackedLibraryStore& store)
    {
        store.clearLibrary();
        say ("LIBRARY CLEARED / FILES KEPT ON DISK");
        return 0;
    }

    int find (const FileBackedLibraryStore& store, const juce::String& name)
    {
        auto path = store.findPathByFileName (name);

        if (! path.has_value())
            path = store.findPathByNamePrefix (name);

        if (! path.has_value())
            return fail ("NO LIBRARY MATCH for \"" + name + "\"");

        say (*path);
        return 0;
    }

    // For the multi-process test: many saves of distinct paths into one library file, started
    // together. Each child announces itself with a ready file, then waits for the start file.
    // The pause after each save outlasts the inter-process lock's 10 ms retry, so that waiting
    // processes get their turn in between instead of one process doing all its saves at once.
    int saveMany (const juce::StringArray& args)
    {
        const auto count = args[3].getIntValue();

        if (args.size() != 5 || count <= 0)
            return fail ("library save-many LIBRARY PREFIX COUNT START-FILE");

        const auto prefix = args[2];
        const auto startFile = fileArgument (args[4]);
        FileBackedLibraryStore store (fileArgument (args[1]));

        startFile.getSiblingFile (startFile.getFileName() + "." + prefix + ".ready").create();

        for (const auto giveUpAt = juce::Time::getMillisecondCounter() + 60000; ! startFile.exists();)
        {
            if (juce::Time::getMillisecondCounter() > giveUpAt)
                return fail ("no start signal");

            juce::Thread::sleep (1);
        }

        for (int i = 0; i < count; ++i)
        {
            SampleMetadata metadata;
            metadata.rootNote = i % 128;
            metadata.analysis = prefix;
            store.save ("/kestrix-concurrency/" + prefix + "/sample " + juce::String (i) + ".wav", metadata);
            juce::Thread::sleep (20);
        }

        return 0;
    }

    int runLibrary (const juce::StringArray& args)
    {
        const auto action = args[0];

        if (action == "save-many")
            return saveMany (args);

        FileBackedLibraryStore store (libraryFileFromEnvironment());

        if (action == "import" && args.size() == 2)
            return importFolder (store, args[1]);

        if (action == "rescan" && args.size() == 1)
            return rescan (store);

        if (action == "list" && args.size() == 1)
            return list (store);

        if (action == "remove" && args.size() == 2)
            return remove (store, args[1]);

        if (action == "clear" && args.size() == 1)
            return clear (store);

        if (action == "find" && args.size() == 2)
            return find (store, args[1]);

        return fail ("usage: kestrix library import DIR | rescan | list | remove PATH | clear | find NAME");
    }

    const CommandRegistration registration { { "library",
                                               "library import DIR | rescan | list | remove PATH | clear | find NAME   (file: $KESTRIX_LIBRARY_FILE or library.xml in the content folder)",
                                               runLibrary } };
} // namespace
} // namespace kx::tool
