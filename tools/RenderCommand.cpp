#include "engine/SampleLoader.h"
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "tools/Command.h"
#include "tools/DemoPhrase.h"
#include "tools/HostedPlugin.h"
#include "tools/Progress.h"
#include "tools/Render.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>

namespace kx::tool
{
namespace
{
    struct ParameterSetting
    {
        juce::String id;
        float value = 0.0f;
    };

    struct Trim
    {
        juce::int64 start = 0;
        juce::int64 end = 0;
    };

    struct Fade
    {
        double milliseconds = 0.0;
        int curve = 0;
    };

    /** Edits of the token, written into the state that the plug-in is given. */
    struct RequestedEdits
    {
        std::optional<int> root;
        std::optional<Trim> trim;
        std::optional<Fade> fadeIn;
        std::optional<Fade> fadeOut;

        bool any() const noexcept { return root || trim || fadeIn || fadeOut; }
    };

    // Far beyond any useful fade, yet short enough that its frames fit an int even at 768 kHz.
    constexpr double maxFadeMs = 600000.0;

    // Audio longer than this takes long enough to render that a terminal shows its progress.
    constexpr double longRenderSeconds = 5.0;

    struct RenderOptions
    {
        juce::File bundle = defaultBundle();
        juce::File midiFile;
        juce::File output;
        juce::File sample;
        juce::String preset;
        bool sustainLoop = false;
        juce::File loadState;
        juce::File saveState;
        double sampleRate = 48000.0;
        int blockSize = 512;
        double tailSeconds = 2.0;
        std::vector<ParameterSetting> parameters;
        RequestedEdits edits;
        bool summaryOnly = false;
        bool take = false;
    };

    bool parseNumber (const juce::String& text, double& value)
    {
        const auto trimmed = text.trim().toStdString();

        if (trimmed.empty() || trimmed.find_first_not_of ("0123456789+-.eE") != std::string::npos)
            return false;

        // The whole text must be the number: "1-2" or "." are typing errors, not 1 and 0.
        char* end = nullptr;
        value = std::strtod (trimmed.c_str(), &end);
        return end == trimmed.c_str() + trimmed.size() && std::isfinite (value);
    }

    bool parseWholeNumber (const juce::String& text, juce::int64 max, juce::int64& value)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || trimmed.length() > 12 || ! trimmed.containsOnly ("0123456789"))
            return false;

