// Paints the cabinet picture that the editor draws behind its controls and writes it as a PNG:
//   kestrix_cabinet_art OUTPUT.png
// Everything is drawn here with the framework's graphics, so the picture can be rebuilt from
// source at any time (scripts/make-cabinet.sh). Coordinates are the editor's design pixels.

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include "editor/ArcadeFont.h"
#include "editor/Palette.h"

#include <iostream>

namespace
{
// Canvas size in design pixels; drawerTop is where the side panels stop and the drawer housing
// begins.
constexpr int width = 1421;
constexpr int height = 1107;
constexpr int drawerTop = 895;

using kx::palette::amber;
using kx::palette::background;
using kx::palette::cyan;
using kx::palette::darkSteel;
using kx::palette::magenta;
using kx::palette::steel;

juce::Path rounded (juce::Rectangle<float> area, float corner)
{
    juce::Path path;
    path.addRoundedRectangle (area, corner);
    return path;
}

void glow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius)
{
    // An empty offset centres the shadow on the path, so it spreads evenly as a glow; radius sets
    // its width.
    juce::DropShadow (colour, radius, {}).drawForPath (g, path);
}

juce::Path textPath (const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
                     juce::Justification justification = juce::Justification::centred)
{
    juce::GlyphArrangement glyphs;
    // One line at most, with a minimum horizontal scale of 1.0 so the text is not squashed; it
    // comes back as an outline that can be glowed, filled or stroked.
    glyphs.addFittedText (font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(), justification, 1, 1.0f);
    juce::Path path;
    glyphs.createPath (path);
    return path;
}

void neonText (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto path = textPath (text, font, area);
    // A wide soft glow, then a tighter stronger one, then the core filled 55% of the way towards
    // white.
    glow (g, path, colour.withAlpha (0.9f), 14);
    glow (g, path, colour.withAlpha (0.7f), 5);
    g.setColour (colour.interpolatedWith (juce::Colours::white, 0.55f));
    g.fillPath (path);
}

void screwHead (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    // The disc has diameter 2 * radius around centre; the slot runs 0.6 * radius each way along
    // the diagonal, so radius 3.5 gives 2.1 px each way.
    const auto disc = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);
    g.setGradientFill ({ juce::Colour (0xff8a97a6), disc.getTopLeft(), juce::Colour (0xff2a323c), disc.getBottomRight(), false });
    g.fillEllipse (disc);
    g.setColour (juce::Colour (0xff0a0e13));
    g.drawLine (juce::Line<float> (centre.translated (-radius * 0.6f, -radius * 0.6f), centre.translated (radius * 0.6f, radius * 0.6f)), 1.2f);
}

void hazardStripes (juce::Graphics& g, juce::Rectangle<float> area)
{
    // Restores the clip and colour when the function returns, so the clip does not reach later
    // drawing.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area.toNearestInt());
    g.setColour (juce::Colour (0xff15110a));
    g.fillRect (area);
    g.setColour (amber.withAlpha (0.85f));

    // Stripes repeat every 24 px and are 12 px wide at the base, leaving 12 px gaps. Each top edge
    // is shifted right by the area's height: with a height of 6, a stripe spans x..x+12 at the
    // bottom and x+6..x+18 at the top. Starting one height left of the area covers its left edge.
    for (float x = area.getX() - area.getHeight(); x < area.getRight(); x += 24.0f)
    {
        juce::Path stripe;
        stripe.startNewSubPath (x, area.getBottom());
        stripe.lineTo (x + 12.0f, area.getBottom());
        stripe.lineTo (x + 12.0f + area.getHeight(), area.getY());
        stripe.lineTo (x + area.getHeight(), area.getY());
        stripe.closeSubPath();
        g.fillPath (stripe);
    }
}

