/*
 * Browses the sample library in a list box grouped into sections: favourites first, then one
 * section per category, filtered by the search field, plus buttons for library and vault actions.
 * rebuildRows flattens the searched listing into sections, each with the row of its header, and
 * locate maps a list row back to a section and sample. The selection is remembered by section
 * label, path and name rather than by row, and showSelection puts it back after each rebuild.
 * Removing an entry or clearing the library takes an arming gesture and a second one within
 * armedLapseMs by the clock. followVault and followLibraryRestore only act on changes since their
 * last call.
 */
#include "editor/LibraryPanel.h"
#include "library/LibrarySearch.h"

#include "editor/ArcadeFont.h"
#include "editor/ArcadeLookAndFeel.h"
#include "editor/Palette.h"
#include "editor/ShellTexts.h"
#include "library/NaturalOrder.h"
#include "plugin/LibraryActions.h"
#include "plugin/PluginProcessor.h"

namespace kx
{

namespace
{
    using palette::amber;
    using palette::cyan;
    const juce::String favoritesLabel ("FAVORITES");

    /** How many folders up from the file its path first parts from the other's: 1 when their own
        folders' names differ (a file and its collected copy), 2 for two packs that both hold a
        folder of one name. */
    int partingLevel (const juce::String& path, const juce::String& other)
    {
        // E.g. /a/Kicks/k.wav against /b/Kicks/k.wav: both parents are "Kicks", so both step up,
        // "a" differs from "b", and the result is 2.
        auto mine = juce::File (path).getParentDirectory();
        auto theirs = juce::File (other).getParentDirectory();
        auto level = 1;

        // Stops at the filesystem root, where a folder is its own parent, so identical paths
        // cannot loop forever.
        while (mine.getFileName() == theirs.getFileName() && mine != mine.getParentDirectory())
        {
            mine = mine.getParentDirectory();
            theirs = theirs.getParentDirectory();
            ++level;
        }

        return level;
    }

    /** The name of the folder this many levels up; the file's own folder's name at the top. */
    juce::String folderAt (const juce::String& path, int level)
    {
        auto folder = juce::File (path).getParentDirectory();

        for (auto up = 1; up < level && folder != folder.getParentDirectory(); ++up)
            folder = folder.getParentDirectory();

        // A root folder has an empty name; the file's own folder's name is used instead.
        return folder.getFileName().isNotEmpty() ? folder.getFileName() : juce::File (path).getParentDirectory().getFileName();
    }

    juce::String scaleCaption (int scale)
    {
        // Any value other than 1 or 2 is shown as minor.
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

    searchField.setFont (arcadeFont (12.0f, false));
    searchField.setColour (juce::Label::backgroundColourId, juce::Colour (0xd1050912));
    searchField.setColour (juce::Label::outlineColourId, cyan.withAlpha ((juce::uint8) 0x60));
    searchField.setColour (juce::Label::textColourId, cyan);
    searchField.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (0xd1050912));
    searchField.setColour (juce::Label::outlineWhenEditingColourId, cyan);
    searchField.setColour (juce::Label::textWhenEditingColourId, cyan);
    searchField.setColour (juce::TextEditor::highlightColourId, cyan.withAlpha ((juce::uint8) 0x50));
    searchField.setColour (juce::CaretComponent::caretColourId, cyan);
    searchField.setTitle ("Search the library");
    searchField.setTooltip ("Search: shows the samples whose names hold what you type; Escape clears it");
    // Each change of the query rebuilds the rows through refresh.
    searchField.onQueryChange = [this]
    { refresh(); };

