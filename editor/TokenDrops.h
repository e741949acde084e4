#pragma once

#include "dragin/PromiseDropSupport.h"
#include "editor/StatusLine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kx
{

class KestrixProcessor;

/** What other applications drag onto the cabinet: the hover look while a drag is over it, the
    choice of file when one lands, and a host's description of a clip resolved to its file and
    range. The cabinet forwards its drag-and-drop calls here. */
class TokenDrops
{
public:
    TokenDrops (juce::Component& cabinet, KestrixProcessor& processor, StatusLine& statusLine);

    bool isHovering() const noexcept { return hovering; }

    void filesEntered (const juce::StringArray& files);
    void textEntered (const juce::String& text);
    void exited();

    /** Loads the first file the loader can read, else the first file, so that the failure says why. */
    void filesDropped (const juce::StringArray& files);
    void textDropped (const juce::String& text);

    /** Finds the file a session drag's text names and loads it, with the clip's range as the trim. */
    void resolveSessionDragText (const juce::String& text);

    /** The cabinet's tint and frame while a drag is over it. */
    void paintHover (juce::Graphics& g) const;

    /** On each tick of the cabinet: lays the system's drop target over the window once it can. */
    void tick();

    PromiseDropSupport& promises() noexcept { return *support; }

    /** Puts a file in the token slot. */
    std::function<void (const juce::File&)> onLoad;

    /** Brings the cabinet up to date after a hover or a clip's range. */
    std::function<void()> onChanged;

private:
    void showHover();
    void endHover();

    juce::Component& cabinet;
    KestrixProcessor& processor;
    StatusLine& statusLine;
    bool hovering = false;
    std::unique_ptr<PromiseDropSupport> support;

    JUCE_DECLARE_NON_COPYABLE (TokenDrops)
};

} // namespace kx
