/*
 * Renders a token's sampler and character chain offline for one note or a kit of notes and writes
 * the result as WAV files into the vault folder. printNote and printKit pick the destination, call
 * printOne, which runs renderNote and trimAndFade before the writer, and rescan the store on
 * success. The remaining functions turn kit-scale, bit-depth and stereo settings into next values
 * and display text.
 */
#include "vault/Printer.h"

#include "engine/RootNoteDetector.h"

#include <cmath>
#include <memory>

namespace kx::vault
{

namespace
{
    constexpr int blockFrames = 512;
    constexpr int tailFrames = 480;
    constexpr int fadeOutFrames = 96;
    // Silence must last longer than this many frames in a row before rendering may stop early.
    constexpr int silentRunFrames = 4799;
    constexpr int oneShotMinimumFrames = 2400;
    constexpr float audibleLevel = 0.0001f;
    constexpr double loopHoldSeconds = 2.0;
    constexpr double maxHoldSeconds = 30.0;
    constexpr double maxRenderSeconds = 60.0;
    constexpr juce::uint8 fullVelocity = 127;

    // Semitone offsets from the root per pad, one row per scale in the order of kitScaleName's
    // names; root 60 with scale 0 gives 60, 62, 63, 65, 67, 68, 70 and 72.
    constexpr std::array<std::array<int, padsPerKit>, numKitScales> kitIntervals { {
        { 0, 2, 3, 5, 7, 8, 10, 12 },
        { 0, 2, 4, 5, 7, 9, 11, 12 },
        { 0, 1, 2, 3, 4, 5, 6, 7 },
    } };

    const juce::String silentText = "The token rendered silent - nothing printed.";

    int clampNote (int note) noexcept
    {
        return juce::jlimit (0, 127, note);
    }

    int renderLimit (double releaseMs, double heldSeconds) noexcept
    {
        const auto seconds = releaseMs / 1000.0 + heldSeconds + 5.0;
        // Release, held time and five seconds of margin, capped at maxRenderSeconds: a 200 ms
        // release held 2 s gives 7.2 s of frames.
        return seconds < 1.0 ? (int) fileRate : (int) (juce::jmin (seconds, maxRenderSeconds) * fileRate);
    }

    void prepareMidi (juce::MidiBuffer& midi, int note, int pos, int noteOffFrame, bool& noteOffSent)
    {
        midi.clear();

        // The note starts only in the first block; the note-off goes at its offset inside the
        // block containing noteOffFrame, and only once.
        if (pos == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, fullVelocity), 0);

        if (! noteOffSent && noteOffFrame >= pos && noteOffFrame < pos + blockFrames)
        {
            midi.addEvent (juce::MidiMessage::noteOff (1, note, (juce::uint8) 0), noteOffFrame - pos);
            noteOffSent = true;
        }
    }

    juce::String noteName (int note)
    {
        return RootNoteDetector::noteName (note);
    }

    Outcome failure (const juce::String& text)
    {
        return { juce::Result::fail (text), text };
    }
} // namespace

double expectedSeconds (const SampleData& sample, const SamplerEngine::Params& params, int note, int root)
{
    // A looping sample does not end by itself, so it is held for a fixed time.
    if (sample.hasLoop)
        return loopHoldSeconds;

    const auto semitones = params.tuneFine / 100.0 + params.tuneCoarse + note - root;
    const auto ratio = params.stretchMode ? 1.0 : std::pow (2.0, semitones / 12.0);
    // One second of sample played 12 semitones above the root runs at ratio 2, so it lasts 0.5 s
    // and is held 0.52 s; stretch mode keeps the ratio at 1.
    const auto seconds = sample.buffer.getNumSamples() / sample.sampleRate / juce::jmax (ratio, 0.000001);
    return juce::jmin (seconds + 0.02, maxHoldSeconds);
}

Render renderNote (const Token& token, int note)
{
    const auto& sample = *token.sample;
    auto params = token.engine;
    // Only this copy of the params is changed; the token keeps its glide mode.
    params.glideMode = 0;

    auto engine = std::make_unique<SamplerEngine>();
    engine->prepare (fileRate, blockFrames);
    engine->setSample (token.sample);
    engine->rootNote = clampNote (token.rootNote);
    engine->params = params;

    CharacterChain chain;
    chain.prepare (fileRate, blockFrames, 2);

    const auto heldSeconds = expectedSeconds (sample, params, note, token.rootNote);
    const auto limit = renderLimit (params.release, heldSeconds);
    const auto noteOffFrame = (int) (heldSeconds * fileRate);
    const auto gain = juce::Decibels::decibelsToGain (token.outputGainDb);
    const auto stopsWithoutNoteOff = ! sample.hasLoop && params.oneShot;

    // One spare block of room; count clamps the last block, so nothing past limit is copied.
    Render render { juce::AudioBuffer<float> (2, limit + blockFrames), 0 };
    render.audio.clear();
    juce::AudioBuffer<float> block (2, blockFrames);
    juce::MidiBuffer midi;
    auto noteOffSent = false;
    auto silentRun = 0;
    // pos aliases framesRendered, so the returned render reports how far rendering got.
    auto& pos = render.framesRendered;

    while (pos < limit)
    {
        prepareMidi (midi, note, pos, noteOffFrame, noteOffSent);
        engine->process (block, midi);
        chain.process (block, token.chain);
        block.applyGain (gain);

        const auto count = juce::jmin (blockFrames, limit - pos);

        for (int channel = 0; channel < 2; ++channel)
            render.audio.copyFrom (channel, pos, block, channel, 0, count);

        pos += count;
        // getMagnitude covers both channels, so only a block quiet on both extends the silent run;
        // any audible block resets it.
        silentRun = block.getMagnitude (0, count) < audibleLevel ? silentRun + count : 0;

        // Stops early only once the tail is quiet: after the note-off, or for a non-looping
        // one-shot past oneShotMinimumFrames; otherwise it runs to limit.
        if (silentRun > silentRunFrames && (noteOffSent || (stopsWithoutNoteOff && pos > oneShotMinimumFrames)))
            break;
    }

    return render;
}

