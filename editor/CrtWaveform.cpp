/*
 * Draws the loaded sample's waveform on a glass screen that can be zoomed and panned. Trim, loop
 * and fade handles can be dragged, stepped with the arrow keys or typed into the readout. Each
 * handler takes a fresh snapshot (Shown) of the processor's sample token and the reverse switch;
 * viewStart and viewLength, in source frames, map frames to pixels through xOf and frameAt. An
 * edit runs startEdit, which copies the current trim, loop and heard fades into the preview
 * fields, then placeHandle, which clamps them, then finishEdit, which commits changed values to
 * processor.edits. followToken and followPlayheads compare new state with what was last drawn and
 * repaint only on change.
 */
#include "editor/CrtWaveform.h"

#include "core/StateIds.h"
#include "core/ValueText.h"
#include "editor/ArcadeFont.h"
#include "editor/CabinetLayout.h"
#include "editor/Palette.h"
#include "editor/ShellTexts.h"
#include "engine/LoopFinder.h"
#include "plugin/PluginProcessor.h"

#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace kx
{

namespace
{
    using palette::amber;
    using palette::cyan;

    // Inset of the screen on each side; screenWidth takes 14 px off the width for both.
    constexpr float margin = 7.0f;
    // Farthest distance, in pixels, at which a press that misses every knob and line still picks
    // the nearest grip.
    constexpr float handleReach = 10.0f;
    constexpr float tabWidth = 10.0f;
    constexpr float tabHeight = 14.0f;
    constexpr float diamondRadius = 8.0f;

    // Below the trim tabs, each fade in a row of its own, so that no two knobs ever hide each other.
    constexpr float fadeInRow = 24.0f;
    constexpr float fadeOutRow = 42.0f;
    // Smallest trim region and loop a handle may leave, and the narrowest view zooming allows.
    constexpr double minTrimFrames = 32.0;
    constexpr double minLoopFrames = 256.0;
    constexpr double minViewFrames = 256.0;
    // Above this many frames in view, the trace reads the sample's peak bins instead of every
    // frame.
    constexpr double directFramesLimit = 400000.0;
    // Below this power the screen shows only a warm-up bar, with no trace, handles or playheads.
    constexpr float warmUpPower = 0.16f;
    const juce::Colour playheadColour { 0xfff4fbff };

    // The order matters: handleFrame indexes an array by it, and pair gives each end the value
    // after its start.
    enum Target
    {
        none,
        trimStartHandle,
        trimEndHandle,
        loopStartHandle,
        loopEndHandle,
        fadeInHandle,
        fadeOutHandle
    };

    // For example, with 1000 frames and a length of 2000, frames - length is -1000, so the start
    // becomes 0.
    double clampedViewStart (double wanted, double length, int frames) noexcept
    {
        // A view wider than a short sample starts at its first frame.
        return juce::jmax (0.0, juce::jmin (wanted, frames - length));
    }

    // Loops are equal when both are absent, or both present with the same start and end.
    bool sameEdits (const SampleEdits& a, const SampleEdits& b) noexcept
    {
        const auto sameLoop = [] (const std::optional<LoopPoints>& x, const std::optional<LoopPoints>& y)
        { return x.has_value() == y.has_value() && (! x.has_value() || (x->start == y->start && x->end == y->end)); };

        return std::tie (a.trimStart, a.trimEnd, a.fadeInMs, a.fadeOutMs, a.fadeInCurve, a.fadeOutCurve, a.loopOn)
            == std::tie (b.trimStart, b.trimEnd, b.fadeInMs, b.fadeOutMs, b.fadeInCurve, b.fadeOutCurve, b.loopOn)
            && sameLoop (a.storedLoop, b.storedLoop);
    }
} // namespace

// Dereferences the raw reverse parameter at once, so that parameter must be registered before the
// editor is built.
CrtWaveform::CrtWaveform (KestrixProcessor& owner, StatusLine& statusLine)
    : processor (owner),
      status (statusLine),
      reverseValue (*owner.parameters.getRawParameterValue (params::ids[params::reverseOn])),
      missingFont (arcadeFont (22.0f, true)),
      insertFont (arcadeFont (27.0f, true)),
      reverseFont (arcadeFont (13.0f, true))
{
    addAndMakeVisible (zoomInButton);
    addAndMakeVisible (zoomOutButton);
    addAndMakeVisible (fitButton);

    const auto centre = [this]
    { return margin + 0.5f * screenWidth(); };
    zoomInButton.onClick = [this, centre]
    { zoomBy (0.5, centre()); };
    zoomOutButton.onClick = [this, centre]
    { zoomBy (2.0, centre()); };
    fitButton.onClick = [this]
    { fit(); };

    zoomOutButton.setTitle ("Zoom out");
    zoomInButton.setTitle ("Zoom in");
    zoomOutButton.setTooltip ("Zoom out: shows twice as much of the sample; the wheel zooms around the pointer");
    zoomInButton.setTooltip ("Zoom in: shows half as much of the sample; sideways scrolling pans");
    fitButton.setTooltip ("Fit: shows the whole sample");

    setTitle ("Waveform");
    setWantsKeyboardFocus (true);
    addAndMakeVisible (numbers);
    numbers.onTyped = [this] (ScreenNumbers::Field field, double frames)
    { typeNumber (field, frames); };
    numbers.onRejected = [this] (const juce::String& text)
    { status.showFailure (text); };
    // -1 marks a voice with no playhead to draw.
    playheads.fill (-1.0);
}

CrtWaveform::Shown CrtWaveform::read() const
{
    // A relaxed load is enough: the value only picks how the snapshot is drawn.
    return { processor.token.view(), reverseValue.load (std::memory_order_relaxed) > 0.5f };
}

void CrtWaveform::checkRange (const Shown& shown)
{
    const auto frames = shown.frames();

    // The view resets to the whole sample when the sample changes, when the view is empty, or when
    // it runs more than a frame past the end.
    if (viewSample.lock() != shown.source || viewLength <= 0.0 || viewStart + viewLength > frames + 1)
    {
        viewSample = shown.source;
        viewStart = 0.0;
        viewLength = frames;
    }
}

float CrtWaveform::screenWidth() const noexcept
{
    return (float) juce::jmax (0, getWidth() - 14);
}

juce::Rectangle<float> CrtWaveform::screenArea() const noexcept
{
    return { margin, 6.0f, screenWidth(), (float) juce::jmax (0, getHeight() - 12) };
}

float CrtWaveform::xOf (double frame, int frames) const noexcept
{
    // With no frames, every frame maps to the screen's left edge.
    if (frames <= 0)
        return margin;

    // An empty view stands for the whole sample.
    const auto start = viewLength > 0.0 ? viewStart : 0.0;
    const auto length = viewLength > 0.0 ? viewLength : (double) frames;
    // For example, with viewStart 1000, viewLength 2000 and a 400 px screen, frame 2000 lands at 7
    // + 0.5 * 400 = 207.
    return margin + (float) (frame - start) / (float) length * screenWidth();
}

double CrtWaveform::frameAt (float x, int frames) const noexcept
{
    if (frames <= 0)
        return 0.0;

    const auto start = viewLength > 0.0 ? viewStart : 0.0;
    const auto length = viewLength > 0.0 ? viewLength : (double) frames;
    const auto width = (double) screenWidth();
    // Inverse of xOf, clamped to [0, frames]; a zero-width screen gives the view's start.
    const auto frame = width > 0.0 ? (x - margin) / width * length + start : start;
    return juce::jlimit (0.0, (double) frames, frame);
}

std::pair<double, double> CrtWaveform::trimOf (const Shown& shown) const noexcept
{
    // During any drag the preview values stand in for the stored trim, so every handle is drawn
    // against the moving region.
    if (dragTarget != none)
        return { previewTrimStart, previewTrimEnd };

    const auto& edits = shown.edits;
    // A negative stored start means the sample's first frame, and a non-positive end means its
    // last.
    return { edits.trimStart < 0.0 ? 0.0 : edits.trimStart, edits.trimEnd <= 0.0 ? (double) shown.frames() : edits.trimEnd };
}

std::optional<std::pair<double, double>> CrtWaveform::loopOf (const Shown& shown) const noexcept
{
    // The preview loop is used only while a loop handle is dragged; otherwise the stored loop is
    // mapped into source frames.
    if (dragTarget == loopStartHandle || dragTarget == loopEndHandle)
        return std::pair { previewLoopStart, previewLoopEnd };

    if (! shown.edits.loopOn)
        return std::nullopt;

    return loopInSourceFrames (shown.loopPoints, shown.edits, shown.frames(), shown.source != nullptr && shown.reversed);
}

HeardFades CrtWaveform::fadesOf (const Shown& shown) const noexcept
{
    auto edits = shown.edits;
    // Heard fades are worked out against the trim in effect, including a trim being dragged.
    std::tie (edits.trimStart, edits.trimEnd) = trimOf (shown);

    if (dragTarget == fadeInHandle)
        edits.fadeInMs = (float) previewFadeInMs;

    if (dragTarget == fadeOutHandle)
        edits.fadeOutMs = (float) previewFadeOutMs;

    // A sample rate of 0 is passed when there is no sample.
    return heardFades (edits, shown.frames(), shown.source != nullptr ? shown.source->sampleRate : 0.0);
}

std::pair<double, double> CrtWaveform::fadeFramesOf (const Shown& shown) const noexcept
{
    const auto [start, end] = trimOf (shown);

    if (shown.source == nullptr)
        return { start, end };

    const auto fades = fadesOf (shown);
    // For example, at 48000 Hz with trim 0..48000, a 10 ms fade-in sits at frame 480 and a 50 ms
    // fade-out at 45600.
    const auto framesPerMs = 0.001 * shown.source->sampleRate;
    const auto in = fades.in.ms * framesPerMs;
    const auto out = fades.out.ms * framesPerMs;

    // A reversed sample plays from its end, so its fade-in is measured back from the trim end and
    // its fade-out forward from the trim start: 47520 and 2400 in the example.
    if (shown.reversed)
        return { end - in, start + out };

    return { start + in, end - out };
}

float CrtWaveform::pinnedX (double frame, int frames) const noexcept
{
    // Handles outside the view are drawn at the screen's nearer edge instead of vanishing.
    return juce::jlimit (margin, margin + screenWidth(), xOf (frame, frames));
}

float CrtWaveform::handleTop() const noexcept
{
    // The bottom of the screen header, measured from the screen's top: handles and lines start
    // below that band.
    return (float) (layout::screenHeader.y + layout::screenHeader.h - layout::screen.y);
}

bool CrtWaveform::Handles::operator== (const Handles& other) const noexcept
{
    return std::tie (trimStart, trimEnd, loopStart, loopEnd, fadeInMs, fadeOutMs)
        == std::tie (other.trimStart, other.trimEnd, other.loopStart, other.loopEnd, other.fadeInMs, other.fadeOutMs);
}

bool CrtWaveform::Grip::knobCovers (juce::Point<float> point) const noexcept
{
    if (! tab.isEmpty())
        return tab.contains (point);

    // The diamond is the set of points within diamondRadius in taxicab distance of its centre.
    return std::abs (point.x - centre.x) + std::abs (point.y - centre.y) <= diamondRadius;
}

bool CrtWaveform::Grip::lineCovers (juce::Point<float> point, float lineTop, float lineBottom) const noexcept
{
    // Half a pixel either side of the line, between the handle band's top and the screen's bottom.
    return hasLine && std::abs (point.x - lineX) < 0.5f && point.y >= lineTop && point.y <= lineBottom;
}

float CrtWaveform::Grip::distance (juce::Point<float> point, float lineTop, float lineBottom) const noexcept
{
    auto nearest = std::numeric_limits<float>::max();

    // Zero inside the tab or diamond, otherwise the gap to its edge; a line can bring the grip
    // closer.
    if (! tab.isEmpty())
        nearest = tab.getConstrainedPoint (point).getDistanceFrom (point);
    else
        nearest = juce::jmax (0.0f, std::abs (point.x - centre.x) + std::abs (point.y - centre.y) - diamondRadius);

    if (hasLine)
    {
        const juce::Point<float> onLine { lineX, juce::jlimit (lineTop, lineBottom, point.y) };
        nearest = juce::jmin (nearest, onLine.getDistanceFrom (point));
    }

    return nearest;
}

CrtWaveform::Grips CrtWaveform::gripsOf (const Shown& shown) const noexcept
{
    const auto frames = shown.frames();
    const auto [start, end] = trimOf (shown);
    const auto [fadeInFrame, fadeOutFrame] = fadeFramesOf (shown);
    const auto top = handleTop();
    const auto bottom = screenArea().getBottom();

    // A start's tab hangs to the left of its line and an end's to the right, so that the two never
    // cover each other however close they come. At the screen's edges they turn inwards, and the
    // one that turned pushes the other aside.
    const auto pair = [this] (int startTarget, float startX, float endX, float tabTop)
    {
        // Keeps a whole tab on screen.
        const auto inside = [this] (float x)
        { return juce::jlimit (margin, margin + screenWidth() - tabWidth, x); };

        auto startTab = inside (startX - tabWidth);
        auto endTab = inside (endX);

        // For example, with a start at 100 and an end at 95, the start's tab at 90 would overlap
        // the end's at 95, so it moves to 85; at the left edge, a start tab pinned at 7 pushes an
        // end tab from 10 to 17.
        if (startTab + tabWidth > endTab)
        {
            if (startTab <= margin)
                endTab = startTab + tabWidth;
            else
                startTab = endTab - tabWidth;
        }

        const auto grip = [tabTop] (int target, float x, float tabX)
        { return Grip { target, x, true, { tabX, tabTop, tabWidth, tabHeight }, { tabX + tabWidth / 2, tabTop + tabHeight / 2 } }; };
        return std::pair { grip (startTarget, startX, startTab), grip (startTarget + 1, endX, endTab) };
    };
    const auto diamond = [] (int target, float x, float y)
    { return Grip { target, x, false, {}, { x, y } }; };

    // Fade diamonds take slots 0 and 1 and trim tabs slots 2 and 3; the loop slots are filled only
    // when there is a loop.
    Grips grips { diamond (fadeInHandle, pinnedX (fadeInFrame, frames), top + fadeInRow),
                  diamond (fadeOutHandle, pinnedX (fadeOutFrame, frames), top + fadeOutRow) };

    std::tie (grips[2], grips[3]) = pair (trimStartHandle, pinnedX (start, frames), pinnedX (end, frames), top);

    if (const auto loop = loopOf (shown))
        std::tie (grips[4], grips[5]) = pair (loopStartHandle, pinnedX (loop->first, frames), pinnedX (loop->second, frames), bottom - tabHeight);

    return grips;
}

int CrtWaveform::hitOf (const Shown& shown, juce::Point<float> point) const noexcept
{
    // Nothing is drawn on the insert and missing screens, so there is nothing to grab.
    if (shown.source == nullptr)
        return none;

    const auto grips = gripsOf (shown);
    const auto top = handleTop();
    const auto bottom = screenArea().getBottom();

    // Knobs are drawn over every line, and the grips run from the top of the drawing down.
    for (const auto& grip : grips)
        if (grip.target != none && grip.knobCovers (point))
            return grip.target;

    for (const auto& grip : grips)
        if (grip.target != none && grip.lineCovers (point, top, bottom))
            return grip.target;

    auto best = handleReach;
    auto winner = (int) none;

    // The nearest grip within handleReach wins; on equal distances the earlier slot keeps it
    // because the comparison is strict.
    for (const auto& grip : grips)
    {
        if (grip.target == none)
            continue;

        if (const auto distance = grip.distance (point, top, bottom); distance < best)
        {
            best = distance;
            winner = grip.target;
        }
    }

    return winner;
}

float CrtWaveform::toX (double frame) const
{
    return xOf (frame, read().frames());
}

double CrtWaveform::toSample (float x) const
{
    return frameAt (x, read().frames());
}

void CrtWaveform::trim (double& start, double& end) const
{
    std::tie (start, end) = trimOf (read());
}

juce::Point<float> CrtWaveform::knob (int handle) const
{
    for (const auto& grip : gripsOf (read()))
        if (grip.target == handle)
            return grip.centre;

    // A handle with no grip, such as a loop end when there is no loop, gives the origin.
    return {};
}

int CrtWaveform::hit (juce::Point<float> point) const
{
    return hitOf (read(), point);
}

void CrtWaveform::zoomBy (double factor, float anchorX)
{
    const auto shown = read();

    if (shown.source == nullptr)
        return;

    checkRange (shown);
    const auto frames = shown.frames();
    const auto anchorFrame = frameAt (anchorX, frames);

    // A factor below 1 zooms in; the length is kept between 256 frames and the sample's length,
    // and a shorter sample starts the view at 0.
    auto length = factor * viewLength;
    length = length < minViewFrames ? minViewFrames : juce::jmin (length, (double) frames);

    const auto proportion = juce::jlimit (0.0, 1.0, (anchorX - margin) / juce::jmax (1.0, (double) screenWidth()));
    // The frame under the anchor stays there. For example, with 100000 frames on a 400 px screen
    // and the anchor at x 207, the proportion is 0.5 and the anchor frame 50000; halving gives a
    // length of 50000 and a start of 25000.
    viewStart = clampedViewStart (anchorFrame - proportion * length, length, frames);
    viewLength = length;
    repaint();
}

void CrtWaveform::followToken()
{
    const auto shown = read();
    // The readout is refreshed on every call, even when nothing redraws.
    showNumbers (shown);
    const auto same = shown.source == followed.source && shown.status == followed.status && shown.name == followed.name
        && shown.reversed == followed.reversed && sameEdits (shown.edits, followed.edits)
        && shown.loopPoints.start == followed.loopPoints.start && shown.loopPoints.end == followed.loopPoints.end;

    if (same)
        return;

    followed = shown;
    repaint();
}

void CrtWaveform::showNumbers (const Shown& shown)
{
    // The readout is hidden unless a sample is present and fully loaded.
    if (shown.source == nullptr || shown.status != SampleStatus::loaded)
    {
        numbers.show (std::nullopt);
        return;
    }

    const auto [start, end] = trimOf (shown);
    numbers.show (ScreenNumbers::Region { start, end, loopOf (shown), shown.source->sampleRate });
}

void CrtWaveform::typeNumber (ScreenNumbers::Field field, double frames)
{
    const auto shown = read();

    if (shown.source == nullptr)
        return;

    startEdit (shown);
    // The length field is relative to the trim start: with the start at 1000, a typed length of
    // 500 frames moves the trim end to 1500.
    const auto wanted = field == ScreenNumbers::length ? previewTrimStart + frames : frames;
    const int targets[] = { trimStartHandle, trimEndHandle, loopStartHandle, loopEndHandle, trimEndHandle };
    const auto placed = moveHandle (shown, targets[field], wanted);

    // A place more than a frame from the one asked for means placeHandle clamped it; the message
    // gives the kept place in milliseconds.
    if (std::abs (placed - wanted) >= 1.0)
        status.showFailure ("Kept at " + millisecondsText ((field == ScreenNumbers::length ? placed - previewTrimStart : placed) * 1000.0 / shown.source->sampleRate)
                            + ": a region or a loop cannot pass its other end or the sample's");
}

int CrtWaveform::playheadColumn (double frame) const noexcept
{
    const auto frames = followed.frames();

    if (frame < 0.0 || frames <= 0)
        return -1;

    const auto x = xOf (frame, frames);
    // Returns -1 when the playhead is absent or outside the visible columns.
    return x >= margin && x < margin + screenWidth() ? (int) x : -1;
}

void CrtWaveform::followPlayheads()
{
    auto now = playheads;
    now.fill (-1.0);

    // Playheads are cleared while no loaded sample is shown or the screen is still warming up.
    if (followed.source != nullptr && followed.status == SampleStatus::loaded && power >= warmUpPower)
    {
        for (size_t i = 0; i < now.size(); ++i)
        {
            const auto frame = processor.engine.playheads[i].load (std::memory_order_relaxed);
            if (frame >= 0.0f)
                now[i] = sourceFrameOf (frame, followed.edits, followed.frames(), followed.reversed);
        }
    }

    const auto top = juce::roundToInt (handleTop());

    for (size_t i = 0; i < now.size(); ++i)
    {
        const auto left = playheadColumn (playheads[i]);
        const auto entered = playheadColumn (now[i]);

        if (left == entered)
            continue;

        // Only a 3 px strip around the old and new columns is repainted, and only when a playhead
        // changed column.
        for (const auto column : { left, entered })
            if (column >= 0)
                repaint (column - 1, top, 3, getHeight() - top);
    }

    playheads = now;
}

void CrtWaveform::paintPlayheads (juce::Graphics& g, juce::Rectangle<float> screen)
{
    const auto top = handleTop();
    g.setColour (playheadColour);

    for (const auto frame : playheads)
        if (const auto column = playheadColumn (frame); column >= 0)
            g.fillRect ((float) column, top, 1.0f, screen.getBottom() - top);
}

void CrtWaveform::fit()
{
    viewStart = 0.0;
    viewLength = read().frames();
    repaint();
}

void CrtWaveform::resized()
{
    // The button row sits 14 px inside the bottom-left, at most 26 px tall and 118 px wide.
    const auto innerWidth = juce::jmax (0, getWidth() - 28);
    const auto innerHeight = juce::jmax (0, getHeight() - 28);
    const auto rowHeight = juce::jmin (26, innerHeight);
    const auto buttonHeight = juce::jmax (0, rowHeight - 6);
    const auto y = 14 + innerHeight - rowHeight;

    auto x = 14;
    auto left = juce::jmin (118, innerWidth);
    const auto take = [&] (int wanted)
    {
        const auto width = juce::jmin (wanted, left);
        left -= width;
        x += width;
        return width;
    };
    const auto place = [&] (juce::Button& button, int wanted)
    {
        const auto buttonX = x;
        button.setBounds (buttonX, y, take (wanted), buttonHeight);
    };

    // 32 px each for the zoom buttons, 4 px gaps, and whatever is left of the 118 px (46) for Fit;
    // on a narrow screen the later buttons shrink first, down to zero.
    place (zoomOutButton, 32);
    take (4);
    place (zoomInButton, 32);
    take (4);
    place (fitButton, left);

    // Between the zoom buttons and the voices readout, which the cabinet places over the screen.
    const auto numbersLeft = x + 10;
    const auto numbersRight = layout::voices.x - layout::screen.x - 6;
    numbers.setBounds (numbersLeft, y, juce::jmax (0, numbersRight - numbersLeft), buttonHeight);
}

void CrtWaveform::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (hit (e.position) != none ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

CrtWaveform::Handles CrtWaveform::previewed() const noexcept
{
    return { previewTrimStart, previewTrimEnd, previewLoopStart, previewLoopEnd, previewFadeInMs, previewFadeOutMs };
}

void CrtWaveform::startEdit (const Shown& shown)
{
    dragTarget = none;
    panning = false;
    // startEdit also clears dragTarget, so trimOf and loopOf here read stored values, not an old
    // preview.
    std::tie (previewTrimStart, previewTrimEnd) = trimOf (shown);
    // A loop placed by typing or keys while there is none starts from the whole region.
    std::tie (previewLoopStart, previewLoopEnd) = loopOf (shown).value_or (std::pair { previewTrimStart, previewTrimEnd });

    // What is heard, not what is stored: the handle stays where it is drawn until it is moved.
    const auto fades = fadesOf (shown);
    previewFadeInMs = fades.in.ms;
    previewFadeOutMs = fades.out.ms;
    // The values at the start of the edit; finishEdit commits only when the preview has moved away
    // from them.
    pressed = previewed();
}

double CrtWaveform::handleFrame (const Shown& shown, int target) const noexcept
{
    const auto [fadeInFrame, fadeOutFrame] = fadeFramesOf (shown);
    // Indexed by Target, so none gives 0.
    const double frames[] = { 0.0, previewTrimStart, previewTrimEnd, previewLoopStart, previewLoopEnd, fadeInFrame, fadeOutFrame };
    return frames[target];
}

void CrtWaveform::mouseDown (const juce::MouseEvent& e)
{
    const auto shown = read();
    checkRange (shown);
    startEdit (shown);
    pressX = e.position.x;

    dragTarget = hitOf (shown, e.position);

    // The handle last pressed is the one the arrow keys move.
    if (selectedHandle != dragTarget)
    {
        selectedHandle = dragTarget;
        repaint();
    }

    if (dragTarget != none && isShowing())
        grabKeyboardFocus();

    // A handle waiting at the screen's edge moves from there, as it is drawn.
    grabFrame = juce::jlimit (viewStart, viewStart + viewLength, handleFrame (shown, dragTarget));

    // A press that hits no grip pans, but only when zoomed in by more than a frame.
    if (dragTarget == none && shown.source != nullptr && viewLength > 0.0 && viewLength < shown.frames() - 1)
    {
        panning = true;
        panStartView = viewStart;
        panStartX = e.x;
    }
}

void CrtWaveform::mouseDrag (const juce::MouseEvent& e)
{
    const auto shown = read();
    const auto frames = shown.frames();

    if (panning)
    {
        if (const auto width = (double) screenWidth(); width > 0.0)
        {
            // Dragging right shows earlier frames: with a 400 px screen and a 2000-frame view, 100
            // px of travel moves the view 500 frames back.
            viewStart = clampedViewStart (panStartView - (e.x - panStartX) * viewLength / width, viewLength, frames);
            repaint();
        }
        return;
    }

    const auto width = (double) screenWidth();

    if (dragTarget == none || shown.source == nullptr || width <= 0.0)
        return;

    // The handle moves by the pointer's travel from the press, so a press alone moves nothing.
    placeHandle (shown, grabFrame + (e.position.x - pressX) * viewLength / width);
    repaint();
}

void CrtWaveform::placeHandle (const Shown& shown, double frame)
{
    // Every handle is first clamped to the sample.
    const auto s = juce::jlimit (0.0, (double) shown.frames(), frame);
    const auto fadeMs = [this, &shown] (double fadeFrames)
    {
        const auto longest = juce::jmax (0.0, previewTrimEnd - previewTrimStart);
        // A fade can be no longer than the region being previewed, nor than state::longestFadeMs.
        return juce::jmin (state::longestFadeMs, juce::jlimit (0.0, longest, fadeFrames) * 1000.0 / shown.source->sampleRate);
    };

    switch (dragTarget)
    {
        case trimStartHandle:
            // The trim ends stay at least minTrimFrames apart; a dragged end pushes against the
            // other and stops there.
            previewTrimStart = juce::jmin (s, previewTrimEnd - minTrimFrames);
            break;
        case trimEndHandle:
            previewTrimEnd = juce::jmax (s, previewTrimStart + minTrimFrames);
            break;
        case loopStartHandle:
            // The loop cannot start before the trim start, and its start stays at least
            // minLoopFrames before its end.
            previewLoopStart = s < previewTrimStart ? previewTrimStart : juce::jmin (s, previewLoopEnd - minLoopFrames);
            break;
        case loopEndHandle:
            previewLoopEnd = s < previewLoopStart + minLoopFrames ? previewLoopStart + minLoopFrames : juce::jmin (s, previewTrimEnd);
            break;
        case fadeInHandle:
            // A fade's length is the handle's distance from the end it starts at, which swaps when
            // the sample is reversed.
            previewFadeInMs = fadeMs (shown.reversed ? previewTrimEnd - s : s - previewTrimStart);
            break;
        case fadeOutHandle:
            previewFadeOutMs = fadeMs (shown.reversed ? s - previewTrimStart : previewTrimEnd - s);
            break;
        default:
            break;
    }
}

void CrtWaveform::mouseUp (const juce::MouseEvent&)
{
    panning = false;
    finishEdit();
}

void CrtWaveform::finishEdit()
{
    // dragTarget is cleared before committing, so the repaint and anything onEdited reads see the
    // stored values.
    const auto target = std::exchange (dragTarget, (int) none);

    // A press released without moving anything commits nothing.
    if (target != none && ! (previewed() == pressed))
    {
        commit (target);

        if (onEdited != nullptr)
            onEdited();

        // After the editor's refresh, which would otherwise replace it.
        if (target == trimStartHandle || target == trimEndHandle)
            reportShortenedFades();
    }

    repaint();
}

double CrtWaveform::moveHandle (const Shown& shown, int target, double frame)
{
    dragTarget = target;
    placeHandle (shown, frame);
    // Read before finishEdit: with dragTarget cleared, fadeFramesOf would go back to the stored
    // fades and report the wrong place for a fade handle.
    const auto placed = handleFrame (shown, target);
    // Set only for this commit, so that typed and stepped trims are taken exactly.
    placingExactly = true;
    finishEdit();
    placingExactly = false;
    return placed;
}

bool CrtWaveform::keyPressed (const juce::KeyPress& key)
{
    const auto left = key.isKeyCode (juce::KeyPress::leftKey), right = key.isKeyCode (juce::KeyPress::rightKey);
    const auto shown = read();

    if ((! left && ! right) || selectedHandle == none || shown.source == nullptr)
        return false;

    startEdit (shown);
    const auto from = handleFrame (shown, selectedHandle);
    const auto direction = right ? 1 : -1;
    const auto mods = key.getModifiers();
    // One frame per key press, 100 with Shift.
    auto to = from + direction * (mods.isShiftDown() ? 100.0 : 1.0);

    if (mods.isAltDown())
        to = LoopFinder::nextZeroCrossing (*shown.source, from, direction).value_or (direction > 0 ? (double) shown.frames() : 0.0);

    moveHandle (shown, selectedHandle, to);
    return true;
}

void CrtWaveform::focusGained (FocusChangeType cause)
{
    if (cause == focusChangedByTabKey && selectedHandle == none && read().source != nullptr)
    {
        // Tabbing in selects the trim start, so that the arrow keys have a handle to move.
        selectedHandle = trimStartHandle;
        repaint();
    }
}

void CrtWaveform::focusLost (FocusChangeType)
{
    if (std::exchange (selectedHandle, (int) none) != none)
        repaint();
}

void CrtWaveform::reportShortenedFades()
{
    // Reads a new view because the commit has just changed the fades that are heard.
    const auto fades = processor.token.view().fades();

    if (const auto text = shell::fadesShortenedText (fades.in, fades.out); text.isNotEmpty())
        status.show (text);
}

void CrtWaveform::commit (int target)
{
    auto& edits = processor.edits;

    switch (target)
    {
        case loopStartHandle:
        case loopEndHandle:
            edits.setLoopFromHandles (previewLoopStart, previewLoopEnd);
            break;
        case trimStartHandle:
        case trimEndHandle:
            // A hand letting go near an end means the end; a typed or stepped place means itself.
            if (placingExactly)
                edits.setTrimAt (previewTrimStart, previewTrimEnd);
            else
                edits.setTrimFromHandles (previewTrimStart, previewTrimEnd);
            break;
        case fadeInHandle:
            edits.setFadeInLength ((float) previewFadeInMs);
            break;
        case fadeOutHandle:
            edits.setFadeOutLength ((float) previewFadeOutMs);
            break;
        default:
            break;
    }
}

void CrtWaveform::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto shown = read();

    if (shown.source == nullptr)
        return;

    // Mostly sideways scrolling pans by half a view per unit of deltaX; anything else zooms.
    if (std::abs (wheel.deltaX) > std::abs (wheel.deltaY))
    {
        checkRange (shown);
        viewStart = clampedViewStart (viewStart + wheel.deltaX * viewLength * 0.5, viewLength, shown.frames());
        repaint();
        return;
    }

    // 0.72 to the power 4 * deltaY: a deltaY of 0.25 shows 0.72 of the view around the pointer,
    // and a negative delta zooms out.
    zoomBy (std::pow (0.72, wheel.deltaY * 4.0), (float) e.x);
}

void CrtWaveform::paint (juce::Graphics& g)
{
    const auto shown = read();
    const auto screen = screenArea();

    paintGlass (g);

    if (shown.status == SampleStatus::missing)
    {
        g.setColour (palette::error);
        g.setFont (missingFont);
        g.drawFittedText ("MISSING SAMPLE\n" + shown.name, screen.toNearestInt(), juce::Justification::centred, 2);
        return;
    }

    if (shown.source == nullptr)
    {
        g.setColour (cyan);
        g.setFont (insertFont);
        g.drawFittedText ("INSERT SAMPLE\nDROP ANYWHERE TO PLAY", screen.toNearestInt(), juce::Justification::centred, 2);
        return;
    }

    // While warming up, only a bar that thickens with power is drawn.
    if (power < warmUpPower)
    {
        const auto thickness = juce::jmax (2.0f, power * screen.getHeight() * 2.2f);
        g.setColour (juce::Colour (0xbfffffff));
        g.fillRoundedRectangle (screen.getX() + 20.0f, screen.getCentreY() - thickness / 2.0f, screen.getWidth() - 40.0f, thickness, thickness / 2.0f);
        return;
    }

    // Rechecked here as well, so that a sample changed since the last event still draws over its
    // whole length.
    checkRange (shown);
    paintTrace (g, shown, screen);
    paintEdits (g, shown, screen);
    paintPlayheads (g, screen);

    // Beside the zoom buttons: the band at the top is kept for the readout and the status line.
    if (shown.reversed)
    {
        g.setColour (palette::pink);
        g.setFont (reverseFont);
        g.drawText ("< REV", fitButton.getBounds().withX (fitButton.getRight() + 8).withWidth (60), juce::Justification::centredLeft, false);
    }

    const auto frames = (double) shown.frames();

    // A scroll bar shows the view's place once less than 99.9% of the sample is visible; its thumb
    // is at least 8 px wide.
    if (viewLength < 0.999 * frames)
    {
        const auto barY = screen.getBottom() - 5.0f;
        g.setColour (palette::cyan.withAlpha ((juce::uint8) 0x2e));
        g.fillRoundedRectangle (screen.getX(), barY, screen.getWidth(), 4.0f, 2.0f);

        const auto thumbWidth = juce::jmax (8.0f, (float) (viewLength / frames) * screen.getWidth());
        const auto thumbX = screen.getX() + (float) (viewStart / juce::jmax (1.0, frames - viewLength)) * (screen.getWidth() - thumbWidth);
        g.setColour (palette::cyan.withAlpha ((juce::uint8) 0xbf));
        g.fillRoundedRectangle (thumbX, barY, thumbWidth, 4.0f, 2.0f);
    }

    // Faint scanlines every 4 px.
    g.setColour (juce::Colour (0x0fffffff));
    for (auto y = screen.getY() + 2.0f; y < screen.getBottom(); y += 4.0f)
        g.fillRect (screen.getX(), y, screen.getWidth(), 1.0f);

    // A cyan tint fades out as power reaches 1.
    if (power < 1.0f)
    {
        g.setColour (cyan.withAlpha ((1.0f - power) * 0.35f));
        g.fillRoundedRectangle (screen, 20.0f);
    }
}

// The bezel and the empty screen only change with the size, and they cover every pixel a frame draws.
void CrtWaveform::paintGlass (juce::Graphics& g)
{
    // The glass is cached at physical pixel size and rebuilt only when that size changes, so every
    // frame just blits it.
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto glassWidth = juce::jmax (1, juce::roundToInt ((float) getWidth() * pixelScale));
    const auto glassHeight = juce::jmax (1, juce::roundToInt ((float) getHeight() * pixelScale));

    if (glass.getWidth() != glassWidth || glass.getHeight() != glassHeight)
    {
        glass = juce::Image (juce::Image::ARGB, glassWidth, glassHeight, true);
        juce::Graphics glassGraphics (glass);
        glassGraphics.addTransform (juce::AffineTransform::scale (pixelScale));

        const auto width = (float) getWidth();
        const auto height = (float) getHeight();
        const auto screen = screenArea();

        glassGraphics.setColour (juce::Colour (0xfc000000));
        glassGraphics.fillRoundedRectangle (getLocalBounds().toFloat(), 25.0f);
        glassGraphics.setColour (palette::cyan.withAlpha ((juce::uint8) 0x4c));
        glassGraphics.drawRoundedRectangle (2.0f, 2.0f, width - 4.0f, height - 4.0f, 23.0f, 1.5f);

        glassGraphics.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff001823), screen.getY(),
                                                                       palette::background, screen.getBottom()));
        glassGraphics.fillRoundedRectangle (screen, 20.0f);
    }

    g.drawImageTransformed (glass, juce::AffineTransform::scale (1.0f / pixelScale));
}

