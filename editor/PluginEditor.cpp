/*
 * Assembles the plugin's window. The constructor builds each panel around the processor and adds
 * it to a content component that is scaled as a whole from a fixed design size. It wires the
 * panels' callbacks so that most edits end in refresh, and it restores the saved scale and drawer
 * state. A VBlankAttachment drives timing: its callback throttles itself to about 30 ticks a
 * second and polls the processor and each panel. Opening or closing the drawer can change the
 * window's size, which setMurkelExpanded applies through applyDrawerLayout; the sizingToScreen
 * flag keeps a size forced this way from being stored as the user's scale.
 */
#include "editor/PluginEditor.h"

#include "core/OutsideNumbers.h"
#include "editor/CabinetLayout.h"
#include "editor/DisplayEvents.h"
#include "editor/Palette.h"
#include "plugin/PluginProcessor.h"

namespace kx
{

namespace
{
    constexpr double tickIntervalMs = 1000.0 / 30.0;

    // Notes played on the strip go to the processor's screenNotes queue, and the strip asks
    // heldNotes whether a note is already held from outside.
    std::unique_ptr<KeyboardStrip> keyboardStripFor (KestrixProcessor& processor)
    {
        auto strip = std::make_unique<KeyboardStrip>();
        strip->onNote = [&processor] (int note, float velocity)
        { processor.screenNotes.push (note, velocity); };
        strip->isHeldOutside = [&processor] (int note)
        { return processor.heldNotes.isHeld (note); };
        return strip;
    }
} // namespace

// windowFit must be built before keyboardStrip, which asks it whether the editor owns its window;
// windowKeys then takes the strip's pointer, which is null outside the Standalone.
KestrixEditor::KestrixEditor (KestrixProcessor& owner, StatusLine::Clock clock)
    : juce::AudioProcessorEditor (owner),
      processor (owner),
      statusLine (std::move (clock)),
      libraryPanel (owner, dialogs),
      waveform (owner, statusLine),
      medallion (owner),
      editBar (owner, statusLine),
      missingSample (owner, dialogs, statusLine),
      prizeCounter (owner, dialogs, statusLine),
      controls (owner),
      readouts (owner),
      undoControls (owner),
      tokenSlot (owner, dialogs, statusLine),
      drops (*this, owner, statusLine),
      windowFit (*this, owner.wrapperType == juce::AudioProcessor::wrapperType_Standalone),
      keyboardStrip (windowFit.ownsWindow() ? keyboardStripFor (owner) : nullptr),
      windowKeys ({ &undoControls, keyboardStrip.get() })
{
    setLookAndFeel (&lookAndFeel);

    versionLabel.setText ("v" + juce::String (KESTRIX_VERSION_STRING), juce::dontSendNotification);
    styleCabinetLabel (versionLabel, 15.0f, true, juce::Justification::centredRight);

    addAndMakeVisible (content);

    // Each piece goes into content rather than the editor, so the single transform on content
    // scales them all.
    for (const auto& [piece, place] : mainAreaPlaces())
        content.addAndMakeVisible (piece);

    // Hidden until setMurkelExpanded decides; the drawer's controls and service buttons are still
    // added to it now.
    drawer.setVisible (false);

    controls.addTo (content, drawer);
    drawer.addAndMakeVisible (medallion);

    for (auto* button : { &missingSample.locateFileButton, &missingSample.locateFolderButton, &missingSample.searchLibraryButton })
        drawer.addAndMakeVisible (*button);

    styleCabinetButton (murkelToggleButton);
    murkelToggleButton.setTooltip ("Opens or closes the character drawer: drive, bits, rate, filters and the missing-file service");
    murkelToggleButton.setComponentID ("murkelDrawerToggle");

    if (keyboardStrip != nullptr)
        content.addAndMakeVisible (*keyboardStrip);

    installCallbacks();

    // The screen repaints through every drag and power-on; the panel keeps what it last drew until it changes.
    libraryPanel.setBufferedToImage (true);

    // Read before the limits are set: constraining the empty editor resizes it, which stores a scale.
    const auto scale = juce::jlimit (WindowFit::minScale, WindowFit::maxScale, processor.guiScale.load());

    setResizable (true, true);
    setResizeLimits (700, 447, 2100, 2214);
    // The window keeps the design's proportions; a saved scale of 1.5 opens it at 1.5 times both
    // design sides.
    getConstrainer()->setFixedAspectRatio ((double) layout::designWidth / designHeight());
    setSize ((int) ((float) layout::designWidth * scale), (int) ((float) designHeight() * scale));

    // Restores the drawer as the state tree recorded it, closed when nothing is stored.
    setMurkelExpanded (flagFrom (processor.parameters.state.getProperty (state::kMurkelDrawerOpen, false)));

    // Recorded before the first tick, so tick sees no change and does not start the power-on for a
    // token that was already loaded.
    lastTokenStatus = processor.token.view().status;
    refresh();

    // A variable the instance ignored is worth more than the usual greeting.
    if (! processor.locations.problems.isEmpty())
        statusLine.showFailure (processor.locations.problems[0]);

    // Attached only after everything that tick touches has been built.
    vBlank = juce::VBlankAttachment (this, [this]
                                     { onVBlank(); });
    windowKeys.listenOn (this);
}

KestrixEditor::~KestrixEditor()
{
    // No tick may start on a half-destroyed editor.
    vBlank = juce::VBlankAttachment();
    // The top-level window may outlive the editor, so key listening is detached before the members
    // go.
    windowKeys.listenOn (nullptr);
    // The look-and-feel is the editor's own, so it is detached before it is destroyed.
    setLookAndFeel (nullptr);
}

bool KestrixEditor::keyPressed (const juce::KeyPress& key)
{
    // Undo and redo keys are the only keys the editor itself handles.
    return undoControls.keyPressed (key, this);
}

void KestrixEditor::installCallbacks()
{
    // The slot reports a load here at once. lastTokenStatus is updated first, so tick then sees no
    // change and does not start the power-on a second time.
    tokenSlot.onInserted = [this] (bool loaded)
    {
        lastTokenStatus = processor.token.view().status;
        refresh();

        if (loaded)
            powerOn.start();
    };
    murkelToggleButton.onClick = [this]
    { setMurkelExpanded (! murkelExpanded); };

    // Both sources share one handler: the chained assignment copies the lambda into each of them.
    libraryPanel.onLoad = drops.onLoad = [this] (const juce::File& file)
    { loadFile (file); };
    libraryPanel.onStatus = [this] (const juce::String& text, bool isFailure)
    { isFailure ? statusLine.showFailure (text) : statusLine.show (text); };
    waveform.onEdited = drops.onChanged = [this]
    { refresh(); };
    editBar.onTokenChanged = [this]
    { refresh(); };
    editBar.onFadesChanged = [this]
    { waveform.repaint(); };
    missingSample.onAttempted = [this]
    { refresh(); };
    prizeCounter.onPresetChanged = [this]
    { refresh(); };
    undoControls.onStepped = [this] (bool undone, const juce::String& label)
    {
        refresh();
        statusLine.show ((undone ? "UNDONE / " : "REDONE / ") + label.toUpperCase());
    };
}

void KestrixEditor::setFileDialogs (std::unique_ptr<FileDialogs> replacement)
{
    dialogs.replace (std::move (replacement));
}

void KestrixEditor::setWorkArea (WindowFit::WorkArea replacement)
{
    windowFit.setWorkArea (std::move (replacement));
}

//==============================================================================
void KestrixEditor::paint (juce::Graphics& g)
{
    // The strip paints all of its own rows; the cabinet's picture ends above it.
    const auto cabinetRows = juce::roundToInt ((float) getHeight() * (float) drawerHeight() / (float) designHeight());
    // cabinetRows is drawerHeight scaled by the window's height over designHeight, so a window at
    // half the design height paints the cabinet picture over half of drawerHeight rows and fills
    // the rest with the background.
    backdrop.paint (g, getWidth(), cabinetRows, drawerHeight());
    g.setColour (palette::background);
    g.fillRect (0, cabinetRows, getWidth(), getHeight() - cabinetRows);

    // Drawn last, so a hover prompt lies over the backdrop.
    drops.paintHover (g);
}

void KestrixEditor::resized()
{
    const auto height = designHeight();
    // The smaller ratio keeps the whole design inside the window, even if the window's proportions
    // differ from the design's.
    const auto scale = juce::jmin ((float) getWidth() / (float) layout::designWidth, (float) getHeight() / (float) height);

    // A size the screen forced on the open drawer is not the user's choice of scale.
    if (! sizingToScreen)
        userScale = scale;

    // The processor keeps the user's scale, so a reopened editor comes back at the size the user
    // chose.
    processor.guiScale = userScale;

    content.setTransform (juce::AffineTransform::scale (scale));
    // content stays at design size; only the transform scales it.
    content.setBounds (0, 0, layout::designWidth, height);

    layOutMainArea();

    // Shows the drawer again after setMurkelExpanded has hidden it for a resize.
    drawer.setVisible (murkelExpanded);

    // These four are raised above their later siblings, the drawer among them, without taking
    // keyboard focus.
    for (auto* label : std::initializer_list<juce::Component*> { &readouts.readout, &statusLine, &readouts.voices, &versionLabel })
        label->toFront (false);
}

// In the order they stack, the drawer's plate under the controls it holds.
std::vector<std::pair<juce::Component*, layout::Place>> KestrixEditor::mainAreaPlaces()
{
    return { { &versionLabel, layout::version },
             { &statusLine, layout::status },
             { &readouts.readout, layout::readout },
             { &readouts.voices, layout::voices },
             { &prizeCounter, layout::prizeCounter },
             { &tokenSlot.button, layout::insertToken },
             { &murkelToggleButton, layout::drawerToggle },
             { &undoControls.undoButton, layout::undo },
             { &undoControls.redoButton, layout::redo },
             { &libraryPanel, layout::library },
             { &waveform, layout::screen },
             { &outputMeter, layout::outputMeter },
             { &editBar, layout::editBar },
             { &drawer, layout::drawer } };
}

void KestrixEditor::layOutMainArea()
{
    // Bounds are in design coordinates, since every piece is a child of the scaled content.
    for (const auto& [piece, place] : mainAreaPlaces())
        piece->setBounds (place.bounds());

    controls.placeInCabinet();

    if (keyboardStrip != nullptr)
        keyboardStrip->setBounds (0, drawerHeight(), layout::designWidth, stripHeight());

    // The arguments follow the field order of MurkelDrawer::Children; a parameter with no control
    // of the asked kind passes nullptr, which is not placed.
    MurkelDrawer::layoutChildren ({ controls.knob (params::drive), controls.knob (params::lofiBits), controls.knob (params::lofiRate),
                                    controls.knob (params::lofiMix), &medallion, controls.knob (params::filterHP),
                                    controls.knob (params::filterLP), controls.segmentSwitch (params::lofiOn),
                                    controls.segmentSwitch (params::lofiHardBits), &missingSample.locateFileButton,
                                    &missingSample.locateFolderButton, &missingSample.searchLibraryButton });
}

// The Standalone's window opens with the drawer as the last session left it, and only on a screen
// does the editor learn how much room that drawer has. A host restores its windows as its project
// says, and a snapshot shows the project's own scale.
void KestrixEditor::parentHierarchyChanged()
{
    // Keys are heard on the top-level component, which changes as the editor enters or leaves a
    // window.
    windowKeys.listenOn (getTopLevelComponent());

    // Only when the editor owns its window does an open drawer resize it here; in a host the
    // project's window size stands.
    if (murkelExpanded && windowFit.ownsWindow())
        applyDrawerLayout();
}

// Off any screen there is no focus to lose.
bool KestrixEditor::windowHasFocus() const
{
    const auto* peer = getPeer();
    return peer == nullptr || peer->isFocused();
}

void KestrixEditor::applyDrawerLayout()
{
    const auto height = designHeight();
    // windowFit derives the scale from the user's scale, the drawer state and the design height,
    // so it can differ from userScale.
    const auto scale = windowFit.scaleToShow (userScale, murkelExpanded, height);

    getConstrainer()->setFixedAspectRatio ((double) layout::designWidth / height);
    {
        // Marks this setSize, and the resized it triggers, so userScale is left alone.
        const juce::ScopedValueSetter<bool> sizing (sizingToScreen, true);
        setSize (juce::roundToInt ((float) layout::designWidth * scale), juce::roundToInt ((float) height * scale));
    }

    // Laid out again here, because setSize does not call resized when the size has not changed.
    content.setBounds (0, 0, layout::designWidth, height);
    content.setTransform (juce::AffineTransform::scale (scale));
    layOutMainArea();
    // Runs after the resize, because a taller window may now reach past the work area.
    windowFit.keepOnScreen();
    repaint();
}

void KestrixEditor::setMurkelExpanded (bool open)
{
    const auto showToggle = [this, open]
    {
        murkelToggleButton.setToggleState (open, juce::dontSendNotification);
        murkelToggleButton.setButtonText (open ? "HIDE MURKEL" : "SHOW MURKEL");
    };

    // An unchanged state only updates the toggle; a zero height means no layout has run yet, so
    // the full path still runs.
    if (open == murkelExpanded && getHeight() > 0)
    {
        showToggle();
        return;
    }

    murkelExpanded = open;
    showToggle();
    // Saved in the state tree, so the next editor opens the drawer the same way.
    processor.parameters.state.setProperty (state::kMurkelDrawerOpen, open, nullptr);

    // Hidden while the window resizes, so the drawer is not drawn at a stale size.
    drawer.setVisible (false);

    // Opening lays out first and then fades in from transparent; closing restores full opacity
    // before the layout.
    if (open)
    {
        applyDrawerLayout();
        drawer.startFadeIn();
        drawer.setVisible (true);
    }
    else
    {
        drawer.endFade();
        applyDrawerLayout();
    }
}

//==============================================================================
void KestrixEditor::refresh()
{
    const auto view = processor.token.view();
    const auto status = view.status;

    // Showing the token state would replace a drop hover prompt or the power-on, so it waits while
    // either runs.
    if (! drops.isHovering() && ! powerOn.isRunning())
        statusLine.showTokenState (status);

    prizeCounter.refresh();
    editBar.show (view);

    // A missing sample opens the drawer so its recovery buttons are in view; each refresh reopens
    // it while the sample stays missing.
    if (status == SampleStatus::missing && ! murkelExpanded)
        setMurkelExpanded (true);

    libraryPanel.refresh();
    waveform.repaint();
}

//==============================================================================
void KestrixEditor::loadFile (const juce::File& file)
{
    tokenSlot.insert (file);
}

//==============================================================================
bool KestrixEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Any drag that carries at least one file is taken; the drops helper decides what to do with
    // it.
    return ! files.isEmpty();
}

