/*
 * Creates one control for each entry of the layout's knob and switch tables, in table order. Index
 * i of each owned array therefore matches entry i of its table, and addTo, placeInCabinet and both
 * lookups rely on that. The lookups scan linearly and return the first control whose entry names
 * the parameter.
 */
#include "editor/ParameterControls.h"

#include "editor/CabinetLayout.h"

namespace kx
{

namespace
{
    // Copies the place's choice strings into a StringArray, which the switch takes.
    juce::StringArray choicesOf (const layout::SwitchPlace& place)
    {
        juce::StringArray choices;
        for (auto* choice : place.choices)
            choices.add (choice);
        return choices;
    }
} // namespace

ParameterControls::ParameterControls (KestrixProcessor& processor)
{
    // The screen repaints through every drag and power-on, while a control changes only when
    // touched or automated: each keeps what it last drew until it changes.
    for (const auto& place : layout::knobs)
        knobs.add (new ParamKnob (processor, params::ids[place.parameter], place.caption))->setBufferedToImage (true);

    for (const auto& place : layout::switches)
        switches.add (new SegmentSwitch (processor, params::ids[place.parameter], choicesOf (place), place.caption))->setBufferedToImage (true);
}

void ParameterControls::addTo (juce::Component& cabinet, juce::Component& drawer)
{
    // The table entry with the same index decides whether the control goes into the drawer or the
    // cabinet.
    for (int i = 0; i < knobs.size(); ++i)
        (layout::knobs[i].inDrawer ? drawer : cabinet).addAndMakeVisible (knobs[i]);

    for (int i = 0; i < switches.size(); ++i)
        (layout::switches[i].inDrawer ? drawer : cabinet).addAndMakeVisible (switches[i]);
}

void ParameterControls::placeInCabinet()
{
    for (int i = 0; i < knobs.size(); ++i)
        if (! layout::knobs[i].inDrawer)
            knobs[i]->setBounds (layout::knobs[i].place.bounds());

    for (int i = 0; i < switches.size(); ++i)
        if (! layout::switches[i].inDrawer)
            switches[i]->setBounds (layout::switches[i].place.bounds());
}

void ParameterControls::tick()
{
    // Only switches tick; knobs follow their parameters through their attachments.
    for (auto* control : switches)
        control->tick();
}

ParamKnob* ParameterControls::knob (params::Index parameter) const
{
    // Returns nullptr when the parameter has a switch or no control at all.
    for (int i = 0; i < knobs.size(); ++i)
        if (layout::knobs[i].parameter == parameter)
            return knobs[i];
    return nullptr;
}

SegmentSwitch* ParameterControls::segmentSwitch (params::Index parameter) const
{
    for (int i = 0; i < switches.size(); ++i)
        if (layout::switches[i].parameter == parameter)
            return switches[i];
    return nullptr;
}

} // namespace kx
