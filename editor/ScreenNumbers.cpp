/*
 * Shows five boxes for the region's start, end, loop start, loop end and length, each as a short
 * time, or in frames while the mouse is over it, and lets a click turn a box into an editor for
 * typing an exact place. show stores a Region and calls refresh, which rewrites every box that is
 * not being edited from shownFrames. When typing ends, typed passes the text to framesFrom at the
 * region's rate and hands the frames to onTyped, or a message to onRejected. openedWith, filled as
 * an editor opens, lets typed ignore a Return on an untouched value.
 */
#include "editor/ScreenNumbers.h"

#include "core/ValueText.h"
#include "editor/ArcadeFont.h"
#include "editor/Palette.h"

namespace kx
{

namespace
{
    // Caption, accessible title, colour and preferred width in pixels for one field.
    struct Look
    {
        const char* caption;
        const char* title;
        juce::Colour colour;
        int width;
    };

    // Entry f styles boxes[f], so the order must follow Field. The widths add up to 374, which
    // with four 4-pixel gaps gives the 390 pixels resized wants.
    const std::array<Look, ScreenNumbers::fieldCount> looks { {
        { "START", "Region start", palette::cyan, 84 },
        { "END", "Region end", palette::cyan, 76 },
        { "LOOP", "Loop start", palette::amber, 78 },
        { "TO", "Loop end", palette::amber, 64 },
        { "LEN", "Region length", juce::Colours::white, 72 },
    } };

    // Rounds to the nearest whole frame: 44100.4 reads "44100 fr".
    juce::String framesText (double frames) { return juce::String (juce::roundToInt (frames)) + " fr"; }

