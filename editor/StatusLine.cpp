/*
 * Draws one status message in a colour, set through show, showFailure, confirm and the routine
 * messages. A confirmation holds the line for confirmationMs. Routine messages that arrive
 * meanwhile wait in a single slot, where the latest wins, and tick applies them once the hold
 * ends. show and showFailure drop the hold and any waiting message. Each new text makes layOut
 * pick a font size, a split and whether to scroll, and paint draws from that layout. The scroll
 * offset comes from the injected clock.
 */
#include "editor/StatusLine.h"

#include "editor/ArcadeFont.h"
#include "editor/Palette.h"

#include <cmath>

namespace kx
{

namespace
{
    constexpr float largestHeight = 12.0f;
    constexpr float smallestHeight = 9.0f;
    // layOut tries 12, 11.5 and so on down to 9: seven sizes.
    constexpr float heightStep = 0.5f;
    // Horizontal margin in pixels on each side of the text.
    constexpr float inset = 4.0f;

    // A scrolling text rests at its start first, then passes by at a pace that can be read.
    constexpr double scrollRestMs = 1000.0;
    constexpr double scrollPixelsPerSecond = 60.0;
    // Pixels between the end of one scrolling copy and the start of the next.
    constexpr float scrollGap = 60.0f;

    const juce::String headlineBreak (" / ");

    juce::Font statusFont (float height)
    {
        return arcadeFont (height, true);
    }

    /** Breaks between words; a word wider than the line, such as a path, after its last slash
        that fits, else after its last character that fits. */
    juce::StringArray wrap (const juce::String& text, const juce::Font& font, float width)
    {
        juce::StringArray lines;
        juce::String line;

        for (const auto& word : juce::StringArray::fromTokens (text, " ", ""))
        {
            const auto joined = line.isEmpty() ? word : line + " " + word;

            if (font.getStringWidthFloat (joined) <= width)
            {
                line = joined;
                continue;
            }

            if (line.isNotEmpty())
                lines.add (line);

            line = word;

            // A word wider than the line is cut repeatedly. fitting grows from one character while
            // the next prefix still fits, and the cut goes after the last slash in that prefix, or
            // else after it. Since fitting is at least 1, every pass removes a character and the
            // loop ends even when a single character is too wide.
            while (font.getStringWidthFloat (line) > width)
            {
                auto fitting = 1;
                while (fitting < line.length() && font.getStringWidthFloat (line.substring (0, fitting + 1)) <= width)
                    ++fitting;

                const auto slash = line.substring (0, fitting).lastIndexOfChar ('/');
                // A slash at index 0 is ignored, so a leading "/" cannot produce an empty line.
                const auto cut = slash > 0 ? slash + 1 : fitting;
                lines.add (line.substring (0, cut));
                line = line.substring (cut);
            }
        }

        if (line.isNotEmpty())
            lines.add (line);

        return lines;
    }

