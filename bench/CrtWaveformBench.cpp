/*
 * Times one repaint of the waveform view over a minute-long stereo tone in three cases: the whole
 * sample from the peak overview, a 10,000-frame zoom, and the whole view with eight playheads.
 * Each case loads the file into a fresh processor, sets trim, fades and sustain loop, and
 * optionally zooms. It then runs one audio block of note-ons so voices are sounding before the
 * view follows the token and playheads. Only painting into an off-screen image is timed.
 */
#include "BenchSupport.h"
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
    static const juce::File file = kx::bench::writeStereoTone ("kestrix-bench-waveform-tone.wav", toneRate, toneSeconds, [] (double t)
                                                               {
        // A 0.25 Hz swell makes the level rise and fall every four seconds.
        const auto swell = (float) (0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 0.25 * t));
        return std::pair { swell * 0.7f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * t),
                           swell * 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 331.0 * t) }; });
    return file;
}

using WaveformBenchEnvironment = kx::bench::BenchEnvironment;

/** One repaint of the screen as the editor asks for it every frame; visibleFrames 0 is the whole
    sample, drawn from the peak overview, with a playhead for each voice sounding. */
void paintWaveformSixtySecondsStereo (benchmark::State& state, double visibleFrames, int voices)
{
    const WaveformBenchEnvironment environment;
    kx::KestrixProcessor processor;

    if (const auto result = processor.loadSampleFile (minuteOfTone()); result.failed())
    {
        state.SkipWithError (result.getErrorMessage().toRawUTF8());
        return;
    }

    // The trim runs from frame 96,000 to 2,640,000, that is 2 s to 55 s.
    processor.token.setTrim (toneRate * 2, toneRate * 55);
    processor.token.setFadeIn (800.0f, 3);
    processor.token.setFadeOut (1500.0f, 4);
    processor.token.setSustainLoop (true);

    kx::StatusLine status;
    kx::CrtWaveform waveform (processor, status);
    waveform.setSize (waveformWidth, waveformHeight);

    if (visibleFrames > 0.0)
        waveform.zoomBy (visibleFrames / (toneRate * toneSeconds), waveform.toX (toneRate * 20));

    // A block of 4,800 frames is one tenth of a second at 48 kHz.
    processor.prepareToPlay (toneRate, 4800);
    juce::AudioBuffer<float> block (2, 4800);
    juce::MidiBuffer notes;
    for (int voice = 0; voice < voices; ++voice)
        notes.addEvent (juce::MidiMessage::noteOn (1, 48 + 2 * voice, 0.8f), 0);
    processor.processBlock (block, notes);
    // These follow calls come after processBlock so the view picks up the token edits and the
    // playheads of voices just started.
    waveform.followToken();
    waveform.followPlayheads();

    juce::Image image (juce::Image::ARGB, waveformWidth, waveformHeight, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        waveform.paintEntireComponent (g, false);
    }

    // The span of frames between points 7 pixels in from each edge, so the zoom actually reached
    // can be checked against the request.
    state.counters["visible_frames"] = waveform.toSample ((float) waveformWidth - 7.0f) - waveform.toSample (7.0f);
    state.counters["voices"] = processor.engine.activeVoiceCount.load();
}
BENCHMARK_CAPTURE (paintWaveformSixtySecondsStereo, full_view_peaks, 0.0, 0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintWaveformSixtySecondsStereo, ten_thousand_frames_direct, 10000.0, 0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (paintWaveformSixtySecondsStereo, full_view_peaks_eight_playheads, 0.0, 8)->Unit (benchmark::kMicrosecond);
} // namespace
