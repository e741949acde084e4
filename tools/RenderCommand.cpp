#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"
#include "tools/Command.h"
#include "tools/DemoPhrase.h"
#include "tools/HostedPlugin.h"
#include "tools/Render.h"

#include <cstdlib>
#include <iostream>

namespace kx::tool
{
namespace
{
    struct ParameterSetting
    {
        juce::String id;
        float value = 0.0f;
    };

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
        bool summaryOnly = false;
        bool take = false;
    };

    bool parseNumber (const juce::String& text, double& value)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789+-.eE"))
            return false;

        value = trimmed.getDoubleValue();
        return std::isfinite (value);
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

    // The preset's state tree as a host chunk, so the plug-in applies it exactly as it applies a project.
    juce::Result presetStateChunk (const juce::String& name, juce::MemoryBlock& chunk)
    {
        const auto file = KestrixProcessor::findPreset (name);

        if (file == juce::File())
            return juce::Result::fail ("no preset named \"" + name + "\" (kestrix presets lists them)");

        juce::ValueTree tree;

        if (const auto read = KestrixProcessor::readPreset (file, tree); read.failed())
            return read;

        juce::MemoryOutputStream stream (chunk, false);
        tree.writeToStream (stream);
        return juce::Result::ok();
    }

    // Stops the take and lets the processor turn it into a vault file, as in a session: audio keeps
    // running while the take fades out, and the processor's timer converts it.
    juce::Result finishTake (KestrixProcessor& processor, int blockSize)
    {
        processor.vaultMessage.clear();
        processor.vaultTakeAction();

        juce::AudioBuffer<float> block (processor.getTotalNumOutputChannels(), blockSize);
        juce::MidiBuffer noMidi;

        for (int waited = 0; waited < 20000 && processor.lastVaultFile.isEmpty() && processor.vaultMessage.isEmpty(); waited += 30)
        {
            block.clear();
            processor.processBlock (block, noMidi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        }

        if (processor.lastVaultFile.isEmpty())
            return juce::Result::fail ("the take was not saved: " + (processor.vaultMessage.isNotEmpty() ? processor.vaultMessage : juce::String ("timed out")));

        say ("take      " + processor.lastVaultFile);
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
        if (options.sample != juce::File())
        {
            setenv ("KESTRIX_AUTOLOAD", options.sample.getFullPathName().toRawUTF8(), 1);
            setenv ("KESTRIX_AUTOLOOP", options.sustainLoop ? "1" : "0", 1);
        }

        // A host cannot press the plug-in's take button, so a take renders through the processor
        // linked into this tool: the same code as the bundle, recorded by its own recorder.
        std::unique_ptr<juce::AudioProcessor> plugin;
        KestrixProcessor* inProcess = nullptr;

        if (options.take)
        {
            auto processor = std::make_unique<KestrixProcessor>();
            inProcess = processor.get();
            plugin = std::move (processor);
        }
        else
        {
            juce::String error;
            plugin = loadVst3 (options.bundle, options.sampleRate, options.blockSize, error);

            if (plugin == nullptr)
                return fail (error);
        }

        if (options.preset.isNotEmpty())
        {
            juce::MemoryBlock presetState;
            if (const auto found = presetStateChunk (options.preset, presetState); found.failed())
                return fail (found.getErrorMessage());
            const auto state = inProcess != nullptr ? presetState : hostedStateFor (presetState);
            plugin->setStateInformation (state.getData(), (int) state.getSize());
        }

        if (options.loadState != juce::File())
        {
            juce::MemoryBlock state;
            if (! options.loadState.loadFileAsData (state) || state.isEmpty())
                return fail ("cannot read the state file " + options.loadState.getFullPathName());
            plugin->setStateInformation (state.getData(), (int) state.getSize());
        }

        for (const auto& setting : options.parameters)
        {
            auto* parameter = inProcess != nullptr ? inProcess->parameters.getParameter (setting.id)
                                                   : findHostedParameter (dynamic_cast<juce::AudioPluginInstance&> (*plugin), setting.id);

            if (parameter == nullptr)
                return fail ("the plug-in does not publish parameter " + setting.id);

            parameter->setValueNotifyingHost (params::normalisedValue ((params::Index) params::indexOf (setting.id), setting.value));
        }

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
            inProcess->vaultTakeAction();
            if (inProcess->vaultMessage.isNotEmpty())
                return fail ("the take did not start: " + inProcess->vaultMessage);
        }

        const auto longRender = sequence.getEndTime() + options.tailSeconds > 30.0;
        int lastReported = -1;

        const auto audio = renderSequence (*plugin, sequence, options.sampleRate, options.blockSize, options.tailSeconds, [&] (double done)
                                           {
            const auto percent = (int) (done * 10.0) * 10;
            if (longRender && percent != lastReported)
            {
                lastReported = percent;
                std::cerr << "rendering " << percent << " %\r" << std::flush;
            } });

        if (inProcess != nullptr)
            if (const auto taken = finishTake (*inProcess, options.blockSize); taken.failed())
                return fail (taken.getErrorMessage());

        plugin->releaseResources();

        if (longRender)
            std::cerr << std::endl;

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
                                               "         [--load-state FILE] [--save-state FILE] [--take] [--summary] [--rate HZ] [--block N] [--tail S] [--bundle PATH]",
                                               runRender } };
} // namespace
} // namespace kx::tool
