#include "editor/PluginEditor.h"

#include "plugin/PluginProcessor.h"

namespace kx
{

KestrixEditor::KestrixEditor (KestrixProcessor& owner)
    : juce::AudioProcessorEditor (owner)
{
    setSize (cabinetWidth, cabinetHeight);
}

void KestrixEditor::paint (juce::Graphics& g)
{
    g.fillAll (cabinetColour);
    g.setColour (juce::Colour (0xff20e6ff));
    g.setFont (32.0f);
    g.drawText ("KESTRIX " KESTRIX_VERSION_STRING, getLocalBounds(), juce::Justification::centred);
}

} // namespace kx
