/*
 * Resolves a session drag's text by wiring the loader, the library and a drop log in contentDir
 * into SessionDragSources, then handing them to the source-based resolveSessionDrag. The processor
 * overload passes in its own loader, library and content folder.
 */
#include "plugin/SessionDragAction.h"

#include "dragin/DropLog.h"
#include "plugin/PluginProcessor.h"

namespace kx
{

SessionDragOutcome resolveSessionDrag (SampleLoader& loader, const FileBackedLibraryStore& library, const juce::File& contentDir,
                                       const juce::String& text, const std::function<void (const juce::Result&)>& logFailed)
{
    // A local that the log lambda holds by reference, so sources must not be used after this call
    // returns.
    const DropLog log (contentDir, DropLog::systemClock());

    SessionDragSources sources;
    sources.library = &library;
    sources.canLoad = [&loader] (const juce::File& file)
    { return loader.canLoad (file); };
    sources.audioShape = [&loader] (const juce::File& file)
    { return readAudioShape (loader.formatManager, file, SampleLoader::maxFrames); };
    sources.log = [&log, &logFailed] (const juce::String& message)
    {
        // A failed log write is only reported, and only when logFailed is set; resolution goes on
        // either way.
        if (const auto written = log.logResolve (message); written.failed() && logFailed != nullptr)
            logFailed (written);
    };

    return resolveSessionDrag (text, sources);
}

SessionDragOutcome resolveSessionDrag (KestrixProcessor& processor, const juce::String& text)
{
    return resolveSessionDrag (processor.loader, processor.library, processor.locations.contentDir, text);
}

} // namespace kx
