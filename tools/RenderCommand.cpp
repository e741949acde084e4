/*
 * Implements the render command. It parses options and sample edits, then takes the MIDI from a
 * file or the demo phrase. It creates the plug-in either from a bundle through a host or as the
 * processor built into this tool, which is the only way to record a take. The order matters. The
 * starting state comes first, then parameters, then the edits written back through the state, then
 * the optional saved state. After that the plug-in is prepared, the take is started, the audio is
 * rendered, the take is finished, and the WAV and a summary go out.
 */
#include "core/OutsideNumbers.h"
#include "core/StateIds.h"
#include "engine/SampleLoader.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "tools/Command.h"
#include "tools/DemoPhrase.h"
#include "tools/Progress.h"
#include "tools/Render.h"
#include "tools/StartingState.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>

namespace kx::tool
{
namespace
{
    // Frames of the source sample; trimFrom keeps start below end, and writeEdits keeps end within
    // the sample's length.
    struct Trim
    {
        juce::int64 start = 0;
        juce::int64 end = 0;
    };

    // curve is a whole number from 0 to 4; milliseconds lies between 0 and state::longestFadeMs.
    struct Fade
    {
        double milliseconds = 0.0;
        int curve = 0;
    };

    /** Edits of the token, written into the state that the plug-in is given. */
    struct RequestedEdits
    {
        // Also handed to the autoload, so the plug-in does not need to work out the pitch itself.
        std::optional<int> root;
        std::optional<Trim> trim;
        std::optional<Fade> fadeIn;
        std::optional<Fade> fadeOut;

        // Any edit sends the state through applyThroughState, which needs a readable sample.
        bool any() const noexcept { return root || trim || fadeIn || fadeOut; }
    };

    // Audio longer than this takes long enough to render that a terminal shows its progress.
    constexpr double longRenderSeconds = 5.0;

    // The numbers here are the defaults the render uses when --rate, --block or --tail are not
    // given.
    struct RenderOptions
    {
        StartingState start;
        juce::File midiFile;
        juce::File output;
        bool sustainLoop = false;
        juce::File saveState;
        double sampleRate = 48000.0;
        int blockSize = 512;
        double tailSeconds = 2.0;
        RequestedEdits edits;
        bool summaryOnly = false;
        bool take = false;
    };

    // Each number option carries its bounds and the wording used when a value falls outside them.
    const Syntax syntax { StartingState::optionsWith ({
        Option::file ("--out"),
        Option::flag ("--loop"),
        Option::file ("--midi"),
        Option::note ("--root"),
        Option::text ("--trim"),
        Option::text ("--fade-in"),
        Option::text ("--fade-out"),
        Option::flag ("--reverse"),
        Option::file ("--save-state"),
        Option::flag ("--take"),
        Option::flag ("--summary"),
        Option::number ("--rate", 8000.0, 384000.0, "a sample rate from 8000 to 384000 Hz"),
        Option::wholeNumber ("--block", 1.0, 65536.0, "a whole number of frames from 1 to 65536"),
        Option::number ("--tail", 0.0, 60.0, "seconds from 0 to 60"),
    }) };

    // Digits only: "-1", "0.5" and "1e3" are no frame numbers.
    std::optional<juce::int64> wholeNumberUpTo (const juce::String& text, juce::int64 max)
    {
        const auto trimmed = text.trim();

        // Twelve digits at most, so the value stays far inside int64 before it is compared with
        // max.
        if (trimmed.isEmpty() || trimmed.length() > 12 || ! trimmed.containsOnly ("0123456789"))
            return std::nullopt;

        const auto value = (juce::int64) numberFrom (trimmed);
        // A value above max is refused rather than clamped.
        return value <= max ? std::optional<juce::int64> (value) : std::nullopt;
    }

    std::optional<Trim> trimFrom (const juce::String& text)
    {
        // Example: "100:48000" gives start 100 and end 48000. Without a colon the end part is
        // empty and is refused.
        const auto start = wholeNumberUpTo (text.upToFirstOccurrenceOf (":", false, false), SampleLoader::maxFrames);
        const auto end = wholeNumberUpTo (text.fromFirstOccurrenceOf (":", false, false), SampleLoader::maxFrames);

        // "500:500" is refused because start must lie below end.
        if (! text.containsChar (':') || ! start.has_value() || ! end.has_value() || *start >= *end)
            return std::nullopt;

        return Trim { *start, *end };
    }

