#include "editor/CompactSlider.h"

#include "plugin/Parameters.h"

namespace kx
{

juce::String CompactSlider::getTextFromValue (double value)
{
    const auto index = params::indexOf (paramId);
    return index >= 0 ? params::textOf ((params::Index) index, (float) value) : juce::Slider::getTextFromValue (value);
}

double CompactSlider::getValueFromText (const juce::String& text)
{
    const auto index = params::indexOf (paramId);

    if (index < 0)
        return juce::Slider::getValueFromText (text);

    const auto typed = params::valueOfText ((params::Index) index, text);
    return typed.has_value() ? (double) *typed : getValue();
}

} // namespace kx
