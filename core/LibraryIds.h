#pragma once

#include "core/StateIds.h"

// The keys of the library file.
namespace kx::lib
{

inline const juce::Identifier kLibrary { "KestrixLibrary" };
inline const juce::Identifier kRootDir { "RootDir" };
inline const juce::Identifier kSample { "Sample" };
inline const juce::Identifier kPath { "path" };
inline const juce::Identifier kName { "name" };
inline const juce::Identifier kCategory { "category" };
inline const juce::Identifier kUuid { "uuid" };
inline const juce::Identifier kMissing { "missing" };

// An entry keeps a sample's settings under the keys of the state's token, but for the loop switch.
inline const juce::Identifier kSustainLoop { "sustainLoop" };
using state::kFadeInCurve;
using state::kFadeInMs;
using state::kFadeOutCurve;
using state::kFadeOutMs;
using state::kLoopEnd;
using state::kLoopStart;
using state::kRootNote;
using state::kTrimEnd;
using state::kTrimStart;

inline const juce::Identifier kFavorite { "favorite" };
inline const juce::Identifier kCollections { "collections" };
inline const juce::Identifier kAnalysis { "analysis" };

} // namespace kx::lib