void CrtWaveform::paintTrace (juce::Graphics& g, const Shown& shown, juce::Rectangle<float> screen)
{
    const auto& buffer = shown.source->buffer;
    const auto frames = buffer.getNumSamples();
    const auto& peaks = shown.source->peaks;
    const auto bins = SampleData::numPeakBins;
    // Peaks are used only when the sample actually provides a min and a max for each bin.
    const auto fromPeaks = viewLength > directFramesLimit && (int) peaks.size() >= 2 * bins;
    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : nullptr;

    const auto columns = juce::jmax (1, (int) screen.getWidth());
    // The trace fills in from the left as power rises: at power 0.58, (0.58 - 0.16) / 0.84 gives
    // half the columns.
    const auto drawn = juce::jlimit (0, columns, juce::roundToInt ((power - warmUpPower) / (1.0f - warmUpPower) * (float) columns));
    const auto centre = screen.getCentreY();
    const auto amplitude = 0.39f * screen.getHeight();

    columnTops.resize ((size_t) drawn);
    columnBottoms.resize ((size_t) drawn);

    for (int column = 0; column < drawn; ++column)
    {
        // Each column covers at least one frame, even when the view is shorter than the screen is
        // wide.
        const auto first = juce::jlimit (0, frames - 1, (int) (viewStart + viewLength * column / columns));
        const auto end = juce::jlimit (first + 1, frames, (int) (viewStart + viewLength * (column + 1) / columns));
        // Starting at zero keeps every column's span across the centre line, which outlineOfStroke
        // relies on.
        auto lowest = 0.0f;
        auto highest = 0.0f;

        if (fromPeaks)
        {
            const auto firstBin = juce::jlimit (0, bins - 1, (int) ((double) first / frames * bins));
            const auto lastBin = juce::jlimit (0, bins - 1, (int) ((double) (end - 1) / frames * bins));

            for (auto bin = firstBin; bin <= lastBin; ++bin)
            {
                // Bins hold pairs of values, the minimum first and the maximum second.
                lowest = juce::jmin (lowest, peaks[(size_t) (2 * bin)]);
                highest = juce::jmax (highest, peaks[(size_t) (2 * bin + 1)]);
            }
        }
        else if (right != nullptr)
        {
            for (auto frame = first; frame < end; ++frame)
            {
                // Stereo is drawn as the mean of both channels.
                const auto value = (left[frame] + right[frame]) * 0.5f;
                lowest = juce::jmin (lowest, value);
                highest = juce::jmax (highest, value);
            }
        }
        else
        {
            for (auto frame = first; frame < end; ++frame)
            {
                lowest = juce::jmin (lowest, left[frame]);
                highest = juce::jmax (highest, left[frame]);
            }
        }

        columnTops[(size_t) column] = centre - highest * amplitude;
        columnBottoms[(size_t) column] = centre - lowest * amplitude;
    }

    // Every column's segment crosses the centre line, so a stroke of all of them is one outline:
    // filling that outline is far cheaper than stroking hundreds of overlapping segments.
    outlineOfStroke (glowOutline, screen.getX(), 3.0f);
    g.setColour (palette::cyan.withAlpha ((juce::uint8) 0x38));
    g.fillPath (glowOutline);

    outlineOfStroke (coreOutline, screen.getX(), 0.7f);
    g.setColour (cyan);
    g.fillPath (coreOutline);
}

