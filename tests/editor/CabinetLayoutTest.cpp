#include "editor/CabinetLayout.h"

#include <gtest/gtest.h>

namespace
{
namespace params = kx::params;

// The reverse switch is the edit bar's REV button; every other parameter needs its own control.
TEST (CabinetLayout, EveryParameterButReverseHasOneKnobOrSwitch)
{
    int controls[params::count] {};

    for (const auto& knob : kx::layout::knobs)
        ++controls[knob.parameter];

    for (const auto& segmentSwitch : kx::layout::switches)
        ++controls[segmentSwitch.parameter];

    for (int index = 0; index < params::count; ++index)
        EXPECT_EQ (controls[index], index == params::reverseOn ? 0 : 1) << params::ids[(size_t) index];
}

} // namespace
