/*
 * Draws the cabinet's backdrop once per window size and drawer height into a cached image, then
 * copies that image on each paint. The picture is decoded once per process and shared by every
 * backdrop. draw lays the picture's top part over the background colour, then adds the control
 * plates on top.
 */
#include "editor/CabinetBackdrop.h"

#include "editor/CabinetLayout.h"
#include "editor/Palette.h"

#include "KestrixResources.h"

namespace kx
{

namespace
{
    // Decoded once and held here, so editors that open long after each other never decode it
    // again. The framework's image cache would add nothing but a purge timer, which is still
    // running when a host unloads the plug-in's framework.
    const juce::Image& cabinetPicture()
    {
        static const juce::Image picture = juce::ImageFileFormat::loadFrom (KestrixResources::Kestrix_Cabinet_Approved_png,
                                                                            (size_t) KestrixResources::Kestrix_Cabinet_Approved_pngSize);
        return picture;
    }
} // namespace

CabinetBackdrop::CabinetBackdrop()
    : picture (cabinetPicture())
{
}

void CabinetBackdrop::paint (juce::Graphics& g, int width, int height, int designHeight)
{
    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto drawnWidth = juce::roundToInt ((float) width * pixelScale);
    const auto drawnHeight = juce::roundToInt ((float) height * pixelScale);

    // Redraws only when the physical size or designHeight changes. At scale 2, a 710 by 367 window
    // gets a 1420 by 734 image: it is drawn at scale 2 and shown at scale 0.5, so each image pixel
    // meets one screen pixel.
    if (drawn.getWidth() != drawnWidth || drawn.getHeight() != drawnHeight || drawnForHeight != designHeight)
    {
        // jmax keeps a zero-sized window from producing an invalid image. An RGB image with no
        // alpha suffices because draw fills every pixel first.
        drawn = juce::Image (juce::Image::RGB, juce::jmax (1, drawnWidth), juce::jmax (1, drawnHeight), false);
        juce::Graphics drawnGraphics (drawn);
        drawnGraphics.addTransform (juce::AffineTransform::scale (pixelScale));
        draw (drawnGraphics, width, height, designHeight);
        drawnForHeight = designHeight;
    }

    g.drawImageTransformed (drawn, juce::AffineTransform::scale (1.0f / pixelScale));
}

void CabinetBackdrop::draw (juce::Graphics& g, int width, int height, int designHeight) const
{
    // The background shows wherever the picture does not cover, and everywhere if the picture
    // failed to decode.
    g.fillAll (palette::background);

    if (picture.isValid())
    {
        // Only the top designHeight rows are cut, so closed and open drawers show different
        // amounts of the same picture, stretched to the window.
        const auto cut = picture.getClippedImage ({ 0, 0, layout::designWidth, designHeight });
        g.drawImageTransformed (cut, juce::AffineTransform::scale ((float) width / (float) layout::designWidth, (float) height / (float) designHeight));
    }

    // The plates are given in design pixels, and both axes are scaled by the width ratio alone.
    g.addTransform (juce::AffineTransform::scale ((float) width / (float) layout::designWidth));

    g.setColour (juce::Colour (0xff031827));
    g.fillRoundedRectangle ({ 385.0f, 36.0f, 570.0f, 66.0f }, 8.0f);

    g.setColour (juce::Colour (0xff070c12));
    g.fillRoundedRectangle ({ 964.0f, 22.0f, 241.0f, 111.0f }, 7.0f);
    g.fillRoundedRectangle ({ 1248.0f, 17.0f, 111.0f, 30.0f }, 4.0f);
    g.fillRoundedRectangle ({ 426.0f, 543.0f, 744.0f, 88.0f }, 5.0f);
    g.fillRoundedRectangle ({ 78.0f, 678.0f, 382.0f, 177.0f }, 5.0f);
    g.fillRoundedRectangle ({ 490.0f, 678.0f, 458.0f, 177.0f }, 5.0f);
    g.fillRoundedRectangle ({ 955.0f, 678.0f, 381.0f, 177.0f }, 5.0f);
}

} // namespace kx
