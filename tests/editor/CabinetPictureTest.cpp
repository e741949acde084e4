/*
 * Checks the embedded cabinet picture in three ways: its raw PNG header and canvas size, that it
 * matches pixel for pixel what the generator program writes today, and that chosen regions have
 * the brightness and colour the tests expect. Each test decodes the embedded bytes through
 * embeddedPicture. The regeneration test also runs the generator into a scratch folder and
 * compares the two images. Region checks sample fixed rectangles and compare mean brightness, or
 * count pixels that pass colour thresholds.
 */
#include "support/TestAudio.h"

#include <KestrixResources.h>
#include <cstring>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// The size that both the PNG header and the decoded image must report.
constexpr int canvasWidth = 1421;
constexpr int canvasHeight = 1107;

juce::Image embeddedPicture()
{
    return juce::ImageFileFormat::loadFrom (KestrixResources::Kestrix_Cabinet_Approved_png, (size_t) KestrixResources::Kestrix_Cabinet_Approved_pngSize);
}

// PNG stores its header integers big-endian, so the four bytes at offset are read most significant
// first.
juce::uint32 bigEndianAt (const unsigned char* bytes, int offset)
{
    return juce::ByteOrder::bigEndianInt (bytes + offset);
}

// Averages the HSB brightness, each in 0..1, over every pixel of area. For example, a 2×2 area
// with brightnesses 0, 0, 1 and 1 gives 0.5. The area must be non-empty, because its pixel count
// is the divisor.
float meanBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += image.getPixelAt (x, y).getBrightness();

    return (float) (sum / (double) (area.getWidth() * area.getHeight()));
}

TEST (CabinetPicture, EmbeddedPngIsEightBitRgbAtTheFullCanvas)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (KestrixResources::Kestrix_Cabinet_Approved_png);
    // A PNG opens with an 8-byte signature, a 4-byte chunk length, the 4-byte type, 13 bytes of
    // IHDR data and a 4-byte CRC, 33 bytes in all. The reads below go up to byte 25.
    ASSERT_GT (KestrixResources::Kestrix_Cabinet_Approved_pngSize, 33);

    const unsigned char signature[] { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    ASSERT_EQ (std::memcmp (bytes, signature, sizeof (signature)), 0);
    // The first chunk's type sits at offset 12, after the signature and its length field. Width
    // follows at 16, height at 20, then bit depth and colour type.
    ASSERT_EQ (std::memcmp (bytes + 12, "IHDR", 4), 0);
    EXPECT_EQ (bigEndianAt (bytes, 16), (juce::uint32) canvasWidth);
    EXPECT_EQ (bigEndianAt (bytes, 20), (juce::uint32) canvasHeight);
    EXPECT_EQ (bytes[24], 8) << "bit depth";
    EXPECT_EQ (bytes[25], 2) << "colour type: RGB without alpha";

    // Beyond the raw header, the decoder must also accept the bytes and agree on the size.
    const auto picture = embeddedPicture();
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), canvasWidth);
    EXPECT_EQ (picture.getHeight(), canvasHeight);
}

// The picture is generated, never painted by hand: whoever changes the generator must regenerate.
TEST (CabinetPicture, EmbeddedPictureIsWhatTheGeneratorDrawsNow)
{
    const kx::test::ScratchFolder scratch;
    const auto regenerated = scratch / "cabinet.png";

    juce::ChildProcess generator;
    // The first array element is the program to run; its one argument is the path the picture is
    // written to.
    ASSERT_TRUE (generator.start (juce::StringArray { KESTRIX_CABINET_ART_PATH, regenerated.getFullPathName() }));
    // The output is kept so it can be printed when the exit code is not zero.
    const auto output = generator.readAllProcessOutput();
    ASSERT_TRUE (generator.waitForProcessToFinish (60000));
    ASSERT_EQ (generator.getExitCode(), 0u) << output;

    const auto fresh = juce::ImageFileFormat::loadFrom (regenerated);
    const auto embedded = embeddedPicture();
    ASSERT_TRUE (fresh.isValid());
    // Equal bounds are required before the loop, since it indexes both images with the same
    // coordinates.
    ASSERT_EQ (fresh.getBounds(), embedded.getBounds());

    int differing = 0;
    juce::Point<int> first;

    for (int y = 0; y < fresh.getHeight(); ++y)
        for (int x = 0; x < fresh.getWidth(); ++x)
            if (fresh.getPixelAt (x, y) != embedded.getPixelAt (x, y) && differing++ == 0)
                first = { x, y };

    EXPECT_EQ (differing, 0) << "first at " << first.toString() << ": run scripts/make-cabinet.sh and commit the picture";
}

