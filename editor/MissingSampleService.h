#pragma once

#include "editor/FileDialogs.h"
#include "editor/StatusLine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kx
{

class KestrixProcessor;

/** The drawer's missing file service: recovers a token marked missing from a file or a folder the
    user chooses, or from the library, with the project's edits kept. It stands by while nothing is
    missing. The editor places its buttons in the drawer. */
class MissingSampleService
{
public:
    MissingSampleService (KestrixProcessor& processor, FileDialogs& dialogs, StatusLine& status);

    void locateFile();
    void locateFolder();
    void searchLibrary();

    /** Runs after each attempt at recovery, before its outcome is shown. */
    std::function<void()> onAttempted;

    juce::TextButton locateFileButton { "LOCATE FILE" }, locateFolderButton { "LOCATE FOLDER" },
        searchLibraryButton { "SEARCH LIBRARY" };

private:
    bool reportStandbyUnlessMissing();
    void report (const juce::Result& recovery);

    KestrixProcessor& processor;
    FileDialogs& dialogs;
    StatusLine& status;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MissingSampleService)
    JUCE_DECLARE_NON_COPYABLE (MissingSampleService)
};

} // namespace kx
