#pragma once

#include "tools/Arguments.h"
#include "tools/HostedPlugin.h"

namespace kx::tool
{

/** What render and snapshot start the plug-in from: its bundle, a sample it loads while it is
    created, a preset or a host's state file, and parameter values. */
struct StartingState
{
    juce::File bundle = defaultBundle();
    juce::File sample;
    juce::String preset;
    juce::File stateFile;
    std::vector<ParameterSetting> parameters;

    /** --bundle, --sample, --preset, --load-state and --param, then the command's own options. */
    static std::vector<Option> optionsWith (std::initializer_list<Option> commandOptions);

    /** Takes the options over; fails when a file is missing or both a preset and a state file are given. */
    juce::Result read (const Arguments& parsed);

    /** Hands the preset or the state file to the plug-in, in-process or hosted in either format. */
    juce::Result apply (juce::AudioProcessor& plugin) const;
};

} // namespace kx::tool
