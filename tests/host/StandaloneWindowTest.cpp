/*
 * Starts the built Standalone on its own X server for each test and drives it through xdotool.
 * Results are checked by grabbing the window with ffmpeg and counting coloured pixels in regions
 * given in the editor's design coordinates. SetUp waits for the window, derives the border and top
 * offsets that map design points to window points, and waits for the status text. Every test
 * therefore begins with a painted editor and a first capture. Drops go through an XDND source onto
 * the window, and StandaloneInUse adds clicks, keys, typing and saves through the real chooser,
 * reading the saved XML back.
 */
#include "XdndSource.h"
#include "desktop/PrivateDesktop.h"
#include "support/TestAudio.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <set>
#include <thread>

namespace
{
using kx::test::ScratchFolder;

using kx::test::PrivateDisplay;
using kx::test::runOnDisplay;
using kx::test::SpawnedProgram;

/** Repeats the probe every 100 ms until it answers or the deadline passes. */
template <typename Probe>
bool waitFor (Probe&& probe, int timeoutMs)
{
    // The deadline is a millisecond-counter value; between probes the loop sleeps 100 ms.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        if (probe())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    // One last probe after the deadline lets a condition met during the final sleep still count,
    // and makes a zero timeout probe once.
    return probe();
}

struct Geometry
{
    int x = 0, y = 0, width = 0, height = 0;
};

// Parses xdotool's --shell output, one KEY=value per line; any key it does not print leaves that
// field at 0.
Geometry geometryOf (const juce::String& window, const juce::String& display)
{
    Geometry g;
    for (const auto& line : juce::StringArray::fromLines (runOnDisplay ({ "xdotool", "getwindowgeometry", "--shell", window }, display)))
    {
        // The value is taken from every line but kept only for the four keys below; "WIDTH=" does
        // not start with "X=", so the checks cannot cross.
        const auto value = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        if (line.startsWith ("X="))
            g.x = value;
        if (line.startsWith ("Y="))
            g.y = value;
        if (line.startsWith ("WIDTH="))
            g.width = value;
        if (line.startsWith ("HEIGHT="))
            g.height = value;
    }
    return g;
}

juce::Image capture (const Geometry& g, const juce::String& display, const juce::File& png)
{
    // Deleting first makes a failed grab return an invalid image instead of the previous capture.
    png.deleteFile();
    // Grabs one frame of the window's size at its position; x11grab's input is the display name
    // followed by +x,y.
    runOnDisplay ({ "ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size",
                    juce::String (g.width) + "x" + juce::String (g.height), "-i",
                    display + "+" + juce::String (g.x) + "," + juce::String (g.y), "-frames:v", "1", png.getFullPathName() },
                  display);
    return juce::ImageFileFormat::loadFrom (png);
}

// The Standalone's keyboard strip, below the cabinet, in design pixels.
constexpr int stripHeight = 132;

bool isCyan (juce::Colour c)
{
    // Low red with high green and blue; used below for the status line, the lit strip key and the
    // text in SEARCH.
    return c.getRed() < 110 && c.getGreen() > 170 && c.getBlue() > 200;
}

int countCyan (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    // Clipping to the image keeps the loops inside it, and an invalid image has empty bounds, so
    // it counts 0.
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += isCyan (image.getPixelAt (x, y)) ? 1 : 0;
    return count;
}

int countColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;
    // Samples every 3rd pixel in both directions; each distinct ARGB value counts as one colour.
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}

int countBright (const juce::Image& image, juce::Rectangle<int> area)
{
    // Counts pixels brighter than 0.85, which the tests use to see the readout name a loaded
    // sample.
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt (x, y).getBrightness() > 0.85f ? 1 : 0;
    return count;
}

/** The built Standalone on a private X server of its own: room for the open drawer unless a test
    asks for a smaller screen, and no other test's windows in the way. */
class StandaloneWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // screenSize is read here, after the fixture's constructor has run, so a subclass
        // constructor can choose a smaller screen.
        server = std::make_unique<PrivateDisplay> (screenSize);
        display = server->getName();
        ASSERT_TRUE (display.isNotEmpty()) << "Xvfb did not report a display";

        juce::StringPairArray environment;
        environment.set ("DISPLAY", display);
        // HOME points into the scratch folder, so the Standalone does not see the real home
        // folder.
        environment.set ("HOME", scratch.get().getFullPathName());
        app = std::make_unique<SpawnedProgram> (juce::StringArray { KESTRIX_STANDALONE_PATH }, environment);
        ASSERT_TRUE (app->hasStarted());

        // Takes the first visible window titled Kestrix, allowing the Standalone up to 60 s to
        // show it.
        ASSERT_TRUE (waitFor ([&]
                              {
                                  window = runOnDisplay ({ "xdotool", "search", "--onlyvisible", "--name", "Kestrix" }, display)
                                               .upToFirstOccurrenceOf ("\n", false, false);
                                  return window.isNotEmpty(); },
                              60000))
            << "no Kestrix window appeared";

        geometry = geometryOf (window, display);
        // The window must hold the 1421 x 895 editor plus the 132 px strip.
        ASSERT_GE (geometry.width, 1421);
        ASSERT_GE (geometry.height, 895 + stripHeight);

        // The editor sits at the bottom of the window, between equal side borders.
        border = (geometry.width - 1421) / 2;
        // Worked: a window 1425 wide and 1035 tall gives border 2 and top 1035 - 895 - 132 - 2 =
        // 6, assuming the bottom border equals the side ones.
        top = geometry.height - 895 - stripHeight - border;

        // Cyan in the status line's area shows the editor has painted, and the capture left in
        // image is the baseline the tests compare against.
        ASSERT_TRUE (waitFor ([&]
                              {
                                  image = capture (geometry, display, scratch / "window.png");
                                  return image.isValid() && countCyan (image, designArea (770, 184, 370, 36)) > 40; },
                              30000))
            << "no cyan status text where the status line sits";
    }

    void TearDown() override
    {
        // The program is released before the X server it draws on.
        app.reset();
        server.reset();
    }

    // Maps a design rectangle to window pixels by adding the border and top offsets.
    juce::Rectangle<int> designArea (int x, int y, int w, int h) const { return { border + x, top + y, w, h }; }

    juce::Image captureNow() { return capture (geometry, display, scratch / "window.png"); }

    // xdotool prints window ids in decimal, and the XDND drop needs the id as a number.
    unsigned long windowId() const { return (unsigned long) window.getLargeIntValue(); }

    // Tall enough for the open drawer: 1107 + 132 = 1239 design pixels plus the window frame.
    juce::String screenSize = "1920x1400";
    ScratchFolder scratch;
    std::unique_ptr<PrivateDisplay> server;
    std::unique_ptr<SpawnedProgram> app;
    juce::String display, window;
    Geometry geometry;
    int border = 0, top = 0;
    juce::Image image;
};

TEST_F (StandaloneWindow, DrawsTheCabinetAndGrowsWhenTheDrawerOpens)
{
    EXPECT_GT (countColours (image), 200) << "the cabinet picture is drawn, not a blank box";

    // The click at design 1262, 830 opens the drawer. The window must then grow by 212 px, the
    // difference between the 1107 and 895 design heights.
    runOnDisplay ({ "xdotool", "mousemove", "--window", window, juce::String (border + 1262), juce::String (top + 830),
                    "click", "1" },
                  display);

    ASSERT_TRUE (waitFor ([&]
                          { return geometryOf (window, display).height == geometry.height + 212; },
                          10000))
        << "the window did not grow to the open drawer's height; it is " << geometryOf (window, display).height;
    EXPECT_TRUE (app->isRunning());
}

class StandaloneWindowOnAFullHdScreen : public StandaloneWindow
{
protected:
    // Runs before SetUp, so the server starts with 1080 lines, too few for the open drawer's 1239
    // design pixels plus frame.
    StandaloneWindowOnAFullHdScreen() { screenSize = "1920x1080"; }
};

