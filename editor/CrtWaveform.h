#pragma once

#include "editor/ScreenNumbers.h"
#include "editor/StatusLine.h"
#include "engine/SamplerEngine.h"
#include "plugin/TokenView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kx
{

class KestrixProcessor;

/** The token's screen: the source sample with its trim, fade and loop handles, zoom and pan, the
    insert and missing screens and the power-on sweep. Positions are frames of the source sample.
    A drag is only previewed here; the processor hears of it once, on release, and only when it
    moved something. Every handle stays on the screen, below the band kept for the readout and the
    status line: one whose place is out of view waits at the screen's edge and moves from there. */
class CrtWaveform : public juce::Component
{
public:
    CrtWaveform (KestrixProcessor& owner, StatusLine& status);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    /** Left and right move the handle last pressed by a frame, by 100 with Shift, or to the next
        zero crossing with Alt. */
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;

    float toX (double frame) const;
    double toSample (float x) const;
    void trim (double& start, double& end) const;

    /** 0 for none, else the handle a press at this point grabs: 1 trim start, 2 trim end, 3 loop
        start, 4 loop end, 5 fade-in, 6 fade-out. The handle drawn on top there wins; off every
        handle, the nearest within reach. */
    int hit (juce::Point<float> point) const;

    /** The centre of the handle's knob: the trim and loop tabs, the fade diamonds. */
    juce::Point<float> knob (int handle) const;

    void zoomBy (double factor, float anchorX);

    /** Repaints when the token, its edits or its direction differ from what was last asked for:
        the editor calls this on every tick, and a token that stays as it is costs no paint. */
    void followToken();

    /** Follows where the sounding voices read, after followToken: repaints only the columns a
        playhead left and entered, and nothing while no voice sounds. */
    void followPlayheads();

    /** The column a playhead at this source frame is drawn in; -1 when it is out of view. */
    int playheadColumn (double frame) const noexcept;

    /** Runs after an edit has reached the processor. */
    std::function<void()> onEdited;

    /** CRT power from 0 (off) to 1; the trace sweeps in from the left as it rises. */
    float power = 1.0f;

private:
    /** What the screen shows: the token and the direction it plays in. */
    struct Shown : TokenView
    {
        bool reversed = false;
    };

    /** A handle as drawn: its line (trim and loop), its tab or diamond. */
    struct Grip
    {
        int target = 0;
        float lineX = 0.0f;
        bool hasLine = false;
        juce::Rectangle<float> tab;
        juce::Point<float> centre;

        bool knobCovers (juce::Point<float> point) const noexcept;
        bool lineCovers (juce::Point<float> point, float lineTop, float lineBottom) const noexcept;
        float distance (juce::Point<float> point, float lineTop, float lineBottom) const noexcept;
    };

    /** Every handle, the one drawn on top first. */
    using Grips = std::array<Grip, 6>;

    /** What a drag previews; unchanged from the press, it commits nothing. */
    struct Handles
    {
        double trimStart = 0.0, trimEnd = 0.0, loopStart = 0.0, loopEnd = 0.0, fadeInMs = 0.0, fadeOutMs = 0.0;

        bool operator== (const Handles& other) const noexcept;
    };

    Shown read() const;

    /** Moves a handle (a value of hit()) towards a place in source frames as a drag there would,
        and commits the edit that startEdit (shown) began; returns where the handle came to rest. */
    double moveHandle (const Shown& shown, int target, double frame);
    void checkRange (const Shown& shown);
    float screenWidth() const noexcept;
    juce::Rectangle<float> screenArea() const noexcept;
    float xOf (double frame, int frames) const noexcept;
    double frameAt (float x, int frames) const noexcept;
    float pinnedX (double frame, int frames) const noexcept;
    float handleTop() const noexcept;
    std::pair<double, double> trimOf (const Shown& shown) const noexcept;
    std::optional<std::pair<double, double>> loopOf (const Shown& shown) const noexcept;
    HeardFades fadesOf (const Shown& shown) const noexcept;
    std::pair<double, double> fadeFramesOf (const Shown& shown) const noexcept;
    Grips gripsOf (const Shown& shown) const noexcept;
    int hitOf (const Shown& shown, juce::Point<float> point) const noexcept;
    Handles previewed() const noexcept;
    void fit();
    void startEdit (const Shown& shown);
    double handleFrame (const Shown& shown, int target) const noexcept;
    void placeHandle (const Shown& shown, double frame);
    void finishEdit();
    void showNumbers (const Shown& shown);
    void typeNumber (ScreenNumbers::Field field, double frames);
    void commit (int target);
    void reportShortenedFades();

    void paintGlass (juce::Graphics& g);
    void paintTrace (juce::Graphics& g, const Shown& shown, juce::Rectangle<float> screen);
    void outlineOfStroke (juce::Path& outline, float firstX, float halfWidth);
    void paintEdits (juce::Graphics& g, const Shown& shown, juce::Rectangle<float> screen);
    void paintFadeCurve (juce::Graphics& g, const Shown& shown, juce::Rectangle<float> screen, bool fadeIn);
    void paintKnob (juce::Graphics& g, const Grip& grip);
    void paintPlayheads (juce::Graphics& g, juce::Rectangle<float> screen);

    KestrixProcessor& processor;
    StatusLine& status;
    const std::atomic<float>& reverseValue;

    int dragTarget = 0;
    int selectedHandle = 0;
    bool placingExactly = false;
    double previewTrimStart = 0.0, previewTrimEnd = 0.0;
    double previewLoopStart = 0.0, previewLoopEnd = 0.0;
    double previewFadeInMs = 0.0, previewFadeOutMs = 0.0;
    Handles pressed;
    double grabFrame = 0.0;
    float pressX = 0.0f;

    juce::TextButton zoomOutButton { "-" }, zoomInButton { "+" }, fitButton { "FIT" };
    ScreenNumbers numbers;

    double viewStart = 0.0;
    double viewLength = 0.0;
    std::weak_ptr<const SampleData> viewSample;
    bool panning = false;
    double panStartView = 0.0;
    int panStartX = 0;

    Shown followed;

    /** In source frames; -1 where no voice sounds. */
    std::array<double, SamplerEngine::maxShownPlayheads> playheads;

    // Kept between paints so a repaint every frame reuses their storage.
    std::vector<float> columnTops, columnBottoms, outlineX, outlineTop, outlineBottom;
    juce::Path glowOutline, coreOutline, shape, shapeStroke;
    juce::Image glass;
    juce::Font missingFont, insertFont, reverseFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrtWaveform)
};

} // namespace kx
