#pragma once

#include <juce_core/juce_core.h>

namespace kx
{

/** Where an instance keeps and finds its files. The plug-in reads them from the environment once,
    when it is created; tools and tests hand in their own. */
struct Locations
{
    /** The library, presets and factory content. */
    juce::File contentDir;
    juce::File libraryFile;
    juce::File vaultDir;

    /** Where samples are collected into. */
    juce::File collectDir;

    /** A file loaded as the token when the instance is created; none when empty. */
    juce::File autoload;

    /** Switch the sustain loop on after the automatic load. */
    bool autoloop = false;

    /** "KESTRIX_CONTENT_DIR", "KESTRIX_LIBRARY_FILE", "KESTRIX_VAULT_DIR", "KESTRIX_COLLECT_DIR",
        "KESTRIX_AUTOLOAD" and "KESTRIX_AUTOLOOP", each with its default. */
    static Locations fromEnvironment();
};

} // namespace kx