// The cabinet's wooden sides seen from the front: a laminated edge with a glowing trim and
// artwork of diving birds and speed stripes.
void sidePanel (juce::Graphics& g, juce::Rectangle<float> area, bool left)
{
    juce::Graphics::ScopedSaveState saved (g);
    g.setGradientFill ({ juce::Colour (0xff1a0d33), area.getTopLeft(), juce::Colour (0xff040a18), area.getBottomLeft(), false });
    g.fillRect (area);
    // The gradient fills first; the clip that follows keeps the slanted stripes and birds inside
    // the panel.
    g.reduceClipRegion (area.toNearestInt());

    // direction mirrors the stripes, so on both panels they rise from the outer edge inwards.
    const auto direction = left ? 1.0f : -1.0f;
    const auto edge = left ? area.getX() : area.getRight();

    for (int i = 0; i < 14; ++i)
    {
        // 14 stripes 62 px apart from 40 px down, the last at 40 + 13 * 62 = 846, inside a panel
        // 895 tall. Each climbs 46 px across the panel and is 10 px thick, and its colour cycles
        // by i % 3.
        const auto y = area.getY() + 40.0f + (float) i * 62.0f;
        const auto colour = (i % 3 == 0 ? amber : i % 3 == 1 ? cyan
                                                             : magenta)
                                .withAlpha (0.55f);
        juce::Path stripe;
        stripe.startNewSubPath (edge, y);
        stripe.lineTo (edge + direction * area.getWidth(), y - 46.0f);
        stripe.lineTo (edge + direction * area.getWidth(), y - 36.0f);
        stripe.lineTo (edge, y + 10.0f);
        stripe.closeSubPath();
        g.setColour (colour);
        g.fillPath (stripe);
    }

    // Chevron wings: a bird in a stoop, the product's emblem.
    for (int i = 0; i < 3; ++i)
    {
        // Three birds centred on the panel at 230, 480 and 730 px down.
        const auto centre = juce::Point<float> (area.getCentreX(), area.getY() + 230.0f + (float) i * 250.0f);
        juce::Path bird;
        bird.startNewSubPath (centre.translated (-22.0f, -18.0f));
        bird.lineTo (centre.translated (0.0f, 4.0f));
        bird.lineTo (centre.translated (22.0f, -18.0f));
        bird.lineTo (centre.translated (0.0f, 22.0f));
        bird.closeSubPath();
        glow (g, bird, cyan, 8);
        g.setColour (juce::Colour (0xffd8fbff));
        g.fillPath (bird);
    }

    // The trim sits on the inner edge: the right side of the left panel and the left side of the
    // right panel.
    const auto trimX = left ? area.getRight() - 5.0f : area.getX() + 1.0f;
    const auto trim = juce::Rectangle<float> (trimX, area.getY(), 4.0f, area.getHeight());
    g.setColour (cyan.withAlpha (0.35f));
    // A faint band 3 px wider on each side goes under the solid 4 px trim to read as glow.
    g.fillRect (trim.expanded (3.0f, 0.0f));
    g.setColour (cyan);
    g.fillRect (trim);
}