// Builds the outline of stroking every column's segment with the given half width. Column c covers
// x from c - halfWidth to c + halfWidth, so the outline changes only at those edges. The loop
// walks the edges in order, and for each span between them takes the highest top and lowest bottom
// of the columns covering it. With a half width of 0.7, column 0 alone covers -0.7..0.3, and
// columns 0 and 1 together cover 0.3..0.7.
void CrtWaveform::outlineOfStroke (juce::Path& outline, float firstX, float halfWidth)
{
    outline.clear();
    outlineX.clear();
    outlineTop.clear();
    outlineBottom.clear();

    const auto count = (int) columnTops.size();

    // Between consecutive stroke edges the set of columns that cover x does not change.
    int nextStart = 0;
    int nextEnd = 0;
    auto from = -halfWidth;

    while (nextEnd < count)
    {
        const auto startEdge = nextStart < count ? (float) nextStart - halfWidth : std::numeric_limits<float>::max();
        const auto endEdge = (float) nextEnd + halfWidth;
        const auto to = juce::jmin (startEdge, endEdge);

        if (startEdge <= endEdge)
            ++nextStart;
        else
            ++nextEnd;

        // Edges that coincide give empty spans, which are skipped.
        if (to <= from)
            continue;

        const auto middle = 0.5f * (from + to);
        const auto firstColumn = juce::jmax (0, (int) std::ceil (middle - halfWidth));
        const auto lastColumn = juce::jmin (count - 1, (int) std::floor (middle + halfWidth));
        auto top = std::numeric_limits<float>::max();
        auto bottom = std::numeric_limits<float>::lowest();

        for (auto column = firstColumn; column <= lastColumn; ++column)
        {
            top = juce::jmin (top, columnTops[(size_t) column]);
            bottom = juce::jmax (bottom, columnBottoms[(size_t) column]);
        }

        outlineX.push_back (firstX + from);
        outlineX.push_back (firstX + to);
        outlineTop.push_back (top);
        outlineTop.push_back (top);
        outlineBottom.push_back (bottom);
        outlineBottom.push_back (bottom);

        from = to;
    }

    if (outlineX.empty())
        return;

    outline.preallocateSpace ((int) outlineX.size() * 6 + 8);
    outline.startNewSubPath (outlineX.front(), outlineTop.front());

    // Tops run left to right and bottoms come back right to left, which closes one polygon.
    for (size_t i = 1; i < outlineX.size(); ++i)
        outline.lineTo (outlineX[i], outlineTop[i]);

    for (auto i = outlineX.size(); i-- > 0;)
        outline.lineTo (outlineX[i], outlineBottom[i]);

    outline.closeSubPath();
}

