/*
 * Writes the fuzz input as the only user preset of a fresh processor, steps onto it from the entry
 * listed before it, and accepts only the status texts the stepping code is expected to give. It
 * then renders one block. Any other outcome becomes a failed Result that says what went wrong.
 */
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"

namespace kx::fuzz
{

juce::Result runPreset (const std::uint8_t* data, std::size_t size)
{
    auto& processor = freshProcessor();
    auto& presets = processor.presets;
    // The preset extension and the user folder are what let list() pick this file up as a user
    // preset.
    const auto file = presets.userFolder().getChildFile ("Fuzzed" + state::kPresetExtension);

    if (! writeFile (file, data, size))
        return juce::Result::fail ("could not write " + file.getFullPathName());

    // The fuzzed file is the only user preset, so it follows the last factory preset.
    const auto listed = presets.list();

    if (listed.isEmpty() || listed.getLast().file != file)
        return juce::Result::fail ("the fuzzed preset is not listed last");

    // The current name becomes the entry just before the fuzzed one, so that stepping by one moves
    // onto it. For example, with three listed, it becomes listed[1].name; with only the fuzzed
    // preset listed, it is left empty.
    presets.currentName = listed.size() > 1 ? listed[listed.size() - 2].name : juce::String();

    const auto outcome = processor.stepPreset (1);

    if (outcome.statusText.isEmpty())
        return juce::Result::fail ("stepping gave no status text");

    // A failure passes only with one of these two texts, each naming the fuzzed file.
    if (outcome.result.failed() && ! (outcome.statusText == "Unreadable preset: " + file.getFileName() || outcome.statusText == "Not a Kestrix preset: " + file.getFileName()))
        return juce::Result::fail ("stepping failed with an unexpected text: " + outcome.statusText);

    if (outcome.result.wasOk() && outcome.statusText != "PRIZE AWARDED" && outcome.statusText != "YOUR TOKEN RESTORED / PLAYER 1")
        return juce::Result::fail ("stepping succeeded with an unexpected text: " + outcome.statusText);

    // Only a preset that loaded, or failed in an accepted way, gets this far; the result of
    // rendering the block becomes the run's result.
    return playOneBlock (processor);
}

} // namespace kx::fuzz
