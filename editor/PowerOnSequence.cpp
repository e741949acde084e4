/*
 * Runs the power-on animation from the editor's ticks: start zeroes the screen's power and lights
 * the token slot, and each tick raises the power and counts the light down.
 */
#include "editor/PowerOnSequence.h"

namespace kx
{

namespace
{
    constexpr double powerStep = 0.16;
    constexpr int slotLightDuration = 9;
} // namespace

PowerOnSequence::PowerOnSequence (CrtWaveform& crt, juce::Button& tokenSlot, StatusLine& statusLine)
    : screen (crt),
      slot (tokenSlot),
      status (statusLine)
{
}

void PowerOnSequence::start()
{
    screen.power = 0.0f;
    screen.repaint();
    running = true;
    slotLightTicks = slotLightDuration;
    slot.setToggleState (true, juce::dontSendNotification);
    status.showPowerOnStarted();
}

void PowerOnSequence::tick()
{
    if (running)
    {
        if (screen.power < 1.0f)
        {
            // The power is clamped to exactly 1.0: from zero it reads 0.16, 0.32 … 0.96, then 1.0
            // on the seventh tick, when the status shows ready.
            screen.power = (float) juce::jmin (1.0, (double) screen.power + powerStep);
            screen.repaint();
        }

        if (screen.power < 1.0f)
        {
            status.showPoweringOn();
        }
        else
        {
            running = false;
            status.showReady();
        }
    }

    // The light counts down even after the screen is powered, going off on the ninth tick after
    // start.
    if (slotLightTicks > 0 && --slotLightTicks == 0)
        slot.setToggleState (false, juce::dontSendNotification);
}

} // namespace kx
