#include "editor/CrtWaveform.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace
{
constexpr double toneRate = 48000.0;
constexpr int toneSeconds = 60;
constexpr int waveformWidth = 710;
constexpr int waveformHeight = 367;

const juce::File& minuteOfTone()
{
    static const juce::File file = []
    {
        const auto target = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrix-bench-waveform-tone.wav");
        juce::AudioBuffer<float> audio (2, (int) toneRate * toneSeconds);

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto t = i / toneRate;
            const auto swell = (float) (0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 0.25 * t));
            audio.setSample (0, i, swell * 0.7f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * t));
            audio.setSample (1, i, swell * 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 331.0 * t));
        }

        target.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (target);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), toneRate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return target;
    }();
    return file;
}

struct WaveformBenchEnvironment
{
    WaveformBenchEnvironment()
    {
        const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrix-bench-content");
        scratch.createDirectory();
        setenv ("KESTRIX_CONTENT_DIR", scratch.getFullPathName().toRawUTF8(), 1);
        setenv ("KESTRIX_LIBRARY_FILE", scratch.getChildFile ("library.xml").getFullPathName().toRawUTF8(), 1);
        setenv ("KESTRIX_VAULT_DIR", scratch.getChildFile ("vault").getFullPathName().toRawUTF8(), 1);
        unsetenv ("KESTRIX_AUTOLOAD");
    }

    juce::ScopedJuceInitialiser_GUI juce;
};

/** One repaint of the screen as the editor asks for it every frame; visibleFrames 0 is the whole
    sample, drawn from the peak overview. */
void BM_PaintWaveformSixtySecondsStereo (benchmark::State& state, double visibleFrames)
{
    const WaveformBenchEnvironment environment;
    kx::KestrixProcessor processor;

    if (const auto result = processor.loadSampleFile (minuteOfTone()); result.failed())
    {
        state.SkipWithError (result.getErrorMessage().toRawUTF8());
        return;
    }

    processor.token.setTrim (toneRate * 2, toneRate * 55);
    processor.token.setFadeIn (800.0f, 3);
    processor.token.setFadeOut (1500.0f, 4);
    processor.token.setSustainLoop (true);

    kx::CrtWaveform waveform (processor);
    waveform.setSize (waveformWidth, waveformHeight);

    if (visibleFrames > 0.0)
        waveform.zoomBy (visibleFrames / (toneRate * toneSeconds), waveform.toX (toneRate * 20));

    juce::Image image (juce::Image::ARGB, waveformWidth, waveformHeight, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        waveform.paintEntireComponent (g, false);
    }

    state.counters["visible_frames"] = waveform.toSample ((float) waveformWidth - 7.0f) - waveform.toSample (7.0f);
}
BENCHMARK_CAPTURE (BM_PaintWaveformSixtySecondsStereo, full_view_peaks, 0.0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_PaintWaveformSixtySecondsStereo, ten_thousand_frames_direct, 10000.0)->Unit (benchmark::kMicrosecond);
} // namespace