    listBox.setModel (this);
    listBox.setTitle ("Library");
    listBox.setRowHeight (24);
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xd1050912));

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (searchField);
    addAndMakeVisible (previewButton);
    styleCabinetButton (previewButton);
    previewButton.setClickingTogglesState (true);
    previewButton.setToggleState (true, juce::dontSendNotification);
    previewButton.setTooltip ("A click on a sample plays it once; Space plays the selected one");
    previewButton.onClick = [this]
    {
        // Turning preview off also stops any audition already playing.
        if (! previewButton.getToggleState())
            processor.audition.stop();
    };

    for (auto* button : { &importFolderButton, &collectButton, &rescanButton, &favoriteButton, &clearButton })
        addAndMakeVisible (button);

    addAndMakeVisible (listBox);
    addAndMakeVisible (countLabel);

    for (auto* button : { &vaultRecordButton, &printTokenButton, &printKitButton, &stereoButton, &bitsButton, &scaleButton, &openVaultButton })
        addAndMakeVisible (button);

    const std::pair<juce::Button*, const char*> tips[] = {
        { &importFolderButton, "Import folder: adds every sample in a folder to the library" },
        { &collectButton, "Collect sample: copies the token's file, with its settings, into the library's own folder" },
        { &rescanButton, "Rescan: looks for every library file again and marks the missing ones" },

        { &favoriteButton, "Favorite: marks the selected sample as a favourite, or unmarks it" },
        { &clearButton, "Clear: empties the library after a second click; no file is deleted" },
        { &vaultRecordButton, "Vault rec: records what the plug-in plays into a take in the vault; click again to stop" },
        { &printTokenButton, "Print token: writes the token played at its root note into the vault" },
        { &printKitButton, "Print kit: writes one file per note of the kit's scale into the vault" },
        { &openVaultButton, "Open vault: shows the vault's folder" },
    };

    for (const auto& [button, tip] : tips)
        button->setTooltip (tip);

    vaultRecordButton.setComponentID ("vaultRecord");
    printTokenButton.setComponentID ("vaultPrintToken");
    printKitButton.setComponentID ("vaultPrintKit");

    // Wraps a Desk member function: it runs on the processor's vault, reports its outcome, then
    // relabels the vault buttons, because the action may change the settings or the take state
    // they show.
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

    // Labels and rows are filled once before the panel is first shown.
    refreshVaultButtons();
    refresh();
}

LibraryPanel::~LibraryPanel()
{
    // The model is detached so the list box keeps no pointer to this panel while the panel's
    // members are destroyed.
    listBox.setModel (nullptr);
}

//==============================================================================
void LibraryPanel::refresh()
{
    const auto changeCount = processor.library.getChangeCount();

    // The rows are rebuilt only on first use or when the library's change count, the folded
    // sections or the query changed; otherwise only the selection and the painting are brought up
    // to date.
    if (! listed || changeCount != listedChangeCount || collapsedSections != listedCollapsedSections
        || searchField.query() != listedSearch)
    {
        rebuildRows();
        listed = true;
        listedChangeCount = changeCount;
        listedCollapsedSections = collapsedSections;
        listedSearch = searchField.query();
    }

    {
        // The rows may have moved under the list's selection; the entry's own row is chosen below.
        const juce::ScopedValueSetter<bool> showing (showingSelection, true);
        // While the flag is set, selectedRowsChanged ignores the list's reports, so whatever row
        // now sits at the old index cannot replace the remembered entry.
        listBox.updateContent();
    }

    showSelection();
    listBox.repaint();
}

std::pair<const LibraryPanel::Section*, int> LibraryPanel::findSelected() const
{
    const auto indexIn = [this] (const Section& section, bool bySortedPlace)
    {
        const auto& samples = *section.samples;
        auto at = samples.end();

        if (bySortedPlace)
        {
            // The binary search relies on each section being sorted by natural, case-blind name
            // and then by path; the remembered name stands in for the value's name, and the path
            // only breaks ties.
            at = std::lower_bound (samples.begin(), samples.end(), selectedPath, [this] (const auto& child, const juce::String& path)
                                   {
                const auto byName = compareNaturalIgnoringCase (child->name, selectedName);
                return byName != 0 ? byName < 0 : child->path.compare (path) < 0; });
        }
        else
        {
            at = std::find_if (samples.begin(), samples.end(), [this] (const auto& child)
                               { return child->path == selectedPath; });
        }

        // lower_bound gives an insertion point, so the path must still match exactly.
        return at != samples.end() && (*at)->path == selectedPath ? (int) std::distance (samples.begin(), at) : -1;
    };

    // A sample can appear both in FAVORITES and in its category; the section it was picked in is
    // searched first, so the highlight stays where the user clicked.
    const auto remembered = std::find_if (sections.begin(), sections.end(), [this] (const Section& section)
                                          { return section.label == selectedSection; });

    // Looking at every sample is left for an entry another writer renamed or moved.
    for (const auto bySortedPlace : { true, false })
    {
        if (remembered != sections.end())
            if (const auto index = indexIn (*remembered, bySortedPlace); index >= 0)
                return { &*remembered, index };

        for (const auto& section : sections)
            if (const auto index = indexIn (section, bySortedPlace); index >= 0)
                return { &section, index };
    }

    return { nullptr, -1 };
}

