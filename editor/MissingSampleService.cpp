/*
 * Wires the drawer's three recovery buttons to the processor's token. Each handler first checks
 * that the token is missing and otherwise shows a standby message. It then tries one recovery
 * route and passes a juce::Result to report, which runs onAttempted before showing the outcome.
 * The file and folder routes wait on dialogs, so their callbacks hold a weak reference. The
 * library route runs at once.
 */
#include "editor/MissingSampleService.h"

#include "editor/ArcadeLookAndFeel.h"
#include "plugin/MissingSampleRecovery.h"
#include "plugin/PluginProcessor.h"

namespace kx
{

namespace
{
    const juce::String recoveredText { "MISSING SAMPLE RECOVERED" };
} // namespace

MissingSampleService::MissingSampleService (KestrixProcessor& owner, FileDialogs& fileDialogs, StatusLine& statusLine)
    : processor (owner),
      dialogs (fileDialogs),
      status (statusLine)
{
    for (auto* button : { &locateFileButton, &locateFolderButton, &searchLibraryButton })
        styleCabinetButton (*button);

    locateFileButton.setTooltip ("Locate file: choose the missing sample's file yourself");
    locateFolderButton.setTooltip ("Locate folder: look for the missing sample's file name in a folder and below");
    searchLibraryButton.setTooltip ("Search library: look for the missing sample among the library's files");

    locateFileButton.onClick = [this]
    { locateFile(); };
    locateFolderButton.onClick = [this]
    { locateFolder(); };
    searchLibraryButton.onClick = [this]
    { searchLibrary(); };
}

// Returns true once it has shown the standby text, so each caller stops there; a token marked
// missing returns false and leaves the status line alone.
bool MissingSampleService::reportStandbyUnlessMissing()
{
    if (processor.token.view().status == SampleStatus::missing)
        return false;

    status.show ("SERVICE ON STANDBY / NO MISSING SAMPLE");
    return true;
}

void MissingSampleService::report (const juce::Result& recovery)
{
    // onAttempted runs first, and the editor's handler calls refresh, which may write the token
    // state on the status line; showing the outcome afterwards keeps it on top.
    if (onAttempted != nullptr)
        onAttempted();

    if (recovery.failed())
        status.showFailure (recovery.getErrorMessage());
    else
        status.confirm (recoveredText);
}

void MissingSampleService::locateFile()
{
    if (reportStandbyUnlessMissing())
        return;

    dialogs.chooseFileToOpen ("Locate missing sample", processor.loader.formatManager.getWildcardForAllFormats(),
                              [safe = juce::WeakReference<MissingSampleService> (this)] (const juce::File& file)
                              {
                                  // The dialog may answer after this service is gone, so the weak
                                  // reference turns a late answer into nothing; only an existing
                                  // file reaches the token.
                                  if (safe != nullptr && file.existsAsFile())
                                      safe->report (safe->processor.token.locateMissingFile (file));
                              });
}

void MissingSampleService::locateFolder()
{
    if (reportStandbyUnlessMissing())
        return;

    dialogs.chooseFolder ("Locate folder containing sample",
                          [safe = juce::WeakReference<MissingSampleService> (this)] (const juce::File& folder)
                          {
                              // Same guard as for the file route; only a real directory is
                              // searched.
                              if (safe != nullptr && folder.isDirectory())
                                  safe->report (recoverFromFolder (safe->processor.token, folder));
                          });
}

void MissingSampleService::searchLibrary()
{
    if (reportStandbyUnlessMissing())
        return;

    // recoverFromLibrary answers with a truth value rather than a Result, so a miss is given its
    // own failure text here.
    const auto recovered = recoverFromLibrary (processor.token, processor.library);
    report (recovered ? juce::Result::ok() : juce::Result::fail ("NO LIBRARY MATCH"));
}

} // namespace kx
