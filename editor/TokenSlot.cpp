/*
 * Wires the INSERT TOKEN button to an asynchronous file chooser filtered to the loader's formats,
 * and funnels each chosen file through insert, which asks the processor to load it, tells
 * onInserted the result, and then reports any failure on the status line.
 */
#include "editor/TokenSlot.h"

#include "editor/ArcadeLookAndFeel.h"
#include "plugin/PluginProcessor.h"

namespace kx
{

TokenSlot::TokenSlot (KestrixProcessor& owner, FileDialogs& fileDialogs, StatusLine& status)
    : processor (owner),
      dialogs (fileDialogs),
      statusLine (status)
{
    styleCabinetButton (button);
    button.setTooltip ("Insert token: choose a sample to play; dropping a file anywhere does the same");
    button.setComponentID ("tokenSlot");
    button.onClick = [this]
    { choose(); };
}

void TokenSlot::insert (const juce::File& file)
{
    const auto result = processor.insertToken (file);

    if (onInserted != nullptr)
        onInserted (result.wasOk());

    if (result.failed())
        statusLine.showFailure ("LOAD FAILED / " + result.getErrorMessage());
}

void TokenSlot::choose()
{
    const auto wildcard = processor.loader.formatManager.getWildcardForAllFormats();
    dialogs.chooseFileToOpen ("Insert sample", wildcard,
                              [this, safe = juce::Component::SafePointer<juce::Component> (&button)] (const juce::File& file)
                              {
                                  // The chooser returns later, so the choice is dropped if the
                                  // button is gone; a cancelled or non-existent file is ignored.
                                  if (safe != nullptr && file.existsAsFile())
                                      insert (file);
                              });
}

} // namespace kx