void LibraryPanel::showSelection()
{
    juce::SparseSet<int> rows;

    if (selectedPath.isNotEmpty())
    {
        // An entry no longer found anywhere, for instance filtered out by the search, is forgotten
        // entirely rather than coming back later.
        const auto [section, index] = findSelected();

        if (section == nullptr)
        {
            selectedSection.clear();
            selectedPath.clear();
            selectedName.clear();
        }
        else
        {
            selectedSection = section->label;
            selectedName = (*section->samples)[(size_t) index]->name;

            // A folded section keeps its selection for when it opens again.
            if (! collapsedSections.contains (section->label))
                rows.addRange ({ section->firstRow + 1 + index, section->firstRow + 2 + index });
        }
    }

    // Setting the rows only when they differ avoids needless list updates; dontSendNotification
    // keeps the callback from running.
    if (rows != listBox.getSelectedRows())
        listBox.setSelectedRows (rows, juce::dontSendNotification);
}

void LibraryPanel::rebuildRows()
{
    const auto whole = processor.library.getListing();
    const SearchText search (searchField.query());
    listing = searchListing (whole, search);
    sections.clear();
    sections.reserve (listing->categories.size() + 1);
    numRows = 0;

    const auto addSection = [this] (const juce::String& label, const std::shared_ptr<const ListedSamples>& samples)
    {
        // E.g. FAVORITES with 2 samples, Drums folded with 5 and Bass with 3 give first rows 0, 3
        // and 4, and numRows 8.
        sections.push_back ({ label, samples, numRows });
        numRows += 1 + (collapsedSections.contains (label) ? 0 : (int) samples->size());
    };

    // FAVORITES is always the first section, even when empty, so row 0 is always its header.
    addSection (favoritesLabel, listing->favorites);

    for (const auto& category : listing->categories)
        addSection (category.name, category.samples);

    countLabel.setText (search.isEmpty() ? juce::String (whole->numSamples) + " WAVE(S) LOADED"
                                         : juce::String (listing->numSamples) + " OF " + juce::String (whole->numSamples) + " WAVE(S) FOUND",
                        juce::dontSendNotification);
}

std::pair<const LibraryPanel::Section*, const LibraryChild*> LibraryPanel::locate (int row) const
{
    if (! juce::isPositiveAndBelow (row, numRows))
        return { nullptr, nullptr };

    // The last section whose header is at or before the row. With first rows 0, 3 and 4: row 2
    // lands in FAVORITES as its second sample, row 4 is Bass's header and row 5 is Bass's first
    // sample.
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
    // Any depth of at least 24 is shown as 24 bit; anything lower is shown as 16.
    bitsButton.setButtonText (settings.bits >= 24 ? "24 BIT" : "16 BIT");
    scaleButton.setButtonText (scaleCaption (processor.vault.kitScale));
    stereoButton.setTooltip (juce::String ("Vault channels: ") + (settings.stereo ? "stereo" : "mono") + "; click to change");
    bitsButton.setTooltip ("Vault bit depth: " + juce::String (settings.bits >= 24 ? 24 : 16) + " bit; click to change");
    scaleButton.setTooltip ("Kit scale: " + scaleCaption (processor.vault.kitScale).toLowerCase() + "; click for the next");

    const auto taking = processor.vault.getRecorder().isTakeRunning();
    vaultRecordButton.setToggleState (taking, juce::dontSendNotification);

    // While a take runs, the label is left alone because followVault writes the take's running
    // clock into it.
    if (! taking)
        vaultRecordButton.setButtonText ("VAULT REC");
}

void LibraryPanel::disarm()
{
    // Both kinds of arming are dropped together, and so is the timer that would lapse them.
    armedRemovalPath.clear();
    clearArmed = false;
    clearButton.setButtonText ("CLEAR");
    clearButton.setToggleState (false, juce::dontSendNotification);
    stopTimer();
}

void LibraryPanel::followVault()
{
    if (const auto failed = processor.audition.takeFailure(); failed.isNotEmpty())
        post (failed, true);

    const auto& recorder = processor.vault.getRecorder();
    const auto recorderState = recorder.getState();

    // While armed or rolling, the button shows the frames written so far as a clock; once the take
    // ends and the button is still lit, the normal labels come back.
    if (recorderState == vault::Recorder::armed || recorderState == vault::Recorder::rolling)
    {
        vaultRecordButton.setButtonText (shell::takeClockText (recorder.getFramesWritten(), processor.getCurrentSampleRate()));
        vaultRecordButton.setToggleState (true, juce::dontSendNotification);
    }
    else if (vaultRecordButton.getToggleState())
    {
        refreshVaultButtons();
    }

    // Swapping in an empty string means each vaulted file is announced only once.
    const auto vaulted = std::exchange (processor.vault.lastFile, {});
    if (vaulted.isNotEmpty())
        post ("VAULTED / " + juce::File (vaulted).getFileName().toUpperCase());
}