    std::optional<Fade> fadeFrom (const juce::String& text)
    {
        const auto milliseconds = numberIn (text.upToFirstOccurrenceOf (":", false, false));
        // Example: "20:2" gives 20 ms with curve 2; "20" gives curve 0; "20:5" is refused because
        // the curve is above 4.
        const auto curve = text.containsChar (':') ? wholeNumberUpTo (text.fromFirstOccurrenceOf (":", false, false), 4) : 0;

        if (! milliseconds.has_value() || *milliseconds < 0.0 || *milliseconds > state::longestFadeMs || ! curve.has_value())
            return std::nullopt;

        return Fade { *milliseconds, (int) *curve };
    }

    juce::Result parseEdits (const Arguments& parsed, RequestedEdits& edits)
    {
        // The root is stored as given; it reaches the plug-in both as the autoload root and as a
        // property of the token.
        edits.root = parsed.wholeNumber ("--root");

        if (parsed.has ("--trim"))
        {
            edits.trim = trimFrom (parsed.text ("--trim"));

            if (! edits.trim.has_value())
                return juce::Result::fail (refusal ("--trim", "START:END, whole frames of the sample with START below END", parsed.text ("--trim")));
        }

        // Pointers to both optionals let the same parsing and refusal serve fade-in and fade-out.
        for (const auto& [option, fade] : { std::pair { "--fade-in", &edits.fadeIn }, std::pair { "--fade-out", &edits.fadeOut } })
        {
            if (! parsed.has (option))
                continue;

            *fade = fadeFrom (parsed.text (option));

            if (! fade->has_value())
                return juce::Result::fail (refusal (option, "MS[:CURVE], milliseconds from 0 to " + juce::String ((int) state::longestFadeMs) + " and a curve from 0 to 4",
                                                    parsed.text (option)));
        }

        return juce::Result::ok();
    }

    juce::Result parseOptions (const juce::StringArray& args, RenderOptions& options)
    {
        Arguments parsed;

        // The syntax check comes first, so the edits are only parsed once the options themselves
        // are well formed.
        if (const auto read = Arguments::parse (args, syntax, parsed); read.failed())
            return read;

        if (const auto edits = parseEdits (parsed, options.edits); edits.failed())
            return edits;

        // Reverse becomes an ordinary parameter setting. setsReverse later spots it and routes it
        // through the state.
        if (parsed.has ("--reverse"))
            options.start.parameters.push_back ({ params::ids[params::reverseOn], 1.0f });

        options.output = parsed.file ("--out");
        options.midiFile = parsed.file ("--midi");
        options.saveState = parsed.file ("--save-state");
        options.sustainLoop = parsed.has ("--loop");
        options.summaryOnly = parsed.has ("--summary");
        options.take = parsed.has ("--take");
        options.sampleRate = parsed.number ("--rate").value_or (options.sampleRate);
        options.blockSize = parsed.wholeNumber ("--block").value_or (options.blockSize);
        options.tailSeconds = parsed.number ("--tail").value_or (options.tailSeconds);

        // The output is checked before the starting state is read, so a missing --out is reported
        // first.
        if (options.output == juce::File())
            return juce::Result::fail ("render needs --out FILE");

        if (const auto start = options.start.read (parsed); start.failed())
            return start;

        // The loop flag only reaches the autoload, which needs a sample given directly.
        if (options.sustainLoop && options.start.sample == juce::File())
            return juce::Result::fail ("--loop goes with --sample");

        // A take uses the in-process processor, so state files for a hosted plug-in are refused
        // with it.
        if (options.take && (options.start.stateFile != juce::File() || options.saveState != juce::File()))
            return juce::Result::fail ("--take renders in-process, where host state files do not apply");

        return juce::Result::ok();
    }

    // Frames of the file as the plug-in decodes it; -1 when it cannot be read.
    juce::int64 framesIn (const juce::File& file)
    {
        // -1 marks every kind of failure, so callers test one value.
        if (! isRegularFile (file))
            return -1;

        SampleLoader loader;
        loader.registerAllFormats();
        const std::unique_ptr<juce::AudioFormatReader> reader (loader.formatManager.createReaderFor (file));
        // Capped like the loader caps it, so a trim is checked against the length the plug-in will
        // really have.
        return reader != nullptr ? juce::jmin (reader->lengthInSamples, SampleLoader::maxFrames) : -1;
    }