void CrtWaveform::paintEdits (juce::Graphics& g, const Shown& shown, juce::Rectangle<float> screen)
{
    const auto frames = shown.frames();
    const auto [start, end] = trimOf (shown);
    const auto startX = pinnedX (start, frames);
    const auto endX = pinnedX (end, frames);

    g.setColour (juce::Colour (0xa6000000));
    // Darkens everything outside the trim region.
    g.fillRect (screen.getX(), screen.getY(), startX - screen.getX(), screen.getHeight());
    g.fillRect (endX, screen.getY(), screen.getRight() - endX, screen.getHeight());

    {
        const juce::Graphics::ScopedSaveState clipped (g);
        // Fade curves are clipped to the area below the header band.
        g.reduceClipRegion (screen.withTop (handleTop()).toNearestInt());
        paintFadeCurve (g, shown, screen, true);
        paintFadeCurve (g, shown, screen, false);
    }

    // Bottom first, so that what is drawn on top is what hitOf grabs.
    const auto grips = gripsOf (shown);
    const auto top = handleTop();

    // Slots are drawn last to first, so the earliest slot ends up on top, matching the order hitOf
    // tries them in.
    for (auto grip = grips.rbegin(); grip != grips.rend(); ++grip)
    {
        if (grip->target != none && grip->hasLine)
        {
            g.setColour (grip->target == loopStartHandle || grip->target == loopEndHandle ? amber : cyan);
            g.fillRect ((float) (int) grip->lineX, top, 1.0f, screen.getBottom() - top);
        }
    }

    for (auto grip = grips.rbegin(); grip != grips.rend(); ++grip)
        if (grip->target != none)
            paintKnob (g, *grip);
}

