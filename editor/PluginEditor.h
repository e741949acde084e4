#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kx
{

class KestrixProcessor;

class KestrixEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int cabinetWidth = 1421;
    static constexpr int cabinetHeight = 895;
    static inline const juce::Colour cabinetColour { 0xff050912 };

    explicit KestrixEditor (KestrixProcessor& owner);

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrixEditor)
};

} // namespace kx
