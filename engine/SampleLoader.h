#pragma once

#include "engine/SampleData.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace kx
{

/** True only for a plain file: opening a named pipe, a socket or a device to read it as audio
    or XML would wait forever or read without end. */
bool isRegularFile (const juce::File& file);

/** Owns the format manager that decodes samples and answers cheaply whether a file could load. */
class SampleLoader
{
public:
    /** WAV, AIFF, FLAC and Ogg Vorbis, in that order. */
    void registerBasicFormats();

    /** The basic formats, then the system's decoders for whatever they do not read. */
    void registerAllFormats();

    bool canLoad (const juce::File& file) const;

    /** Decodes a file into a fresh record: at most maxFrames frames of the first two channels,
        non-finite values silenced, peaks computed. The failure texts are the ones users see. */
    juce::Result decode (const juce::File& file, SampleData& sample);

    static constexpr juce::int64 maxFrames = 23'040'000;

    juce::AudioFormatManager formatManager;
};

} // namespace kx
