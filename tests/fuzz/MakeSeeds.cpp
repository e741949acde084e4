// Writes the seed corpora from files the program itself makes: kestrix_fuzz_seeds CORPUS_FOLDER
#include "fuzz/targets/FuzzSupport.h"
#include "fuzz/targets/FuzzTargets.h"
#include "library/FactoryContent.h"

#include <cmath>
#include <iostream>

namespace
{

using namespace kx;

// Returns the file's bytes as one block, for the seeds that copy a file the program wrote.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

void writeSeed (const juce::File& corpus, const juce::String& target, const juce::String& name, const juce::MemoryBlock& bytes)
{
    // A seed goes to corpus/target/seed-name, e.g. corpus/HostState/seed-empty. The target folder
    // is created first so replaceWithData has a parent to write into.
    const auto file = corpus.getChildFile (target).getChildFile ("seed-" + name);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    std::cout << file.getFullPathName() << " (" << bytes.getSize() << " bytes)\n";
}

void hostStates (const juce::File& corpus)
{
    // freshProcessor puts the shared processor back to its first state, so the "empty" chunk is
    // what a newly prepared instance reports.
    auto& processor = fuzz::freshProcessor();
    juce::MemoryBlock chunk;

    processor.getStateInformation (chunk);
    writeSeed (corpus, "HostState", "empty", chunk);

    // The "token" seed loads the shared sine, then sets trim, fades, sustain loop and two switched
    // parameters. Its chunk therefore carries a sample reference with edits and non-default
    // parameter values.
    processor.loadSampleFile (fuzz::tokenSampleFile());
    processor.token.setTrim (441.0, 19845.0);
    processor.token.setFadeIn (12.0f, 2);
    processor.token.setFadeOut (80.0f, 4);
    processor.token.setSustainLoop (true);
    processor.parameters.getParameter (params::ids[params::reverseOn])->setValueNotifyingHost (1.0f);
    processor.parameters.getParameter (params::ids[params::lofiOn])->setValueNotifyingHost (1.0f);
    processor.getStateInformation (chunk);
    writeSeed (corpus, "HostState", "token", chunk);

    // The "missing-token" seed is the same kind of tree with the sample path pointed elsewhere. It
    // is written directly as a value tree stream, the form the host-state target checks
    // getStateInformation against.
    auto missing = processor.buildStateTree (true);
    missing.getChildWithName (state::kSample).setProperty (state::kPath, "/nowhere/Gone A2.wav", nullptr);
    // The block is emptied and the stream opened without appending, so the tree's bytes start at
    // offset zero.
    chunk.reset();
    juce::MemoryOutputStream stream (chunk, false);
    missing.writeToStream (stream);
    // Flushing trims the external block to what was written, which matters because the stream is
    // still alive when the block is used.
    stream.flush();
    writeSeed (corpus, "HostState", "missing-token", chunk);
}

void presets (const juce::File& corpus)
{
    auto& processor = fuzz::freshProcessor();
    // One user preset saved from a processor holding the token with a sustain loop, then found
    // again by its name.
    processor.loadSampleFile (fuzz::tokenSampleFile());
    processor.token.setSustainLoop (true);
    processor.savePreset ("Seed Token");
    writeSeed (corpus, "Preset", "user", bytesOf (processor.presets.find ("Seed Token")));

    // The first preset the list returns is taken as the factory seed.
    const auto factory = processor.presets.list().getFirst();
    writeSeed (corpus, "Preset", "factory", bytesOf (factory.file));
}

void library (const juce::File& corpus)
{
    // The library seed works in the scratch folder. Three copies of the token sine get names that
    // differ in case, numbering and note name, and they are imported before two entries are saved.
    const auto folder = fuzz::scratchFolder().getChildFile ("seed-library");
    const auto samples = folder.getChildFile ("Drums");
    samples.createDirectory();

    for (const auto* name : { "Kick 1.wav", "kick 10.wav", "Snare C3.wav" })
        fuzz::tokenSampleFile().copyFileTo (samples.getChildFile (name));

    FileBackedLibraryStore store (folder.getChildFile ("library.xml"));
    store.importFolder (samples, "*.wav");

    SampleMetadata metadata;
    metadata.rootNote = 48;
    metadata.favorite = true;
    metadata.collections.add ("Set A");
    metadata.sustainLoop = true;
    metadata.loopStart = 100.0;
    metadata.loopEnd = 4000.0;
    // One entry with full metadata, including collection, favourite and loop points, for an
    // imported file.
    store.save (samples.getChildFile ("Snare C3.wav").getFullPathName(), metadata);
    // Default metadata for a path with no file behind it puts an entry for an absent sample into
    // the file.
    store.save ("/nowhere/Missing.wav", {});
    writeSeed (corpus, "Library", "imported", bytesOf (store.getLibraryFile()));

    // Names that the writer escapes and wraps, for the store's reader of its exact form.
    FileBackedLibraryStore awkward (folder.getChildFile ("awkward.xml"));
    // The analysis text and first path hold quotes, angle brackets, ampersands, a tab and
    // non-ASCII bytes. The second path repeats one phrase five times to make a long folder name.
    metadata.analysis = "pitch \"C#4\" > 0.9 & <steady>";
    awkward.save (juce::String (juce::CharPointer_UTF8 ("/Samples & Loops/Ch\xc5\x93ur <\"one\">/\xe9\x9f\xb3\ttab ^`.wav")), metadata);
    awkward.save ("/Samples/" + juce::String::repeatedString ("a long folder name ", 5) + "/Kick.wav", {});
    writeSeed (corpus, "Library", "awkward", bytesOf (awkward.getLibraryFile()));
}

void audio (const juce::File& corpus)
{
    // A 220 Hz sine at half scale, 0.3 s long: 0.3 * 22050 = 6615 mono frames.
    constexpr double rate = 22050.0;
    juce::AudioBuffer<float> sine (1, (int) (0.3 * rate));

    for (int frame = 0; frame < sine.getNumSamples(); ++frame)
        sine.setSample (0, frame, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * frame / rate));

