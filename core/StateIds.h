#pragma once

#include <juce_core/juce_core.h>

// The keys of the plug-in's state tree: the host chunk and, without the host's settings, a preset
// file. They live with the library because factory content writes presets without the processor.
namespace kx::state
{

inline const juce::Identifier kRoot { "Kestrix" };
inline const juce::Identifier kVersion { "version" };
inline const juce::Identifier kPresetName { "presetName" };

inline const juce::Identifier kGuiScale { "guiScaleUI" };
inline const juce::Identifier kVaultStereo { "vaultStereo" };
inline const juce::Identifier kVaultBits { "vaultBits" };
inline const juce::Identifier kVaultKitScale { "vaultKitScale" };

// The parameter state as the framework's value-tree state writes it.
inline const juce::Identifier kParameters { "PARAMS" };
inline const juce::Identifier kParameter { "PARAM" };
inline const juce::Identifier kParameterId { "id" };
inline const juce::Identifier kParameterValue { "value" };
// The editor keeps its drawer open or closed with the parameters, so hosts and presets carry it.
inline const juce::Identifier kMurkelDrawerOpen { "murkelDrawerOpen" };

inline const juce::Identifier kMetadataStore { "SampleMetadataStore" };

inline const juce::Identifier kSample { "CurrentSample" };
inline const juce::Identifier kPath { "path" };
inline const juce::Identifier kName { "name" };
inline const juce::Identifier kRootNote { "rootNote" };
inline const juce::Identifier kLoopOn { "loopOn" };
inline const juce::Identifier kLoopStart { "loopStart" };
inline const juce::Identifier kLoopEnd { "loopEnd" };
inline const juce::Identifier kTrimStart { "trimStart" };
inline const juce::Identifier kTrimEnd { "trimEnd" };
inline const juce::Identifier kFadeInMs { "fadeInMs" };
inline const juce::Identifier kFadeOutMs { "fadeOutMs" };
inline const juce::Identifier kFadeInCurve { "fadeInCurve" };
inline const juce::Identifier kFadeOutCurve { "fadeOutCurve" };

// The longest fade anything sets or reads: far beyond any useful fade, yet short enough that its
// frames fit an int even at 768 kHz.
inline constexpr double longestFadeMs = 600000.0;

inline const juce::String kPresetExtension { ".kestrix" };

} // namespace kx::state