void marquee (juce::Graphics& g)
{
    // A backlit sign across the cabinet's top; the editor lays its preset and mode displays on it.
    const auto sign = juce::Rectangle<float> (62.0f, 8.0f, 1297.0f, 138.0f);
    g.setColour (juce::Colour (0xff0a0f18));
    // A dark surround 6 px beyond the sign.
    g.fillRoundedRectangle (sign.expanded (6.0f), 12.0f);

    // true makes the gradient radial, from the sign's centre out to its top-left corner.
    juce::ColourGradient backlight (juce::Colour (0xff3a2400), sign.getCentreX(), sign.getCentreY(),
                                    juce::Colour (0xff0b0a16), sign.getX(), sign.getY(), true);
    backlight.addColour (0.35, juce::Colour (0xff2a1c08));
    g.setGradientFill (backlight);
    g.fillRoundedRectangle (sign, 10.0f);

    // The sign's light falls through a grid of tube reflectors.
    g.setColour (amber.withAlpha (0.05f));
    // Reflector bars 14 px wide every 40 px from 20 px in, each 4 px short of the sign's top and
    // bottom.
    for (float x = sign.getX() + 20.0f; x < sign.getRight(); x += 40.0f)
        g.fillRect (juce::Rectangle<float> (x, sign.getY() + 4.0f, 14.0f, sign.getHeight() - 8.0f));

    const auto border = rounded (sign.reduced (3.0f), 9.0f);
    juce::Path tube;
    // The border is stroked into a filled shape, so the glow follows the 3 px tube and not the
    // whole sign.
    juce::PathStrokeType (3.0f).createStrokedPath (tube, border);
    glow (g, tube, cyan, 10);
    g.setColour (juce::Colour (0xffc8f9ff));
    g.fillPath (tube);

    const auto titleArea = juce::Rectangle<float> (70.0f, 22.0f, 300.0f, 84.0f);
    // The title is squeezed to 92% of its width.
    const auto titleFont = kx::arcadeFont (76.0f, true).withHorizontalScale (0.92f);
    const auto title = textPath ("KESTRIX", titleFont, titleArea);
    glow (g, title, amber, 22);
    // Two glows, then a top-to-bottom gradient fill, then a 1 px outline over the letters.
    glow (g, title, juce::Colour (0xffff7a00), 8);
    g.setGradientFill ({ juce::Colour (0xfffff4c0), 0.0f, titleArea.getY(), amber, 0.0f, titleArea.getBottom(), false });
    g.fillPath (title);
    g.setColour (juce::Colour (0xff6a3a00));
    g.strokePath (title, juce::PathStrokeType (1.0f));

    neonText (g, "SAMPLE ARCADE", kx::arcadeFont (20.0f, true).withExtraKerningFactor (0.25f),
              { 70.0f, 106.0f, 300.0f, 30.0f }, cyan);

    // Right of the mode switches: printed on the sign like its title, so that nothing there looks pressable.
    neonText (g, "1-2", kx::arcadeFont (40.0f, true), { 1230.0f, 62.0f, 116.0f, 54.0f }, amber);
    neonText (g, "PLAYERS", kx::arcadeFont (15.0f, true).withExtraKerningFactor (0.3f), { 1230.0f, 118.0f, 116.0f, 20.0f }, amber);
}

void libraryFrame (juce::Graphics& g)
{
    const auto frame = juce::Rectangle<float> (58.0f, 156.0f, 335.0f, 490.0f);
    g.setGradientFill ({ steel, frame.getTopLeft(), darkSteel, frame.getBottomRight(), false });
    g.fillRoundedRectangle (frame, 10.0f);
    g.setColour (amber.withAlpha (0.8f));
    g.drawRoundedRectangle (frame.reduced (2.0f), 9.0f, 2.0f);
    g.setColour (juce::Colour (0xff02060b));
    // The dark inner area sits 12 px in at the sides and 10 px at the top and bottom: 58 + 12 =
    // 70, and 335 - 24 = 311 wide.
    g.fillRoundedRectangle ({ 70.0f, 166.0f, 311.0f, 468.0f }, 6.0f);

    // One screw 8 px in from each corner.
    for (const auto corner : { frame.getTopLeft().translated (8.0f, 8.0f), frame.getTopRight().translated (-8.0f, 8.0f),
                               frame.getBottomLeft().translated (8.0f, -8.0f), frame.getBottomRight().translated (-8.0f, -8.0f) })
        screwHead (g, corner, 3.5f);
}