TEST_F (StandaloneWindowOnAFullHdScreen, TheOpenDrawerShrinksTheWindowOntoTheScreenAndClosingRestoresItsSize)
{
    // frameWidth and frameHeight are what the window adds around the editor and strip; they
    // recover the editor's size at any window size.
    const auto frameWidth = geometry.width - 1421;
    const auto frameHeight = geometry.height - 895 - stripHeight;

    runOnDisplay ({ "xdotool", "mousemove", "--window", window, juce::String (border + 1262), juce::String (top + 830), "click", "1" }, display);

    Geometry open;
    // Accepted only when the height has changed, the window lies within the 1080-line screen, and
    // two reads 200 ms apart agree.
    ASSERT_TRUE (waitFor ([&]
                          {
                              // A window that is still being resized or moved would send the next click astray.
                              const auto before = geometryOf (window, display);
                              std::this_thread::sleep_for (std::chrono::milliseconds (200));
                              open = geometryOf (window, display);
                              return open.height != geometry.height && open.y >= 0 && open.y + open.height <= 1080
                                     && open.width == before.width && open.height == before.height && open.y == before.y; },
                          10000))
        << "the open drawer's window, " << open.width << " x " << open.height << " at y " << open.y
        << ", runs off a screen 1080 pixels tall";

    const auto editorWidth = open.width - frameWidth;
    const auto editorHeight = open.height - frameHeight;
    EXPECT_GT (editorHeight, 895 + stripHeight) << "the drawer is open";
    // Worked: 1421 / (1107 + 132) = 1421 / 1239 ≈ 1.147, so the shrunk editor's width over height
    // must stay within 0.005 of that.
    EXPECT_NEAR ((double) editorWidth / (double) editorHeight, 1421.0 / (1107.0 + stripHeight), 0.005) << "the cabinet keeps its proportions";

    // HIDE MURKEL sits where SHOW MURKEL was, in the smaller cabinet.
    const auto scale = (double) editorWidth / 1421.0;
    const auto openBorder = frameWidth / 2;
    // As in SetUp, the bottom border is taken to equal the side borders.
    const auto openTop = open.height - editorHeight - openBorder;
    runOnDisplay ({ "xdotool", "mousemove", "--window", window, juce::String (openBorder + juce::roundToInt (1262 * scale)),
                    juce::String (openTop + juce::roundToInt (830 * scale)), "click", "1" },
                  display);

    Geometry closed;
    EXPECT_TRUE (waitFor ([&]
                          {
                              closed = geometryOf (window, display);
                              // Closing must restore the exact original size, not just some size
                              // that fits.
                              return closed.width == geometry.width && closed.height == geometry.height; },
                          10000))
        << "closing the drawer left the window " << closed.width << " x " << closed.height << ", not "
        << geometry.width << " x " << geometry.height;
    EXPECT_TRUE (app->isRunning());
}

TEST_F (StandaloneWindow, AWavDraggedFromAnotherApplicationBecomesTheToken)
{
    // The bright pixels in the readout area before the drop are the baseline; a named sample must
    // add more than 60.
    const auto readoutArea = designArea (467, 184, 293, 36);
    const auto brightBefore = countBright (image, readoutArea);

    const auto wav = kx::test::writeWav (scratch / "dragged kick.wav",
                                         kx::test::makeSine (1, 22050, 44100.0, 220.0), 44100.0);
    // text/uri-list lines end in CRLF, and the spaces in this file name are %20-escaped.
    const auto uri = "file://" + wav.getFullPathName().replace (" ", "%20") + "\r\n";

    // The drop lands at design 800, 350, inside the cabinet. An empty string means success; any
    // other text is the reason for failure.
    const auto failure = kx::test::dropOntoWindow (display.toStdString(), windowId(), border + 800, top + 350,
                                                   "text/uri-list", uri.toStdString());
    ASSERT_EQ (failure, "");

    EXPECT_TRUE (waitFor ([&]
                          { return countBright (captureNow(), readoutArea) > brightBefore + 60; },
                          10000))
        << "the readout never named a loaded sample";
}

