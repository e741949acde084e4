#include "editor/CabinetLayout.h"

namespace kx::layout
{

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

} // namespace kx::layout
