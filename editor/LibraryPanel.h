#pragma once

#include "editor/FileDialogs.h"
#include "editor/Palette.h"
#include "editor/SearchBox.h"
#include "library/LibraryStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kx
{

class KestrixProcessor;

/** The "GAME SELECT / LIBRARY" box: the library in foldable sections (favourites first, then one
    per category), double-click to load, two right-clicks to remove, the sample count, and the
    library and vault buttons. A removal or a clear waits 4 s for its confirming click.

    The rows are the store's listing, taken whole after each change; a row's text is made only
    when it is drawn or asked for. The selection is an entry of a section, found again by its path
    whenever the rows are laid out anew. */
class LibraryPanel : public juce::Component
    , public juce::ListBoxModel
    , public juce::Timer
{
public:
    struct Row
    {
        bool isHeader = false;
        juce::String label;
        FileBackedLibraryStore::Entry entry;
    };

    /** How one row is drawn. */
    struct RowLook
    {
        juce::String text;
        juce::Colour textColour;
        bool bold = false;
        juce::Colour fill { juce::Colours::transparentBlack };

        /** The sample's folder, dim at the right, when its section holds another of its name. */
        juce::String folderHint {};
    };

    using Clock = std::function<juce::int64()>;

    static constexpr int armedLapseMs = 4000;
    static constexpr int armedTickMs = 250;

    /** The clock gives wall-clock milliseconds; tests pass their own. */
    LibraryPanel (KestrixProcessor& processor, FileDialogs& dialogs, Clock clock = &juce::Time::currentTimeMillis);
    ~LibraryPanel() override;

    /** Rebuilds the rows and the count line from the library. */
    void refresh();

    /** Brings the vault buttons' captions and the record button's toggle in line with the processor. */
    void refreshVaultButtons();

    /** Writes a running take's clock on the record button and announces a file the vault has just
        written; the editor calls it on every tick. */
    void followVault();

    /** Reports a failure to save the library settings a host restored with a project, once. */
    void followLibraryRestore();

    /** Cancels a pending removal and a pending clear. */
    void disarm();

    Row getRow (int row) const;
    RowLook lookOfRow (int row, bool selected) const;
    bool isClearArmed() const noexcept { return clearArmed; }
    const juce::String& getArmedRemovalPath() const noexcept { return armedRemovalPath; }

    juce::TextButton& getRecordButton() noexcept { return vaultRecordButton; }

    /** The search field: typing filters the rows by name, Escape clears it. */
    SearchBox& getSearchField() noexcept { return searchField; }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override;

    /** Return loads the selected sample; Delete arms its removal and a second Delete removes it. */
    void returnKeyPressed (int row) override;

    /** Space plays the selected sample once, as a click does. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** The toggle that lets a click on a sample play it. */
    juce::TextButton& getPreviewButton() noexcept { return previewButton; }
    void deleteKeyPressed (int row) override;
    void selectedRowsChanged (int lastRowSelected) override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    void timerCallback() override;

    std::function<void (const juce::File&)> onLoad;
    /** Called with each text for the status line, and whether it reports a failure. */
    std::function<void (const juce::String& text, bool isFailure)> onStatus;

private:
    void post (const juce::String& text, bool isFailure = false);

    template <typename Outcome>
    void report (const Outcome& outcome)
    {
        post (outcome.statusText, outcome.result.failed());
    }
    void arm();
    void armOrRemove (const Row& line, const juce::String& confirmingGesture);
    void loadRow (int row);
    void auditionRow (int row);
    void lapseIfExpired();
    void rebuildRows();
    void showSelection();

    struct Section
    {
        juce::String label;
        std::shared_ptr<const ListedSamples> samples;
        int firstRow = 0;
    };

    /** The section holding the row, and the sample in it (nullptr for the section's header). */
    std::pair<const Section*, const LibraryChild*> locate (int row) const;

    /** The section holding the selected entry, the one it was selected in first, and its index
        there; nullptr when no section holds it. */
    std::pair<const Section*, int> findSelected() const;

    void importFolder();
    void collect();
    void rescan();
    void toggleFavorite();
    void clear();
    void openVault();

    KestrixProcessor& processor;
    FileDialogs& dialogs;
    Clock clock;

    juce::TextButton importFolderButton { "IMPORT FOLDER" }, collectButton { "COLLECT SAMPLE" }, rescanButton { "RESCAN" },
        favoriteButton { "FAVORITE" }, clearButton { "CLEAR" }, vaultRecordButton { "VAULT REC" }, printTokenButton { "PRINT TOKEN" },
        printKitButton { "PRINT KIT" }, stereoButton { "STEREO" }, bitsButton { "16 BIT" }, scaleButton { "MINOR" }, openVaultButton { "OPEN VAULT" };

    juce::Label titleLabel, countLabel;
    SearchBox searchField { "SEARCH", palette::dimText };
    juce::TextButton previewButton { "PREVIEW" };
    juce::ListBox listBox;

    std::shared_ptr<const LibraryListing> listing;
    std::vector<Section> sections;
    int numRows = 0;
    juce::StringArray collapsedSections;

    juce::String armedRemovalPath;
    bool clearArmed = false;
    juce::int64 armedAtMs = 0;

    /** What the rows were laid out from; nothing is laid out again until the library changes. */
    juce::uint64 listedChangeCount = 0;
    juce::StringArray listedCollapsedSections;
    juce::String listedSearch;
    bool listed = false;

    bool forwardingWheel = false;
    juce::String shownLibraryRestoreProblem;

    /** The selected entry; its name finds it quickly in a sorted section. */
    juce::String selectedSection, selectedPath, selectedName;
    bool showingSelection = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryPanel)
};

} // namespace kx
