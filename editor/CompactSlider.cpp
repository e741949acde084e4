#include "editor/CompactSlider.h"

#include "plugin/Parameters.h"

#include <cmath>

namespace kx
{

juce::String CompactSlider::getTextFromValue (double value)
{
    if (paramId == params::ids[params::lofiMix])
        return juce::String (value) + "%";

    const auto magnitude = std::abs (value);

    if (magnitude >= 10000.0)
        return juce::String (value / 1000.0, 1) + "k";

    if (magnitude >= 100.0)
        return juce::String (value);

    return juce::String (value, magnitude >= 10.0 ? 1 : 2);
}

} // namespace kx
