#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kx
{

/** One frame more than the loader keeps, so a capped caller still sees that a file is longer. */
constexpr juce::int64 kDefaultMaxDecodedFrames = 23'040'000 + 1;

/** The operating system's audio decoders, registered after the basic formats for everything they miss.
    Readers decode at most maxFramesToDecode frames; decoders that stream ignore the limit. */
std::unique_ptr<juce::AudioFormat> createSystemDecoderFormat (juce::int64 maxFramesToDecode = kDefaultMaxDecodedFrames);

} // namespace kx