TEST_F (StandaloneWindow, AHostsTextDragNamingAClipIsResolvedAndLoaded)
{
    const auto readoutArea = designArea (467, 184, 293, 36);
    const auto brightBefore = countBright (image, readoutArea);

    const auto wav = kx::test::writeWav (scratch / "clip.wav", kx::test::makeSine (1, 88200, 44100.0, 330.0), 44100.0);
    // A 2 s file whose clip text gives a 22050..66150 sample range and puts the path after the
    // track name, in the clip's body rather than in a file attribute.
    const auto text = "<clip name=\"Audio 1\" start=\"22050\" end=\"66150\">Audio 1" + wav.getFullPathName() + "</clip>";

    const auto failure = kx::test::dropOntoWindow (display.toStdString(), windowId(), border + 800, top + 350,
                                                   "text/plain", text.toStdString());
    ASSERT_EQ (failure, "");

    EXPECT_TRUE (waitFor ([&]
                          { return countBright (captureNow(), readoutArea) > brightBefore + 60; },
                          10000))
        << "the readout never named the clip's file";

    // The log is looked for in the folder named by this test process's KESTRIX_CONTENT_DIR.
    const auto dropLog = juce::File (juce::SystemStats::getEnvironmentVariable ("KESTRIX_CONTENT_DIR", {}))
                             .getChildFile ("droplog.txt")
                             .loadFileAsString();
    // The log must show that the drop arrived as text and that the resolve step ran.
    EXPECT_TRUE (dropLog.contains ("[enter]  delivered: text")) << dropLog;
    EXPECT_TRUE (dropLog.contains ("[resolve]")) << dropLog;
}

/** The Standalone used as a producer would: buttons clicked, texts typed, prizes saved through the
    real chooser, and the saved prize read back as the record of what the editor did. */
class StandaloneInUse : public StandaloneWindow
{
protected:
    void SetUp() override
    {
        // A stand-in for the desktop's folder opener, found first on the Standalone's PATH.
        const auto bin = scratch / "bin";
        ASSERT_TRUE (bin.createDirectory().wasOk());
        // The script appends each path it is asked to open to opened.txt, one per line.
        ASSERT_TRUE (bin.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\necho \"$1\" >> \"" + openedLog().getFullPathName() + "\"\n", false, false, "\n"));
        ASSERT_TRUE (bin.getChildFile ("xdg-open").setExecutePermission (true));
        // Held in a member so PATH keeps the bin folder for the whole test; it is set before the
        // base SetUp spawns the Standalone.
        path = std::make_unique<kx::test::ScopedEnvironment> ("PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}));

        StandaloneWindow::SetUp();
    }

    juce::File openedLog() const { return scratch / "opened.txt"; }

    void click (int designX, int designY, int button = 1)
    {
        runOnDisplay ({ "xdotool", "mousemove", "--window", window, juce::String (border + designX), juce::String (top + designY),
                        "click", juce::String (button) },
                      display);
        // 300 ms lets the Standalone handle the click before the next action.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
    }

    /** Presses and releases the left button at a design position without moving in between. */
    void pressAndRelease (int designX, int designY)
    {
        runOnDisplay ({ "xdotool", "mousemove", "--window", window, juce::String (border + designX), juce::String (top + designY) }, display);
        runOnDisplay ({ "xdotool", "mousedown", "1" }, display);
        std::this_thread::sleep_for (std::chrono::milliseconds (150));
        runOnDisplay ({ "xdotool", "mouseup", "1" }, display);
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
    }

    void key (const juce::String& keys) { runOnDisplay ({ "xdotool", "key", keys }, display); }

    /** Replaces the text of the value box at a design position, as a user does. */
    void typeInto (int designX, int designY, const juce::String& text)
    {
        click (designX, designY);
        // Selecting all first makes the typed text replace the box's old text, and Return commits
        // it.
        key ("ctrl+a");
        runOnDisplay ({ "xdotool", "type", "--delay", "20", text }, display);
        key ("Return");
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
    }

    juce::String findWindow (const juce::String& title)
    {
        // Empty when no visible window has a matching title.
        return runOnDisplay ({ "xdotool", "search", "--onlyvisible", "--name", title }, display).upToFirstOccurrenceOf ("\n", false, false);
    }

