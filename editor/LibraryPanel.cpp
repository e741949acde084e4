#include "editor/LibraryPanel.h"

#include "editor/ArcadeFont.h"
#include "editor/Palette.h"
#include "editor/ShellTexts.h"
#include "plugin/LibraryActions.h"
#include "plugin/PluginProcessor.h"

namespace kx
{

namespace
{
    using palette::amber;
    using palette::cyan;
    const juce::String favoritesLabel ("FAVORITES");

    juce::String scaleCaption (int scale)
    {
        return scale == 1 ? "MAJOR" : scale == 2 ? "CHROMATIC"
                                                 : "MINOR";
    }
} // namespace

LibraryPanel::LibraryPanel (KestrixProcessor& owner, FileDialogs& fileDialogs, Clock wallClock)
    : processor (owner),
      dialogs (fileDialogs),
      clock (std::move (wallClock))
{
    titleLabel.setText ("GAME SELECT / LIBRARY", juce::dontSendNotification);
    titleLabel.setFont (arcadeFont (15.0f, true));
    titleLabel.setColour (juce::Label::textColourId, amber);

    countLabel.setFont (arcadeFont (11.0f, false));
    countLabel.setColour (juce::Label::textColourId, juce::Colours::lightgrey);

    listBox.setModel (this);
    listBox.setRowHeight (24);
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xd1050912));

    addAndMakeVisible (titleLabel);

    for (auto* button : { &importFolderButton, &collectButton, &rescanButton, &favoriteButton, &clearButton })
        addAndMakeVisible (button);

    addAndMakeVisible (listBox);
    addAndMakeVisible (countLabel);

    for (auto* button : { &vaultRecordButton, &printTokenButton, &printKitButton, &stereoButton, &bitsButton, &scaleButton, &openVaultButton })
        addAndMakeVisible (button);

    vaultRecordButton.setComponentID ("vaultRecord");
    printTokenButton.setComponentID ("vaultPrintToken");
    printKitButton.setComponentID ("vaultPrintKit");

    const auto vaultAction = [this] (vault::Outcome (vault::Desk::*action)())
    {
        return [this, action]
        {
            report ((processor.vault.*action)());
            refreshVaultButtons();
        };
    };

    importFolderButton.onClick = [this]
    { importFolder(); };
    collectButton.onClick = [this]
    { collect(); };
    rescanButton.onClick = [this]
    { rescan(); };
    favoriteButton.onClick = [this]
    { toggleFavorite(); };
    clearButton.onClick = [this]
    { clear(); };
    vaultRecordButton.onClick = vaultAction (&vault::Desk::toggleTake);
    printTokenButton.onClick = vaultAction (&vault::Desk::printRoot);
    printKitButton.onClick = vaultAction (&vault::Desk::printKit);
    stereoButton.onClick = vaultAction (&vault::Desk::toggleStereo);
    bitsButton.onClick = vaultAction (&vault::Desk::toggleBitDepth);
    scaleButton.onClick = vaultAction (&vault::Desk::nextKitScale);
    openVaultButton.onClick = [this]
    { openVault(); };

    refreshVaultButtons();
    refresh();
}

LibraryPanel::~LibraryPanel()
{
    listBox.setModel (nullptr);
}

//==============================================================================
void LibraryPanel::refresh()
{
    const auto changeCount = processor.library.getChangeCount();

    if (! listed || changeCount != listedChangeCount || collapsedSections != listedCollapsedSections)
    {
        rebuildRows();
        listed = true;
        listedChangeCount = changeCount;
        listedCollapsedSections = collapsedSections;
    }

    listBox.updateContent();
    listBox.repaint();
}

void LibraryPanel::rebuildRows()
{
    listing = processor.library.getListing();
    sections.clear();
    sections.reserve (listing->categories.size() + 1);
    numRows = 0;

    const auto addSection = [this] (const juce::String& label, const std::shared_ptr<const ListedSamples>& samples)
    {
        sections.push_back ({ label, samples, numRows });
        numRows += 1 + (collapsedSections.contains (label) ? 0 : (int) samples->size());
    };

    addSection (favoritesLabel, listing->favorites);

    for (const auto& category : listing->categories)
        addSection (category.name, category.samples);

    countLabel.setText (juce::String (listing->numSamples) + " WAVE(S) LOADED", juce::dontSendNotification);
}