// A host restores a project's library settings before or after the editor opens, on a thread of
// its own; a failure to save them must reach the user whenever it happens.
void LibraryPanel::followLibraryRestore()
{
    const auto restore = processor.session.getLastLibraryRestore();
    const auto problem = restore.failed() ? restore.getErrorMessage() : juce::String();

    // A failure is posted only when its text changes; a success in between clears the remembered
    // text, so a later identical failure is posted again.
    if (problem == shownLibraryRestoreProblem)
        return;

    shownLibraryRestoreProblem = problem;

    if (problem.isNotEmpty())
        post ("LIBRARY NOT SAVED / " + problem, true);
}

void LibraryPanel::post (const juce::String& text, bool isFailure)
{
    // Without an onStatus handler, messages are dropped.
    if (onStatus != nullptr)
        onStatus (text, isFailure);
}

void LibraryPanel::arm()
{
    // The arming time is kept so both the timer and later clicks can judge the lapse by the clock.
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

    // The marker shows whether the section is folded (>) or open (v).
    if (sample == nullptr)
        return { (collapsedSections.contains (section->label) ? ">  " : "v  ") + section->label.toUpperCase(), cyan, true };

    const auto selectedFill = selected ? palette::cyan.withAlpha ((juce::uint8) 0x38) : juce::Colours::transparentBlack;

    // The row armed for removal shows the confirming prompt in place of its name.
    if (armedRemovalPath.isNotEmpty() && armedRemovalPath == sample->path)
        return { "REMOVE? RIGHT-CLICK AGAIN", palette::error, true, selectedFill.overlaidWith (juce::Colour (0x59ff0000)) };

    // A missing file outranks the favourite mark.
    auto look = sample->missing ? RowLook { "?    " + sample->name, palette::dimText, false, selectedFill }
        : sample->favorite      ? RowLook { "*    " + sample->name, amber, true, selectedFill }
                                : RowLook { "     " + sample->name, juce::Colours::white, false, selectedFill };

    // Samples of one name lie next to each other in a section, sorted by path, so only the
    // neighbours are asked; the hint goes as far up as either of them needs.
    const auto& samples = *section->samples;
    const auto index = (size_t) (row - section->firstRow - 1);

    auto level = 0;

    // For the first row, index - 1 wraps around as an unsigned value and fails the size check, so
    // only existing neighbours are compared; level stays 0 when no neighbour shares the name, and
    // then no hint is shown.
    for (const auto other : { index - 1, index + 1 })
        if (other < samples.size() && compareNaturalIgnoringCase (samples[other]->name, sample->name) == 0)
            level = juce::jmax (level, partingLevel (sample->path, samples[other]->path));

    if (level > 0)
        look.folderHint = folderAt (sample->path, level);

    return look;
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

    auto textArea = juce::Rectangle<int> (6, 0, juce::jmax (0, width - 12), height);

    if (look.folderHint.isNotEmpty())
    {
        const auto hintFont = arcadeFont (10.0f, false);
        // The folder hint takes at most half the row, dimmed and right-aligned, with a 6-pixel gap
        // before the name.
        const auto hintWidth = juce::jmin (textArea.getWidth() / 2, hintFont.getStringWidth (look.folderHint) + 2);
        g.setColour (look.textColour.withMultipliedAlpha (0.45f));
        g.setFont (hintFont);
        g.drawText (look.folderHint, textArea.removeFromRight (hintWidth), juce::Justification::centredRight, true);
        textArea.removeFromRight (6);
    }

    g.setColour (look.textColour);
    g.setFont (arcadeFont (12.0f, look.bold));
    g.drawText (look.text, textArea, juce::Justification::centredLeft, true);
}

void LibraryPanel::armOrRemove (const Row& line, const juce::String& confirmingGesture)
{
    // A gesture on a different entry re-arms for that entry, replacing any earlier one; only a
    // repeat on the armed path removes it.
    if (line.entry.path != armedRemovalPath)
    {
        armedRemovalPath = line.entry.path;
        arm();
        listBox.repaint();
        post ("REMOVE " + line.entry.name.toUpperCase() + "? " + confirmingGesture + " AGAIN");
        return;
    }

    const auto removed = removeFromLibrary (processor, line.entry.path);
    disarm();
    refresh();
    report (removed);
}