    void loadToken (double seconds)
    {
        const auto brightBefore = countBright (image, designArea (467, 184, 293, 36));
        // seconds times 44100 samples; 2.0 gives the 88200-sample token that the trim tests count
        // from.
        const auto wav = kx::test::writeWav (scratch / "token.wav", kx::test::makeSine (1, (int) (seconds * 44100.0), 44100.0, 220.0), 44100.0);
        ASSERT_EQ (kx::test::dropOntoWindow (display.toStdString(), windowId(), border + 800, top + 350, "text/uri-list",
                                             ("file://" + wav.getFullPathName() + "\r\n").toStdString()),
                   "");
        ASSERT_TRUE (waitFor ([&]
                              { return countBright (captureNow(), designArea (467, 184, 293, 36)) > brightBefore + 60; },
                              10000))
            << "the dropped token was never named";
    }

    /** Saves a prize through SAVE's chooser, after the chooser has stayed open for a while, and
        returns what the prize file holds. */
    std::unique_ptr<juce::XmlElement> savePrize (const juce::String& name, int keepOpenMs = 0)
    {
        // The SAVE button at design 889, 68 opens the chooser.
        click (889, 68);
        juce::String dialog;

        if (! waitFor ([&]
                       { return (dialog = findWindow ("Save prize")).isNotEmpty(); },
                       10000))
        {
            ADD_FAILURE() << "SAVE opened no chooser";
            // Each failure records a test failure and returns null, so sampleValue then reads -1
            // and the test still runs its expectations.
            return {};
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (keepOpenMs));

        // The chooser must still be open after the wait, which the first StandaloneInUse test
        // relies on.
        if (findWindow ("Save prize").isEmpty())
        {
            ADD_FAILURE() << "the chooser closed itself";
            return {};
        }

        const auto box = geometryOf (dialog, display);
        // Clicks the dialog's horizontal middle, 63 px above its bottom edge, where the name is
        // then typed.
        runOnDisplay ({ "xdotool", "mousemove", "--window", dialog, juce::String (box.width / 2), juce::String (box.height - 63), "click", "1" },
                      display);
        key ("ctrl+a");
        runOnDisplay ({ "xdotool", "type", "--delay", "20", name + ".kestrix" }, display);
        key ("Return");

        // Waits for exactly one file of that name anywhere under the content folder, searched
        // recursively.
        if (! waitFor ([&]
                       { return prizesNamed (name).size() == 1; },
                       10000))
        {
            ADD_FAILURE() << "no prize file named " << name;
            return {};
        }

        // parseXML gives null for an unreadable file, which sampleValue treats the same as a
        // failed save.
        return juce::parseXML (prizesNamed (name)[0]);
    }

    static juce::Array<juce::File> prizesNamed (const juce::String& name)
    {
        return juce::File (juce::SystemStats::getEnvironmentVariable ("KESTRIX_CONTENT_DIR", {}))
            .findChildFiles (juce::File::findFiles, true, name + ".kestrix");
    }

    // Returns -1 when the prize is null, has no CurrentSample child or lacks the attribute, so -1
    // also stands for a missing value.
    static double sampleValue (const juce::XmlElement* prize, const char* attribute)
    {
        const auto* sample = prize != nullptr ? prize->getChildByName ("CurrentSample") : nullptr;
        return sample != nullptr ? sample->getDoubleAttribute (attribute, -1.0) : -1.0;
    }

    std::unique_ptr<kx::test::ScopedEnvironment> path;
};

