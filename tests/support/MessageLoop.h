#pragma once

#include <juce_events/juce_events.h>

namespace kx::test
{

/** Runs the message loop until the condition holds or a generous deadline passes; returns the condition. */
template <typename Condition>
bool pumpUntil (Condition condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;

    while (! condition() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return condition();
}

} // namespace kx::test