void crtBezel (juce::Graphics& g)
{
    const auto screen = juce::Rectangle<float> (449.0f, 176.0f, 710.0f, 367.0f);
    // The bezel reaches 28 px beyond the screen on the left, top and right (449 - 421 and 176 -
    // 148), but both end at 543, so there is no margin at the bottom.
    const auto bezel = juce::Rectangle<float> (421.0f, 148.0f, 766.0f, 395.0f);

    g.setColour (juce::Colour (0xff020408));
    g.fillRoundedRectangle (bezel.expanded (4.0f), 20.0f);

    // The bezel slopes in towards the tube: lighter at the top where the marquee's light falls.
    juce::Path frame = rounded (bezel, 18.0f);
    frame.addRoundedRectangle (screen.expanded (6.0f), 14.0f);
    // Even-odd filling turns the inner rectangle into a hole, so only the ring between bezel and
    // glass is shaded.
    frame.setUsingNonZeroWinding (false);
    g.setGradientFill ({ juce::Colour (0xff2b3544), 0.0f, bezel.getY(), juce::Colour (0xff0b1017), 0.0f, bezel.getBottom(), false });
    g.fillPath (frame);

    // A dark line from each bezel corner to the matching screen corner marks the slope's seams.
    for (const auto& [from, to] : { std::pair { bezel.getTopLeft(), screen.getTopLeft() }, std::pair { bezel.getTopRight(), screen.getTopRight() },
                                    std::pair { bezel.getBottomLeft(), screen.getBottomLeft() }, std::pair { bezel.getBottomRight(), screen.getBottomRight() } })
    {
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.drawLine (juce::Line<float> (from, to), 1.5f);
    }

    g.setColour (cyan.withAlpha (0.6f));
    g.drawRoundedRectangle (bezel.reduced (1.5f), 17.0f, 1.5f);

    const auto glass = screen.expanded (6.0f);
    g.setColour (juce::Colour (0xff010306));
    g.fillRoundedRectangle (glass, 14.0f);
    g.setColour (juce::Colour (0xff03121a));
    g.fillRoundedRectangle (screen, 10.0f);
    g.setColour (cyan.withAlpha (0.25f));
    g.drawRoundedRectangle (glass, 14.0f, 1.0f);

    // Screws every 90 px from 40 px in while x stays under the right edge less 30: 461 to 1091,
    // which makes eight.
    for (float x = bezel.getX() + 40.0f; x < bezel.getRight() - 30.0f; x += 90.0f)
        screwHead (g, { x, bezel.getY() + 13.0f }, 3.0f);
}

void speakerGrille (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (darkSteel);
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (steel.brighter (0.3f));
    g.drawRoundedRectangle (area.reduced (1.0f), 8.0f, 1.5f);

    // A 10 px grid of 6 px holes, starting 12 px in and stopping 8 px before the far edges.
    for (float y = area.getY() + 12.0f; y < area.getBottom() - 8.0f; y += 10.0f)
        for (float x = area.getX() + 12.0f; x < area.getRight() - 8.0f; x += 10.0f)
        {
            g.setColour (juce::Colour (0xff010204));
            g.fillEllipse (x - 3.0f, y - 3.0f, 6.0f, 6.0f);
        }
}

