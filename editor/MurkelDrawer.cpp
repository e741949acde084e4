/*
 * Paints the character drawer's plate and steps its fade. startFadeIn drops the opacity to zero,
 * each stepFadeIn adds half until it reaches one, and endFade jumps straight to full.
 * layoutChildren is static and only hands each child, paired with its cabinet place, to
 * layout::place.
 */
#include "editor/MurkelDrawer.h"

#include "editor/ArcadeFont.h"
#include "editor/CabinetLayout.h"
#include "editor/Palette.h"

namespace kx
{

void MurkelDrawer::layoutChildren (const Children& children)
{
    using layout::placeOf;

    // Passes every field of Children in one call; a null child is one the caller has not built.
    layout::place ({ { children.drive, placeOf (params::drive) },
                     { children.lofiBits, placeOf (params::lofiBits) },
                     { children.lofiRate, placeOf (params::lofiRate) },
                     { children.lofiMix, placeOf (params::lofiMix) },
                     { children.medallion, layout::medallion },
                     { children.filterHP, placeOf (params::filterHP) },
                     { children.filterLP, placeOf (params::filterLP) },
                     { children.lofiOn, placeOf (params::lofiOn) },
                     { children.lofiHardBits, placeOf (params::lofiHardBits) },
                     { children.locateFile, layout::locateFile },
                     { children.locateFolder, layout::locateFolder },
                     { children.searchLibrary, layout::searchLibrary } });
}

void MurkelDrawer::startFadeIn()
{
    // Sets the alpha at once, so the drawer is invisible before it is shown.
    opacity = 0.0f;
    setAlpha (opacity);
}

void MurkelDrawer::stepFadeIn()
{
    // Once fully opaque, further ticks return without touching the alpha.
    if (opacity >= 1.0f)
        return;

    // From 0 it goes to 0.5 and then 1.0, so the fade takes two ticks; jmin keeps it from passing
    // 1.
    opacity = juce::jmin (1.0f, opacity + 0.5f);
    setAlpha (opacity);
}

void MurkelDrawer::endFade()
{
    // Closing restores full opacity so a drawer reopened later does not start half faded.
    opacity = 1.0f;
    setAlpha (opacity);
}

void MurkelDrawer::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    // Clamps sizes at zero, so a drawer narrower than its margins gives empty boxes rather than
    // negative ones.
    const auto box = [] (int x, int y, int width, int height)
    { return juce::Rectangle<int> (x, y, juce::jmax (0, width), juce::jmax (0, height)); };

    g.setColour (juce::Colour (0xfa080d13u));
    g.fillRoundedRectangle (box (0, 0, w, h).toFloat(), 10.0f);

    g.setColour (juce::Colour (0xff131a20u));
    g.fillRoundedRectangle (box (4, 4, w - 8, h - 8).toFloat(), 8.0f);

    g.setColour (palette::amber);
    g.drawRoundedRectangle (box (2, 2, w - 4, h - 4).toFloat(), 9.0f, 1.5f);

    g.setFont (arcadeFont (16.0f, true));
    g.drawFittedText ("MISSING FILE\nSERVICE", box (20, 7, 230, 42), juce::Justification::centred, 2);
    // This box runs from x 260 to 240 pixels short of the right edge; at a width of 1000 it is 500
    // wide.
    g.drawText ("MURKEL 12.47 CHARACTER MODULE", box (260, 8, w - 500, 24), juce::Justification::centredLeft, true);
    g.drawText ("CHARACTER", box (w - 228, 8, 205, 24), juce::Justification::centred, true);

    // The rule runs from x 260 to 188 pixels short of the right edge, and is drawn only when that
    // leaves it a positive length.
    if (w - 188 > 260)
    {
        g.setColour (juce::Colour (0x7320e6ffu));
        g.fillRect (260, 35, w - 448, 1);
    }
}

} // namespace kx
