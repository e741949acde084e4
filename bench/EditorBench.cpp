#include "BenchSupport.h"
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace kx
{

struct KestrixEditorProbe
{
    KestrixEditor& editor;

    /** From the full view of a sample this long to one this many frames wide. */
    void zoomToFrames (double frames, double sampleFrames)
    {
        auto& waveform = editor.waveform;
        juce::Image scratch (juce::Image::RGB, waveform.getWidth(), waveform.getHeight(), true);
        juce::Graphics g (scratch);
        waveform.paintEntireComponent (g, true);
        waveform.zoomBy (frames / sampleFrames, (float) waveform.getWidth() * 0.5f);
    }
};

} // namespace kx

namespace
{
constexpr double fileRate = 48000.0;

const juce::File& minuteLongTone()
{
    static const juce::File file = kx::bench::writeStereoTone ("kestrix-bench-editor-tone.wav", fileRate, 60, [] (double t)
                                                               {
        const auto envelope = (float) std::exp (-0.05 * t);
        return std::pair { envelope * 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 110.0 * t),
                           envelope * 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 165.0 * t) }; });
    return file;
}

/** A scratch content folder and the framework's message thread, set up once on the benchmark's
    (main) thread. */
void ensureGui()
{
    static const kx::bench::BenchEnvironment environment;
}

kx::KestrixProcessor& processorWithMinuteLongToken()
{
    static auto processor = []
    {
        auto p = std::make_unique<kx::KestrixProcessor>();
        p->loadSampleFile (minuteLongTone());
        return p;
    }();
    return *processor;
}

// One frame of the editor while it changes: its tick, then the whole window painted as the host would.
void tickAndPaint (benchmark::State& state, double zoomFrames)
{
    ensureGui();
    kx::KestrixEditor editor (processorWithMinuteLongToken());
    editor.setSize (1421, 895);
    if (zoomFrames > 0.0)
        kx::KestrixEditorProbe { editor }.zoomToFrames (zoomFrames, fileRate * 60.0);

    juce::Image frame (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);

    for (auto _ : state)
    {
        editor.tick();
        juce::Graphics g (frame);
        editor.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}

void editorTickAndPaintFullView (benchmark::State& state) { tickAndPaint (state, 0.0); }
void editorTickAndPaintTenThousandFrames (benchmark::State& state) { tickAndPaint (state, 10000.0); }

// Construction to the first painted frame, with the cabinet picture already in the image cache.
void editorOpen (benchmark::State& state)
{
    ensureGui();
    auto& processor = processorWithMinuteLongToken();
    {
        kx::KestrixEditor warmUp (processor);
    }

    for (auto _ : state)
    {
        kx::KestrixEditor editor (processor);
        juce::Image frame (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);
        juce::Graphics g (frame);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (frame.getPixelAt (700, 400));
    }
}

BENCHMARK (editorTickAndPaintFullView)->Unit (benchmark::kMillisecond);
BENCHMARK (editorTickAndPaintTenThousandFrames)->Unit (benchmark::kMillisecond);
BENCHMARK (editorOpen)->Unit (benchmark::kMillisecond);

} // namespace
