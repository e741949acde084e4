#pragma once

#include "editor/ShellTexts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <tuple>

namespace kx
{

class KestrixProcessor;

/** The screen's two small lines: the token's name, rate, depth and peak with the last note played
    at the top, and the voices sounding at the bottom. */
class ScreenReadouts
{
public:
    explicit ScreenReadouts (KestrixProcessor& processor);

    /** Reads the token and the engine again. */
    void update();

    juce::Label readout, voices;

private:
    KestrixProcessor& processor;

    // Formatting the texts costs more than comparing what they show, and the readings rarely change.
    std::optional<shell::Readout> shownReadout;
    std::optional<std::tuple<int, int, int>> shownVoices;
};

} // namespace kx
