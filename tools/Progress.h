#pragma once

#include <juce_core/juce_core.h>

namespace kx::tool
{

/** One line of progress on stderr, redrawn in place. It shows only when stderr is a terminal:
    piped or logged output stays exactly what the command reports. */
class Progress
{
public:
    explicit Progress (juce::String label, bool wanted = true);
    ~Progress();

    /** Redraws the line when the whole percentage changes. */
    void update (double fraction);

    /** "label  done / total", redrawn when the count changes. */
    void count (int done, int total);

    /** Clears the line, so what the command says next starts on a clean one. */
    void finish();

private:
    void draw (const juce::String& text);

    juce::String label;
    bool shown;
    juce::String lastText;

    JUCE_DECLARE_NON_COPYABLE (Progress)
};

} // namespace kx::tool
