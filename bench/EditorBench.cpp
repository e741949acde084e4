#include "BenchSupport.h"
#include "editor/PluginEditor.h"
#include "editor/RepaintLog.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdint>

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

// Eight voices sounding: a block of audio moves their playheads (not timed), then the editor's
// tick and the repaint of only what it invalidated, as the window does it.
void editorTickAndRepaintEightPlayheads (benchmark::State& state)
{
    ensureGui();
    constexpr int blockFrames = 1600;
    auto& processor = processorWithMinuteLongToken();
    processor.prepareToPlay (fileRate, blockFrames);

    kx::KestrixEditor editor (processor);
    editor.setSize (1421, 895);
    editor.setVisible (true);
    auto* invalidated = new kx::test::RepaintLog (editor);
    editor.setCachedComponentImage (invalidated);

    juce::AudioBuffer<float> block (2, blockFrames);
    juce::MidiBuffer midi;
    for (int voice = 0; voice < 8; ++voice)
        midi.addEvent (juce::MidiMessage::noteOn (1, 40 + 2 * voice, 0.8f), 0);

    juce::Image frame (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);
    std::int64_t repaintedPixels = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        processor.processBlock (block, midi);
        midi.clear();
        invalidated->areas.clear();
        state.ResumeTiming();

        editor.tick();
        juce::Graphics g (frame);
        g.reduceClipRegion (invalidated->areas);
        editor.paintEntireComponent (g, true);
        benchmark::ClobberMemory();

        for (const auto& area : invalidated->areas)
            repaintedPixels += (std::int64_t) area.getWidth() * area.getHeight();
    }

    state.counters["voices"] = processor.engine.activeVoiceCount.load();
    state.counters["repainted_pixels"] = benchmark::Counter ((double) repaintedPixels, benchmark::Counter::kAvgIterations);

    editor.setCachedComponentImage (nullptr);
    midi.addEvent (juce::MidiMessage::allSoundOff (1), 0);
    processor.processBlock (block, midi);
    processor.releaseResources();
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
// A fixed count: the minute-long token keeps all eight voices sounding for every iteration.
BENCHMARK (editorTickAndRepaintEightPlayheads)->Unit (benchmark::kMillisecond)->Iterations (300);

} // namespace
