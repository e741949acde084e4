#pragma once

#include "editor/StatusLine.h"
#include "plugin/TokenView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kx
{

class KestrixProcessor;

/** The bar below the screen that edits the token: the root note and where it came from, fade
    lengths (as the region lets them be heard) and curves, SAVE META, the loop switch and reverse.
    It works on a loaded token only. */
class SampleEditBar : public juce::Component
{
public:
    SampleEditBar (KestrixProcessor& processor, StatusLine& status);

    /** The token's root, fades and loop, and the reverse switch. */
    void show (const TokenView& view);

    /** The reverse switch as the parameter is now, which a host may move at any time. */
    void followReverse();

    void resized() override;

    /** Runs after SAVE META or the loop switch, whose results the editor shows everywhere. */
    std::function<void()> onTokenChanged;

    /** Runs after a fade changed, for the screen to redraw. */
    std::function<void()> onFadesChanged;

private:
    /** Tooltips that name each control and its value. */
    void describe (const TokenView& view);
    void showRootSource (RootSource source);
    void showCurves (const SampleEdits& edits);
    void toggleReverse();

    KestrixProcessor& processor;
    StatusLine& status;

    juce::Slider rootNoteSlider, fadeInSlider, fadeOutSlider;
    juce::Label rootSourceLabel;
    juce::TextButton fadeInCurveButton { "LINEAR" }, fadeOutCurveButton { "LINEAR" }, saveMetaButton { "SAVE META" },
        loopButton { "LOOP" }, reverseButton { "REV" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleEditBar)
};

} // namespace kx