    juce::Result writeEdits (juce::ValueTree token, const RequestedEdits& edits)
    {
        // token is the state's sample child, which is invalid when no sample was loaded.
        if (! token.isValid())
            return juce::Result::fail ("--root, --trim, --fade-in and --fade-out need a sample: give --sample, or a --preset or --load-state that has one");

        const auto path = token[state::kPath].toString();
        // A relative or empty path cannot name the loaded file, so it counts as unreadable.
        const auto frames = juce::File::isAbsolutePath (path) ? framesIn (juce::File (path)) : -1;

        if (frames <= 0)
            return juce::Result::fail ("cannot read the sample to edit: \"" + path + "\"");

        // Example: for a 96000-frame sample, --trim 0:100000 is refused, while 0:96000 is
        // accepted.
        if (edits.trim.has_value() && edits.trim->end > frames)
            return juce::Result::fail ("--trim " + juce::String (edits.trim->start) + ":" + juce::String (edits.trim->end)
                                       + " reaches beyond the sample's " + juce::String (frames) + " frames");

        if (edits.root.has_value())
            token.setProperty (state::kRootNote, *edits.root, nullptr);

        if (edits.trim.has_value())
        {
            token.setProperty (state::kTrimStart, (double) edits.trim->start, nullptr);
            token.setProperty (state::kTrimEnd, (double) edits.trim->end, nullptr);
        }

        if (edits.fadeIn.has_value())
        {
            token.setProperty (state::kFadeInMs, edits.fadeIn->milliseconds, nullptr);
            token.setProperty (state::kFadeInCurve, edits.fadeIn->curve, nullptr);
        }

        if (edits.fadeOut.has_value())
        {
            token.setProperty (state::kFadeOutMs, edits.fadeOut->milliseconds, nullptr);
            token.setProperty (state::kFadeOutCurve, edits.fadeOut->curve, nullptr);
        }

        return juce::Result::ok();
    }

    // The plug-in takes the edits as a host's project would give them: it reloads the token and
    // rebuilds it with trim, reverse and fades. A reverse set as a parameter alone would wait for
    // the plug-in's timer, which no message loop runs here.
    juce::Result applyThroughState (juce::AudioProcessor& plugin, const RequestedEdits& edits, const std::vector<ParameterSetting>& parameters)
    {
        // A hosted plug-in wraps its state in the host format, so the tree is unpacked from it.
        // The in-process processor hands the tree's own data back.
        auto* hosted = dynamic_cast<juce::AudioPluginInstance*> (&plugin);
        juce::MemoryBlock current;
        plugin.getStateInformation (current);
        auto tree = hosted != nullptr ? pluginStateTree (current) : juce::ValueTree::readFromData (current.getData(), current.getSize());

        // Guards against a bundle whose state is not this plug-in's tree.
        if (! tree.hasType (state::kRoot))
            return juce::Result::fail ("the plug-in's state cannot be read");

        // The edits only touch the sample child; writeEdits refuses when it is missing.
        if (edits.any())
            if (const auto written = writeEdits (tree.getChildWithName (state::kSample), edits); written.failed())
                return written;

        for (const auto& setting : parameters)
        {
            // A parameter is found by its "id" property. An unknown id fails rather than being
            // added.
            auto stored = tree.getChildWithName (state::kParameters).getChildWithProperty ("id", setting.id);

            if (! stored.isValid())
                return juce::Result::fail ("the plug-in's state has no parameter " + setting.id);

            stored.setProperty ("value", setting.value, nullptr);
        }

        // The edited tree is packed again and, for a hosted plug-in, wrapped the way its host
        // would. Setting it makes the plug-in reload the token with the new values.
        const auto chunk = stateChunk (tree);
        const auto state = hosted != nullptr ? hostedStateFor (*hosted, chunk) : chunk;
        plugin.setStateInformation (state.getData(), (int) state.getSize());
        return juce::Result::ok();
    }

    bool setsReverse (const std::vector<ParameterSetting>& parameters)
    {
        // Only an explicit reverse setting counts, whatever its value.
        return std::any_of (parameters.begin(), parameters.end(), [] (const ParameterSetting& setting)
                            { return setting.id == params::ids[params::reverseOn]; });
    }

