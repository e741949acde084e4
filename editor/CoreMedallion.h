#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kx
{

class KestrixProcessor;

/** The badge that lights while the character module is on and pulses whenever it is switched,
    however the switch happened: it polls the parameter instead of hearing from the switch. */
class CoreMedallion : public juce::Component
{
public:
    explicit CoreMedallion (KestrixProcessor& processor);

    void paint (juce::Graphics& g) override;

    /** One tick of the editor: looks at the parameter and fades the pulse. */
    void tick();

    bool isShowingOn() const noexcept { return lofiOnShown; }
    float getPulse() const noexcept { return pulse; }

private:
    bool readLofiOn() const;

    KestrixProcessor& processor;
    bool lofiOnShown = false;
    float pulse = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CoreMedallion)
};

} // namespace kx