std::pair<const LibraryPanel::Section*, const LibraryChild*> LibraryPanel::locate (int row) const
{
    if (! juce::isPositiveAndBelow (row, numRows))
        return { nullptr, nullptr };

    const auto section = std::prev (std::upper_bound (sections.begin(), sections.end(), row, [] (int r, const Section& s)
                                                      { return r < s.firstRow; }));

    if (row == section->firstRow)
        return { &*section, nullptr };

    return { &*section, (*section->samples)[(size_t) (row - section->firstRow - 1)].get() };
}

LibraryPanel::Row LibraryPanel::getRow (int row) const
{
    const auto [section, sample] = locate (row);

    if (section == nullptr)
        return {};

    if (sample == nullptr)
        return { true, section->label, {} };

    return { false, {}, FileBackedLibraryStore::entryOf (*sample) };
}

void LibraryPanel::refreshVaultButtons()
{
    const auto& settings = processor.vault.settings;
    stereoButton.setButtonText (settings.stereo ? "STEREO" : "MONO");
    bitsButton.setButtonText (settings.bits >= 24 ? "24 BIT" : "16 BIT");
    scaleButton.setButtonText (scaleCaption (processor.vault.kitScale));

    const auto taking = processor.vault.getRecorder().isTakeRunning();
    vaultRecordButton.setToggleState (taking, juce::dontSendNotification);

    if (! taking)
        vaultRecordButton.setButtonText ("VAULT REC");
}

void LibraryPanel::disarm()
{
    armedRemovalPath.clear();
    clearArmed = false;
    clearButton.setButtonText ("CLEAR");
    clearButton.setToggleState (false, juce::dontSendNotification);
    stopTimer();
}

void LibraryPanel::followVault()
{
    const auto& recorder = processor.vault.getRecorder();
    const auto recorderState = recorder.getState();

    if (recorderState == vault::Recorder::armed || recorderState == vault::Recorder::rolling)
    {
        vaultRecordButton.setButtonText (shell::takeClockText (recorder.getFramesWritten(), processor.getCurrentSampleRate()));
        vaultRecordButton.setToggleState (true, juce::dontSendNotification);
    }
    else if (vaultRecordButton.getToggleState())
    {
        refreshVaultButtons();
    }

    const auto vaulted = std::exchange (processor.vault.lastFile, {});
    if (vaulted.isNotEmpty())
        post ("VAULTED / " + juce::File (vaulted).getFileName().toUpperCase());
}

void LibraryPanel::post (const juce::String& text, bool isFailure)
{
    if (onStatus != nullptr)
        onStatus (text, isFailure);
}

void LibraryPanel::arm()
{
    armedAtMs = clock();
    startTimer (armedTickMs);
}

void LibraryPanel::lapseIfExpired()
{
    // A click decides by the clock too, so a late timer tick cannot turn a lapsed arming into a confirmation.
    if ((clearArmed || armedRemovalPath.isNotEmpty()) && clock() - armedAtMs > armedLapseMs)
    {
        disarm();
        listBox.repaint();
    }
}

//==============================================================================
int LibraryPanel::getNumRows()
{
    return numRows;
}

LibraryPanel::RowLook LibraryPanel::lookOfRow (int row, bool selected) const
{
    const auto [section, sample] = locate (row);

    if (section == nullptr)
        return {};

    if (sample == nullptr)
        return { (collapsedSections.contains (section->label) ? ">  " : "v  ") + section->label.toUpperCase(), cyan, true };

    const auto selectedFill = selected ? palette::cyan.withAlpha ((juce::uint8) 0x38) : juce::Colours::transparentBlack;

    if (armedRemovalPath.isNotEmpty() && armedRemovalPath == sample->path)
        return { "REMOVE? RIGHT-CLICK AGAIN", palette::error, true, selectedFill.overlaidWith (juce::Colour (0x59ff0000)) };

    if (sample->favorite)
        return { "*    " + sample->name, amber, true, selectedFill };

    return { "     " + sample->name, juce::Colours::white, false, selectedFill };
}

void LibraryPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, numRows))
        return;

    const auto look = lookOfRow (row, selected);

    if (! look.fill.isTransparent())
    {
        g.setColour (look.fill);
        g.fillRect (0, 0, width, height);
    }

    g.setColour (look.textColour);
    g.setFont (arcadeFont (12.0f, look.bold));
    g.drawText (look.text, 6, 0, juce::jmax (0, width - 12), height, juce::Justification::centredLeft, true);
}

