/*
 * Drives the tool's snapshot command, which renders the editor into a PNG, and checks the
 * picture's size, its content and the one-line errors for bad options. The snapshot helper runs
 * the command with --out plus any extra options. It loads the picture only when the file exists,
 * so a failed run leaves an invalid image. Sizes are checked against the 1421 x 895 design size,
 * 1107 tall with the drawer, multiplied by --scale. Content is checked against the embedded
 * cabinet PNG, and with --power by counting bright pixels on the screen.
 */
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <KestrixResources.h>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
using kx::test::ScopedEnvironment;
using kx::test::ScratchFolder;

// Pairs the tool run with the picture it wrote; the picture stays invalid when no file was
// written.
struct Snapshot
{
    kx::test::ToolRun run;
    juce::Image picture;
};

Snapshot snapshot (const juce::File& out, const juce::StringArray& options = {})
{
    juce::StringArray arguments { "snapshot", "--out", out.getFullPathName() };
    arguments.addArray (options);

    Snapshot result;
    result.run = kx::test::runTool (arguments);

    // Loading only an existing file keeps a failed run from yielding a picture.
    if (out.existsAsFile())
        result.picture = juce::ImageFileFormat::loadFrom (out);

    return result;
}

TEST (SnapshotCommand, WritesTheEditorWindowAtItsDesignSize)
{
    const ScratchFolder scratch;
    const auto shot = snapshot (scratch / "editor.png");

    ASSERT_EQ (shot.run.exitCode, 0) << shot.run.output;
    EXPECT_TRUE (shot.run.output.contains ("1421 x 895")) << shot.run.output;
    ASSERT_TRUE (shot.picture.isValid());
    EXPECT_EQ (shot.picture.getWidth(), 1421);
    EXPECT_EQ (shot.picture.getHeight(), 895);
}

TEST (SnapshotCommand, PowerOnSnapshotsOpenTheEditorBeforeTheTokenArrives)
{
    const ScratchFolder scratch;
    const auto sample = kx::test::writeWav (scratch / "Tone A3.wav", kx::test::makeSine (1, 44100, 44100.0, 440.0), 44100.0);

    // Each power value is given with --sample, since the tool refuses --power without a loaded
    // sample. The window size must not depend on the power level.
    for (const auto* power : { "0", "0.5", "1" })
    {
        SCOPED_TRACE (power);
        const auto out = scratch / (juce::String ("power-") + power + ".png");
        const auto shot = snapshot (out, { "--sample", sample.getFullPathName(), "--power", power });

        ASSERT_EQ (shot.run.exitCode, 0) << shot.run.output;
        ASSERT_TRUE (shot.picture.isValid());
        EXPECT_EQ (shot.picture.getWidth(), 1421);
        EXPECT_EQ (shot.picture.getHeight(), 895);
    }
}

