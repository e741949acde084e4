#pragma once

#include "dragin/DropLog.h"
#include "dragin/PromiseSettle.h"
#include "dragin/SessionDragResolver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace kx
{

class PromiseDropSupport;

/** A drop target that the windowing system lays over the editor's native window. */
class DropView
{
public:
    virtual ~DropView() = default;
};

/** The windowing system's part of drops that the framework does not deliver to components
    itself: file promises and text offered by other applications' drags. On Linux there is none;
    the framework hands X drag-and-drop drops to the editor as a file list or as text, and keeps
    the types the drag offered to itself. */
class DropPlatform
{
public:
    struct DragPasteboard
    {
        juce::int64 changeCount = -1;
        juce::StringArray types;
    };

    virtual ~DropPlatform() = default;

    /** A transparent target over the whole editor's native window that reports what is dropped
        to the support; nullptr while the editor has no such window yet. */
    virtual std::unique_ptr<DropView> createView (juce::Component& editor, PromiseDropSupport& support) = 0;

    /** The system's pasteboard of the drag in progress. */
    virtual DragPasteboard readDragPasteboard() = 0;
};

/** "TOKEN RECEIVED / " and the file's name, shown before a received file is loaded. */
DropStatus tokenReceivedStatus (const juce::File& file);

/** Receives what other applications drop on the editor beyond ordinary file drags and hands it to
    the editor on the message thread: a received file to onFile, a dropped text to onText. Both
    callbacks run only while the editor exists, however late a drop completes. */
class PromiseDropSupport
{
public:
    using FileCallback = std::function<void (const juce::File&)>;
    using TextCallback = std::function<void (const juce::String&)>;

    PromiseDropSupport (juce::Component& editor,
                        const juce::File& contentFolder,
                        FileCallback onFile,
                        TextCallback onText,
                        std::unique_ptr<DropPlatform> platform = nullptr);
    ~PromiseDropSupport();

    /** On each tick of the editor's timer: lays the drop view over the editor once it can. */
    void attach();

    /** On each tick of the editor's timer: logs the system's drag pasteboard when it changed. */
    void pollDragPasteboardLog();

    bool hasView() const noexcept { return view != nullptr; }

    /** How the last write to the drop log went. */
    juce::Result getLastLogResult() const { return lastLogResult; }

    // What a drop target reports, on the message thread unless said otherwise.

    /** Logs the drag's types with the tag "enter". */
    void dragEntered (const juce::StringArray& types);

    /** Logs with the tag "enter" what the framework made of a drag whose types it keeps to
        itself: a list of this many files, or a text of this many characters. */
    void filesEntered (int numFiles);
    void textEntered (int numCharacters);

    /** "Dropped Samples" in the content folder, created if need be: where promised files go. */
    juce::File droppedSamplesFolder() const;

    /** Hands a received file to onFile through the message queue. Safe to copy and to call from
        any thread, also after this object is gone. */
    FileCallback filePoster() const;

    /** A promise that names the file it will write into droppedSamplesFolder() in its own time:
        the file goes to onFile once its size has settled. */
    void legacyPromiseDropped (const juce::String& fileName);

    /** Logs the start of the text and hands all of it to onText; false for an empty text, which
        the drop refuses. */
    bool textDropped (const juce::String& text);

private:
    juce::Component& editor;
    FileCallback onFile;
    TextCallback onText;
    std::unique_ptr<DropPlatform> platform;
    juce::File contentFolder;
    DropLog log;
    std::unique_ptr<DropView> view;
    std::vector<std::unique_ptr<PromiseSettle>> settles;
    juce::Result lastLogResult = juce::Result::ok();

    JUCE_DECLARE_NON_COPYABLE (PromiseDropSupport)
};

} // namespace kx