void CrtWaveform::paintFadeCurve (juce::Graphics& g, const Shown& shown, juce::Rectangle<float> screen, bool fadeIn)
{
    const auto frames = shown.frames();
    const auto [start, end] = trimOf (shown);
    const auto fades = fadesOf (shown);
    const auto length = (fadeIn ? fades.in.ms : fades.out.ms) * 0.001 * shown.source->sampleRate;

    if (length <= 0.0)
        return;

    // The fade runs forward from the trim start, unless it is a fade-in on a reversed sample or a
    // fade-out on a forward one, which run back from the trim end.
    const auto fromStart = fadeIn != shown.reversed;
    const auto origin = fromStart ? start : end;
    const auto direction = fromStart ? 1.0 : -1.0;
    const auto curve = fadeIn ? shown.edits.fadeInCurve : shown.edits.fadeOutCurve;
    const auto top = handleTop();
    const auto height = screen.getBottom() - top;
    constexpr int steps = 80;

    shape.clear();
    shape.startNewSubPath (xOf (origin, frames), screen.getBottom());

    for (int i = 1; i <= steps; ++i)
    {
        const auto u = (float) i / (float) steps;
        // The curve rises from the screen's bottom to the handle band's top as fadeCurve goes from
        // 0 to 1, traced in 80 straight steps.
        shape.lineTo (xOf (origin + direction * u * length, frames), screen.getBottom() - fadeCurve (curve, u) * height);
    }

    juce::PathStrokeType (2.0f).createStrokedPath (shapeStroke, shape);
    g.setColour (amber);
    g.fillPath (shapeStroke);
}