    SampleLoader loader;
    loader.registerBasicFormats();
    juce::MemoryBlock wav;

    for (auto* format : loader.formatManager)
    {
        juce::MemoryBlock encoded;
        // 16 bits where the format offers that depth, otherwise 0 is passed as the depth. A format
        // that returns no writer is skipped.
        const auto bits = format->getPossibleBitDepths().contains (16) ? 16 : 0;
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (new juce::MemoryOutputStream (encoded, false), rate, 1, bits, {}, 0));

        if (writer == nullptr)
            continue;

        writer->writeFromAudioSampleBuffer (sine, 0, sine.getNumSamples());
        // Destroying the writer finishes the encoding into the block before it is read.
        writer.reset();

        // The seed is named after the format's first extension without its dot, e.g. ".wav" gives
        // seed-wav. It is framed with that same extension.
        const auto extension = format->getFileExtensions()[0];
        writeSeed (corpus, "Audio", extension.substring (1), fuzz::audioInput (extension, encoded));

        // The first format that encodes supplies the bytes for the no-extension seed and for the
        // ffmpeg source file.
        if (wav.isEmpty())
            wav = encoded;
    }

    // The empty extension is the last entry of audioExtensions, so this seed makes runAudio decode
    // a file with no extension.
    writeSeed (corpus, "Audio", "no-extension", fuzz::audioInput ({}, wav));

    // The system's decoders read what the basic formats do not; their seeds come from the ffmpeg tool.
    const auto source = fuzz::scratchFolder().getChildFile ("seed.wav");
    source.replaceWithData (wav.getData(), wav.getSize());

    // ffmpeg converts the source at 32 kbit/s and picks the output format from the file name. If
    // it cannot start, runs past 60 seconds or exits with an error, that seed is reported and
    // skipped, and the other extensions still run.
    for (const auto* extension : { ".mp3", ".m4a", ".opus", ".caf" })
    {
        const auto encoded = fuzz::scratchFolder().getChildFile (juce::String ("seed") + extension);
        juce::ChildProcess ffmpeg;

        if (! ffmpeg.start (juce::StringArray { "ffmpeg", "-loglevel", "error", "-y", "-i", source.getFullPathName(), "-b:a", "32k", encoded.getFullPathName() })
            || ! ffmpeg.waitForProcessToFinish (60000) || ffmpeg.getExitCode() != 0)
        {
            std::cerr << "ffmpeg could not make a " << extension << " seed\n";
            continue;
        }

        writeSeed (corpus, "Audio", juce::String (extension).substring (1), fuzz::audioInput (extension, bytesOf (encoded)));
    }
}

