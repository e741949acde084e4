/*
 * Implements the analyse subcommand: it reads --json and any number of paths, expands folders
 * recursively into the files the loader's formats match, then decodes each file, picks its root
 * note and searches for a sustain loop. Each file gives one Report, printed as a text line or a
 * one-line JSON object. A file that cannot be loaded or decoded gives an error report and the run
 * goes on. Bad arguments or a missing path stop the run before any file is read and return fail's
 * exit code; otherwise it returns 0.
 */
#include "engine/LoopFinder.h"
#include "engine/RootNoteDetector.h"
#include "engine/SampleLoader.h"
#include "plugin/ActiveSample.h"
#include "tools/Arguments.h"
#include "tools/Command.h"

#include <cmath>
#include <memory>

namespace kx::tool
{

namespace
{

    /** How a report names where the root came from. */
    juce::String sourceWord (RootSource source)
    {
        // The stored, manual and fallback sources all fall through to "fallback", so JSON reports
        // give those three the same word.
        switch (source)
        {
            case RootSource::fileName:
                return "name";
            case RootSource::detected:
                return "analysis";
            case RootSource::estimated:
                return "estimate";
            case RootSource::stored:
            case RootSource::manual:
            case RootSource::fallback:
                break;
        }

        return "fallback";
    }

    // Gives the reason no loop was found; for none it returns an empty string.
    juce::String describeMiss (LoopFinder::Miss miss)
    {
        switch (miss)
        {
            case LoopFinder::Miss::tooShort:
                return "shorter than 0.25 s";
            case LoopFinder::Miss::tooQuiet:
                return "too quiet";
            case LoopFinder::Miss::tooBrief:
                return "no sustain of 40 ms";
            case LoopFinder::Miss::none:
                break;
        }

        return {};
    }

    // When error is not empty, root and loop keep their defaults and both printers show only the
    // path and the error.
    struct Report
    {
        juce::String path;
        juce::String error;
        RootDecision root;
        LoopFinder::Search loop;
    };

    Report analyseFile (SampleLoader& loader, const juce::File& file)
    {
        Report report;
        report.path = file.getFullPathName();

        // canLoad is checked first so that an unsupported file type gets a message naming the
        // file, not a decoder error.
        if (! loader.canLoad (file))
        {
            report.error = "Not an audio file type Kestrix loads: " + file.getFileName();
            return report;
        }

        SampleData sample;

        if (const auto decoded = loader.decode (file, sample); decoded.failed())
        {
            report.error = decoded.getErrorMessage();
            return report;
        }

        // As a load without stored settings would decide.
        report.root = chooseRootNote (sample, std::nullopt).decision;
        // The loop search runs on the same decoded sample as the root choice, and both results are
        // kept whatever the search finds.
        report.loop = LoopFinder::searchSustainLoop (sample);
        return report;
    }

    juce::String toText (const Report& report)
    {
        if (report.error.isNotEmpty())
            return report.path + ": error: " + report.error;

        const auto& root = report.root;
        // A fallback root is printed as "fallback"; every other source is printed as "from" plus
        // sourceWord, for example "from analysis" for a detected root.
        auto line = report.path + ": root " + RootNoteDetector::noteName (root.note) + " (" + juce::String (root.note) + ") "
            + (root.source == RootSource::fallback ? juce::String ("fallback") : "from " + sourceWord (root.source));

        // A found loop is printed as its first and second positions joined by "..".
        if (const auto& loop = report.loop.loop)
            return line + ", loop " + juce::String (loop->first) + ".." + juce::String (loop->second);

        return line + ", no loop (" + describeMiss (report.loop.miss) + ")";
    }

    juce::String toJson (const Report& report)
    {
        const juce::DynamicObject::Ptr object (new juce::DynamicObject());
        object->setProperty ("file", report.path);

        if (report.error.isNotEmpty())
        {
            object->setProperty ("error", report.error);
        }
        else
        {
            object->setProperty ("root", report.root.note);
            object->setProperty ("rootName", RootNoteDetector::noteName (report.root.note));
            object->setProperty ("rootSource", sourceWord (report.root.source));

            if (const auto& loop = report.loop.loop)
            {
                // The loop becomes a two-element array; with no loop, "loop" is null and "noLoop"
                // holds the reason.
                object->setProperty ("loop", juce::Array<juce::var> { loop->first, loop->second });
            }
            else
            {
                object->setProperty ("loop", juce::var());
                object->setProperty ("noLoop", describeMiss (report.loop.miss));
            }
        }

        // Passing true keeps each object on one line, so every file still takes one output line.
        return juce::JSON::toString (juce::var (object.get()), true);
    }

    juce::Array<juce::File> audioFilesIn (const SampleLoader& loader, const juce::File& path)
    {
        // A path that is not a folder is returned as it is, even when it is not audio; analyseFile
        // then reports it as an error.
        if (! path.isDirectory())
            return { path };

        // Recursive search with the loader's wildcard for every registered format, sorted so the
        // output order is repeatable.
        auto files = path.findChildFiles (juce::File::findFiles, true, loader.formatManager.getWildcardForAllFormats());
        files.sort();
        return files;
    }

    const Syntax syntax { { Option::flag ("--json") }, anyNumberOfPositionals };

    int run (const juce::StringArray& args)
    {
        Arguments parsed;

        if (const auto read = Arguments::parse (args, syntax, parsed); read.failed())
            return fail ("analyse: " + read.getErrorMessage());

        const auto json = parsed.has ("--json");
        juce::Array<juce::File> paths;

        for (const auto& path : parsed.positionals())
            paths.add (fileFrom (path));

        if (paths.isEmpty())
            return fail ("analyse: give at least one audio file or folder");

        // Every path is checked before any analysis, so a typo fails the whole run and nothing is
        // printed for the paths that do exist.
        for (const auto& path : paths)
            if (! path.exists())
                return fail ("analyse: no such file or folder: " + path.getFullPathName());

        // Formats must be registered before audioFilesIn builds its wildcard and before canLoad is
        // asked.
        SampleLoader loader;
        loader.registerAllFormats();

        for (const auto& path : paths)
        {
            for (const auto& file : audioFilesIn (loader, path))
            {
                const auto report = analyseFile (loader, file);
                say (json ? toJson (report) : toText (report));
            }
        }

        return 0;
    }

    // A static instance adds the command to the registry when the program starts.
    const CommandRegistration registration { Command { "analyse",
                                                       "analyse [--json] PATH...  root note and sustain loop of audio files (folders recursively)",
                                                       run } };

} // namespace

} // namespace kx::tool
