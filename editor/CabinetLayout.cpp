/*
 * Looks up and applies the design-pixel places declared for the cabinet.
 */
#include "editor/CabinetLayout.h"

namespace kx::layout
{

// Knobs are searched before switches. A parameter found in neither gets { 0, 0, 0, 0 }.
Place placeOf (params::Index parameter) noexcept
{
    for (const auto& knob : knobs)
        if (knob.parameter == parameter)
            return knob.place;

    for (const auto& segmentSwitch : switches)
        if (segmentSwitch.parameter == parameter)
            return segmentSwitch.place;

    return {};
}

void place (std::initializer_list<std::pair<juce::Component*, Place>> components, Place parent)
{
    // Places become relative to the parent: readout { 467, 184 }, placed inside screenHeader,
    // starts at 0, 0.
    const auto origin = parent.bounds().getPosition();

    for (const auto& [component, where] : components)
        if (component != nullptr)
            component->setBounds (where.bounds() - origin);
}

} // namespace kx::layout