    // Stops the take and lets the processor turn it into a vault file, as in a session: audio keeps
    // running while the take fades out, and the processor's timer converts it.
    juce::Result finishTake (KestrixProcessor& processor, int blockSize)
    {
        // A message left over from before would end the wait below at once, so it is cleared
        // first.
        processor.vault.message.clear();
        processor.vault.toggleTake();

        juce::AudioBuffer<float> block (processor.getTotalNumOutputChannels(), blockSize);
        juce::MidiBuffer noMidi;

        // About 667 rounds of 30 ms each, so the wait lasts roughly 20 s at most. Silent blocks
        // keep the audio running while the take fades, and the message loop lets the processor's
        // timer write the file. The loop ends early once a file name or a message appears.
        for (int waited = 0; waited < 20000 && processor.vault.lastFile.isEmpty() && processor.vault.message.isEmpty(); waited += 30)
        {
            block.clear();
            processor.processBlock (block, noMidi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        }

        // A message with no file means the processor reported a failure; with neither, the wait
        // ran out.
        if (processor.vault.lastFile.isEmpty())
            return juce::Result::fail ("the take was not saved: " + (processor.vault.message.isNotEmpty() ? processor.vault.message : juce::String ("timed out")));

        say ("take      " + processor.vault.lastFile);
        return juce::Result::ok();
    }

    int runRender (const juce::StringArray& args)
    {
        RenderOptions options;

        if (const auto parsed = parseOptions (args, options); parsed.failed())
            return fail (parsed.getErrorMessage());

        // The demo phrase is the default and is replaced by the file's contents when --midi is
        // given.
        juce::MidiMessageSequence sequence = makeDemoPhrase();

        if (options.midiFile != juce::File())
            if (const auto read = readMidiFile (options.midiFile, sequence); read.failed())
                return fail (read.getErrorMessage());

        // The plug-in loads the sample itself while it is created, exactly as in a host.
        auto locations = Locations::fromEnvironment();

        // The in-process processor gets its autoload through Locations, while a hosted one reads
        // the same facts from the environment below.
        if (options.start.sample != juce::File())
        {
            locations.autoload = options.start.sample;
            locations.autoloop = options.sustainLoop;
            locations.autoloadRoot = options.edits.root;
        }

        // A host cannot press the plug-in's take button, so a take renders through the processor
        // linked into this tool: the same code as the bundle, recorded by its own recorder.
        std::unique_ptr<juce::AudioProcessor> plugin;
        // Non-null only for a take; it also gives direct access to the processor's parameters and
        // recorder.
        KestrixProcessor* inProcess = nullptr;

        if (options.take)
        {
            auto processor = std::make_unique<KestrixProcessor> (locations);
            inProcess = processor.get();
            plugin = std::move (processor);
        }
        else
        {
            // A hosted plug-in learns where things are from its environment, as in any host. A root
            // note given here spares it the analysis of the sample's pitch.
            juce::StringPairArray environment;

            if (options.start.sample != juce::File())
            {
                environment.set ("KESTRIX_AUTOLOAD", options.start.sample.getFullPathName());
                environment.set ("KESTRIX_AUTOLOOP", options.sustainLoop ? "1" : "0");

                if (options.edits.root.has_value())
                    environment.set ("KESTRIX_AUTOLOAD_ROOT", juce::String (*options.edits.root));
            }

            juce::String error;
            plugin = loadBundle (options.start.bundle, options.sampleRate, options.blockSize, error, environment);

            if (plugin == nullptr)
                return fail (error);
        }

        // The starting state goes in before any single setting, so the settings below override it.
        if (const auto started = options.start.apply (*plugin); started.failed())
            return fail (started.getErrorMessage());

        // JUCE's LV2 hosting passes a parameter's change to the plug-in only with the next block of
        // audio, and in the parameter's plain range, so LV2 gets its parameters inside the state.
        const auto parametersInState = inProcess == nullptr && isLv2 (dynamic_cast<juce::AudioPluginInstance&> (*plugin));

        for (const auto& setting : options.start.parameters)
        {
            if (parametersInState)
                continue;

            // In-process parameters are looked up by id in the processor's own tree; hosted ones
            // among what the host publishes.
            auto* parameter = inProcess != nullptr ? inProcess->parameters.getParameter (setting.id)
                                                   : findHostedParameter (dynamic_cast<juce::AudioPluginInstance&> (*plugin), setting.id);

            if (parameter == nullptr)
                return fail ("the plug-in does not publish parameter " + setting.id);

            // The setting holds a plain value, and the parameter expects it normalised to 0..1 for
            // its index.
            parameter->setValueNotifyingHost (params::normalisedValue ((params::Index) params::indexOf (setting.id), setting.value));
        }

        // Edits, reverse, or LV2 parameters all take the state route. The parameters go inside the
        // state only for LV2, since the others were already set above.
        if (options.edits.any() || setsReverse (options.start.parameters) || (parametersInState && ! options.start.parameters.empty()))
            if (const auto applied = applyThroughState (*plugin, options.edits, parametersInState ? options.start.parameters : std::vector<ParameterSetting>());
                applied.failed())
                return fail (applied.getErrorMessage());

        // Saved after every setting and edit, so the file holds exactly what is rendered.
        if (options.saveState != juce::File())
        {
            juce::MemoryBlock state;
            plugin->getStateInformation (state);
            if (! options.saveState.replaceWithData (state.getData(), state.getSize()))
                return fail ("cannot write the state file " + options.saveState.getFullPathName());
        }

        // The plug-in is prepared only after its state is final and just before the first block.
        plugin->setNonRealtime (true);
        plugin->prepareToPlay (options.sampleRate, options.blockSize);

        if (! options.summaryOnly)
        {
            if (auto* hosted = dynamic_cast<juce::AudioPluginInstance*> (plugin.get()))
            {
                const auto description = hosted->getPluginDescription();
                say ("plug-in   " + description.name + " " + description.version + " by " + description.manufacturerName
                     + ", " + juce::String (pluginOwnParameters (*hosted).size()) + " parameters");
            }
            else
            {
                say ("plug-in   " + plugin->getName() + " " + KESTRIX_VERSION_STRING + " in-process, recording a take");
            }
        }

        // The recorder starts before rendering so the take captures the rendered audio.
        if (inProcess != nullptr)
        {
            if (const auto started = inProcess->vault.toggleTake(); started.result.failed())
                return fail ("the take did not start: " + started.statusText);
        }

        // The lambda's scope destroys Progress, which clears its line before any summary is
        // printed. The line only shows for audio longer than longRenderSeconds.
        const auto audio = [&]
        {
            Progress progress ("rendering", sequence.getEndTime() + options.tailSeconds > longRenderSeconds);
            return renderSequence (*plugin, sequence, options.sampleRate, options.blockSize, options.tailSeconds,
                                   [&progress] (double done)
                                   { progress.update (done); });
        }();

        // Stopping the take needs more blocks from the processor, so it comes after the render and
        // before releaseResources.
        if (inProcess != nullptr)
            if (const auto taken = finishTake (*inProcess, options.blockSize); taken.failed())
                return fail (taken.getErrorMessage());

        plugin->releaseResources();

        if (const auto written = writeWav24 (options.output, audio, options.sampleRate); written.failed())
            return fail (written.getErrorMessage());

        const auto peak = peakDecibels (audio);
        // Example: 240000 frames at 48000 Hz print as "5.00 s".
        const auto seconds = juce::String (audio.getNumSamples() / options.sampleRate, 2) + " s";
        // A 24-bit WAV holds nothing above full scale, so a peak above 0 dBFS is reported as
        // clipped.
        const auto peakText = ! std::isfinite (peak) ? juce::String ("-inf dBFS (silent)")
                                                     : juce::String (peak, 2) + " dBFS" + (peak > 0.0f ? " (clipped in the WAV: lower outputGain)" : "");

        if (options.summaryOnly)
        {
            // The summary is one fixed-width line per render, named by the preset or by the output
            // file's base name.
            const auto title = options.start.preset.isNotEmpty() ? options.start.preset : options.output.getFileNameWithoutExtension();
            say (title.paddedRight (' ', 20) + "  " + seconds + "  peak " + peakText + "  -> " + options.output.getFullPathName());
            return 0;
        }

        say ("wrote     " + options.output.getFullPathName() + " (" + juce::String (audio.getNumChannels()) + " ch, "
             + seconds + " at " + juce::String (options.sampleRate, 0) + " Hz)");
        say ("peak      " + peakText);
        return 0;
    }

    const CommandRegistration registration { { "render",
                                               "render --out FILE [--sample FILE [--loop]] [--preset NAME] [--midi FILE] [--param id=value]...\n"
                                               "         [--root NOTE] [--trim START:END] [--fade-in MS[:CURVE]] [--fade-out MS[:CURVE]] [--reverse]\n"
                                               "         [--load-state FILE] [--save-state FILE] [--take] [--summary] [--rate HZ] [--block N] [--tail S] [--bundle X.vst3|X.lv2]",
                                               runRender } };
} // namespace
} // namespace kx::tool
