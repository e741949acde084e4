/*
 * Works out where an instance keeps its files from environment variables, falling back to
 * per-platform defaults. pathFrom accepts a variable only when it holds an absolute path, and
 * records a line in problems when one is set but relative. orDefault then puts the default in
 * place of the empty File that stands for "not given". fromEnvironment resolves the content folder
 * first, because the library file's default lies inside it. under builds the same layout beneath
 * one folder without reading the environment.
 */
#include "core/Locations.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <unistd.h>
#endif

namespace kx
{

namespace
{
    juce::String variable (const char* name)
    {
        // The empty default makes an unset variable and an empty one look the same to every
        // caller.
        return juce::SystemStats::getEnvironmentVariable (name, {});
    }

    /** The variable's path when it is absolute; none when unset or empty; none with a line in
        problems when it is anything else. */
    juce::File pathFrom (const char* name, juce::StringArray* problems)
    {
        const auto value = variable (name);

        // Unset and empty values return an empty File with no problem line, so orDefault quietly
        // picks the default.
        if (value.isEmpty())
            return {};

        if (juce::File::isAbsolutePath (value))
            return juce::File (value);

        // problems is null when called through kestrixContentDir, and then a relative value is
        // dropped without a note.
        if (problems != nullptr)
            problems->add (juce::String (name) + " IGNORED / NOT AN ABSOLUTE PATH: " + value);

        return {};
    }

    juce::File orDefault (const juce::File& chosen, const juce::File& fallback)
    {
        // A default-constructed File is the "none" that pathFrom returns, so any real path wins
        // over the fallback.
        return chosen != juce::File() ? chosen : fallback;
    }

    juce::File defaultContentDir()
    {
#if JUCE_MAC
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Application Support/Vandrel/Kestrix");
#else
        const auto dataHome = variable ("XDG_DATA_HOME");
        // A relative or unset data-home value falls back to .local/share under the home folder.
        // For example, a value of "data" is not absolute, so that default is used.
        const auto base = juce::File::isAbsolutePath (dataHome) ? juce::File (dataHome)
                                                                : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
        return base.getChildFile ("Vandrel/Kestrix");
#endif
    }

    juce::File contentDirFrom (juce::StringArray* problems)
    {
        return orDefault (pathFrom ("KESTRIX_CONTENT_DIR", problems), defaultContentDir());
    }

    juce::File musicFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    }
} // namespace

juce::File kestrixContentDir()
{
    // Passing null throws away any complaint about the content variable.
    return contentDirFrom (nullptr);
}

juce::File findProgramOnPath (const juce::String& program)
{
    // Relative entries become an empty File, which never exists as a file, so they are passed
    // over.
    for (const auto& folder : juce::StringArray::fromTokens (variable ("PATH"), ":", {}))
    {
        const auto candidate = juce::File::isAbsolutePath (folder) ? juce::File (folder).getChildFile (program) : juce::File();

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
        // access with X_OK asks whether the current user may execute the file; on other platforms
        // any existing file is accepted.
        if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
#else
        if (candidate.existsAsFile())
#endif
            return candidate;
    }

    return {};
}

juce::String namedDisplay()
{
    return variable ("DISPLAY");
}

Locations Locations::fromEnvironment()
{
    Locations locations;
    auto* problems = &locations.problems;
    locations.contentDir = contentDirFrom (problems);
    // With content at /a and no library variable, the library file becomes /a/library.xml.
    locations.libraryFile = orDefault (pathFrom ("KESTRIX_LIBRARY_FILE", problems), locations.contentDir.getChildFile ("library.xml"));
    locations.vaultDir = orDefault (pathFrom ("KESTRIX_VAULT_DIR", problems), musicFolder().getChildFile ("Vandrel").getChildFile ("Kestrix Vault"));
    locations.collectDir = orDefault (pathFrom ("KESTRIX_COLLECT_DIR", problems), musicFolder().getChildFile ("Kestrix Library"));
    // There is no default here: an empty File means nothing is loaded automatically.
    locations.autoload = pathFrom ("KESTRIX_AUTOLOAD", problems);
    // Only the exact text "1" switches it on; "true" or "01" leave it off.
    locations.autoloop = variable ("KESTRIX_AUTOLOOP") == "1";

    if (const auto root = variable ("KESTRIX_AUTOLOAD_ROOT"); root.isNotEmpty())
    {
        // At most three digits keeps getIntValue small, and the sign and blanks are refused as
        // non-digits. For example, "60" gives 60 and "007" gives 7, while "128", "-1" and " 60"
        // each add a problem line.
        if (root.length() <= 3 && root.containsOnly ("0123456789") && root.getIntValue() <= 127)
            locations.autoloadRoot = root.getIntValue();
        else
            problems->add ("KESTRIX_AUTOLOAD_ROOT IGNORED / NOT A MIDI NOTE FROM 0 TO 127: " + root);
    }
    return locations;
}

Locations Locations::under (const juce::File& folder)
{
    Locations locations;
    // problems, autoload, autoloop and autoloadRoot keep their defaults here.
    locations.contentDir = folder.getChildFile ("content");
    locations.libraryFile = locations.contentDir.getChildFile ("library.xml");
    locations.vaultDir = folder.getChildFile ("vault");
    locations.collectDir = folder.getChildFile ("collect");
    return locations;
}

} // namespace kx