        value = trimmed.getLargeIntValue();
        return value <= max;
    }

    juce::Result parseTrim (const juce::String& text, Trim& trim)
    {
        if (! text.containsChar (':')
            || ! parseWholeNumber (text.upToFirstOccurrenceOf (":", false, false), SampleLoader::maxFrames, trim.start)
            || ! parseWholeNumber (text.fromFirstOccurrenceOf (":", false, false), SampleLoader::maxFrames, trim.end)
            || trim.start >= trim.end)
            return juce::Result::fail ("--trim takes START:END, whole frames of the sample with START below END, got \"" + text + "\"");

        return juce::Result::ok();
    }

    juce::Result parseFade (const juce::String& option, const juce::String& text, Fade& fade)
    {
        juce::int64 curve = 0;

        if (! parseNumber (text.upToFirstOccurrenceOf (":", false, false), fade.milliseconds)
            || fade.milliseconds < 0.0 || fade.milliseconds > maxFadeMs
            || (text.containsChar (':') && ! parseWholeNumber (text.fromFirstOccurrenceOf (":", false, false), 4, curve)))
            return juce::Result::fail (option + " takes MS[:CURVE], milliseconds from 0 to " + juce::String ((int) maxFadeMs)
                                       + " and a curve from 0 to 4, got \"" + text + "\"");

        fade.curve = (int) curve;
        return juce::Result::ok();
    }

    juce::Result parseParameter (const juce::String& text, ParameterSetting& setting)
    {
        const auto id = text.upToFirstOccurrenceOf ("=", false, false).trim();
        double value = 0.0;

        if (! text.contains ("=") || id.isEmpty())
            return juce::Result::fail ("--param takes id=value, got \"" + text + "\"");

        if (params::indexOf (id) < 0)
            return juce::Result::fail ("unknown parameter \"" + id + "\"");

        if (! parseNumber (text.fromFirstOccurrenceOf ("=", false, false), value))
            return juce::Result::fail ("parameter " + id + " needs a number, got \"" + text + "\"");

        const auto range = params::plainRange ((params::Index) params::indexOf (id));

        if (! range.contains ((float) value) && ! juce::approximatelyEqual ((float) value, range.getEnd()))
            return juce::Result::fail ("parameter " + id + " takes values from " + juce::String (range.getStart()) + " to " + juce::String (range.getEnd()));

        setting = { id, (float) value };
        return juce::Result::ok();
    }

    juce::Result parseOptions (const juce::StringArray& args, RenderOptions& options)
    {
        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];

            if (! arg.startsWith ("--"))
                return juce::Result::fail ("unexpected argument \"" + arg + "\"");

            if (arg == "--loop" || arg == "--summary" || arg == "--take")
            {
                (arg == "--loop" ? options.sustainLoop : arg == "--take" ? options.take
                                                                         : options.summaryOnly) = true;
                continue;
            }

            if (arg == "--reverse")
            {
                options.parameters.push_back ({ params::ids[params::reverseOn], 1.0f });
                continue;
            }

            if (i + 1 >= args.size())
                return juce::Result::fail (arg + " needs a value");

            const auto value = args[++i];
            double number = 0.0;

            if (arg == "--out")
                options.output = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (arg == "--midi")
                options.midiFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (arg == "--sample")
                options.sample = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (arg == "--preset")
                options.preset = value;
            else if (arg == "--load-state")
                options.loadState = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (arg == "--save-state")
                options.saveState = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (arg == "--bundle")
                options.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (arg == "--rate")
            {
                if (! parseNumber (value, number) || number < 8000.0 || number > 384000.0)
                    return juce::Result::fail ("--rate takes a sample rate from 8000 to 384000 Hz");
                options.sampleRate = number;
            }
            else if (arg == "--block")
            {
                if (! parseNumber (value, number) || number < 1.0 || number > 65536.0 || number != std::floor (number))
                    return juce::Result::fail ("--block takes a whole number of frames from 1 to 65536");
                options.blockSize = (int) number;
            }
            else if (arg == "--tail")
            {
                if (! parseNumber (value, number) || number < 0.0 || number > 60.0)
                    return juce::Result::fail ("--tail takes seconds from 0 to 60");
                options.tailSeconds = number;
            }
            else if (arg == "--param")
            {
                ParameterSetting setting;
                const auto result = parseParameter (value, setting);
                if (result.failed())
                    return result;
                options.parameters.push_back (setting);
            }
            else if (arg == "--root")
            {
                options.edits.root = parseNote (value.trim());
                if (! options.edits.root.has_value())
                    return juce::Result::fail ("--root takes a MIDI note from 0 to 127 or a note name such as C3 (60) or F#2, got \"" + value + "\"");
            }
            else if (arg == "--trim")
            {
                Trim trim;
                if (const auto result = parseTrim (value, trim); result.failed())
                    return result;
                options.edits.trim = trim;
            }
            else if (arg == "--fade-in" || arg == "--fade-out")
            {
                Fade fade;
                if (const auto result = parseFade (arg, value, fade); result.failed())
                    return result;
                (arg == "--fade-in" ? options.edits.fadeIn : options.edits.fadeOut) = fade;
            }
            else
                return juce::Result::fail ("unknown option " + arg);
        }

        if (options.output == juce::File())
            return juce::Result::fail ("render needs --out FILE");

        if (options.sample != juce::File() && ! options.sample.existsAsFile())
            return juce::Result::fail ("no sample file at " + options.sample.getFullPathName());

        if (options.sustainLoop && options.sample == juce::File())
            return juce::Result::fail ("--loop goes with --sample");

        if (options.preset.isNotEmpty() && options.loadState != juce::File())
            return juce::Result::fail ("--preset and --load-state both set the whole state; give one");

        if (options.take && (options.loadState != juce::File() || options.saveState != juce::File()))
            return juce::Result::fail ("--take renders in-process, where host state files do not apply");

        if (options.loadState != juce::File() && ! options.loadState.existsAsFile())
            return juce::Result::fail ("no state file at " + options.loadState.getFullPathName());

        return juce::Result::ok();
    }

    juce::MemoryBlock stateChunk (const juce::ValueTree& tree)
    {
        juce::MemoryBlock chunk;

        {
            juce::MemoryOutputStream stream (chunk, false);
            tree.writeToStream (stream);
        }

        return chunk;
    }

    // The preset's state tree as a host chunk, so the plug-in applies it exactly as it applies a project.
    juce::Result presetStateChunk (const juce::String& name, juce::MemoryBlock& chunk)
    {
        const auto file = PresetBrowser (Locations::fromEnvironment().contentDir).find (name);

        if (file == juce::File())
            return juce::Result::fail ("no preset named \"" + name + "\" (kestrix presets lists them)");

        juce::ValueTree tree;

        if (const auto read = PresetBrowser::read (file, tree); read.failed())
            return read;

        chunk = stateChunk (tree);
        return juce::Result::ok();
    }

    // Frames of the file as the plug-in decodes it; -1 when it cannot be read.
    juce::int64 framesIn (const juce::File& file)
    {
        if (! isRegularFile (file))
            return -1;

        SampleLoader loader;
        loader.registerAllFormats();
        const std::unique_ptr<juce::AudioFormatReader> reader (loader.formatManager.createReaderFor (file));
        return reader != nullptr ? juce::jmin (reader->lengthInSamples, SampleLoader::maxFrames) : -1;
    }

    juce::Result writeEdits (juce::ValueTree token, const RequestedEdits& edits)
    {
        if (! token.isValid())
            return juce::Result::fail ("--root, --trim, --fade-in and --fade-out need a sample: give --sample, or a --preset or --load-state that has one");

        const auto path = token[state::kPath].toString();
        const auto frames = juce::File::isAbsolutePath (path) ? framesIn (juce::File (path)) : -1;

        if (frames <= 0)
            return juce::Result::fail ("cannot read the sample to edit: \"" + path + "\"");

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
        auto* hosted = dynamic_cast<juce::AudioPluginInstance*> (&plugin);
        juce::MemoryBlock current;
        plugin.getStateInformation (current);
        auto tree = hosted != nullptr ? pluginStateTree (current) : juce::ValueTree::readFromData (current.getData(), current.getSize());

        if (! tree.hasType (state::kRoot))
            return juce::Result::fail ("the plug-in's state cannot be read");

        if (edits.any())
            if (const auto written = writeEdits (tree.getChildWithName (state::kSample), edits); written.failed())
                return written;

        for (const auto& setting : parameters)
        {
            auto stored = tree.getChildWithName (state::kParameters).getChildWithProperty ("id", setting.id);

            if (! stored.isValid())
                return juce::Result::fail ("the plug-in's state has no parameter " + setting.id);

            stored.setProperty ("value", setting.value, nullptr);
        }

        const auto chunk = stateChunk (tree);
        const auto state = hosted != nullptr ? hostedStateFor (*hosted, chunk) : chunk;
        plugin.setStateInformation (state.getData(), (int) state.getSize());
        return juce::Result::ok();
    }

    bool setsReverse (const std::vector<ParameterSetting>& parameters)
    {
        return std::any_of (parameters.begin(), parameters.end(), [] (const ParameterSetting& setting)
                            { return setting.id == params::ids[params::reverseOn]; });
    }

    // Stops the take and lets the processor turn it into a vault file, as in a session: audio keeps
    // running while the take fades out, and the processor's timer converts it.
    juce::Result finishTake (KestrixProcessor& processor, int blockSize)
    {
        processor.vault.message.clear();
        processor.vault.toggleTake();

        juce::AudioBuffer<float> block (processor.getTotalNumOutputChannels(), blockSize);
        juce::MidiBuffer noMidi;

        for (int waited = 0; waited < 20000 && processor.vault.lastFile.isEmpty() && processor.vault.message.isEmpty(); waited += 30)
        {
            block.clear();
            processor.processBlock (block, noMidi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        }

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

        juce::MidiMessageSequence sequence = makeDemoPhrase();

        if (options.midiFile != juce::File())
            if (const auto read = readMidiFile (options.midiFile, sequence); read.failed())
                return fail (read.getErrorMessage());

        // The plug-in loads the sample itself while it is created, exactly as in a host.
        auto locations = Locations::fromEnvironment();

        if (options.sample != juce::File())
        {
            locations.autoload = options.sample;
            locations.autoloop = options.sustainLoop;
        }

        // A host cannot press the plug-in's take button, so a take renders through the processor
        // linked into this tool: the same code as the bundle, recorded by its own recorder.
        std::unique_ptr<juce::AudioProcessor> plugin;
        KestrixProcessor* inProcess = nullptr;

        if (options.take)
        {
            auto processor = std::make_unique<KestrixProcessor> (locations);
            inProcess = processor.get();
            plugin = std::move (processor);
        }
        else
        {
            // A hosted plug-in learns where things are from its environment, as in any host.
            if (options.sample != juce::File())
            {
                setenv ("KESTRIX_AUTOLOAD", options.sample.getFullPathName().toRawUTF8(), 1);
                setenv ("KESTRIX_AUTOLOOP", options.sustainLoop ? "1" : "0", 1);
            }

            juce::String error;
            plugin = loadBundle (options.bundle, options.sampleRate, options.blockSize, error);

            if (plugin == nullptr)
                return fail (error);
        }

        if (options.preset.isNotEmpty())
        {
            juce::MemoryBlock presetState;
            if (const auto found = presetStateChunk (options.preset, presetState); found.failed())
                return fail (found.getErrorMessage());
            const auto state = inProcess != nullptr ? presetState : hostedStateFor (dynamic_cast<juce::AudioPluginInstance&> (*plugin), presetState);
            if (state.isEmpty())
                return fail ("the plug-in's state has no place for the preset");
            plugin->setStateInformation (state.getData(), (int) state.getSize());
        }

        if (options.loadState != juce::File())
        {
            juce::MemoryBlock state;
            if (! options.loadState.loadFileAsData (state) || state.isEmpty())
                return fail ("cannot read the state file " + options.loadState.getFullPathName());
            if (! isSafeHostedState (state) || ! pluginStateTree (state).isValid())
                return fail ("not a readable state file: " + options.loadState.getFullPathName());
            if (! isStateOfFormat (dynamic_cast<juce::AudioPluginInstance&> (*plugin), state))
                return fail ("the state file " + options.loadState.getFullPathName() + " was saved by another plug-in format than "
                             + options.bundle.getFileName() + "'s");
            plugin->setStateInformation (state.getData(), (int) state.getSize());
        }

        // JUCE's LV2 hosting passes a parameter's change to the plug-in only with the next block of
        // audio, and in the parameter's plain range, so LV2 gets its parameters inside the state.
        const auto parametersInState = inProcess == nullptr && isLv2 (dynamic_cast<juce::AudioPluginInstance&> (*plugin));

        for (const auto& setting : options.parameters)
        {
            if (parametersInState)
                continue;

            auto* parameter = inProcess != nullptr ? inProcess->parameters.getParameter (setting.id)
                                                   : findHostedParameter (dynamic_cast<juce::AudioPluginInstance&> (*plugin), setting.id);

            if (parameter == nullptr)
                return fail ("the plug-in does not publish parameter " + setting.id);

            parameter->setValueNotifyingHost (params::normalisedValue ((params::Index) params::indexOf (setting.id), setting.value));
        }

        if (options.edits.any() || setsReverse (options.parameters) || (parametersInState && ! options.parameters.empty()))
            if (const auto applied = applyThroughState (*plugin, options.edits, parametersInState ? options.parameters : std::vector<ParameterSetting>());
                applied.failed())
                return fail (applied.getErrorMessage());

        if (options.saveState != juce::File())
        {
            juce::MemoryBlock state;
            plugin->getStateInformation (state);
            if (! options.saveState.replaceWithData (state.getData(), state.getSize()))
                return fail ("cannot write the state file " + options.saveState.getFullPathName());
        }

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

        if (inProcess != nullptr)
        {
            if (const auto started = inProcess->vault.toggleTake(); started.result.failed())
                return fail ("the take did not start: " + started.statusText);
        }

        const auto audio = [&]
        {
            Progress progress ("rendering", sequence.getEndTime() + options.tailSeconds > longRenderSeconds);
            return renderSequence (*plugin, sequence, options.sampleRate, options.blockSize, options.tailSeconds,
                                   [&progress] (double done)
                                   { progress.update (done); });
        }();

        if (inProcess != nullptr)
            if (const auto taken = finishTake (*inProcess, options.blockSize); taken.failed())
                return fail (taken.getErrorMessage());

        plugin->releaseResources();

        if (const auto written = writeWav24 (options.output, audio, options.sampleRate); written.failed())
            return fail (written.getErrorMessage());

        const auto peak = peakDecibels (audio);
        const auto seconds = juce::String (audio.getNumSamples() / options.sampleRate, 2) + " s";
        const auto peakText = ! std::isfinite (peak) ? juce::String ("-inf dBFS (silent)")
                                                     : juce::String (peak, 2) + " dBFS" + (peak > 0.0f ? " (clipped in the WAV: lower outputGain)" : "");

        if (options.summaryOnly)
        {
            const auto title = options.preset.isNotEmpty() ? options.preset : options.output.getFileNameWithoutExtension();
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
