#pragma once

#include "engine/PeakMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kx
{

/** The output's level as two rows of lamps in the speaker grille, with a held peak and a clip
    lamp that stays lit until clicked. It repaints only when a lamp changes. */
class OutputMeter : public juce::Component
    , public juce::SettableTooltipClient
{
public:
    static constexpr int numLamps = 14;
    static constexpr juce::int64 holdMs = 1500;

    OutputMeter();

    /** Takes a reading from the audio thread's meter; nowMs is the editor's clock. */
    void follow (const PeakMeter::Reading& reading, juce::int64 nowMs);

    /** The lamps lit on each side, the held lamp of each side (-1 for none) and the clip lamp. */
    struct Lamps
    {
        std::array<int, 2> lit {}, held { -1, -1 };
        bool clip = false;

        bool operator== (const Lamps& other) const noexcept { return lit == other.lit && held == other.held && clip == other.clip; }
        bool operator!= (const Lamps& other) const noexcept { return ! operator== (other); }
    };

    const Lamps& getLamps() const noexcept { return lamps; }

    /** How many lamps a level in decibels lights. */
    static int lampsFor (float decibels) noexcept;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    std::array<float, 2> shownDb { -100.0f, -100.0f };
    std::array<float, 2> heldDb { -100.0f, -100.0f };
    std::array<juce::int64, 2> heldAtMs {};
    juce::int64 lastMs = 0;
    bool clipLit = false;
    Lamps lamps;
};

} // namespace kx
