/*
 * Polls the lo-fi switch parameter on each tick and draws a disc: bright with a halo while the
 * switch is on, dim while it is off. A change restarts a pulse that widens and brightens the halo
 * and then fades over later ticks.
 */
#include "editor/CoreMedallion.h"

#include "editor/ArcadeFont.h"
#include "editor/Palette.h"
#include "plugin/PluginProcessor.h"

namespace kx
{

CoreMedallion::CoreMedallion (KestrixProcessor& owner)
    : processor (owner)
{
    // Reading the switch here means that opening the editor starts no pulse.
    lofiOnShown = readLofiOn();
    setInterceptsMouseClicks (false, false);
}

bool CoreMedallion::readLofiOn() const
{
    const auto* value = processor.parameters.getRawParameterValue (params::ids[params::lofiOn]);
    return value != nullptr && value->load() > 0.5f;
}

void CoreMedallion::tick()
{
    const auto on = readLofiOn();

    // There is nothing to repaint once the shown state matches the parameter and the pulse has
    // faded.
    if (on == lofiOnShown && pulse <= 0.0f)
        return;

    if (on == lofiOnShown)
    {
        pulse -= 0.035f;
    }
    else
    {
        lofiOnShown = on;
        // Falling 0.035 per tick, the pulse is clamped to zero on the 28th tick.
        pulse = 0.965f;
    }

    pulse = juce::jmax (pulse, 0.0f);
    repaint();
}

void CoreMedallion::paint (juce::Graphics& g)
{
    const juce::Rectangle<int> disc (7, 7, juce::jmax (0, getWidth() - 14), juce::jmax (0, getHeight() - 14));
    const auto base = lofiOnShown ? palette::pink : juce::Colour (0xff665c45u);
    const auto withAlpha = [&base] (float alpha)
    { return base.withAlpha (juce::jlimit (0.0f, 1.0f, alpha)); };

    if (lofiOnShown)
    {
        // The halo reaches 5 px past the disc at rest and about 8.9 px when a pulse begins.
        const auto spread = pulse * 4.0f + 5.0f;
        g.setColour (withAlpha (pulse * 0.22f + 0.18f));
        g.fillEllipse (disc.toFloat().expanded (spread));
    }

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xe6));
    g.fillEllipse (disc.toFloat());

    g.setColour (withAlpha (lofiOnShown ? 1.0f : 0.45f));
    g.drawEllipse (disc.toFloat(), 2.0f);

    g.setFont (arcadeFont (14.0f, true));
    g.drawFittedText ("12.47\nCORE", disc, juce::Justification::centred, 2);
}

} // namespace kx
