#include "dragin/DropLog.h"
#include "dragin/SessionDragResolver.h"
#include "engine/SampleLoader.h"
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"

namespace kx::fuzz
{

namespace
{
    /** A library that names the token sample, so library passes have something to find. */
    struct DragWorld
    {
        DragWorld()
        {
            loader.registerAllFormats();
            library.importFolder (tokenSampleFile().getParentDirectory(), loader.formatManager.getWildcardForAllFormats());
        }

        SampleLoader loader;
        FileBackedLibraryStore library { scratchFolder().getChildFile ("drag-library.xml") };
        DropLog log { scratchFolder().getChildFile ("drag-log"), DropLog::systemClock() };
    };

    DragWorld& world()
    {
        static DragWorld instance;
        return instance;
    }
} // namespace

juce::Result runSessionDrag (const std::uint8_t* data, std::size_t size)
{
    auto& w = world();
    // Drag text reaches the editor as a string that may hold any bytes; fromUTF8 would stop at the
    // check that is there for the program's own text.
    const auto* bytes = reinterpret_cast<const char*> (data);
    const auto text = juce::String (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + size));

    SessionDragSources sources;
    sources.library = &w.library;
    sources.canLoad = [&w] (const juce::File& file)
    { return w.loader.canLoad (file); };
    sources.audioShape = [&w] (const juce::File& file)
    { return readAudioShape (w.loader.formatManager, file, SampleLoader::maxFrames); };
    sources.log = [&w] (const juce::String& message)
    { w.log.logResolve (message); };

    w.log.logTextPayload (text);
    const auto outcome = resolveSessionDrag (text, sources);

    if (outcome.status.text.isEmpty())
        return juce::Result::fail ("a drag was resolved without a status text");

    if (outcome.resolved() && ! outcome.file.existsAsFile())
        return juce::Result::fail ("resolved to a file that does not exist: " + outcome.file.getFullPathName());

    if (outcome.trim.has_value())
    {
        const auto shape = readAudioShape (w.loader.formatManager, outcome.file, SampleLoader::maxFrames);
        const auto length = shape.has_value() ? (double) shape->lengthInSamples : 0.0;
        const auto [start, end] = *outcome.trim;

        // A clip may end up to one percent past the file, as hosts round their ends.
        if (! shape.has_value() || ! (start == -1.0 || (start >= 0.0 && start < length)) || ! (end == -1.0 || (end > 0.0 && end <= length * 1.01 + 1.0)))
            return juce::Result::fail ("a trim outside the file: " + juce::String (start) + ".." + juce::String (end));

        if (start >= 0.0 && end >= 0.0 && start >= end)
            return juce::Result::fail ("a trim that ends before it starts");
    }

    return juce::Result::ok();
}

} // namespace kx::fuzz
