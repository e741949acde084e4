/*
 * Keeps one self-overwriting status line on stderr. update and count build the text, draw writes
 * it only when it differs from the last, and finish or the destructor erase it once.
 */
#include "tools/Progress.h"

#include <iostream>
#include <unistd.h>

namespace kx::tool
{

Progress::Progress (juce::String labelToShow, bool wanted)
    : label (std::move (labelToShow)),
      shown (wanted && isatty (STDERR_FILENO) == 1)
{
}

Progress::~Progress()
{
    finish();
}

void Progress::finish()
{
    if (shown && lastText.isNotEmpty())
        std::cerr << "\r\033[K" << std::flush;

    shown = false;
}

void Progress::update (double fraction)
{
    // The fraction is clamped and truncated, so 0.257 shows "25 %" and only a change of whole
    // percent redraws.
    draw (juce::String ((int) (juce::jlimit (0.0, 1.0, fraction) * 100.0)) + " %");
}

void Progress::count (int done, int total)
{
    draw (juce::String (done) + " / " + juce::String (total));
}

void Progress::draw (const juce::String& text)
{
    if (! shown || text == lastText)
        return;

    lastText = text;
    std::cerr << "\r" << label << "  " << text << "\033[K" << std::flush;
}

} // namespace kx::tool
