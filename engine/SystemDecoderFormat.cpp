/*
 * Returns Core Audio's decoder on macOS, where the frame cap goes unused, and a frame-capped
 * FfmpegAudioFormat everywhere else.
 */
#include "engine/SystemDecoderFormat.h"

#include "engine/FfmpegAudioFormat.h"

namespace kx
{

std::unique_ptr<juce::AudioFormat> createSystemDecoderFormat (juce::int64 maxFramesToDecode)
{
#if JUCE_MAC
    juce::ignoreUnused (maxFramesToDecode);
    return std::make_unique<juce::CoreAudioFormat>();
#else
    return std::make_unique<FfmpegAudioFormat> (maxFramesToDecode);
#endif
}

} // namespace kx