void CrtWaveform::paintKnob (juce::Graphics& g, const Grip& grip)
{
    // The focus ring shows only on the selected handle while this component has the keyboard
    // focus.
    if (grip.target == selectedHandle && hasKeyboardFocus (false))
    {
        const auto ring = grip.tab.isEmpty() ? juce::Rectangle<float> (2.0f * diamondRadius, 2.0f * diamondRadius).withCentre (grip.centre) : grip.tab;
        g.setColour (juce::Colours::white);
        g.drawRoundedRectangle (ring.expanded (3.0f), 4.0f, 1.5f);
    }

    if (! grip.tab.isEmpty())
    {
        g.setColour (grip.target == loopStartHandle || grip.target == loopEndHandle ? amber : cyan);
        g.fillRoundedRectangle (grip.tab, 3.0f);
        return;
    }

    const auto x = grip.centre.x;
    const auto y = grip.centre.y;
    shape.clear();
    shape.startNewSubPath (x, y - diamondRadius);
    shape.lineTo (x + diamondRadius, y);
    shape.lineTo (x, y + diamondRadius);
    shape.lineTo (x - diamondRadius, y);
    shape.closeSubPath();

    g.setColour (juce::Colour (0x99000000));
    g.fillPath (shape);

    juce::PathStrokeType (2.0f).createStrokedPath (shapeStroke, shape);
    g.setColour (amber);
    g.fillPath (shapeStroke);
}

} // namespace kx