/** The analysis input: layout, repeats, region, alignment, name, then float frames. */
juce::MemoryBlock analysisInput (int rateIndex, int channels, int repeats, const juce::String& name, const std::vector<float>& frames)
{
    juce::MemoryBlock input;
    // The eleven bytes follow the order runAnalysis reads them. Layout is the rate index with 0x80
    // for stereo, and repeats is stored minus one because the reader adds one back, so 64 is
    // stored as 63. Four zero bytes then make the region's first and end fields 0, which frameAt
    // reads as the whole sample. Alignment and radius come next, then the name length, whose low
    // five bits alone are read, so names here stay under 32 bytes.
    const std::uint8_t header[] = { (std::uint8_t) (rateIndex | (channels == 2 ? 0x80 : 0)), (std::uint8_t) (repeats - 1),
                                    0, 0, 0, 0, 0x00, 0x80, 0x40, 0x00, (std::uint8_t) name.getNumBytesAsUTF8() };
    input.append (header, sizeof (header));
    input.append (name.toRawUTF8(), name.getNumBytesAsUTF8());
    input.append (frames.data(), frames.size() * sizeof (float));
    return input;
}

void analysis (const juce::File& corpus)
{
    std::vector<float> cycles;

    // 80 frames holding two cycles of period 40. At rate index 0 (8000 Hz) that is 200 Hz, and 64
    // repeats make 5120 frames.
    for (int frame = 0; frame < 80; ++frame)
        cycles.push_back (0.7f * (float) std::sin (juce::MathConstants<double>::twoPi * frame / 40.0));

    writeSeed (corpus, "Analysis", "sine-8k", analysisInput (0, 1, 64, "Pad Eb", cycles));

    std::vector<float> saw;

    // A ramp repeating every 147 frames, from -0.4 to just under 0.4, with the right channel the
    // negation of the left, pushed interleaved. At 44100 Hz it is 300 Hz, and 441 * 64 = 28224
    // frames after repeating.
    for (int frame = 0; frame < 441; ++frame)
    {
        const auto value = 0.8f * (float) (frame % 147) / 147.0f - 0.4f;
        saw.push_back (value);
        saw.push_back (-value);
    }

    writeSeed (corpus, "Analysis", "saw-stereo-44k", analysisInput (3, 2, 64, "Bass_E1_soft", saw));

    std::vector<float> decay;
    // A fixed seed gives the same noise in every run. It falls by a factor of e every 900 frames,
    // and 4 repeats of 4096 frames make 16384 frames at 48000 Hz.
    juce::Random random (42);

    for (int frame = 0; frame < 4096; ++frame)
        decay.push_back ((random.nextFloat() - 0.5f) * std::exp (-frame / 900.0f));

    writeSeed (corpus, "Analysis", "decaying-noise-48k", analysisInput (4, 1, 4, "C3 kick b", decay));
}

juce::MemoryBlock textInput (const juce::String& text)
{
    // The text's UTF-8 bytes, with no terminating zero.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// What hosts and file managers drag: URLs, paths after a track name, clip descriptions, bare names.
void sessionDrags (const juce::File& corpus)
{
    const auto token = kx::fuzz::tokenSampleFile().getFullPathName();
    // The token path as a file URL, with spaces written as %20 and a CRLF ending.
    writeSeed (corpus, "SessionDrag", "file-url", textInput ("file://" + token.replace (" ", "%20") + "\r\n"));
    // A track name joined straight to the absolute path, with no separator.
    writeSeed (corpus, "SessionDrag", "track-then-path", textInput ("Audio 1" + token));
    // The path inside clip markup whose start and end attributes are whole numbers; the next seed
    // uses fractional ones.
    writeSeed (corpus, "SessionDrag", "clip-in-samples",
               textInput ("<clip name=\"Lead\" start=\"2205\" end=\"11025\"><source path=\"" + token + "\"/></clip>"));
    writeSeed (corpus, "SessionDrag", "clip-in-seconds", textInput ("<event start=\"0.05\" end=\"0.25\">" + token + "</event>"));
    // The last two seeds give a bare name with no path, and a quoted tilde path on one line
    // followed by a name on the next.
    writeSeed (corpus, "SessionDrag", "bare-name", textInput ("Token C3"));
    writeSeed (corpus, "SessionDrag", "home-line", textInput ("\"~/missing take.aif\"\nToken\n"));
}

} // namespace

int main (int argc, char** argv)
{
    // Exactly one argument is accepted; any other count prints the usage line and exits with 2.
    if (argc != 2)
    {
        std::cerr << "usage: kestrix_fuzz_seeds CORPUS_FOLDER\n";
        return 2;
    }

    // The folder is resolved against the working directory, and each generator below creates its
    // own subfolders in it.
    const auto corpus = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    hostStates (corpus);
    presets (corpus);
    library (corpus);
    audio (corpus);
    sessionDrags (corpus);
    analysis (corpus);
    return 0;
}
