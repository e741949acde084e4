/*
 * Runs the library panel's actions against a processor's token and library, turning each
 * juce::Result into an ActionOutcome that pairs the result with the status text. collectToken
 * copies what it needs out of the token under its lock, then does the disk work with the lock
 * released: banking the file, saving the settings under the banked path, listing the collect
 * folder and loading the banked file back as the token.
 */
#include "plugin/LibraryActions.h"

#include "plugin/PluginProcessor.h"

namespace kx
{

namespace
{
    juce::String audioWildcard (const KestrixProcessor& processor)
    {
        return processor.loader.formatManager.getWildcardForAllFormats();
    }

    ActionOutcome succeeded (const juce::String& text)
    {
        return { juce::Result::ok(), text };
    }

    ActionOutcome failed (const juce::String& text)
    {
        return { juce::Result::fail (text), text };
    }

    ActionOutcome reported (const juce::Result& result, const juce::String& successText)
    {
        // On failure the error message doubles as the status text.
        return result.wasOk() ? succeeded (successText) : failed (result.getErrorMessage());
    }

    /** Where the source goes in the collect folder, copied there unless it is there already. */
    juce::Result bank (const juce::File& source, const juce::File& collectRoot, juce::File& destination)
    {
        const auto collected = collectRoot.getChildFile ("Collected");

        // A failed create is only fatal when no folder is there afterwards, so an existing folder
        // passes.
        if (collected.createDirectory().failed() && ! collected.isDirectory())
            return juce::Result::fail ("Could not create " + collected.getFullPathName());

        destination = collected.getChildFile (source.getFileName());

        // A source anywhere below the collect root, not only inside Collected, is used in place
        // and never copied.
        if (source.isAChildOf (collectRoot))
        {
            destination = source;
            return juce::Result::ok();
        }

        // A file of the same size and name is taken to be this one, banked before.
        if (destination.existsAsFile() && destination.getSize() != source.getSize())
            destination = destination.getNonexistentSibling();

        // The copy is skipped when the destination is the source itself (compared ignoring case)
        // or already exists, which is the same-name, same-size case above.
        if (! destination.getFullPathName().equalsIgnoreCase (source.getFullPathName())
            && ! destination.existsAsFile()
            && ! source.copyFileTo (destination))
            return juce::Result::fail ("Could not copy into " + collected.getFullPathName());

        return juce::Result::ok();
    }
} // namespace

ActionOutcome collectToken (KestrixProcessor& processor)
{
    juce::File source;
    SampleMetadata metadata;

    {
        // Path and settings are copied out under the lock, so the copy and the library writes
        // below run without holding it.
        const juce::ScopedLock held (processor.token.lock);

        if (processor.token.sampleStatus != SampleStatus::loaded || processor.token.samplePath.isEmpty())
            return failed ("No sample loaded.");

        source = juce::File (processor.token.samplePath);
        metadata = processor.token.buildCurrentMetadata();
    }

    if (! source.existsAsFile())
        return failed ("Source file is gone: " + source.getFileName());

    const auto collectRoot = processor.locations.collectDir;
    juce::File destination;

    if (const auto banked = bank (source, collectRoot, destination); banked.failed())
        return failed (banked.getErrorMessage());

    // Settings are stored under the banked path, not the original one.
    if (const auto saved = processor.library.save (destination.getFullPathName(), metadata); saved.failed())
        return failed (saved.getErrorMessage());

    // Collecting also lists the collect folder itself; a folder the library already lists is no failure.
    processor.library.importFolder (collectRoot, audioWildcard (processor));

    // The banked file becomes the token; the outcome is that load's result.
    return reported (processor.loadSampleFile (destination), "TOKEN BANKED / " + destination.getFileName().toUpperCase());
}

juce::Result toggleFavorite (MetadataStore& library, const juce::String& path)
{
    const auto stored = library.lookup (path);
    auto record = stored.value_or (SampleMetadata {});
    // A missing record starts from defaults, so the first toggle always marks the file a
    // favourite.
    record.favorite = stored.has_value() ? ! stored->favorite : true;
    return library.save (path, record);
}

juce::Result toggleTokenFavorite (KestrixProcessor& processor)
{
    juce::String path;

    {
        const juce::ScopedLock held (processor.token.lock);
        path = processor.token.samplePath;
    }

    // No token path means nothing to flip, reported as success.
    if (path.isEmpty())
        return juce::Result::ok();

    return toggleFavorite (processor.library, path);
}

ActionOutcome importLibraryFolder (KestrixProcessor& processor, const juce::File& folder)
{
    return reported (processor.library.importFolder (folder, audioWildcard (processor)), "LIBRARY IMPORTED");
}

ActionOutcome rescanLibrary (KestrixProcessor& processor)
{
    return reported (processor.library.rescan (audioWildcard (processor)), "LIBRARY RESCANNED");
}

ActionOutcome clearLibrary (KestrixProcessor& processor)
{
    return reported (processor.library.clearLibrary(), "LIBRARY CLEARED / FILES KEPT ON DISK");
}

ActionOutcome removeFromLibrary (KestrixProcessor& processor, const juce::String& path)
{
    return reported (processor.library.removeSample (path), "REMOVED FROM LIBRARY / FILE KEPT ON DISK");
}

} // namespace kx
