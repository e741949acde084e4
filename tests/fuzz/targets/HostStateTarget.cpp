/*
 * Loads each input into the reset processor as the host's state chunk and plays one block. It then
 * requires the state written back to be one complete value tree stream whose root has the Kestrix
 * state type.
 */
#include "core/StateChunk.h"
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"

namespace kx::fuzz
{

juce::Result runHostState (const std::uint8_t* data, std::size_t size)
{
    auto& processor = freshProcessor();
    // Any bytes are handed over; their effect shows only in the block played and the state written
    // next.
    processor.setStateInformation (data, (int) size);

    if (const auto played = playOneBlock (processor); played.failed())
        return played;

    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);

    if (! isCompleteValueTreeStream (chunk.getData(), chunk.getSize()))
        return juce::Result::fail ("the state written after this chunk is not one complete tree");

    if (! juce::ValueTree::readFromData (chunk.getData(), chunk.getSize()).hasType (state::kRoot))
        return juce::Result::fail ("the state written after this chunk does not read back as a Kestrix state");

    return juce::Result::ok();
}

} // namespace kx::fuzz