    /** Each part of "HEADLINE / detail" from a line of its own. */
    juce::StringArray wrapParts (const juce::String& text, const juce::Font& font, float width)
    {
        juce::StringArray lines;
        auto rest = text;

        // Each part before a " / " is wrapped on lines of its own and the separator is dropped, so
        // "SAVED / path" gives "SAVED" and then the path's lines.
        for (auto at = rest.indexOf (headlineBreak); at >= 0; at = rest.indexOf (headlineBreak))
        {
            lines.addArray (wrap (rest.substring (0, at), font, width));
            rest = rest.substring (at + headlineBreak.length());
        }

        lines.addArray (wrap (rest, font, width));
        return lines;
    }
} // namespace

StatusLine::StatusLine (Clock clockToUse)
    : clock (std::move (clockToUse))
{
    // Clicks pass through the line to whatever lies beneath it.
    setInterceptsMouseClicks (false, false);
    show ("INSERT SAMPLE");
}

void StatusLine::set (const juce::String& newText, juce::Colour newColour)
{
    // The same text in the same colour changes nothing and does not restart the scroll's rest.
    if (newText == text && newColour == colour)
        return;

    text = newText;
    colour = newColour;
    // A new text restarts the rest period before scrolling.
    shownAt = clock();
    setTitle (text);
    layOut();
    repaint();
}

void StatusLine::show (const juce::String& newText)
{
    // Dropping the hold and the waiting message lets a direct message replace a confirmation at
    // once, with nothing queued behind it.
    confirmedUntil = 0.0;
    waiting.reset();
    set (newText, palette::cyan);
}

void StatusLine::showFailure (const juce::String& newText)
{
    confirmedUntil = 0.0;
    waiting.reset();
    set (newText, palette::error);
}

void StatusLine::showOutcome (const juce::Result& result, const juce::String& successText)
{
    if (result.failed())
        showFailure (result.getErrorMessage());
    else
        show (successText);
}

void StatusLine::show (const DropStatus& status)
{
    if (status.failure)
        showFailure (status.text);
    else
        confirm (status.text);
}

void StatusLine::confirm (const juce::String& newText)
{
    show (newText);
    // The hold is set after show, because show resets confirmedUntil.
    confirmedUntil = clock() + confirmationMs;
}

void StatusLine::showRoutine (const juce::String& newText, juce::Colour newColour)
{
    if (clock() < confirmedUntil)
    {
        // Only the latest routine message during a hold is kept.
        waiting = Waiting { newText, newColour };
        return;
    }

    set (newText, newColour);
}

void StatusLine::showTokenState (SampleStatus status)
{
    // A missing sample is shown as a failure, which is not held back by a confirmation. Anything
    // other than loaded or missing shows INSERT SAMPLE.
    if (status == SampleStatus::loaded)
        showReady();
    else if (status == SampleStatus::missing)
        showFailure ("MISSING SAMPLE");
    else
        showRoutine ("INSERT SAMPLE", palette::cyan);
}

void StatusLine::showPowerOnStarted()
{
    showRoutine ("CLUNK / CRT POWERING ON", palette::cyan);
}

void StatusLine::showPoweringOn()
{
    showRoutine ("CRT POWERING ON", palette::cyan);
}

void StatusLine::showReady()
{
    showRoutine ("READY PLAYER ONE", palette::cyan);
}

void StatusLine::tick()
{
    if (waiting.has_value() && clock() >= confirmedUntil)
    {
        const auto next = *waiting;
        waiting.reset();
        set (next.text, next.colour);
    }

    // Only a scrolling text moves with time, so a still one needs no repaint.
    if (layout.scrolls)
        repaint();
}

void StatusLine::layOut()
{
    const auto width = (float) getWidth() - 2.0f * inset;
    const auto height = (float) getHeight();
    // The default is one line at the largest size, which stays in place while the component has no
    // size.
    layout = { largestHeight, { text }, false };

    if (width <= 0.0f || height <= 0.0f)
        return;

    for (auto size = largestHeight; size >= smallestHeight; size -= heightStep)
    {
        const auto font = statusFont (size);
        // Number of lines that fit the height at this size, at least one: 30 pixels at size 12
        // gives 2.
        const auto room = juce::jmax (1, (int) std::floor (height / size));
        const auto whole = wrap (text, font, width);

        if (whole.size() <= 1)
        {
            layout = { size, whole, false };
            return;
        }

        // A headline on a line of its own reads first.
        if (const auto parted = wrapParts (text, font, width); parted.size() <= room)
        {
            layout = { size, parted, false };
            return;
        }

        if (whole.size() <= room)
        {
            layout = { size, whole, false };
            return;
        }
    }

    // No size fits, so the whole text scrolls on one line at the largest size.
    layout = { largestHeight, { text }, true };
}

float StatusLine::scrolledBy() const
{
    if (! layout.scrolls)
        return 0.0f;

    // Milliseconds since the text was shown, minus the one-second rest.
    const auto moving = clock() - shownAt - scrollRestMs;

    if (moving <= 0.0)
        return 0.0f;

    const auto period = (double) (statusFont (layout.fontHeight).getStringWidthFloat (text) + scrollGap);
    // The offset wraps after the text's width plus the gap, where the next copy stands in for the
    // first. For example, 2 s into scrolling gives 120 pixels.
    return (float) std::fmod (moving * 0.001 * scrollPixelsPerSecond, period);
}

void StatusLine::resized()
{
    layOut();
}

// Screen readers read the line as a label, with its text as the title.
std::unique_ptr<juce::AccessibilityHandler> StatusLine::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::label);
}

void StatusLine::paint (juce::Graphics& g)
{
    const auto font = statusFont (layout.fontHeight);
    const auto lineHeight = layout.fontHeight;
    const auto area = getLocalBounds().toFloat().reduced (inset, 0.0f);

    g.setColour (colour);
    g.setFont (font);

    if (layout.scrolls)
    {
        const auto textWidth = font.getStringWidthFloat (text);
        const auto y = area.getCentreY() - lineHeight / 2.0f;
        // Clipping keeps the scrolling copies inside the inset area.
        g.reduceClipRegion (area.toNearestInt());

        // Copies start at the offset to the left and repeat at each width plus gap until they pass
        // the right edge.
        for (auto x = area.getX() - scrolledBy(); x < area.getRight(); x += textWidth + scrollGap)
            g.drawText (text, juce::Rectangle<float> (x, y, textWidth + 1.0f, lineHeight), juce::Justification::centredLeft, false);

        return;
    }

    // The block of lines is centred vertically, each line centred horizontally.
    auto y = area.getCentreY() - lineHeight * (float) layout.lines.size() / 2.0f;

    for (const auto& line : layout.lines)
    {
        g.drawText (line, juce::Rectangle<float> (area.getX(), y, area.getWidth(), lineHeight), juce::Justification::centred, false);
        y += lineHeight;
    }
}

} // namespace kx
