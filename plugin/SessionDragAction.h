#pragma once

#include "dragin/SessionDragResolver.h"
#include "engine/SampleLoader.h"

#include <functional>

namespace kx
{

class KestrixProcessor;

/** Resolves a session drag's text against the loader's formats and the library, writing each step
    to the drop log in contentDir. A log that cannot be written does not stop the resolution; it is
    reported to logFailed when one is given. */
SessionDragOutcome resolveSessionDrag (SampleLoader& loader, const FileBackedLibraryStore& library, const juce::File& contentDir,
                                       const juce::String& text, const std::function<void (const juce::Result&)>& logFailed = {});

/** The same with the processor's loader, library and content folder. */
SessionDragOutcome resolveSessionDrag (KestrixProcessor& processor, const juce::String& text);

} // namespace kx
