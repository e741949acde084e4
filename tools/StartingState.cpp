/*
 * Collects the options that decide what state a plug-in starts from, checks them, and later hands
 * a preset or a host's state file to the plug-in. Call optionsWith to build the parse list, then
 * read to copy and check the parsed values, and only then apply on a created plug-in.
 */
#include "tools/StartingState.h"

namespace kx::tool
{

std::vector<Option> StartingState::optionsWith (std::initializer_list<Option> commandOptions)
{
    std::vector<Option> options {
        Option::file ("--bundle"),
        Option::file ("--sample"),
        Option::text ("--preset"),
        Option::file ("--load-state"),
        Option::parameters ("--param"),
    };

    options.insert (options.end(), commandOptions);
    return options;
}

juce::Result StartingState::read (const Arguments& parsed)
{
    if (parsed.has ("--bundle"))
        bundle = parsed.file ("--bundle");

    sample = parsed.file ("--sample");
    preset = parsed.text ("--preset");
    stateFile = parsed.file ("--load-state");
    // Appends rather than replaces, so values already in parameters stay ahead of the parsed ones.
    parameters.insert (parameters.end(), parsed.parameters().begin(), parsed.parameters().end());

    if (sample != juce::File() && ! sample.existsAsFile())
        return juce::Result::fail ("no sample file at " + sample.getFullPathName());

    // Checked before the state file's existence, so giving both reports the conflict even when the
    // state file is missing.
    if (preset.isNotEmpty() && stateFile != juce::File())
        return juce::Result::fail ("--preset and --load-state both set the whole state; give one");

    if (stateFile != juce::File() && ! stateFile.existsAsFile())
        return juce::Result::fail ("no state file at " + stateFile.getFullPathName());

    return juce::Result::ok();
}

juce::Result StartingState::apply (juce::AudioProcessor& plugin) const
{
    // Null for a plug-in built into this process; only a hosted instance gets its format's
    // wrapping of the state and can load a state file.
    auto* hosted = dynamic_cast<juce::AudioPluginInstance*> (&plugin);

    if (preset.isNotEmpty())
    {
        juce::ValueTree tree;

        if (const auto read = readPreset (preset, tree); read.failed())
            return read;

        // As a host's chunk, so the plug-in applies the preset exactly as it applies a project.
        const auto chunk = stateChunk (tree);
        const auto state = hosted != nullptr ? hostedStateFor (*hosted, chunk) : chunk;

        if (state.isEmpty())
            return juce::Result::fail ("the plug-in's state has no place for the preset");

        plugin.setStateInformation (state.getData(), (int) state.getSize());
    }

    if (stateFile == juce::File())
        return juce::Result::ok();

    if (hosted == nullptr)
        return juce::Result::fail ("a host's state file does not apply to the plug-in in-process");

    return loadStateFile (*hosted, bundle, stateFile);
}

} // namespace kx::tool
