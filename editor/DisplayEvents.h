#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kx
{

/** Wakes the event loop for display events that wait in the client's queue with nothing on the
    connection to announce them. On Linux, any round trip made outside the loop's own reading (the
    framework's window timers make some) pulls in every event that has arrived and leaves the rest
    queued; an idle window then sits on a finished drop or a click until the next event comes.
    Sending the window an event of its own brings the loop round. Elsewhere it does nothing. */
void wakeForWaitingDisplayEvents (juce::ComponentPeer* peer);

} // namespace kx
