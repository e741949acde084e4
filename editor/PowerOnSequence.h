#pragma once

#include "editor/CrtWaveform.h"
#include "editor/StatusLine.h"

namespace kx
{

/** What a new token sets off: the token slot lights for nine ticks, the screen powers up by 0.16 a
    tick and the status line follows it until READY PLAYER ONE. */
class PowerOnSequence
{
public:
    PowerOnSequence (CrtWaveform& screen, juce::Button& slot, StatusLine& status);

    void start();

    /** One tick of the editor's timer. */
    void tick();

    bool isRunning() const noexcept { return running; }

private:
    CrtWaveform& screen;
    juce::Button& slot;
    StatusLine& status;

    bool running = false;
    int slotLightTicks = 0;
};

} // namespace kx
