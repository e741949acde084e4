/*
 * Links the platform's drop view to the editor. The view reports drag entries, promised files and
 * dropped text to this object, which logs them. Files and text then go on through callbacks that
 * first check the editor still exists. Promised files are watched by owned PromiseSettle objects
 * until they settle, and the pasteboard poll logs each new drag once per process.
 */
#include "dragin/PromiseDropSupport.h"

#include <algorithm>

namespace kx
{

namespace
{
    /** Process-wide, so a new editor does not log again a drag the last one already logged. */
    juce::int64 lastDragPasteboardChange = -1;

    template <typename Argument>
    std::function<void (const Argument&)> whileAlive (juce::Component& owner, std::function<void (const Argument&)> callback)
    {
        // SafePointer turns null once the component is deleted, so a late call does nothing; an
        // empty callback is skipped too.
        return [owner = juce::Component::SafePointer<juce::Component> (&owner), callback = std::move (callback)] (const Argument& argument)
        {
            if (owner != nullptr && callback)
                callback (argument);
        };
    }
} // namespace

DropStatus tokenReceivedStatus (const juce::File& file)
{
    return { "TOKEN RECEIVED / " + file.getFileName().toUpperCase(), false };
}

PromiseDropSupport::PromiseDropSupport (juce::Component& editorToCover,
                                        const juce::File& content,
                                        FileCallback fileCallback,
                                        TextCallback textCallback,
                                        std::unique_ptr<DropPlatform> dropPlatform)
    : editor (editorToCover),
      onFile (whileAlive (editorToCover, std::move (fileCallback))),
      onText (whileAlive (editorToCover, std::move (textCallback))),
      platform (std::move (dropPlatform)),
      contentFolder (content),
      log (content, DropLog::systemClock())
{
}

PromiseDropSupport::~PromiseDropSupport()
{
    // Resets the view before clearing the settles, the reverse of the order in which the members
    // would otherwise be destroyed.
    view.reset();
    settles.clear();
}

void PromiseDropSupport::attach()
{
    // createView may give nullptr while the editor has no native window, so each tick tries again
    // until a view exists.
    if (view == nullptr && platform != nullptr)
        view = platform->createView (editor, *this);
}

void PromiseDropSupport::pollDragPasteboardLog()
{
    if (platform == nullptr)
        return;

    const auto pasteboard = platform->readDragPasteboard();

    // The change count identifies the drag. Because the process-wide record starts at -1, a
    // pasteboard left at its default count of -1 is never logged.
    if (pasteboard.changeCount == lastDragPasteboardChange)
        return;

    lastDragPasteboardChange = pasteboard.changeCount;

    if (! pasteboard.types.isEmpty())
        lastLogResult = log.logDragTypes ("system-drag", pasteboard.types);
}

void PromiseDropSupport::dragEntered (const juce::StringArray& types)
{
    lastLogResult = log.logDragTypes ("enter", types);
}

void PromiseDropSupport::filesEntered (int numFiles)
{
    lastLogResult = log.logDelivery ("enter", juce::String (numFiles) + (numFiles == 1 ? " file" : " files"));
}

void PromiseDropSupport::textEntered (int numCharacters)
{
    lastLogResult = log.logDelivery ("enter", "text, " + juce::String (numCharacters) + (numCharacters == 1 ? " character" : " characters"));
}

juce::File PromiseDropSupport::droppedSamplesFolder() const
{
    const auto folder = contentFolder.getChildFile ("Dropped Samples");
    folder.createDirectory();
    return folder;
}

PromiseDropSupport::FileCallback PromiseDropSupport::filePoster() const
{
    // Captures a copy of the wrapped onFile rather than this, so posting works after this object
    // is gone, and the editor check runs when the message is handled.
    return [deliver = onFile] (const juce::File& file)
    {
        juce::MessageManager::callAsync ([deliver, file]
                                         { deliver (file); });
    };
}

void PromiseDropSupport::legacyPromiseDropped (const juce::String& fileName)
{
    // Finished settles are pruned at each new promise, so the list holds only those still waiting.
    settles.erase (std::remove_if (settles.begin(), settles.end(), [] (const auto& settle)
                                   { return settle->isFinished(); }),
                   settles.end());

    settles.push_back (std::make_unique<PromiseSettle> (droppedSamplesFolder(), fileName, onFile));
    settles.back()->start();
}

bool PromiseDropSupport::textDropped (const juce::String& rawText)
{
    // The cleaned text is both logged and delivered, and a text that is empty is refused.
    const auto text = withValidUtf8 (rawText);

    if (text.isEmpty())
        return false;

    lastLogResult = log.logTextPayload (text);
    onText (text);
    return true;
}

} // namespace kx