void LibraryPanel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (! juce::isPositiveAndBelow (row, numRows))
        return;

    lapseIfExpired();
    const auto line = getRow (row);

    if (e.mods.isRightButtonDown())
    {
        if (line.isHeader)
            return;

        if (line.entry.path != armedRemovalPath)
        {
            armedRemovalPath = line.entry.path;
            arm();
            listBox.repaint();
            post ("REMOVE " + line.entry.name.toUpperCase() + "? RIGHT-CLICK AGAIN");
            return;
        }

        const auto removed = removeFromLibrary (processor, line.entry.path);
        disarm();
        refresh();
        report (removed);
        return;
    }

    if (armedRemovalPath.isNotEmpty())
    {
        disarm();
        listBox.repaint();
    }

    if (line.isHeader)
    {
        if (collapsedSections.contains (line.label))
            collapsedSections.removeString (line.label);
        else
            collapsedSections.add (line.label);

        refresh();
    }
}

void LibraryPanel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (const auto [section, sample] = locate (row); sample != nullptr && ! sample->missing && onLoad != nullptr)
        onLoad (juce::File (sample->path));
}

void LibraryPanel::timerCallback()
{
    if (clock() - armedAtMs > armedLapseMs)
    {
        disarm();
        listBox.repaint();
    }
}

//==============================================================================
void LibraryPanel::importFolder()
{
    dialogs.chooseFolder ("Import sample folder", [safeThis = juce::Component::SafePointer<LibraryPanel> (this)] (const juce::File& folder)
                          {
        if (safeThis == nullptr || ! folder.isDirectory())
            return;

        const auto imported = importLibraryFolder (safeThis->processor, folder);
        safeThis->report (imported);
        safeThis->refresh(); });
}

void LibraryPanel::collect()
{
    const auto collected = collectToken (processor);
    report (collected);
    refresh();
}

void LibraryPanel::rescan()
{
    const auto rescanned = rescanLibrary (processor);
    refresh();
    report (rescanned);
}

void LibraryPanel::toggleFavorite()
{
    const auto toggled = toggleTokenFavorite (processor);
    refresh();

    if (toggled.failed())
        post (toggled.getErrorMessage(), true);
}

void LibraryPanel::clear()
{
    lapseIfExpired();

    if (! clearArmed)
    {
        clearArmed = true;
        clearButton.setButtonText ("SURE?");
        clearButton.setToggleState (true, juce::dontSendNotification);
        arm();
        post ("CLEAR LIBRARY? CLICK SURE? TO CONFIRM");
        return;
    }

    const auto cleared = clearLibrary (processor);
    disarm();
    refresh();
    report (cleared);
}

void LibraryPanel::openVault()
{
    report (processor.vault.reveal());
}

//==============================================================================
void LibraryPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xf2050a11));
    g.fillRoundedRectangle (bounds, 8.0f);

    g.setColour (palette::amber.withAlpha ((juce::uint8) 0xb8));
    g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, bounds.getWidth() - 2.0f), juce::jmax (0.0f, bounds.getHeight() - 2.0f), 8.0f, 1.5f);
}

void LibraryPanel::resized()
{
    auto area = getLocalBounds().reduced (10);

    const auto splitRow = [&area] (int height, std::initializer_list<juce::Button*> buttons)
    {
        auto row = area.removeFromTop (height);
        const auto part = row.getWidth() / (int) buttons.size();
        auto index = 0;

        for (auto* button : buttons)
        {
            const auto isLast = ++index == (int) buttons.size();
            button->setBounds ((isLast ? row : row.removeFromLeft (part)).reduced (1));
        }
    };

    titleLabel.setBounds (area.removeFromTop (25));
    importFolderButton.setBounds (area.removeFromTop (30).reduced (1));
    collectButton.setBounds (area.removeFromTop (30).reduced (1));
    splitRow (30, { &rescanButton, &favoriteButton, &clearButton });
    splitRow (30, { &vaultRecordButton, &printTokenButton, &printKitButton });
    splitRow (26, { &stereoButton, &bitsButton, &scaleButton, &openVaultButton });
    countLabel.setBounds (area.removeFromBottom (20));

    area.removeFromTop (5);
    area.removeFromBottom (5);
    listBox.setBounds (area);
}

void LibraryPanel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A list that cannot scroll hands the wheel back up to this panel; then it goes on to the parent.
    if (forwardingWheel)
    {
        Component::mouseWheelMove (e, wheel);
        return;
    }

    const juce::ScopedValueSetter<bool> forwarding (forwardingWheel, true);
    listBox.mouseWheelMove (e.getEventRelativeTo (&listBox), wheel);
}

} // namespace kx
