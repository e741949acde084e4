#pragma once

#include "plugin/Parameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <utility>

/** Where everything sits on the cabinet, in the design pixels of its picture: the editor scales
    the whole design to the window. The drawer's controls are placed in the drawer's own pixels. */
namespace kx::layout
{

constexpr int designWidth = 1421;
constexpr int closedHeight = 895;
constexpr int openHeight = 1107;

struct Place
{
    int x, y, w, h;

    juce::Rectangle<int> bounds() const noexcept { return { x, y, w, h }; }
};

struct KnobPlace
{
    params::Index parameter;
    const char* caption;
    bool inDrawer;
    Place place;
};

struct SwitchPlace
{
    params::Index parameter;
    const char* caption;
    std::initializer_list<const char*> choices;
    bool inDrawer;
    Place place;
};

// In the order the editor builds them.
inline const KnobPlace knobs[] = {
    { params::attack, "ATTACK", false, { 91, 681, 76, 112 } },
    { params::decay, "DECAY", false, { 184, 681, 76, 112 } },
    { params::sustain, "SUSTAIN", false, { 277, 681, 76, 112 } },
    { params::release, "RELEASE", false, { 370, 681, 76, 112 } },
    { params::glideTime, "GLIDE", false, { 501, 681, 72, 112 } },
    { params::voices, "VOICES", false, { 594, 681, 72, 112 } },
    { params::velSens, "VELOCITY", false, { 687, 681, 72, 112 } },
    { params::dropSemis, "DROP", false, { 780, 681, 72, 112 } },
    { params::dropTime, "TIME", false, { 873, 681, 72, 112 } },
    { params::drive, "DRIVE", true, { 285, 44, 88, 130 } },
    { params::lofiBits, "BITS", true, { 408, 44, 88, 130 } },
    { params::lofiRate, "RATE", true, { 531, 44, 88, 130 } },
    { params::lofiMix, "MURKEL MIX", true, { 654, 44, 88, 130 } },
    { params::filterHP, "HIGH PASS", true, { 884, 44, 88, 130 } },
    { params::filterLP, "LOW PASS", true, { 1007, 44, 88, 130 } },
    { params::outputGain, "OUTPUT", false, { 1245, 681, 76, 112 } },
    { params::tuneCoarse, "TUNE COARSE", false, { 966, 681, 76, 112 } },
    { params::tuneFine, "TUNE FINE", false, { 1059, 681, 76, 112 } },
    { params::pbRange, "PB RANGE", false, { 1152, 681, 76, 112 } },
};

inline const SwitchPlace switches[] = {
    { params::glideMode, "GLIDE MODE", { "OFF", "LEGATO", "ALWAYS" }, false, { 497, 801, 205, 50 } },
    { params::voiceMode, "VOICE", { "POLY", "MONO" }, false, { 707, 801, 126, 50 } },
    { params::trigMode, "TRIGGER", { "GATE", "ONE-SHOT" }, false, { 970, 29, 226, 48 } },
    { params::pitchMode, "PITCH", { "REPITCH", "STRETCH" }, false, { 970, 79, 226, 48 } },
    { params::dropOn, "KESTRIX", { "OFF", "ON" }, false, { 838, 801, 120, 50 } },
    { params::lofiOn, "CHARACTER", { "CLEAN", "12.47" }, true, { 1138, 43, 205, 58 } },
    { params::lofiHardBits, "BITS MODE", { "WARM", "HARD" }, true, { 1138, 110, 205, 58 } },
};

/** The knob's or switch's place; an empty place for a parameter without one. */
Place placeOf (params::Index parameter) noexcept;

/** Gives each component its place, relative to the place of the parent they share; a null
    component is left out. */
void place (std::initializer_list<std::pair<juce::Component*, Place>> components, Place parent = { 0, 0, 0, 0 });

// The cabinet around the screen.
constexpr Place version { 1262, 18, 100, 24 };
constexpr Place prizeCounter { 404, 43, 527, 50 };
constexpr Place previousPreset { 404, 48, 55, 43 };
constexpr Place presetName { 470, 43, 300, 50 };
constexpr Place nextPreset { 783, 48, 55, 43 };
constexpr Place savePreset { 849, 48, 82, 43 };
constexpr Place library { 70, 166, 311, 468 };
constexpr Place screen { 449, 176, 710, 367 };
// The screen's top band holds its two texts, each on up to two lines; no handle is drawn in it.
constexpr Place screenHeader { 467, 184, 673, 36 };
constexpr Place readout { 467, 184, 293, 36 };
constexpr Place status { 770, 184, 370, 36 };
constexpr Place voices { 940, 511, 200, 22 };
constexpr Place outputMeter { 1206, 166, 132, 62 };
constexpr Place insertToken { 1207, 390, 130, 42 };
constexpr Place undo { 1207, 556, 62, 30 };
constexpr Place redo { 1275, 556, 62, 30 };
constexpr Place drawerToggle { 1190, 811, 145, 38 };
constexpr Place drawer { 24, 895, 1373, 200 };

// The sample edit bar below the screen.
constexpr Place editBar { 438, 551, 694, 30 };
constexpr Place rootNote { 438, 551, 96, 30 };
constexpr Place rootSource { 536, 551, 96, 30 };
constexpr Place fadeIn { 634, 551, 64, 30 };
constexpr Place fadeInCurve { 700, 551, 70, 30 };
constexpr Place fadeOut { 772, 551, 64, 30 };
constexpr Place fadeOutCurve { 838, 551, 70, 30 };
constexpr Place saveMeta { 910, 551, 84, 30 };
constexpr Place loop { 996, 551, 72, 30 };
constexpr Place reverse { 1070, 551, 62, 30 };

// The drawer, in its own pixels; its knobs and switches are in the tables above.
constexpr Place medallion { 779, 65, 96, 96 };
constexpr Place locateFile { 26, 63, 220, 31 };
constexpr Place locateFolder { 26, 100, 220, 31 };
constexpr Place searchLibrary { 26, 137, 220, 31 };

// The Standalone's keyboard strip below the cabinet and its drawer, in the strip's own pixels.
constexpr int keyboardStripHeight = 132;
constexpr Place stripKeys { 318, 16, 784, 100 };
constexpr Place stripOctave { 70, 30, 230, 38 };
constexpr Place stripHint { 70, 70, 230, 24 };
constexpr Place stripPlayHint { 1122, 30, 230, 64 };

} // namespace kx::layout
