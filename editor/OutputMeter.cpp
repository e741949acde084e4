/*
 * Turns peak readings into lamp counts for two rows. follow converts each side's peak to decibels,
 * lets the shown level fall at a fixed rate and keeps a held peak for holdMs. It stores the result
 * as a Lamps value and repaints only when that value differs from the last. The clip lamp latches
 * on any clipped reading until mouseDown, which also clears the held peaks. paint only reads the
 * stored lamps.
 */
#include "editor/OutputMeter.h"

#include "editor/ArcadeFont.h"
#include "editor/Palette.h"

namespace kx
{

namespace
{
    // Each lamp lights at its level in dBFS: coarse where levels only need finding, fine near full scale.
    constexpr std::array<float, OutputMeter::numLamps> lampLevels { -48.0f, -42.0f, -36.0f, -30.0f, -24.0f, -20.0f, -16.0f,
                                                                    -12.0f, -9.0f, -6.0f, -4.0f, -2.0f, -1.0f, -0.1f };

    // A lit row falls back at this rate, so that a short peak can be seen.
    constexpr float fallDbPerSecond = 24.0f;

    // Red from -2 dB up (the top three lamps), amber from -12 dB (the next four), cyan for the
    // seven below.
    juce::Colour lampColour (int lamp)
    {
        return lampLevels[(size_t) lamp] >= -2.0f ? palette::error : lampLevels[(size_t) lamp] >= -12.0f ? palette::amber
                                                                                                         : palette::cyan;
    }
} // namespace

OutputMeter::OutputMeter()
{
    setTooltip ("Output level; click to put out the clip lamp");
    setTitle ("Output meter");
}

int OutputMeter::lampsFor (float decibels) noexcept
{
    // Levels rise along the table, so the first threshold missed ends the count. For example, -10
    // dB meets -48 through -12 and lights 8 lamps, anything below -48 lights none, and 0 dB lights
    // all 14.
    auto lit = 0;

    while (lit < numLamps && decibels >= lampLevels[(size_t) lit])
        ++lit;

    return lit;
}

void OutputMeter::follow (const PeakMeter::Reading& reading, juce::int64 nowMs)
{
    // lastMs is zero only before the first call, so nothing falls on that call.
    const auto elapsedSeconds = lastMs > 0 ? (float) (nowMs - lastMs) / 1000.0f : 0.0f;
    lastMs = nowMs;

    Lamps next;

    for (size_t side = 0; side < 2; ++side)
    {
        // -100 dB is the floor for silence, which lights no lamp.
        const auto peakDb = juce::Decibels::gainToDecibels (reading.peaks[side], -100.0f);
        // The shown level rises at once to a new peak but falls no faster than 24 dB a second; 33
        // ms between calls allows 0.8 dB.
        shownDb[side] = juce::jmax (peakDb, shownDb[side] - fallDbPerSecond * elapsedSeconds);

        // A peak at or above the held one renews the hold. Otherwise the held value stays until
        // holdMs (1500 ms) pass, and then it takes the current peak, even a lower one.
        if (peakDb >= heldDb[side] || nowMs - heldAtMs[side] > holdMs)
        {
            heldDb[side] = peakDb;
            heldAtMs[side] = nowMs;
        }

        next.lit[side] = lampsFor (shownDb[side]);
        // The held lamp is the highest lamp its level lights, hence minus one; a held level below
        // -48 dB gives -1, meaning no held lamp.
        next.held[side] = lampsFor (heldDb[side]) - 1;
    }

    // Latches: a clipped reading lights the lamp, and only mouseDown puts it out.
    clipLit = clipLit || reading.clipped;
    next.clip = clipLit;

    // Comparing whole Lamps values keeps a steady level from repainting on every tick.
    if (next != lamps)
    {
        lamps = next;
        repaint();
    }
}

void OutputMeter::mouseDown (const juce::MouseEvent&)
{
    clipLit = false;
    // With the held levels at the floor, the next follow takes the current peak as the new hold.
    heldDb = { -100.0f, -100.0f };

    // Repaints only if the clip lamp or a held lamp was showing; the lit counts stay as they are
    // until the next follow.
    if (lamps.clip || lamps.held != Lamps().held)
    {
        lamps.clip = false;
        lamps.held = { -1, -1 };
        repaint();
    }
}

void OutputMeter::paint (juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xe6050912));
    g.fillRoundedRectangle (area, 5.0f);

    area.reduce (6.0f, 6.0f);
    auto clipLamp = area.removeFromRight (28.0f);
    area.removeFromRight (4.0f);

    g.setFont (arcadeFont (9.0f, true));
    g.setColour (palette::dimText);
    g.drawText ("OUTPUT", area.removeFromBottom (12.0f), juce::Justification::centredLeft);

    // The two rows share the height left above the label, with a 4-pixel gap between them.
    const auto rowHeight = (area.getHeight() - 4.0f) / 2.0f;
    const auto lampWidth = area.getWidth() / (float) numLamps;

    for (size_t side = 0; side < 2; ++side)
    {
        const auto row = area.withHeight (rowHeight).withY (area.getY() + (float) side * (rowHeight + 4.0f));

        for (int lamp = 0; lamp < numLamps; ++lamp)
        {
            const auto cell = row.withWidth (lampWidth).withX (row.getX() + (float) lamp * lampWidth).reduced (1.0f, 0.0f);
            // A lamp shows when it is below the lit count or is the held one, so a held peak above
            // the falling level shows as a single lamp.
            const auto on = lamp < lamps.lit[side] || lamp == lamps.held[side];
            g.setColour (on ? lampColour (lamp) : lampColour (lamp).withAlpha (0.14f));
            g.fillRoundedRectangle (cell, 1.5f);
        }
    }

    g.setColour (lamps.clip ? palette::error : palette::error.withAlpha (0.14f));
    g.fillRoundedRectangle (clipLamp, 3.0f);
    g.setColour (lamps.clip ? juce::Colours::white : palette::dimText);
    g.drawText ("CLIP", clipLamp, juce::Justification::centred);
}

} // namespace kx
