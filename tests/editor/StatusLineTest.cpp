/*
 * Checks that the status line fits each message into its box in full and paints it in one colour:
 * cyan for ordinary messages and orangered for failures. A message too long for any font size has
 * to scroll instead, after a pause. The line is built with a clock lambda that reads a local
 * variable, so the test sets the time by assigning to it. countPixels renders the component into
 * an image and counts pixels near each colour, and shownCharacters compares text while ignoring
 * the breaks a layout may insert.
 */
#include "editor/StatusLine.h"
#include "editor/ArcadeFont.h"
#include "editor/CabinetLayout.h"

#include <gtest/gtest.h>

namespace
{

// The colour ordinary messages are expected to use.
const juce::Colour cyan { 0xff20e6ff };

/** The characters a text shows, without the spaces and headline breaks a layout may turn into
    line breaks. */
juce::String shownCharacters (const juce::String& text)
{
    // Drops " / " first, then every remaining space, so "A / B C" and the lines "A" and "BC"
    // compare equal.
    return text.replace (" / ", "").removeCharacters (" ");
}

struct Pixels
{
    int cyan = 0;
    int orangeRed = 0;
};

Pixels countPixels (kx::StatusLine& status)
{
    // The image starts clear, so pixels the component leaves unpainted have alpha 0 and fail both
    // tests.
    juce::Image image (juce::Image::ARGB, status.getWidth(), status.getHeight(), true);
    {
        juce::Graphics g (image);
        status.paintEntireComponent (g, false);
    }

    Pixels counts;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            // Cyan 0xff20e6ff has red 32 and green 230, so it passes the cyan test; orangered
            // (255, 69, 0) passes the orange-red test and fails the cyan test on its red.
            counts.cyan += pixel.getAlpha() > 128 && pixel.getRed() < 100 && pixel.getGreen() > 150 ? 1 : 0;
            counts.orangeRed += pixel.getAlpha() > 128 && pixel.getRed() > 200 && pixel.getGreen() < 140 && pixel.getBlue() < 60 ? 1 : 0;
        }
    }
    return counts;
}

TEST (StatusLine, EveryMessageIsSetInFullInTheBoxAndFailuresInTheErrorColour)
{
    double now = 0.0;
    // The clock returns whatever now holds, so assigning to now moves time for the status line.
    kx::StatusLine status ([&now]
                           { return now; });
    status.setBounds (kx::layout::status.bounds());

    struct Case
    {
        const char* name;
        juce::String text;
        bool failure;
    };

    const Case cases[] = {
        { "a greeting", "READY PLAYER ONE", false },
        { "a received file", "TOKEN RECEIVED / FIELD RECORDING 2024-03-17 HARBOUR GULLS AT DAWN.WAV", false },
        { "a failed load", "LOAD FAILED / Unsupported or unreadable audio file: Field Recording 2024-03-17 Harbour Gulls.wav", true },
        { "a drag's advice", "CAN'T RESOLVE 'AUDIO 1 - CLIP 7 (BOUNCED) TAKE' / IMPORT AUDIO FOLDER + RESCAN, OR BOUNCE SELECTION FIRST", true },
        { "a path with no spaces", "LOAD FAILED / File not found: /home/producer/Music/Sample-Packs/Vintage_Drum_Machines/Kicks/Kick_Long_Decay_04.wav", true },
        { "a library that could not save", "LIBRARY NOT SAVED / Could not save the sample settings restored from the project, they are kept until a later change is saved. Tried for 5 s: Could not lock the library file, nothing was changed: /home/producer/.local/share/Kestrix/library.xml.lock", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.failure ? status.showFailure (c.text) : status.show (c.text);

        const auto& layout = status.getLayout();
        ASSERT_FALSE (layout.scrolls);
        EXPECT_GE (layout.fontHeight, 9.0f);
        // The lines stacked at the font height must fit the box's height, so no line falls off the
        // bottom.
        EXPECT_LE (layout.fontHeight * (float) layout.lines.size(), (float) status.getHeight());
        // The joined lines must hold every character of the text.
        EXPECT_EQ (shownCharacters (layout.lines.joinIntoString ("")), shownCharacters (c.text)) << "nothing is cut off";

        for (const auto& line : layout.lines)
            EXPECT_LE (kx::arcadeFont (layout.fontHeight, true).getStringWidthFloat (line), (float) status.getWidth()) << line;

        const auto pixels = countPixels (status);
        EXPECT_EQ (status.getTextColour(), c.failure ? juce::Colours::orangered : cyan);
        EXPECT_GT (c.failure ? pixels.orangeRed : pixels.cyan, 20);
        EXPECT_EQ (c.failure ? pixels.cyan : pixels.orangeRed, 0) << "every line in one colour";
    }
}

TEST (StatusLine, AMessageThatFitsNoSizeScrollsThroughTheBoxAfterAPause)
{
    double now = 0.0;
    kx::StatusLine status ([&now]
                           { return now; });
    status.setBounds (kx::layout::status.bounds());

    juce::String path;
    // 24 folder names make the path too long to fit at any size the layout allows.
    for (int folder = 0; folder < 24; ++folder)
        path << "/Archive Folder " << folder;

    const auto text = "LOAD FAILED / File not found: " + path + "/kick.wav";
    status.showFailure (text);

    ASSERT_TRUE (status.getLayout().scrolls);
    EXPECT_EQ (status.getLayout().lines, juce::StringArray { text });

    now = 500.0;
    // At 500 ms the text has not moved yet.
    EXPECT_EQ (status.scrolledBy(), 0.0f) << "the start rests long enough to be read";

    // Within two minutes every part of the text passes through the box, steadily.
    const auto textWidth = kx::arcadeFont (status.getLayout().fontHeight, true).getStringWidthFloat (text);
    auto furthest = 0.0f;
    auto previous = 0.0f;
    // Samples the scroll every 100 ms until it has moved far enough for the end of the text to
    // reach the box's right edge, or until two minutes have passed.
    for (now = 500.0; now < 120000.0 && furthest < textWidth - (float) status.getWidth(); now += 100.0)
    {
        const auto moved = status.scrolledBy();
        // No jump of more than 10 pixels between samples 100 ms apart.
        EXPECT_LE (moved - previous, 10.0f) << "at " << now << " ms";
        furthest = juce::jmax (furthest, moved);
        previous = moved;
    }

    EXPECT_GE (furthest, textWidth - (float) status.getWidth());

    const auto pixels = countPixels (status);
    EXPECT_GT (pixels.orangeRed, 20);
    EXPECT_EQ (pixels.cyan, 0);
}

} // namespace
