#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kx
{

class KestrixProcessor;

/** A captioned row of segments, one per value of a choice or on/off parameter. Segment i has the
    component id paramId + "_" + i. It follows the parameter by polling, so automation shows too. */
class SegmentSwitch : public juce::Component
{
public:
    SegmentSwitch (KestrixProcessor& processor, const juce::String& paramId, const juce::StringArray& choices,
                   const juce::String& captionText);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** One tick of the editor: lights the parameter's segment and fades a click's flash. */
    void tick();

private:
    void select (int index);
    void describe (int lit);

    KestrixProcessor& processor;
    juce::String paramId;
    juce::StringArray choiceNames;
    int describedChoice = -1;
    juce::Label caption;
    juce::OwnedArray<juce::Component> segments;
    float flash = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentSwitch)
};

} // namespace kx