int trimAndFade (juce::AudioBuffer<float>& audio, int framesRendered)
{
    auto lastAudible = -1;

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        const auto* samples = audio.getReadPointer (channel);

        // Scans backwards and stops at the latest audible frame found so far, so lastAudible ends
        // as the latest audible frame over all channels.
        for (int i = framesRendered; --i > lastAudible;)
        {
            if (std::abs (samples[i]) >= audibleLevel)
            {
                lastAudible = i;
                break;
            }
        }
    }

    if (lastAudible < 0)
        return 0;

    // lastAudible 1000 of 5000 rendered frames gives length 1481, faded over its last 96 frames.
    const auto length = juce::jmin (lastAudible + 1 + tailFrames, framesRendered);
    const auto fadeFrames = juce::jmax (1, juce::jmin (length, fadeOutFrames));

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int j = 0; j < fadeFrames; ++j)
            audio.setSample (channel, length - 1 - j, audio.getSample (channel, length - 1 - j) * (float) j / (float) fadeFrames);

    return length;
}

Writer printOne (const Token& token, int note, const juce::File& dest, const Settings& settings)
{
    Writer writer;

    if (token.sample == nullptr)
    {
        writer.error = "No sample loaded.";
        return writer;
    }

    if (token.sample->buffer.getNumSamples() == 0)
    {
        writer.error = silentText;
        return writer;
    }

    auto render = renderNote (token, note);
    const auto length = trimAndFade (render.audio, render.framesRendered);

    if (length == 0)
    {
        writer.error = silentText;
        return writer;
    }

    // Only the first length frames of the buffer are written, in stereo at fileRate.
    juce::MemoryAudioSource source (render.audio, false);
    writer.writeFromSource (dest, source, length, 2, fileRate, settings);
    return writer;
}

Outcome printNote (const Token& token, int note, Store& store, const Settings& settings)
{
    const auto& dir = store.getFolder();

    if (const auto created = Store::ensureDir (dir); created.failed())
        return failure (created.getErrorMessage());

    const auto stem = legalStem (token.name, stemLength);
    const auto dest = freeFileName (dir.getChildFile (stem + " " + noteName (note) + ".wav"));

    if (const auto printed = printOne (token, note, dest, settings); ! printed.wasOk())
        return failure (printed.error);

    store.rescan();
    return { juce::Result::ok(), "PRINTED / " + dest.getFileName().toUpperCase() };
}

Outcome printKit (const Token& token, int scale, Store& store, const Settings& settings,
                  const std::function<void (int done, int total)>& progress)
{
    const auto& dir = store.getFolder();

    if (const auto created = Store::ensureDir (dir); created.failed())
        return failure (created.getErrorMessage());

    const auto stem = legalStem (token.name, stemLength);
    const auto folder = freeFolderName (dir.getChildFile (stem + " KIT " + kitScaleName (scale) + " " + noteName (token.rootNote)));

    if (const auto created = Store::ensureDir (folder); created.failed())
        return failure (created.getErrorMessage());

    const auto notes = kitNotes (token.rootNote, scale);

    for (size_t pad = 0; pad < notes.size(); ++pad)
    {
        const auto padName = juce::String (pad + 1).paddedLeft ('0', 2) + " " + stem + " " + noteName (notes[pad]) + ".wav";

        if (const auto printed = printOne (token, notes[pad], folder.getChildFile (padName), settings); ! printed.wasOk())
        {
            // A failed pad removes the whole kit folder, so no partial kit stays in the vault.
            folder.deleteRecursively();
            return failure (printed.error);
        }

        if (progress)
            progress ((int) pad + 1, (int) notes.size());
    }

    store.rescan();
    return { juce::Result::ok(), "KIT PRINTED / " + folder.getFileName().toUpperCase() + " / 8 PADS" };
}

juce::String kitScaleName (int scale)
{
    static const juce::StringArray names { "MINOR", "MAJOR", "CHROMATIC" };
    // Out-of-range scales clamp to the nearest name, as in kitNotes.
    return names[juce::jlimit (0, numKitScales - 1, scale)];
}

std::array<int, padsPerKit> kitNotes (int root, int scale)
{
    const auto& intervals = kitIntervals[(size_t) juce::jlimit (0, numKitScales - 1, scale)];
    std::array<int, padsPerKit> notes {};

    for (size_t pad = 0; pad < notes.size(); ++pad)
        notes[pad] = clampNote (root + intervals[pad]);

    return notes;
}

juce::String stereoText (bool stereo)
{
    return stereo ? "VAULT CUTS STEREO" : "VAULT CUTS MONO (L+R)";
}

int nextBitDepth (int bits)
{
    // Anything under 24 goes to 24, and 24 or more goes back to 16.
    return bits < 24 ? 24 : 16;
}

juce::String bitDepthText (int bits)
{
    return bits >= 24 ? "VAULT CUTS 24-BIT" : "VAULT CUTS 16-BIT (S2400 NATIVE)";
}

int nextKitScale (int scale)
{
    // Cycles through the scales, wrapping from the last back to 0.
    return (scale + 1) % numKitScales;
}

juce::String kitScaleText (int scale)
{
    return "KIT PADS FOLLOW " + kitScaleName (scale) + " FROM THE ROOT";
}

} // namespace kx::vault
