#include "editor/PluginEditor.h"

#include "core/OutsideNumbers.h"
#include "editor/CabinetLayout.h"
#include "editor/DisplayEvents.h"
#include "editor/Palette.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SessionDragAction.h"

namespace kx
{

namespace
{
    using palette::cyan;

    constexpr float minScale = 0.5f;
    constexpr float maxScale = 1.5f;
    constexpr double tickIntervalMs = 1000.0 / 30.0;
} // namespace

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
      undoControls (owner)
{
    setLookAndFeel (&lookAndFeel);

    versionLabel.setText ("v" + juce::String (KESTRIX_VERSION_STRING), juce::dontSendNotification);
    styleCabinetLabel (versionLabel, 15.0f, true, juce::Justification::centredRight);

    addAndMakeVisible (content);

    for (auto* label : std::initializer_list<juce::Component*> { &versionLabel, &statusLine, &readouts.readout, &readouts.voices })
        content.addAndMakeVisible (*label);

    content.addAndMakeVisible (prizeCounter);

    for (auto* button : { &insertTokenButton, &murkelToggleButton, &undoControls.undoButton, &undoControls.redoButton })
        content.addAndMakeVisible (*button);

    content.addAndMakeVisible (libraryPanel);
    content.addAndMakeVisible (waveform);
    content.addAndMakeVisible (outputMeter);
    content.addChildComponent (drawer);

    controls.addTo (content, drawer);

    drawer.addAndMakeVisible (medallion);

    for (auto* button : { &missingSample.locateFileButton, &missingSample.locateFolderButton, &missingSample.searchLibraryButton })
        drawer.addAndMakeVisible (*button);

    for (auto* button : { &insertTokenButton, &murkelToggleButton })
        styleCabinetButton (*button);

    insertTokenButton.setTooltip ("Insert token: choose a sample to play; dropping a file anywhere does the same");
    murkelToggleButton.setTooltip ("Opens or closes the character drawer: drive, bits, rate, filters and the missing-file service");

    insertTokenButton.setComponentID ("tokenSlot");
    murkelToggleButton.setComponentID ("murkelDrawerToggle");

    content.addAndMakeVisible (editBar);

    if (ownsWindow())
    {
        keyboardStrip = std::make_unique<KeyboardStrip>();
        keyboardStrip->onNote = [this] (int note, float velocity)
        { processor.screenNotes.push (note, velocity); };
        keyboardStrip->isHeldOutside = [this] (int note)
        { return processor.heldNotes.isHeld (note); };
        content.addAndMakeVisible (*keyboardStrip);
    }

    installCallbacks();

    // The screen repaints through every drag and power-on; the panel keeps what it last drew until it changes.
    libraryPanel.setBufferedToImage (true);

    const auto safe = juce::Component::SafePointer<KestrixEditor> (this);
    dropSupport = std::make_unique<PromiseDropSupport> (
        *this,
        processor.locations.contentDir,
        [safe] (const juce::File& file)
        {
            if (safe == nullptr)
                return;
            safe->statusLine.show (tokenReceivedStatus (file));
            safe->loadFile (file);
        },
        [safe] (const juce::String& text)
        {
            if (safe != nullptr)
                safe->resolveSessionDragText (text);
        });

    workArea = [this]() -> std::optional<juce::Rectangle<int>>
    {
        if (getPeer() == nullptr)
            return std::nullopt;

        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
            return display->userArea;

        return std::nullopt;
    };

    // Read before the limits are set: constraining the empty editor resizes it, which stores a scale.
    const auto scale = juce::jlimit (minScale, maxScale, processor.guiScale.load());

    setResizable (true, true);
    setResizeLimits (700, 447, 2100, 2214);
    getConstrainer()->setFixedAspectRatio ((double) layout::designWidth / designHeight());
    setSize ((int) ((float) layout::designWidth * scale), (int) ((float) designHeight() * scale));

    setMurkelExpanded (flagFrom (processor.parameters.state.getProperty (state::kMurkelDrawerOpen, false)));

    lastTokenStatus = readSampleStatus();
    refresh();

    // A variable the instance ignored is worth more than the usual greeting.
    if (! processor.locations.problems.isEmpty())
        statusLine.showFailure (processor.locations.problems[0]);

    vBlank = juce::VBlankAttachment (this, [this]
                                     { onVBlank(); });
    listenForKeysOn (this);
}

KestrixEditor::~KestrixEditor()
{
    // No tick may start on a half-destroyed editor.
    vBlank = juce::VBlankAttachment();
    listenForKeysOn (nullptr);
    setLookAndFeel (nullptr);
}

bool KestrixEditor::keyPressed (const juce::KeyPress& key)
{
    return undoControls.keyPressed (key, this);
}

// Keys that rise from the focused control meet the editor first; with the focus nowhere in the
// cabinet they reach only its window.
void KestrixEditor::listenForKeysOn (juce::Component* window)
{
    if (keyWindow == window)
        return;

    for (auto* listener : std::initializer_list<juce::KeyListener*> { &undoControls, keyboardStrip.get() })
    {
        if (listener == nullptr)
            continue;

        if (keyWindow != nullptr)
            keyWindow->removeKeyListener (listener);

        if (window != nullptr)
            window->addKeyListener (listener);
    }

    keyWindow = window;
}

void KestrixEditor::installCallbacks()
{
    insertTokenButton.onClick = [this]
    { chooseTokenFile(); };
    murkelToggleButton.onClick = [this]
    { setMurkelExpanded (! murkelExpanded); };

    libraryPanel.onLoad = [this] (const juce::File& file)
    { loadFile (file); };
    libraryPanel.onStatus = [this] (const juce::String& text, bool isFailure)
    { isFailure ? statusLine.showFailure (text) : statusLine.show (text); };
    waveform.onEdited = [this]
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

void KestrixEditor::setWorkArea (WorkArea replacement)
{
    workArea = std::move (replacement);
}

//==============================================================================
void KestrixEditor::paint (juce::Graphics& g)
{
    // The strip paints all of its own rows; the cabinet's picture ends above it.
    const auto cabinetRows = juce::roundToInt ((float) getHeight() * (float) drawerHeight() / (float) designHeight());
    backdrop.paint (g, getWidth(), cabinetRows, drawerHeight());
    g.setColour (palette::background);
    g.fillRect (0, cabinetRows, getWidth(), getHeight() - cabinetRows);

    if (fileDragHover)
    {
        g.fillAll (palette::cyan.withAlpha ((juce::uint8) 0x1f));
        g.setColour (cyan);
        g.drawRect (getLocalBounds(), juce::jmax (2, getWidth() / 300));
    }
}

void KestrixEditor::resized()
{
    const auto height = designHeight();
    const auto scale = juce::jmin ((float) getWidth() / (float) layout::designWidth, (float) getHeight() / (float) height);

    // A size the screen forced on the open drawer is not the user's choice of scale.
    if (! sizingToScreen)
        userScale = scale;

    processor.guiScale = userScale;

    content.setTransform (juce::AffineTransform::scale (scale));
    content.setBounds (0, 0, layout::designWidth, height);

    layOutMainArea();

    drawer.setVisible (murkelExpanded);
    drawer.setAlpha ((float) juce::jlimit (0, 255, juce::roundToInt (drawerOpacity * 255.0f)) / 255.0f);

    for (auto* label : std::initializer_list<juce::Component*> { &readouts.readout, &statusLine, &readouts.voices, &versionLabel })
        label->toFront (false);
}

void KestrixEditor::layOutMainArea()
{
    layout::place ({ { &versionLabel, layout::version },
                     { &prizeCounter, layout::prizeCounter },
                     { &libraryPanel, layout::library },
                     { &waveform, layout::screen },
                     { &readouts.readout, layout::readout },
                     { &statusLine, layout::status },
                     { &readouts.voices, layout::voices },
                     { &outputMeter, layout::outputMeter },
                     { &insertTokenButton, layout::insertToken },
                     { &editBar, layout::editBar },
                     { &murkelToggleButton, layout::drawerToggle },
                     { &undoControls.undoButton, layout::undo },
                     { &undoControls.redoButton, layout::redo },
                     { &drawer, layout::drawer } });

    controls.placeInCabinet();

    if (keyboardStrip != nullptr)
        keyboardStrip->setBounds (0, drawerHeight(), layout::designWidth, stripHeight());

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
    listenForKeysOn (getTopLevelComponent());

    if (murkelExpanded && ownsWindow())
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
    const auto scale = scaleToShow();
    const auto height = designHeight();

    getConstrainer()->setFixedAspectRatio ((double) layout::designWidth / height);
    {
        const juce::ScopedValueSetter<bool> sizing (sizingToScreen, true);
        setSize (juce::roundToInt ((float) layout::designWidth * scale), juce::roundToInt ((float) height * scale));
    }

    content.setBounds (0, 0, layout::designWidth, height);
    content.setTransform (juce::AffineTransform::scale (scale));
    layOutMainArea();
    keepWindowOnScreen();
    repaint();
}

// The open drawer shrinks the cabinet to the screen's height; closing it brings back the user's scale.
float KestrixEditor::scaleToShow() const
{
    const auto scale = juce::jlimit (minScale, maxScale, userScale);
    const auto area = murkelExpanded ? workArea() : std::nullopt;

    if (! area.has_value())
        return scale;

    const auto room = (float) (area->getHeight() - windowFrameHeight()) / (float) (layout::openHeight + stripHeight());
    return juce::jlimit (minScale, scale, room);
}

// The title bar and borders of the window around the editor, which the screen must hold too.
int KestrixEditor::windowFrameHeight() const
{
    const auto* window = getTopLevelComponent();
    auto frame = window->getHeight() - getHeight();

    if (const auto* peer = window->getPeer())
        if (const auto border = peer->getFrameSizeIfPresent())
            frame += border->getTopAndBottom();

    return frame;
}

bool KestrixEditor::ownsWindow() const noexcept
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

// Only the Standalone's window is the editor's to move; a host places its own windows.
void KestrixEditor::keepWindowOnScreen()
{
    auto* window = getTopLevelComponent();
    const auto area = workArea();

    if (! ownsWindow() || window == this || ! window->isOnDesktop() || ! area.has_value())
        return;

    auto border = juce::BorderSize<int>();
    if (const auto frame = window->getPeer()->getFrameSizeIfPresent())
        border = *frame;

    const auto overhang = border.addedTo (window->getBounds()).getBottom() - area->getBottom();

    if (overhang > 0)
        window->setTopLeftPosition (window->getX(), juce::jmax (area->getY() + border.getTop(), window->getY() - overhang));
}

void KestrixEditor::setMurkelExpanded (bool open)
{
    const auto showToggle = [this, open]
    {
        murkelToggleButton.setToggleState (open, juce::dontSendNotification);
        murkelToggleButton.setButtonText (open ? "HIDE MURKEL" : "SHOW MURKEL");
    };

    if (open == murkelExpanded && getHeight() > 0)
    {
        showToggle();
        return;
    }

    murkelExpanded = open;
    showToggle();
    processor.parameters.state.setProperty (state::kMurkelDrawerOpen, open, nullptr);

    drawer.setVisible (false);

    if (open)
    {
        drawerOpacity = 0.0f;
        applyDrawerLayout();
        drawer.setAlpha (0.0f);
        drawer.setVisible (true);
    }
    else
    {
        drawerOpacity = 1.0f;
        applyDrawerLayout();
    }
}

//==============================================================================
SampleStatus KestrixEditor::readSampleStatus() const
{
    return processor.token.view().status;
}

void KestrixEditor::refresh()
{
    const auto view = processor.token.view();
    const auto status = view.status;

    if (! fileDragHover && ! powerOn.isRunning())
        statusLine.showTokenState (status);

    prizeCounter.refresh();
    editBar.show (view);

    if (status == SampleStatus::missing && ! murkelExpanded)
        setMurkelExpanded (true);

    libraryPanel.refresh();
    waveform.repaint();
}

//==============================================================================
void KestrixEditor::loadFile (const juce::File& file)
{
    const auto result = processor.insertToken (file);

    lastTokenStatus = readSampleStatus();
    refresh();

    if (result.failed())
    {
        statusLine.showFailure ("LOAD FAILED / " + result.getErrorMessage());
        return;
    }

    powerOn.start();
}

void KestrixEditor::chooseTokenFile()
{
    const auto wildcard = processor.loader.formatManager.getWildcardForAllFormats();
    dialogs.chooseFileToOpen ("Insert sample", wildcard,
                              [safe = juce::Component::SafePointer<KestrixEditor> (this)] (const juce::File& file)
                              {
                                  if (safe != nullptr && file.existsAsFile())
                                      safe->loadFile (file);
                              });
}

//==============================================================================
bool KestrixEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ! files.isEmpty();
}

void KestrixEditor::fileDragEnter (const juce::StringArray& files, int, int)
{
    dropSupport->filesEntered (files.size());
    showDragHover();
}

void KestrixEditor::fileDragExit (const juce::StringArray&)
{
    endDragHover();
    refresh();
}

void KestrixEditor::showDragHover()
{
    fileDragHover = true;
    statusLine.show ("TOKEN ACCEPTED / RELEASE TO LOAD");
    repaint();
}

void KestrixEditor::endDragHover()
{
    fileDragHover = false;
    repaint();
}

void KestrixEditor::filesDropped (const juce::StringArray& files, int, int)
{
    endDragHover();

    for (const auto& path : files)
    {
        const juce::File file (path);
        if (processor.loader.canLoad (file))
        {
            loadFile (file);
            return;
        }
    }

    if (! files.isEmpty())
        loadFile (juce::File (files[0]));
}

bool KestrixEditor::isInterestedInTextDrag (const juce::String& text)
{
    return text.isNotEmpty();
}

void KestrixEditor::textDragEnter (const juce::String& text, int, int)
{
    dropSupport->textEntered (text.length());
    showDragHover();
}

void KestrixEditor::textDragExit (const juce::String&)
{
    endDragHover();
    refresh();
}

void KestrixEditor::textDropped (const juce::String& text, int, int)
{
    endDragHover();
    dropSupport->textDropped (text);
}

void KestrixEditor::resolveSessionDragText (const juce::String& text)
{
    const auto outcome = resolveSessionDrag (processor, text);
    statusLine.show (outcome.status);

    if (! outcome.resolved())
        return;

    // The clip arrives with its range: one step to undo.
    processor.edits.beginGesture ("load " + outcome.file.getFileName());
    loadFile (outcome.file);

    if (outcome.trim.has_value() && processor.edits.applyClipRange (outcome.file, *outcome.trim))
        refresh();

    processor.edits.endGesture();
}

//==============================================================================
// A host restores a project's library settings before or after the editor opens, on a thread of
// its own; a failure to save them must reach the user whenever it happens.
void KestrixEditor::followLibraryRestore()
{
    const auto restore = processor.session.getLastLibraryRestore();
    const auto problem = restore.failed() ? restore.getErrorMessage() : juce::String();

    if (problem == shownLibraryRestoreProblem)
        return;

    shownLibraryRestoreProblem = problem;

    if (problem.isNotEmpty())
        statusLine.showFailure ("LIBRARY NOT SAVED / " + problem);
}

// The window's refresh wakes the message thread anyway; a timer of the editor's own would wake it
// again in between, which is most of what an idle editor costs.
void KestrixEditor::onVBlank()
{
    wakeForWaitingDisplayEvents (getPeer());

    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (now < nextTickMs)
        return;

    nextTickMs = now - nextTickMs > tickIntervalMs ? now + tickIntervalMs : nextTickMs + tickIntervalMs;
    tick();
}

void KestrixEditor::tick()
{
    dropSupport->attach();
    dropSupport->pollDragPasteboardLog();

    libraryPanel.followVault();

    const auto status = readSampleStatus();
    if (status != lastTokenStatus)
    {
        lastTokenStatus = status;
        refresh();
        if (status == SampleStatus::loaded)
            powerOn.start();
    }

    powerOn.tick();
    outputMeter.follow (processor.outputMeter.take(), juce::Time::currentTimeMillis());
    statusLine.tick();
    editBar.followReverse();
    undoControls.follow();
    followLibraryRestore();

    if (murkelExpanded && drawerOpacity < 1.0f)
    {
        drawerOpacity = juce::jmin (1.0f, drawerOpacity + 0.5f);
        drawer.setAlpha ((float) juce::jlimit (0, 255, juce::roundToInt (drawerOpacity * 255.0f)) / 255.0f);
    }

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