TEST (SnapshotCommand, RejectsBadInputWithOneLineAndNoPicture)
{
    const ScratchFolder scratch;
    const auto out = scratch / "never.png";
    // A real 0.1 s tone, 4410 samples at 44.1 kHz, so the no-display case fails only for want of a
    // display.
    const auto sample = kx::test::writeWav (scratch / "Tone A3.wav", kx::test::makeSine (1, 4410, 44100.0, 440.0), 44100.0);

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        const char* expected;
    };

    const std::vector<Case> cases {
        { "no output", { "snapshot" }, "needs --out" },
        { "output in a missing folder", { "snapshot", "--out", scratch.file ("missing/x.png").getFullPathName() }, "cannot write the picture" },
        { "output is a folder", { "snapshot", "--out", scratch.get().getFullPathName() }, "cannot write the picture" },
        { "scale out of range", { "snapshot", "--out", out.getFullPathName(), "--scale", "3" }, "--scale takes" },
        { "power out of range", { "snapshot", "--out", out.getFullPathName(), "--power", "1.5" }, "--power takes" },
        { "power without a token", { "snapshot", "--out", out.getFullPathName(), "--power", "0.5" }, "--power shows the power-on after a sample loads" },
        { "unknown parameter", { "snapshot", "--out", out.getFullPathName(), "--param", "wobble=1" }, "unknown parameter" },
        { "missing bundle", { "snapshot", "--out", out.getFullPathName(), "--bundle", (scratch / "none.vst3").getFullPathName() }, "no VST3 bundle" },
        { "missing sample", { "snapshot", "--out", out.getFullPathName(), "--sample", (scratch / "none.wav").getFullPathName() }, "no sample file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = kx::test::runTool (c.arguments);

        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.startsWith ("kestrix: ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.expected)) << run.output;
        // Once the final newline is trimmed, any remaining newline would mean more than one line
        // of output.
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << run.output;
        // Every case writes to the same out path, so this also shows that no earlier case left a
        // file behind.
        EXPECT_FALSE (out.exists());
    }

    {
        SCOPED_TRACE ("no display");
        // A null value removes DISPLAY for this scope, so the tool starts without a display.
        const ScopedEnvironment noDisplay ("DISPLAY", nullptr);
        const auto run = kx::test::runTool ({ "snapshot", "--out", out.getFullPathName(), "--sample", sample.getFullPathName() });

        EXPECT_NE (run.exitCode, 0);
        EXPECT_EQ (run.output.trim(), "kestrix: no X display: DISPLAY is not set (run under xvfb-run on a headless machine)");
        EXPECT_FALSE (out.exists());
    }
}

TEST (SnapshotOfCabinet, ScaleAndDrawerSizeTheWindow)
{
    const ScratchFolder scratch;

    struct Case
    {
        juce::StringArray options;
        int designWidth;
        int designHeight;
        double scale;
    };

    // Worked: --scale 0.5 with the drawer expects 710.5 x 553.5, so either neighbouring integer
    // passes the under-one-pixel check; --scale 1.2 expects 1705.2 x 1074.
    const std::vector<Case> cases {
        { {}, 1421, 895, 1.0 },
        { { "--drawer" }, 1421, 1107, 1.0 },
        { { "--scale", "0.5", "--drawer" }, 1421, 1107, 0.5 },
        { { "--scale", "1.2" }, 1421, 895, 1.2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        const auto shot = snapshot (scratch / "editor.png", c.options);

        ASSERT_EQ (shot.run.exitCode, 0) << shot.run.output;
        ASSERT_TRUE (shot.picture.isValid());
        // The editor truncates or rounds its scaled size; 0.5 of 1421 may come out as 710 or 711.
        EXPECT_LT (std::abs (shot.picture.getWidth() - c.designWidth * c.scale), 1.0) << shot.picture.getWidth();
        EXPECT_LT (std::abs (shot.picture.getHeight() - c.designHeight * c.scale), 1.0) << shot.picture.getHeight();
    }
}

TEST (SnapshotOfCabinet, ShowsTheCabinetPictureAroundTheControls)
{
    const ScratchFolder scratch;
    const auto shot = snapshot (scratch / "editor.png");
    ASSERT_EQ (shot.run.exitCode, 0) << shot.run.output;
    ASSERT_TRUE (shot.picture.isValid());

    std::set<juce::uint32> colours;

    // Sampling every 7th pixel in each direction is enough to tell a drawn picture from a flat
    // fill, which would give only a handful of colours.
    for (int y = 0; y < shot.picture.getHeight(); y += 7)
        for (int x = 0; x < shot.picture.getWidth(); x += 7)
            colours.insert (shot.picture.getPixelAt (x, y).getARGB());

    EXPECT_GT (colours.size(), 100u) << "a picture, not a plain plate";

    // At scale 1 the picture is drawn pixel for pixel; no control covers the title sign.
    const auto cabinet = juce::ImageFileFormat::loadFrom (KestrixResources::Kestrix_Cabinet_Approved_png,
                                                          (size_t) KestrixResources::Kestrix_Cabinet_Approved_pngSize);
    int worst = 0;

    // The compared region spans x 70..369 and y 22..105 of both images, and no colour channel may
    // differ by more than 3.
    for (int y = 22; y < 106; ++y)
        for (int x = 70; x < 370; ++x)
        {
            const auto a = shot.picture.getPixelAt (x, y);
            const auto b = cabinet.getPixelAt (x, y);
            worst = std::max ({ worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) });
        }

    EXPECT_LE (worst, 3);
}

// The screen's trace sweeps in from the left while the power rises: halfway, the right fifth of
// the screen is still without trace, whichever neighbouring tick the snapshot lands on.
TEST (SnapshotOfCabinet, PowerCatchesTheScreenHalfwayThroughItsSweep)
{
    const ScratchFolder scratch;
    const auto sample = kx::test::writeWav (scratch / "Tone A3.wav", kx::test::makeSine (1, 44100, 44100.0, 440.0), 44100.0);
    // Worked: the screen spans 710 px from x 449, so the region starts 8 px inside its right
    // fifth, at x 1025, and is 126 px wide. It runs from y 216 for 287 px, 40 px in from the
    // screen's top and bottom.
    const juce::Rectangle<int> rightOfScreen { 449 + 710 * 4 / 5 + 8, 176 + 40, 710 / 5 - 16, 367 - 80 };

    const auto brightPixels = [&] (const juce::StringArray& options)
    {
        const auto shot = snapshot (scratch / "editor.png", options);
        EXPECT_EQ (shot.run.exitCode, 0) << shot.run.output;
        int count = 0;

        // An invalid picture ends the loop at once with a count of zero, while the exit-code
        // expectation above reports the failure.
        for (int y = rightOfScreen.getY(); shot.picture.isValid() && y < rightOfScreen.getBottom(); ++y)
            for (int x = rightOfScreen.getX(); x < rightOfScreen.getRight(); ++x)
                count += shot.picture.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;

        return count;
    };

    const auto full = brightPixels ({ "--sample", sample.getFullPathName() });
    const auto halfway = brightPixels ({ "--sample", sample.getFullPathName(), "--power", "0.5" });

    // Full power gives the baseline; halfway must show under a quarter of it in the same region.
    EXPECT_GT (full, 200) << "the whole trace at full power";
    EXPECT_LT (halfway, full / 4);
}
} // namespace
