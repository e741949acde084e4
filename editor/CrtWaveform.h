#pragma once

#include "plugin/TokenView.h"

#include <juce_gui_basics/juce_gui_basics.h>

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
    A drag is only previewed here; the processor hears of it once, on release. */
class CrtWaveform : public juce::Component
{
public:
    explicit CrtWaveform (KestrixProcessor& owner);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    float toX (double frame) const;
    double toSample (float x) const;
    void trim (double& start, double& end) const;
    float fadeInHandleX() const;
    float fadeOutHandleX() const;

    /** 0 for none, else the handle under x: 1 trim start, 2 trim end, 3 loop start, 4 loop end,
        5 fade-in, 6 fade-out. */
    int hit (float x) const;

    void zoomBy (double factor, float anchorX);

    /** Repaints when the token, its edits or its direction differ from what was last asked for:
        the editor calls this on every tick, and a token that stays as it is costs no paint. */
    void followToken();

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

    Shown read() const;
    void checkRange (const Shown& shown);
    float screenWidth() const noexcept;
    juce::Rectangle<float> screenArea() const noexcept;
    float xOf (double frame, int frames) const noexcept;
    double frameAt (float x, int frames) const noexcept;
    std::pair<double, double> trimOf (const Shown& shown) const noexcept;
    std::optional<std::pair<double, double>> loopOf (const Shown& shown) const noexcept;
    float fadeInXOf (const Shown& shown) const noexcept;
    float fadeOutXOf (const Shown& shown) const noexcept;
    int hitOf (const Shown& shown, float x) const noexcept;
    void fit();
    void commit (int target);

    void paintGlass (juce::Graphics& g);
    void paintTrace (juce::Graphics& g, const Shown& shown, juce::Rectangle<float> screen);
    void outlineOfStroke (juce::Path& outline, float firstX, float halfWidth);
    void paintEdits (juce::Graphics& g, const Shown& shown, juce::Rectangle<float> screen);
    void paintFadeCurve (juce::Graphics& g, const Shown& shown, juce::Rectangle<float> screen, bool fadeIn);
    void paintDiamond (juce::Graphics& g, float x, float y);

    KestrixProcessor& processor;
    const std::atomic<float>& reverseValue;

    int dragTarget = 0;
    double previewTrimStart = 0.0, previewTrimEnd = 0.0;
    double previewLoopStart = 0.0, previewLoopEnd = 0.0;
    double previewFadeInMs = 0.0, previewFadeOutMs = 0.0;

    juce::TextButton zoomOutButton { "-" }, zoomInButton { "+" }, fitButton { "FIT" };

    double viewStart = 0.0;
    double viewLength = 0.0;
    std::weak_ptr<const SampleData> viewSample;
    bool panning = false;
    double panStartView = 0.0;
    int panStartX = 0;

    Shown followed;

    // Kept between paints so a repaint every frame reuses their storage.
    std::vector<float> columnTops, columnBottoms, outlineX, outlineTop, outlineBottom;
    juce::Path glowOutline, coreOutline, shape, shapeStroke;
    juce::Image glass;
    juce::Font missingFont, insertFont, reverseFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrtWaveform)
};

} // namespace kx