// A chooser once closed itself half a second after opening, once the panel's other buttons had
// been used; the whole round is played before SAVE.
TEST_F (StandaloneInUse, SavesChooserStaysOpenAfterEveryOtherButtonWasUsed)
{
    loadToken (2.0);

    // The button at 225, 216 opens the import chooser, which Escape closes before the other
    // buttons are tried.
    click (225, 216);
    ASSERT_TRUE (waitFor ([&]
                          { return findWindow ("Import sample folder").isNotEmpty(); },
                          10000));
    key ("Escape");
    ASSERT_TRUE (waitFor ([&]
                          { return findWindow ("Import sample folder").isEmpty(); },
                          10000));

    for (const auto& [x, y, button] : std::vector<std::tuple<int, int, int>> {
             { 225, 275, 1 }, // FAVORITE
             { 139, 508, 3 }, // right-click a row, and again to remove it
             { 139, 508, 3 },
             { 225, 246, 1 }, // COLLECT
             { 225, 305, 1 }, // PRINT TOKEN
             { 322, 305, 1 }, // PRINT KIT
             { 332, 334, 1 }, // OPEN VAULT
             { 128, 305, 1 }, // VAULT REC, on and off
             { 128, 305, 1 },
             { 809, 68, 1 }, // the preset arrows
             { 809, 68, 1 },
             { 431, 68, 1 } })
        click (x, y, button);

    // The opener script creates opened.txt only when OPEN VAULT hands it a path.
    EXPECT_TRUE (waitFor ([&]
                          { return openedLog().existsAsFile(); },
                          10000))
        << "OPEN VAULT never reached the desktop's opener";

    // Keeping the chooser open for 3 s checks that it does not close on its own after the round.
    const auto prize = savePrize ("AfterTheRound", 3000);
    EXPECT_NE (prize, nullptr);
    EXPECT_TRUE (app->isRunning());
}

TEST_F (StandaloneInUse, TypedRootNamesAndFadeDurationsAreKeptAsTyped)
{
    // A 12 s token, long enough for a 5 s fade.
    loadToken (12.0);

    typeInto (486, 566, "A2");
    typeInto (666, 566, "5 s");
    const auto typed = savePrize ("Typed");
    // Worked: A2 is expected as note 57, which counts C3 as 60; "5 s" becomes 5000 ms.
    EXPECT_EQ (sampleValue (typed.get(), "rootNote"), 57.0);
    EXPECT_EQ (sampleValue (typed.get(), "fadeInMs"), 5000.0);

    // A text that names no note is refused and the root stays; a fade box that is only looked at
    // and left keeps its duration.
    typeInto (486, 566, "H9");
    click (666, 566);
    key ("Return");
    const auto kept = savePrize ("Kept");
    EXPECT_EQ (sampleValue (kept.get(), "rootNote"), 57.0);
    EXPECT_EQ (sampleValue (kept.get(), "fadeInMs"), 5000.0);
}

// Handles that are only pressed stay where they are, and a fade longer than the region is heard
// within it while the length given is kept for a wider region.
TEST_F (StandaloneInUse, APressedHandleStaysAndALongFadeIsKeptForAWiderRegion)
{
    loadToken (2.0);

    pressAndRelease (461, 226);
    pressAndRelease (456, 243);
    pressAndRelease (1147, 226);
    const auto pressed = savePrize ("Pressed");
    // The three presses are expected to leave both trims at -1 and the fade at 0.
    EXPECT_EQ (sampleValue (pressed.get(), "trimStart"), -1.0);
    EXPECT_EQ (sampleValue (pressed.get(), "trimEnd"), -1.0);
    EXPECT_EQ (sampleValue (pressed.get(), "fadeInMs"), 0.0);

    typeInto (666, 566, "5 s");
    const auto longFade = savePrize ("LongFade");
    // A 5 s fade on a 2 s token is kept as typed, 5000 ms.
    EXPECT_EQ (sampleValue (longFade.get(), "fadeInMs"), 5000.0);
}

TEST_F (StandaloneInUse, TheScreenTakesATypedStartAndTheArrowKeysStepAPressedHandle)
{
    loadToken (2.0);

    // START, the first of the numbers below the trace.
    typeInto (628, 513, "0.5 s");
    // Presses the end handle so the arrow keys step it.
    pressAndRelease (1147, 226);
    key ("shift+Left");
    key ("Left");
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    const auto prize = savePrize ("Numbers");
    // Worked: 0.5 s at 44100 Hz is 22050 samples; the two key steps together take 101 samples off
    // the 88200-sample end, giving 88099.
    EXPECT_EQ (sampleValue (prize.get(), "trimStart"), 22050.0);
    EXPECT_EQ (sampleValue (prize.get(), "trimEnd"), 88200.0 - 101.0);
}

