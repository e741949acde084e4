#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace kx
{

/** Waits on the message thread for a promised file that another application writes in its own
    time: it is delivered once two polls in a row see the same size above zero, and given up on
    after the last poll. */
class PromiseSettle : private juce::Timer
{
public:
    static constexpr int kIntervalMs = 200;
    static constexpr int kMaxPolls = 100;

    PromiseSettle (const juce::File& folder,
                   const juce::String& name,
                   std::function<void (const juce::File&)> onSettled,
                   int intervalMs = kIntervalMs,
                   int maxPolls = kMaxPolls);
    ~PromiseSettle() override;

    /** Polls once per interval from now on. */
    void start();

    /** One look at the file; delivers it when it has settled. The callback is the last thing
        this does, so it may destroy this object. */
    void poll();

    bool isFinished() const noexcept { return finished; }
    int getPollCount() const noexcept { return numPolls; }

private:
    void timerCallback() override;

    juce::File file;
    std::function<void (const juce::File&)> onSettled;
    int intervalMs, maxPolls;
    int numPolls = 0;
    juce::int64 previousSize = -1;
    bool finished = false;
};

} // namespace kx