    // Short enough for the screen's narrow boxes; hovering gives the exact frame.
    juce::String compactTime (double ms)
    {
        // Below 999.5 ms the whole milliseconds show, so 999.4 reads "999 ms" and never "1000 ms".
        // From there on it shows seconds, with two decimals up to 99995 ms (1250 ms reads "1.25
        // s") and one decimal beyond, where two decimals would round up to 100.00.
        if (ms < 999.5)
            return juce::String (juce::roundToInt (ms)) + " ms";

        return juce::String (ms / 1000.0, ms < 99995.0 ? 2 : 1) + " s";
    }
} // namespace

// Comparing all four fields lets show skip a refresh when the same region arrives again.
bool ScreenNumbers::Region::operator== (const Region& other) const noexcept
{
    return trimStart == other.trimStart && trimEnd == other.trimEnd && loop == other.loop && sampleRate == other.sampleRate;
}

ScreenNumbers::ScreenNumbers()
{
    for (int f = 0; f < fieldCount; ++f)
    {
        auto& box = boxes[(size_t) f];
        const auto& look = looks[(size_t) f];
        box.setFont (arcadeFont (11.0f, true));
        box.setJustificationType (juce::Justification::centred);
        box.setMinimumHorizontalScale (0.7f);
        box.setColour (juce::Label::textColourId, look.colour);
        box.setColour (juce::Label::outlineColourId, look.colour.withAlpha (0.35f));
        box.setColour (juce::Label::backgroundWhenEditingColourId, palette::darkSteel);
        box.setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
        box.setTitle (look.title);
        // Single or double click opens the editor, and losing focus keeps what was typed instead
        // of discarding it.
        box.setEditable (true, true, false);
        box.onHover = [this, f] (bool over)
        {
            // Entering a box makes it the hovered one. Leaving clears the hover only if this box
            // still holds it, so a late exit from the previous box cannot wipe the hover of the
            // box just entered.
            hovered = over ? f : (hovered == f ? -1 : hovered);
            refresh();
        };
        box.onTextChange = [this, f]
        { typed ((Field) f); };
        box.onEditorShow = [this, f]
        {
            // Cleared first so that a field with no value, such as the loop fields without a loop,
            // leaves nothing for typed to match.
            openedWith.clear();
            auto* editor = boxes[(size_t) f].getCurrentTextEditor();
            const auto frames = shownFrames ((Field) f);
            if (editor == nullptr || ! frames.has_value())
                return;
            // Puts the exact place in milliseconds into the editor and selects it, so typing
            // replaces it. For example, 44100 frames at 44100 Hz gives 1000 ms.
            openedWith = millisecondsText (*frames * 1000.0 / region->sampleRate);
            editor->setText (openedWith, false);
            editor->selectAll();
        };
        addAndMakeVisible (box);
    }

    // No region is set yet, so every box starts as its caption with "--".
    refresh();
}

void ScreenNumbers::resized()
{
    auto x = 0;
    const auto gap = 4;
    // Starting at minus one gap counts only the gaps between boxes: five widths plus four gaps.
    auto totalWanted = -gap;
    for (const auto& look : looks)
        totalWanted += look.width + gap;

    // The scale is at most 1, so boxes shrink to fit a narrow component but never grow. At 195
    // pixels the scale is 0.5 and START gets 42 pixels. Gaps stay at 4.
    const auto scale = juce::jmin (1.0f, (float) getWidth() / (float) juce::jmax (1, totalWanted));

    for (int f = 0; f < fieldCount; ++f)
    {
        const auto width = juce::roundToInt ((float) looks[(size_t) f].width * scale);
        boxes[(size_t) f].setBounds (x, 0, width, getHeight());
        x += width + gap;
    }
}

void ScreenNumbers::show (const std::optional<Region>& shown)
{
    if (shown == region)
        return;

    region = shown;
    refresh();
}

// Places are in frames of the source sample. The length is trimEnd minus trimStart, so 1000 and
// 45100 give 44100. There is no value without a region, and none for the loop fields without a
// loop.
std::optional<double> ScreenNumbers::shownFrames (Field field) const
{
    if (! region.has_value())
        return {};

    switch (field)
    {
        case trimStart:
            return region->trimStart;
        case trimEnd:
            return region->trimEnd;
        case loopStart:
            return region->loop.has_value() ? std::optional (region->loop->first) : std::nullopt;
        case loopEnd:
            return region->loop.has_value() ? std::optional (region->loop->second) : std::nullopt;
        case length:
            return region->trimEnd - region->trimStart;
        case fieldCount:
            break;
    }

    return {};
}

void ScreenNumbers::refresh()
{
    // Every time shown divides by the rate, so a rate of zero counts as no sample.
    const auto hasSample = region.has_value() && region->sampleRate > 0.0;

    for (int f = 0; f < fieldCount; ++f)
    {
        auto& box = boxes[(size_t) f];

        // Setting a label's text throws away what is being typed into it.
        if (box.isBeingEdited())
            continue;

        const auto frames = shownFrames ((Field) f);
        // "--" appears without a sample or value. The hovered box shows frames, and the others a
        // short time.
        const auto value = ! hasSample || ! frames.has_value() ? juce::String ("--")
            : hovered == f                                     ? framesText (*frames)
                                                               : compactTime (*frames * 1000.0 / region->sampleRate);

        box.setText (juce::String (looks[(size_t) f].caption) + " " + value, juce::dontSendNotification);
        // Boxes are clickable only while a sample with a rate is shown.
        box.setEditable (hasSample, hasSample, false);
        box.setTooltip (hasSample ? juce::String (looks[(size_t) f].title) + ": "
                                + (frames.has_value() ? millisecondsText (*frames * 1000.0 / region->sampleRate) + ", " + framesText (*frames) : juce::String ("none"))
                                + "; click to type a time or frames"
                                  : juce::String());
        // Fields without a value are dimmed to 45 % opacity.
        box.setAlpha (hasSample && frames.has_value() ? 1.0f : 0.45f);
    }
}

void ScreenNumbers::typed (Field field)
{
    // Read before refresh, because refresh puts the caption and value back into the box once its
    // editor has closed.
    const auto typedText = boxes[(size_t) field].getText();
    refresh();

    // Return on a number as it was shown keeps the exact place it rounds.
    if (! region.has_value() || region->sampleRate <= 0.0 || typedText.trim() == openedWith)
        return;

    // A text that framesFrom cannot read as a place goes to onRejected, with the typed words
    // trimmed and quoted.
    if (const auto frames = framesFrom (typedText, region->sampleRate); frames.has_value())
    {
        if (onTyped != nullptr)
            onTyped (field, *frames);
    }
    else if (onRejected != nullptr)
    {
        onRejected ("\"" + typedText.trim() + "\" is not a place: type a time (1.25 s, 250 ms) or frames (55125 fr)");
    }
}

} // namespace kx
