/*
 * Polls a promised file on a timer until its size holds still or the polls run out, then stops the
 * timer and delivers the file at most once.
 */
#include "dragin/PromiseSettle.h"

namespace kx
{

PromiseSettle::PromiseSettle (const juce::File& folder,
                              const juce::String& name,
                              std::function<void (const juce::File&)> settled,
                              int interval,
                              int polls)
    : file (folder.getChildFile (name)),
      onSettled (std::move (settled)),
      intervalMs (interval),
      maxPolls (polls)
{
}

PromiseSettle::~PromiseSettle()
{
    stopTimer();
}

void PromiseSettle::start()
{
    if (! finished)
        startTimer (intervalMs);
}

void PromiseSettle::timerCallback()
{
    poll();
}

void PromiseSettle::poll()
{
    if (finished)
        return;

    ++numPolls;
    const auto size = file.existsAsFile() ? file.getSize() : -1;
    // The first poll compares with -1, so it never settles: sizes 0, 500, 800, 800 settle on the
    // fourth poll.
    const auto settled = size > 0 && size == previousSize;
    previousSize = size;

    // With the defaults the wait ends after 100 polls at 200 ms, which is 20 s; a file that
    // settles on the last poll is still delivered.
    if (! settled && numPolls < maxPolls)
        return;

    finished = true;
    stopTimer();

    if (! settled || ! onSettled)
        return;

    // Copies, as the callback may destroy this object.
    const auto deliver = onSettled;
    const auto settledFile = file;
    deliver (settledFile);
}

} // namespace kx