void LibraryPanel::returnKeyPressed (int row)
{
    loadRow (row);
}

void LibraryPanel::deleteKeyPressed (int row)
{
    // An arming that has lapsed is dropped first, so this press arms again instead of confirming.
    lapseIfExpired();

    if (const auto line = getRow (row); juce::isPositiveAndBelow (row, numRows) && ! line.isHeader)
        armOrRemove (line, "DELETE");
}

void LibraryPanel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (! juce::isPositiveAndBelow (row, numRows))
        return;

    lapseIfExpired();
    const auto line = getRow (row);

    if (e.mods.isRightButtonDown())
    {
        // A right-click on a header re-shows the entry's highlight, since selectedRowsChanged
        // ignores header rows.
        if (line.isHeader)
            showSelection();
        else
            armOrRemove (line, "RIGHT-CLICK");

        return;
    }

    // A left click cancels a pending removal but leaves a pending clear armed.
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
    else if (e.getNumberOfClicks() == 1)
    {
        auditionRow (row);
    }
}

void LibraryPanel::auditionRow (int row)
{
    const auto [section, sample] = locate (row);

    // Headers, an out-of-range row such as -1 when nothing is selected, preview being off and
    // missing files all play nothing.
    if (sample == nullptr || ! previewButton.getToggleState() || sample->missing)
        return;

    processor.audition.play (juce::File (sample->path), processor.getCurrentSampleRate());
}

bool LibraryPanel::keyPressed (const juce::KeyPress& key)
{
    // Space is consumed even when nothing gets played.
    if (key != juce::KeyPress::spaceKey)
        return false;

    auditionRow (listBox.getSelectedRow());
    return true;
}

void LibraryPanel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    loadRow (row);
}

void LibraryPanel::loadRow (int row)
{
    const auto [section, sample] = locate (row);

    if (sample == nullptr)
        return;

    // A missing file reports its path instead of loading.
    if (sample->missing)
        post ("FILE MISSING / " + sample->path, true);
    else if (onLoad != nullptr)
        onLoad (juce::File (sample->path));
}

void LibraryPanel::selectedRowsChanged (int lastRowSelected)
{
    if (showingSelection)
        return;

    // A row of -1 (nothing selected) gives no section and forgets the remembered entry.
    const auto [section, sample] = locate (lastRowSelected);

    // A header holds no selection: clicks on one put the entry's highlight back.
    if (section != nullptr && sample == nullptr)
        return;

    selectedSection = section != nullptr ? section->label : juce::String();
    selectedPath = sample != nullptr ? sample->path : juce::String();
    selectedName = sample != nullptr ? sample->name : juce::String();
}

void LibraryPanel::timerCallback()
{
    // Judged by the clock, not by counting ticks, like lapseIfExpired.
    if (clock() - armedAtMs > armedLapseMs)
    {
        disarm();
        listBox.repaint();
    }
}

//==============================================================================
void LibraryPanel::importFolder()
{
    // The dialog answers later; the SafePointer turns the callback into a no-op if the panel is
    // gone by then, and anything other than a folder (such as a cancel) is ignored.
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

    // Only a failure is posted; a successful toggle shows itself in the refreshed list.
    if (toggled.failed())
        post (toggled.getErrorMessage(), true);
}

void LibraryPanel::clear()
{
    lapseIfExpired();

    // The first click arms, and a second click before the lapse clears the library.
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
        // Buttons share the row equally, and the last takes whatever is left, so a 301-pixel row
        // split four ways gives 75, 75, 75 and 76.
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
    // The count label takes the bottom before the search row is placed, so the list gets exactly
    // what remains.
    countLabel.setBounds (area.removeFromBottom (20));

    area.removeFromTop (5);
    auto searchRow = area.removeFromTop (24);
    previewButton.setBounds (searchRow.removeFromRight (72).reduced (1, 0));
    searchField.setBounds (searchRow.reduced (1, 0));
    area.removeFromTop (2);
    area.removeFromBottom (5);
    listBox.setBounds (area);
}

void LibraryPanel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A list that cannot scroll hands the wheel back up to this panel; then it goes on to the parent.
    if (forwardingWheel)
    {
        // This is the re-entry from the list box; the base class passes the wheel on to the parent
        // instead of back to the list, which would recurse.
        Component::mouseWheelMove (e, wheel);
        return;
    }

    const juce::ScopedValueSetter<bool> forwarding (forwardingWheel, true);
    listBox.mouseWheelMove (e.getEventRelativeTo (&listBox), wheel);
}

} // namespace kx
