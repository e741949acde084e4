#pragma once

#include "editor/FileDialogs.h"
#include "editor/StatusLine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kx
{

class KestrixProcessor;

/** The cabinet's slot for samples: the INSERT TOKEN button with its chooser, and the load that
    every way in (chooser, library, drops) goes through. */
class TokenSlot
{
public:
    TokenSlot (KestrixProcessor& processor, FileDialogs& dialogs, StatusLine& statusLine);

    /** Makes file the token. onInserted runs first, so that the cabinet shows the new state
        before a failure takes the status line. */
    void insert (const juce::File& file);

    juce::TextButton button { "INSERT TOKEN" };

    /** Called after every insert, with whether the file loaded. */
    std::function<void (bool loaded)> onInserted;

private:
    void choose();

    KestrixProcessor& processor;
    FileDialogs& dialogs;
    StatusLine& statusLine;

    JUCE_DECLARE_NON_COPYABLE (TokenSlot)
};

} // namespace kx
