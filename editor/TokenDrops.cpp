/*
 * Turns the drag-and-drop calls the cabinet forwards into loads and status reports. Entering sets
 * the hovering flag, which paintHover reads, and shows the accept message; exiting or dropping
 * clears it. Dropped files are loaded here directly, while dropped text goes to
 * PromiseDropSupport, which calls back either with a received file or with text that
 * resolveSessionDragText turns into a file and optional trim, loaded as one undo step.
 */
#include "editor/TokenDrops.h"

#include "editor/Palette.h"
#include "plugin/PluginProcessor.h"
#include "plugin/SessionDragAction.h"

namespace kx
{

TokenDrops::TokenDrops (juce::Component& cabinetToCover, KestrixProcessor& owner, StatusLine& status)
    : cabinet (cabinetToCover),
      processor (owner),
      statusLine (status)
{
    // The callbacks check this pointer before using this object, so one that arrives after the
    // cabinet is gone does nothing.
    const auto safe = juce::Component::SafePointer<juce::Component> (&cabinet);
    support = std::make_unique<PromiseDropSupport> (
        cabinet,
        processor.locations.contentDir,
        [this, safe] (const juce::File& file)
        {
            if (safe == nullptr)
                return;
            // Shown before the load, so a load failure reported afterwards replaces this
            // confirmation at once.
            statusLine.show (tokenReceivedStatus (file));
            onLoad (file);
        },
        [this, safe] (const juce::String& text)
        {
            if (safe != nullptr)
                resolveSessionDragText (text);
        });
}

void TokenDrops::filesEntered (const juce::StringArray& files)
{
    support->filesEntered (files.size());
    showHover();
}

void TokenDrops::textEntered (const juce::String& text)
{
    support->textEntered (text.length());
    showHover();
}

void TokenDrops::exited()
{
    endHover();
    // The cabinet refreshes after the hover ends, because paintHover now draws nothing.
    onChanged();
}

void TokenDrops::filesDropped (const juce::StringArray& files)
{
    endHover();

    for (const auto& path : files)
    {
        const juce::File file (path);
        if (processor.loader.canLoad (file))
        {
            onLoad (file);
            return;
        }
    }

    // Reached only when no file is loadable; an empty list loads nothing and reports nothing.
    if (! files.isEmpty())
        onLoad (juce::File (files[0]));
}

void TokenDrops::textDropped (const juce::String& text)
{
    endHover();
    support->textDropped (text);
}

void TokenDrops::resolveSessionDragText (const juce::String& text)
{
    const auto outcome = resolveSessionDrag (processor, text);
    // The outcome's status is shown whether or not resolution succeeded.
    statusLine.show (outcome.status);

    if (! outcome.resolved())
        return;

    // The clip arrives with its range: one step to undo.
    processor.edits.beginGesture ("load " + outcome.file.getFileName());
    onLoad (outcome.file);

    // endGesture below runs whether or not a trim existed or applied, so the gesture is always
    // closed; onChanged runs only when a range was applied.
    if (outcome.trim.has_value() && processor.edits.applyClipRange (outcome.file, *outcome.trim))
        onChanged();

    processor.edits.endGesture();
}

void TokenDrops::paintHover (juce::Graphics& g) const
{
    if (! hovering)
        return;

    g.fillAll (palette::cyan.withAlpha ((juce::uint8) 0x1f));
    g.setColour (palette::cyan);
    // The frame is at least 2 pixels and grows with width: 900 wide gives 3, 450 gives 2.
    g.drawRect (cabinet.getLocalBounds(), juce::jmax (2, cabinet.getWidth() / 300));
}

void TokenDrops::tick()
{
    support->attach();
    support->pollDragPasteboardLog();
}

void TokenDrops::showHover()
{
    hovering = true;
    statusLine.show ("TOKEN ACCEPTED / RELEASE TO LOAD");
    cabinet.repaint();
}

void TokenDrops::endHover()
{
    hovering = false;
    cabinet.repaint();
}

} // namespace kx