void KestrixEditor::fileDragEnter (const juce::StringArray& files, int, int)
{
    drops.filesEntered (files);
}

void KestrixEditor::fileDragExit (const juce::StringArray&)
{
    drops.exited();
}

void KestrixEditor::filesDropped (const juce::StringArray& files, int, int)
{
    drops.filesDropped (files);
}

bool KestrixEditor::isInterestedInTextDrag (const juce::String& text)
{
    // Likewise, any non-empty text drag is accepted.
    return text.isNotEmpty();
}

void KestrixEditor::textDragEnter (const juce::String& text, int, int)
{
    drops.textEntered (text);
}

void KestrixEditor::textDragExit (const juce::String&)
{
    drops.exited();
}

void KestrixEditor::textDropped (const juce::String& text, int, int)
{
    drops.textDropped (text);
}

void KestrixEditor::resolveSessionDragText (const juce::String& text)
{
    drops.resolveSessionDragText (text);
}

//==============================================================================
// The window's refresh wakes the message thread anyway; a timer of the editor's own would wake it
// again in between, which is most of what an idle editor costs.
void KestrixEditor::onVBlank()
{
    // Called on every vertical blank, before the throttle, so waiting display events are not held
    // back to the tick rate.
    wakeForWaitingDisplayEvents (getPeer());

    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (now < nextTickMs)
        return;

    // Moves the schedule on by one interval, so ticks keep to a 33.3 ms grid; after a stall longer
    // than one interval it restarts from now rather than firing a burst. For example, with next at
    // 100 and now at 110, next becomes 133.3; with now at 200, it becomes 233.3.
    nextTickMs = now - nextTickMs > tickIntervalMs ? now + tickIntervalMs : nextTickMs + tickIntervalMs;
    tick();
}

void KestrixEditor::tick()
{
    drops.tick();

    libraryPanel.followVault();

    const auto status = processor.token.view().status;
    // Catches status changes that no callback reported; the power-on starts only when the new
    // status is loaded.
    if (status != lastTokenStatus)
    {
        lastTokenStatus = status;
        refresh();
        if (status == SampleStatus::loaded)
            powerOn.start();
    }

    powerOn.tick();
    // Wall-clock milliseconds, matching the meter's holdMs and its fall rate.
    outputMeter.follow (processor.outputMeter.take(), juce::Time::currentTimeMillis());
    statusLine.tick();
    editBar.followReverse();
    undoControls.follow();
    libraryPanel.followLibraryRestore();
    // Each tick moves an opening drawer one step of its two-step fade.
    drawer.stepFadeIn();

    readouts.update();
    waveform.followToken();
    medallion.tick();
    controls.tick();
    waveform.followPlayheads();

    if (keyboardStrip != nullptr)
        keyboardStrip->tick ([this]
                             { return windowHasFocus(); });
}

} // namespace kx
