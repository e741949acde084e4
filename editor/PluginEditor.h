#pragma once

#include "editor/ArcadeLookAndFeel.h"
#include "editor/CabinetBackdrop.h"
#include "editor/CabinetLayout.h"
#include "editor/CoreMedallion.h"
#include "editor/CrtWaveform.h"
#include "editor/FileDialogs.h"
#include "editor/HoverTip.h"
#include "editor/KeyboardStrip.h"
#include "editor/LibraryPanel.h"
#include "editor/MissingSampleService.h"
#include "editor/MurkelDrawer.h"
#include "editor/OutputMeter.h"
#include "editor/ParameterControls.h"
#include "editor/PowerOnSequence.h"
#include "editor/PrizeCounter.h"
#include "editor/SampleEditBar.h"
#include "editor/ScreenReadouts.h"
#include "editor/StatusLine.h"
#include "editor/TokenDrops.h"
#include "editor/TokenSlot.h"
#include "editor/UndoControls.h"
#include "editor/WindowFit.h"
#include "editor/WindowKeys.h"
#include "plugin/ActiveSample.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

namespace kx
{

class KestrixProcessor;

/** The cabinet's shell: it composes the pieces on one picture at their design coordinates, scales
    the whole to the window, follows the processor 30 times a second (repainting only what changed),
    takes drops, and opens the character drawer that makes the window taller. */
class KestrixEditor : public juce::AudioProcessorEditor
    , public juce::FileDragAndDropTarget
    , public juce::TextDragAndDropTarget
{
public:
    /** The clock times how long the status line holds a confirmation. */
    explicit KestrixEditor (KestrixProcessor& owner, StatusLine::Clock clock = &juce::Time::getMillisecondCounterHiRes);
    ~KestrixEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;
    bool keyPressed (const juce::KeyPress& key) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Text dragged from another application: a host's description of a clip, a path or a name. */
    bool isInterestedInTextDrag (const juce::String& text) override;
    void textDragEnter (const juce::String& text, int x, int y) override;
    void textDragExit (const juce::String& text) override;
    void textDropped (const juce::String& text, int x, int y) override;

    /** Finds the file a session drag's text names and loads it, with the clip's range as the trim. */
    void resolveSessionDragText (const juce::String& text);

    /** Follows the processor, steps the animations and repaints what changed. While the editor is on
        a screen, the display's refresh calls it about 30 times a second. */
    void tick();

    void refresh();
    void loadFile (const juce::File& file);
    void setMurkelExpanded (bool open);
    void applyDrawerLayout();

    /** Replaces the desktop's choosers, for hosts without one and for tests. */
    void setFileDialogs (std::unique_ptr<FileDialogs> replacement);

    /** Replaces the work area of the display that holds the editor, for tests. */
    void setWorkArea (WindowFit::WorkArea replacement);

private:
    friend struct KestrixEditorProbe;

    void installCallbacks();
    std::vector<std::pair<juce::Component*, layout::Place>> mainAreaPlaces();
    void layOutMainArea();
    void onVBlank();
    int drawerHeight() const noexcept { return murkelExpanded ? layout::openHeight : layout::closedHeight; }
    int stripHeight() const noexcept { return keyboardStrip != nullptr ? layout::keyboardStripHeight : 0; }
    int designHeight() const noexcept { return drawerHeight() + stripHeight(); }
    bool windowHasFocus() const;

    KestrixProcessor& processor;
    ArcadeLookAndFeel lookAndFeel;
    CabinetBackdrop backdrop;
    juce::Component content;

    juce::Label versionLabel;
    StatusLine statusLine;

    juce::TextButton murkelToggleButton { "SHOW MURKEL" };

    SwappableFileDialogs dialogs { std::make_unique<NativeFileDialogs>() };
    LibraryPanel libraryPanel;
    CrtWaveform waveform;
    MurkelDrawer drawer;
    CoreMedallion medallion;
    SampleEditBar editBar;
    MissingSampleService missingSample;
    PrizeCounter prizeCounter;
    ParameterControls controls;
    ScreenReadouts readouts;
    OutputMeter outputMeter;
    UndoControls undoControls;
    TokenSlot tokenSlot;
    PowerOnSequence powerOn { waveform, tokenSlot.button, statusLine };
    TokenDrops drops;
    WindowFit windowFit;

    /** Only the Standalone has one: a host brings its own keyboard. */
    std::unique_ptr<KeyboardStrip> keyboardStrip;
    WindowKeys windowKeys;

    bool murkelExpanded = false;
    float userScale = 1.0f;
    bool sizingToScreen = false;
    SampleStatus lastTokenStatus = SampleStatus::none;

    HoverTip tooltips { *this, 700 };

    double nextTickMs = 0.0;
    juce::VBlankAttachment vBlank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrixEditor)
};

} // namespace kx
