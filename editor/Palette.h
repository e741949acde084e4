#pragma once

#include <juce_graphics/juce_graphics.h>

/** The cabinet's colours, for the editor and for the generator of its picture, which links only
    the framework: this header must stay header-only. */
namespace kx::palette
{

inline const juce::Colour background { 0xff050912 };
inline const juce::Colour cyan { 0xff20e6ff };
inline const juce::Colour amber { 0xffffc928 };
inline const juce::Colour pink { 0xffff4d9d };
inline const juce::Colour magenta { 0xffff3d9a };
inline const juce::Colour steel { 0xff1b2633 };
inline const juce::Colour darkSteel { 0xff0c131c };

/** Rows and hints that stand back: a missing sample, a folder hint, an empty field's prompt. */
inline const juce::Colour dimText { 0xff6f8394 };

/** Failures and a missing sample: the framework's orangered, spelled out because a colour made
    from another unit's constant may be read before that unit has set it. */
inline const juce::Colour error { 0xffff4500 };

} // namespace kx::palette
