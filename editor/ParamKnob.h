/*
 * Declares a knob that owns its caption, its slider and the attachment binding them to one
 * parameter; caption and slider are public for the owner to reach.
 */
#pragma once

#include "editor/CompactSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kx
{

class KestrixProcessor;

/** A captioned rotary knob bound to one parameter in both directions. */
class ParamKnob : public juce::Component
{
public:
    ParamKnob (KestrixProcessor& processor, const juce::String& paramId, const juce::String& captionText);

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    juce::Label caption;
    CompactSlider slider;

private:
    // Declared after the slider, so it is destroyed first and never outlives the slider it drives.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamKnob)
};

} // namespace kx