// LEN opened and left, then LOOP, which has nothing to show yet: the text typed there is its own,
// even where it reads as LEN's number did.
TEST_F (StandaloneInUse, AnEmptyNumberBoxTakesTheTextAnotherBoxOpenedWith)
{
    loadToken (2.0);

    typeInto (628, 513, "0.5 s");
    // LEN at 902, 513 is opened and left with Escape before LOOP at 772, 513 is typed into.
    click (902, 513);
    key ("Escape");
    typeInto (772, 513, "1.50 s");

    const auto prize = savePrize ("LoopTyped");
    EXPECT_EQ (sampleValue (prize.get(), "trimStart"), 22050.0);
    // 1.50 s at 44100 Hz is 66150 samples.
    EXPECT_EQ (sampleValue (prize.get(), "loopStart"), 66150.0) << "the typed loop start was dropped";
}

// The keys work on the window wherever the typing left the focus, and REDO below the coin door
// takes the step again.
TEST_F (StandaloneInUse, UndoAndRedoTakeTypedFadesBackAndForth)
{
    loadToken (12.0);

    typeInto (666, 566, "2 s");
    typeInto (666, 566, "3 s");
    // Undo goes back from 3 s to 2 s.
    key ("ctrl+z");
    const auto undone = savePrize ("Undone");
    EXPECT_EQ (sampleValue (undone.get(), "fadeInMs"), 2000.0);

    // REDO at 1306, 571 brings back 3 s.
    click (1306, 571);
    const auto redone = savePrize ("Redone");
    EXPECT_EQ (sampleValue (redone.get(), "fadeInMs"), 3000.0);

    key ("ctrl+z");
    key ("ctrl+z");
    // Worked: two undos step from 3 s past 2 s, and ctrl+shift+z redoes one step, back to 2000 ms.
    key ("ctrl+shift+z");
    const auto again = savePrize ("Again");
    EXPECT_EQ (sampleValue (again.get(), "fadeInMs"), 2000.0);
}

// The lowest C of the strip, below its black keys and above its name, lights while its computer
// key is held. The test's display has no audio device, so the key's light stands for its note.
TEST_F (StandaloneInUse, AHeldComputerKeyPlaysItsKeyOnTheStripUntilReleasedButTypesIntoSearch)
{
    // Worked: design y 979 is 84 px below the cabinet's bottom edge at 895, giving a 32 x 12 area
    // inside the strip.
    const auto lowestC = designArea (330, 895 + 84, 32, 12);
    // The click at design y 1005 lands in the strip before the unlit count is taken.
    click (150, 895 + 110);
    const auto unlit = countCyan (captureNow(), lowestC);

    runOnDisplay ({ "xdotool", "keydown", "a" }, display);
    // More than 300 extra cyan pixels, out of the area's 384, mean the key has lit.
    EXPECT_TRUE (waitFor ([&]
                          { return countCyan (captureNow(), lowestC) > unlit + 300; },
                          10000))
        << "the held A never lit the strip's C";

    runOnDisplay ({ "xdotool", "keyup", "a" }, display);
    EXPECT_TRUE (waitFor ([&]
                          { return countCyan (captureNow(), lowestC) <= unlit + 10; },
                          10000))
        << "the released A left the strip's C lit";

    // Typed into SEARCH, the same key is text: once it shows there, the strip's C is still dark.
    const auto search = designArea (82, 352, 216, 24);
    // 189, 364 is the middle of the SEARCH area at 82, 352, 216 x 24.
    click (189, 364);
    const auto emptySearch = countCyan (captureNow(), search);
    runOnDisplay ({ "xdotool", "keydown", "a" }, display);
    EXPECT_TRUE (waitFor ([&]
                          { return countCyan (captureNow(), search) > emptySearch + 10; },
                          10000))
        << "the A never reached SEARCH";
    // Counted while the key is still held down, so a played note would still show lit.
    EXPECT_LE (countCyan (captureNow(), lowestC), unlit + 10) << "the A typed into SEARCH played the strip's C";
    runOnDisplay ({ "xdotool", "keyup", "a" }, display);
    EXPECT_TRUE (app->isRunning());
}

} // namespace
