#pragma once

#include "plugin/PluginProcessor.h"

#include <cstddef>
#include <cstdint>

namespace kx::fuzz
{

/** A folder for this process's files, in memory where the system offers it; removed at exit. */
juce::File scratchFolder();

/** Writes the bytes as the file, replacing it. */
bool writeFile (const juce::File& file, const std::uint8_t* data, std::size_t size);

/** One processor for every input of a run, prepared once: building one per input would cost more
    than the input. Before each input it is put back to the state it had when it was made. */
KestrixProcessor& freshProcessor();

/** One block with a note in it; fails when the output is not finite. */
juce::Result playOneBlock (KestrixProcessor& processor);

} // namespace kx::fuzz
