#include "engine/SampleLoader.h"
#include "plugin/Audition.h"

#include <benchmark/benchmark.h>

namespace
{
/** From a click on a library row to a clip the audio thread can play: the first ten seconds of a
    60 s stereo WAV at 44.1 kHz read and brought to a 48 kHz output. */
void auditionStartSixtySecondWav (benchmark::State& state)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrix-bench-audition.wav");
    {
        constexpr double rate = 44100.0;
        juce::AudioBuffer<float> audio (2, (int) rate * 60);

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            audio.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / rate));
            audio.setSample (1, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 330.0 * i / rate));
        }

        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    kx::SampleLoader loader;
    loader.registerAllFormats();

    for (auto _ : state)
    {
        std::unique_ptr<kx::AuditionPlayer::Clip> clip;

        if (const auto prepared = kx::Audition::prepare (loader.formatManager, file, 48000.0, clip); prepared.failed())
        {
            state.SkipWithError (prepared.getErrorMessage().toRawUTF8());
            break;
        }

        benchmark::DoNotOptimize (clip);
    }

    file.deleteFile();
}
} // namespace

BENCHMARK (auditionStartSixtySecondWav)->Unit (benchmark::kMillisecond);