TEST (CabinetPicture, ScreenIsDarkAndMarqueeIsLit)
{
    const auto picture = embeddedPicture();
    ASSERT_TRUE (picture.isValid());

    // Rectangles are x, y, width and height in canvas pixels.
    const juce::Rectangle<int> screen { 449, 176, 710, 367 };
    const juce::Rectangle<int> marqueeTitle { 70, 22, 300, 84 };
    const juce::Rectangle<int> background { 0, 0, canvasWidth, canvasHeight };

    EXPECT_LT (meanBrightness (picture, screen), 0.12f) << "the waveform draws over the tube; its glass stays dark";
    EXPECT_GT (meanBrightness (picture, marqueeTitle), 2.0f * meanBrightness (picture, background)) << "the title sign is lit";

    int amberPixels = 0;

    for (int y = marqueeTitle.getY(); y < marqueeTitle.getBottom(); ++y)
        for (int x = marqueeTitle.getX(); x < marqueeTitle.getRight(); ++x)
        {
            const auto pixel = picture.getPixelAt (x, y);
            // Amber here means strong red, moderate green and little blue.
            amberPixels += pixel.getRed() > 220 && pixel.getGreen() > 150 && pixel.getBlue() < 140 ? 1 : 0;
        }

    // More than a tenth of the 300×84 = 25200 title pixels, so more than 2520, must pass the amber
    // test.
    EXPECT_GT (amberPixels, marqueeTitle.getWidth() * marqueeTitle.getHeight() / 10) << "the title glows amber";
}

// The picture has no controls of its own: what lies on it where no control sits must not look pressable.
TEST (CabinetPicture, ThePlayerSignAndTheCoinDoorsFittingsDoNotLookLikeButtons)
{
    const auto picture = embeddedPicture();
    ASSERT_TRUE (picture.isValid());

    struct Fitting
    {
        const char* name;
        juce::Rectangle<int> area;
        float maxLitShare, maxBrightness;
    };

    // Each fitting limits the share of pixels brighter than 0.5 and the single brightest pixel.
    // For example, the coin return's 68×40 = 2720 pixels may have fewer than 1360 above 0.5 and
    // none above 0.6.
    const Fitting fittings[] {
        { "first player's place", { 1244, 74, 32, 32 }, 0.5f, 1.0f },
        { "second player's place", { 1306, 74, 32, 32 }, 0.5f, 1.0f },
        { "coin return", { 1238, 462, 68, 40 }, 0.5f, 0.6f },
        { "lock", { 1264, 514, 16, 16 }, 0.5f, 0.4f },
    };

    for (const auto& fitting : fittings)
    {
        auto lit = 0;
        auto brightest = 0.0f;

        for (int y = fitting.area.getY(); y < fitting.area.getBottom(); ++y)
            for (int x = fitting.area.getX(); x < fitting.area.getRight(); ++x)
            {
                const auto brightness = picture.getPixelAt (x, y).getBrightness();
                lit += brightness > 0.5f ? 1 : 0;
                brightest = juce::jmax (brightest, brightness);
            }

        EXPECT_LT ((float) lit / (float) (fitting.area.getWidth() * fitting.area.getHeight()), fitting.maxLitShare) << fitting.name << ": a lit lamp";
        EXPECT_LE (brightest, fitting.maxBrightness) << fitting.name << ": a lit fitting";
    }
}

} // namespace
