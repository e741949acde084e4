#pragma once

#include <juce_core/juce_core.h>

namespace kx::vault
{

/** Shows a folder in the desktop's file browser. The opener is started detached and reaped at
    once, so no finished child lingers in the host, and the path goes to it as one argument,
    never through a shell. */
juce::Result openFolderOnDesktop (const juce::File& folder);

} // namespace kx::vault
