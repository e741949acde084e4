/*
 * Measures the sampler engine rendering a stack of identical notes on a looping noise-and-tone
 * sample, in plain repitch mode over several voice counts and pitch ratios and in stretch mode at
 * ratio 1.5. The notes start in one untimed block, and only the later blocks, rendered with an
 * empty MIDI buffer, are timed. Afterwards the run is marked as an error if the active voice count
 * no longer equals the number of notes started.
 */
#include "engine/SamplerEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double engineRate = 48000.0;
constexpr int blockSize = 512;

/** Two seconds of stereo noise and tones at 44.1 kHz, looped so that voices never run out. */
kx::SampleDataPtr makeBenchSample()
{
    auto data = std::make_shared<kx::SampleData>();
    data->sampleRate = 44100.0;
    data->buffer.setSize (2, 88200);
    juce::Random random (1);

    for (int channel = 0; channel < 2; ++channel)
        for (int frame = 0; frame < data->buffer.getNumSamples(); ++frame)
            data->buffer.setSample (channel, frame,
                                    0.4f * (float) std::sin (0.06 * (channel + 1) * frame) + 0.2f * random.nextFloat());

    data->hasLoop = true;
    // The loop runs from 0.1 s in to 200 frames before the buffer's end, so held notes keep
    // cycling through it.
    data->loopStart = 4410;
    data->loopEnd = 88000;
    return data;
}

/** Renders blocks with numVoices voices at the given pitch ratio and reports the time per voice and sample. */
void renderVoices (benchmark::State& state, int numVoices, double ratio, bool stretch)
{
    auto engine = std::make_unique<kx::SamplerEngine>();
    engine->prepare (engineRate, blockSize);
    engine->params.voices = 16;
    engine->params.stretchMode = stretch;

    // The ratio becomes a note offset from 60 plus fine tuning in cents: ratio 1.5 gives 7.02
    // semitones, so note 67 and about 1.96 cents; ratios 2 and 4 give notes 72 and 84 with no fine
    // tuning.
    const auto semitones = 12.0 * std::log2 (ratio);
    const auto note = (int) std::floor (semitones);
    engine->params.tuneFine = (float) ((semitones - note) * 100.0);
    engine->setSample (makeBenchSample());

    juce::MidiBuffer notes;

    for (int i = 0; i < numVoices; ++i)
        notes.addEvent (juce::MidiMessage::noteOn (1, 60 + note, 1.0f), 0);

    juce::AudioBuffer<float> buffer (2, blockSize);
    const juce::MidiBuffer none;
    // Starting the notes here, outside the timed loop, keeps note-on work out of the measurement.
    engine->process (buffer, notes);

    for (auto _ : state)
    {
        engine->process (buffer, none);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    if (engine->activeVoiceCount.load() != numVoices)
        state.SkipWithError ("voices ended during the run");

    // numVoices * 512 voice-samples per round, inverted, so 16 voices at 80 us per block read as
    // about 9.8 ns per voice-sample.
    state.counters["time_per_voice_sample"] =
        benchmark::Counter ((double) numVoices * blockSize,
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void samplerRepitch (benchmark::State& state)
{
    renderVoices (state, (int) state.range (0), (double) state.range (1), false);
}

void samplerStretch (benchmark::State& state)
{
    renderVoices (state, (int) state.range (0), 1.5, true);
}
} // namespace

// Every pairing of 1, 8 and 16 voices with ratios 1, 2 and 4 gives nine runs.
BENCHMARK (samplerRepitch)->ArgNames ({ "voices", "ratio" })->ArgsProduct ({ { 1, 8, 16 }, { 1, 2, 4 } });
BENCHMARK (samplerStretch)->ArgNames ({ "voices" })->Arg (1)->Arg (8)->Arg (16);