void coinDoor (juce::Graphics& g)
{
    const auto door = juce::Rectangle<float> (1194.0f, 248.0f, 156.0f, 296.0f);
    g.setColour (juce::Colour (0xff020408));
    g.fillRoundedRectangle (door.expanded (4.0f), 8.0f);
    g.setGradientFill ({ juce::Colour (0xff3a4452), door.getTopLeft(), juce::Colour (0xff151b23), door.getBottomRight(), false });
    g.fillRoundedRectangle (door, 6.0f);
    g.setColour (juce::Colour (0xff59687a));
    g.drawRoundedRectangle (door.reduced (1.0f), 6.0f, 1.5f);

    // Price card above the slot.
    const auto card = juce::Rectangle<float> (1214.0f, 264.0f, 116.0f, 46.0f);
    juce::Path cardPath = rounded (card, 4.0f);
    glow (g, cardPath, amber, 10);
    g.setColour (juce::Colour (0xfffff1c4));
    g.fillPath (cardPath);
    g.setColour (juce::Colour (0xff2a1a00));
    g.setFont (kx::arcadeFont (13.0f, true));
    // Two lines on the card: the top 24 px, shifted 2 px down, and the part below 22 px.
    g.drawText ("1 TOKEN", card.withHeight (24.0f).translated (0.0f, 2.0f), juce::Justification::centred);
    g.drawText ("1 SAMPLE", card.withTrimmedTop (22.0f), juce::Justification::centred);

    // Recess around the token slot button.
    const auto recess = juce::Rectangle<float> (1201.0f, 382.0f, 142.0f, 58.0f);
    g.setColour (juce::Colour (0xff05080c));
    g.fillRoundedRectangle (recess, 7.0f);
    juce::Path recessPath = rounded (recess, 7.0f);
    juce::Path recessRing;
    // The recess outline is stroked into a 2 px ring so it can glow and be filled like the sign's
    // tube.
    juce::PathStrokeType (2.0f).createStrokedPath (recessRing, recessPath);
    glow (g, recessRing, cyan, 8);
    g.setColour (cyan);
    g.fillPath (recessRing);

    // The coin return and the lock are pressed into the door's steel, unlit, so that only the slot invites a press.
    const auto flap = juce::Rectangle<float> (1238.0f, 462.0f, 68.0f, 40.0f);
    g.setColour (juce::Colour (0xff10151c));
    g.fillRoundedRectangle (flap, 4.0f);
    g.setColour (juce::Colour (0xff020305));
    // A dark slot 40 px wide centred in the flap, 8 px below its top.
    g.fillRect (flap.getCentreX() - 20.0f, flap.getY() + 8.0f, 40.0f, 14.0f);
    g.setColour (juce::Colour (0xff59687a));
    g.setFont (kx::arcadeFont (10.0f, true));
    g.drawText ("RETURN", flap.withTrimmedTop (26.0f), juce::Justification::centred);

    // A 14 px lock centred on the door's width, 522 px down.
    const auto lock = juce::Rectangle<float> (14.0f, 14.0f).withCentre ({ door.getCentreX(), 522.0f });
    g.setColour (juce::Colour (0xff0b0f14));
    g.fillEllipse (lock);
    juce::Path keyhole;
    keyhole.addEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre (lock.getCentre().translated (0.0f, -2.0f)));
    // The keyhole is a 5 px circle 2 px above the lock's centre plus a triangle widening to 5 px
    // below it.
    keyhole.addTriangle (lock.getCentreX(), lock.getCentreY() - 2.0f, lock.getCentreX() - 2.5f, lock.getCentreY() + 4.5f,
                         lock.getCentreX() + 2.5f, lock.getCentreY() + 4.5f);
    g.setColour (juce::Colour (0xff020305));
    g.fillPath (keyhole);

    for (const auto corner : { door.getTopLeft().translated (7.0f, 7.0f), door.getTopRight().translated (-7.0f, 7.0f),
                               door.getBottomLeft().translated (7.0f, -7.0f), door.getBottomRight().translated (-7.0f, -7.0f) })
        screwHead (g, corner, 3.0f);
}

void controlDeck (juce::Graphics& g)
{
    // The deck tilts towards the player: a sloped top edge, then the flat plate the knobs sit in.
    juce::Path slope;
    // A 12 px band from 660 to 672 shaded darker downwards, ahead of the flat deck.
    slope.startNewSubPath (58.0f, 660.0f);
    slope.lineTo (1363.0f, 660.0f);
    slope.lineTo (1363.0f, 672.0f);
    slope.lineTo (58.0f, 672.0f);
    slope.closeSubPath();
    g.setGradientFill ({ juce::Colour (0xff46525f), 0.0f, 660.0f, juce::Colour (0xff1a222c), 0.0f, 672.0f, false });
    g.fillPath (slope);

    const auto deck = juce::Rectangle<float> (58.0f, 672.0f, 1305.0f, 190.0f);
    g.setGradientFill ({ juce::Colour (0xff18212b), 0.0f, deck.getY(), juce::Colour (0xff0a0f15), 0.0f, deck.getBottom(), false });
    g.fillRect (deck);

    juce::Path lip;
    // A 2 px glowing lip along the top of the slope.
    lip.addRectangle (58.0f, 659.0f, 1305.0f, 2.0f);
    glow (g, lip, cyan, 6);
    g.setColour (cyan);
    g.fillPath (lip);

    // Wells under the editor's three control panels.
    for (const auto well : { juce::Rectangle<float> (78.0f, 678.0f, 382.0f, 177.0f), juce::Rectangle<float> (490.0f, 678.0f, 458.0f, 177.0f),
                             juce::Rectangle<float> (955.0f, 678.0f, 381.0f, 177.0f) })
    {
        g.setColour (juce::Colour (0xff03060a));
        // Each well is filled 4 px beyond its rectangle and outlined at 5 px.
        g.fillRoundedRectangle (well.expanded (4.0f), 8.0f);
        g.setColour (amber.withAlpha (0.5f));
        g.drawRoundedRectangle (well.expanded (5.0f), 8.0f, 1.0f);
    }

    const auto trim = juce::Rectangle<float> (58.0f, 866.0f, 1305.0f, 22.0f);
    g.setColour (juce::Colour (0xff04070b));
    g.fillRect (trim);
    // Drawn into the 22 px trim band from 866 to 888 below the deck.
    neonText (g, "INSERT TOKEN  *  PICK A SAMPLE  *  PLAY", kx::arcadeFont (13.0f, true).withExtraKerningFactor (0.35f), trim, amber);
}

