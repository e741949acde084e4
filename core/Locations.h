#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kx
{

/** Where an instance keeps and finds its files. This is the one place that reads Kestrix's
    environment variables: the plug-in reads them once, when it is created; tools and tests hand in
    their own. */
struct Locations
{
    /** The library, presets, factory content, dropped files and the drop log. */
    juce::File contentDir;
    juce::File libraryFile;
    juce::File vaultDir;

    /** Where samples are collected into. */
    juce::File collectDir;

    /** A file loaded as the token when the instance is created; none when empty. */
    juce::File autoload;

    /** Switch the sustain loop on after the automatic load. */
    bool autoloop = false;

    /** The automatic load's root note when the caller knows it, so that it is not analysed. */
    std::optional<int> autoloadRoot;

    /** One line for each variable that was set but could not be used, so that a caller can say so
        instead of quietly writing somewhere else. */
    juce::StringArray problems;

    /** "KESTRIX_CONTENT_DIR", "KESTRIX_LIBRARY_FILE", "KESTRIX_VAULT_DIR", "KESTRIX_COLLECT_DIR",
        "KESTRIX_AUTOLOAD" and "KESTRIX_AUTOLOOP", each with its default. A path variable counts
        only when it holds an absolute path: a plug-in's working folder is whatever its host's is. */
    static Locations fromEnvironment();

    /** Every location under one folder, as tests and benchmarks want them. */
    static Locations under (const juce::File& folder);
};

/** The content folder the environment names, else the platform's default; nothing is created. */
juce::File kestrixContentDir();

/** The first executable file called program in an absolute folder of PATH; none when there is none.
    Relative entries are skipped so that the working folder never supplies a program. */
juce::File findProgramOnPath (const juce::String& program);

/** The X display the environment names; empty when none is named. */
juce::String namedDisplay();

} // namespace kx
