#pragma once

#include "editor/ParamKnob.h"
#include "editor/SegmentSwitch.h"
#include "plugin/Parameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kx
{

class KestrixProcessor;

/** A knob or a segment switch for each parameter in the layout's tables, bound to it both ways. */
class ParameterControls
{
public:
    explicit ParameterControls (KestrixProcessor& processor);

    /** Adds each control to the cabinet or to the drawer, as the layout says. */
    void addTo (juce::Component& cabinet, juce::Component& drawer);

    /** Places the cabinet's controls; the drawer places its own. */
    void placeInCabinet();

    /** One tick of the editor for the switches, which poll their parameters. */
    void tick();

    /** The parameter's control, or nullptr when it has none of that kind. */
    ParamKnob* knob (params::Index parameter) const;
    SegmentSwitch* segmentSwitch (params::Index parameter) const;

private:
    juce::OwnedArray<ParamKnob> knobs;
    juce::OwnedArray<SegmentSwitch> switches;

    JUCE_DECLARE_NON_COPYABLE (ParameterControls)
};

} // namespace kx
