#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace kx::fuzz
{

/** One input each, through the code that reads it from outside the program. A crash or a
    sanitizer report is a finding; so is a failed result, which names the promise the input broke.
    The fuzzers and the replay tests call the same functions. */
juce::Result runHostState (const std::uint8_t* data, std::size_t size);
juce::Result runPreset (const std::uint8_t* data, std::size_t size);
juce::Result runLibrary (const std::uint8_t* data, std::size_t size);
juce::Result runAudio (const std::uint8_t* data, std::size_t size);
juce::Result runAnalysis (const std::uint8_t* data, std::size_t size);
juce::Result runSessionDrag (const std::uint8_t* data, std::size_t size);

/** Frees the processor the host-state and preset targets share, and the framework instance it
    keeps up, for a program that shuts the framework down before it exits. */
void releaseSharedProcessor();

/** For the fuzzers' entry points: a failed result aborts, so the fuzzer keeps the input. */
void abortOnFailure (const juce::Result& result);

/** Every extension the loader's formats claim, and none; an audio input's first byte picks one. */
juce::StringArray audioExtensions();

/** The audio input that feeds these file bytes to the loader under this extension. */
juce::MemoryBlock audioInput (const juce::String& extension, const juce::MemoryBlock& fileBytes);

/** A short sine that host states and presets may name as their token; the same path in every run. */
juce::File tokenSampleFile();

} // namespace kx::fuzz
