/*
 * Builds the preset counter: the current preset's name between previous and next buttons, plus a
 * save button. Steps and saves both go through the processor, and each outcome passes through
 * report, which runs onPresetChanged before showing the result. Saving asks the file dialogs for a
 * file whose name becomes the preset name.
 */
#include "editor/PrizeCounter.h"

#include "editor/ArcadeLookAndFeel.h"
#include "editor/CabinetLayout.h"
#include "editor/Palette.h"
#include "plugin/PluginProcessor.h"

namespace kx
{

PrizeCounter::PrizeCounter (KestrixProcessor& owner, FileDialogs& fileDialogs, StatusLine& statusLine)
    : processor (owner),
      dialogs (fileDialogs),
      status (statusLine)
{
    // The counter itself takes no clicks; only its buttons do.
    setInterceptsMouseClicks (false, true);

    nameLabel.setText ("PRIZE COUNTER", juce::dontSendNotification);
    styleCabinetLabel (nameLabel, 16.0f, true, juce::Justification::centred);
    nameLabel.setColour (juce::Label::textColourId, palette::amber);
    addAndMakeVisible (nameLabel);

    for (auto* button : { &previousButton, &nextButton, &saveButton })
    {
        styleCabinetButton (*button);
        addAndMakeVisible (button);
    }

    previousButton.setTitle ("Previous preset");
    nextButton.setTitle ("Next preset");
    previousButton.setTooltip ("Previous preset; past the first, the state you had before browsing");
    nextButton.setTooltip ("Next preset; past the last, the state you had before browsing");
    saveButton.setTooltip ("Save: writes the current state as a preset of your own");

    // A step of -1 or +1 goes to the processor, and its outcome is reported the same way as a
    // save.
    previousButton.onClick = [this]
    { report (processor.stepPreset (-1)); };
    nextButton.onClick = [this]
    { report (processor.stepPreset (+1)); };
    saveButton.onClick = [this]
    { save(); };
}

void PrizeCounter::refresh()
{
    const auto name = processor.currentPresetName();
    // With no preset name, the label reads PRIZE COUNTER  /  PLAYER 1.
    nameLabel.setText ("PRIZE COUNTER  /  " + (name.isEmpty() ? juce::String ("PLAYER 1") : name), juce::dontSendNotification);
}

// The outcome is shown after the editor's refresh, which would otherwise replace it with the token's state.
void PrizeCounter::report (const ActionOutcome& outcome)
{
    if (onPresetChanged != nullptr)
        onPresetChanged();

    status.showOutcome (outcome.result, outcome.statusText);
}

void PrizeCounter::save()
{
    // The chooser starts in the user preset folder with a suggested name.
    const auto initial = processor.presets.userFolder().getChildFile ("Player Prize.kestrix");
    dialogs.chooseFileToSave ("Save prize", initial, "*.kestrix",
                              [safe = juce::Component::SafePointer<PrizeCounter> (this)] (const juce::File& chosen)
                              {
                                  // The counter may be deleted while the chooser is open, and a
                                  // default File is ignored; in either case nothing is saved.
                                  if (safe == nullptr || chosen == juce::File())
                                      return;

                                  // The file name gives the preset name: choosing " Lead .kestrix"
                                  // saves a preset called Lead.
                                  const auto name = chosen.getFileNameWithoutExtension().trim();
                                  // A blank name becomes a failed outcome with no success text.
                                  safe->report (name.isEmpty() ? ActionOutcome { juce::Result::fail ("Preset needs a name."), {} }
                                                               : safe->processor.savePreset (name));
                              });
}

void PrizeCounter::resized()
{
    layout::place ({ { &previousButton, layout::previousPreset },
                     { &nameLabel, layout::presetName },
                     { &nextButton, layout::nextPreset },
                     { &saveButton, layout::savePreset } },
                   layout::prizeCounter);
}

} // namespace kx