void drawerHousing (juce::Graphics& g)
{
    // The housing runs from drawerTop to the bottom: 1107 - 895 = 212 px.
    const auto housing = juce::Rectangle<float> (0.0f, (float) drawerTop, (float) width, (float) (height - drawerTop));
    g.setGradientFill ({ juce::Colour (0xff111820), housing.getTopLeft(), juce::Colour (0xff06090d), housing.getBottomLeft(), false });
    g.fillRect (housing);

    // Hazard bands 6 px tall at the housing's top and 10 px tall at the canvas bottom.
    hazardStripes (g, { 0.0f, (float) drawerTop, (float) width, 6.0f });
    hazardStripes (g, { 0.0f, (float) height - 10.0f, (float) width, 10.0f });

    // The plate starts at drawerTop and ends 200 px lower, at 1095, above the bottom band at 1097.
    const auto plate = juce::Rectangle<float> (24.0f, (float) drawerTop, 1373.0f, 200.0f);
    g.setColour (juce::Colour (0xff080d13));
    g.fillRoundedRectangle (plate, 10.0f);
    g.setColour (amber);
    g.drawRoundedRectangle (plate.reduced (2.0f), 9.0f, 1.5f);

    // Screws 12 px in from each side, every 40 px from 919 while under 1091: 919 to 1079, five a
    // side.
    for (const auto x : { 12.0f, (float) width - 12.0f })
        for (float y = (float) drawerTop + 24.0f; y < (float) height - 16.0f; y += 40.0f)
            screwHead (g, { x, y }, 3.5f);
}
} // namespace

juce::Image paintCabinet()
{
    // An RGB image with no alpha, cleared when created.
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);

    // Layers paint in order and each covers the ones before it, with the drawer housing last, over
    // everything below drawerTop.
    g.fillAll (background);
    sidePanel (g, { 0.0f, 0.0f, 52.0f, (float) drawerTop }, true);
    sidePanel (g, { (float) width - 52.0f, 0.0f, 52.0f, (float) drawerTop }, false);
    marquee (g);
    libraryFrame (g);
    crtBezel (g);
    speakerGrille (g, { 1200.0f, 160.0f, 144.0f, 74.0f });
    coinDoor (g);
    controlDeck (g);
    drawerHousing (g);
    return image;
}

int main (int argc, char* argv[])
{
    // Exactly one argument, the output path; anything else prints the usage and exits with 2.
    if (argc != 2)
    {
        std::cerr << "usage: kestrix_cabinet_art OUTPUT.png" << std::endl;
        return 2;
    }

    // Held for the rest of main, so the framework stays initialised while painting and encoding.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // A relative path is resolved against the working directory; an absolute one is used as given.
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (argv[1]));
    const auto image = paintCabinet();

    // Deleted first because FileOutputStream writes after any existing content.
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;

    // Exits with 1 when the file cannot be opened or the PNG cannot be encoded.
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "kestrix_cabinet_art: cannot write " << output.getFullPathName() << std::endl;
        return 1;
    }

    return 0;
}
