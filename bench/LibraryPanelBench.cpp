/*
 * Measures the library panel and the collect action against generated libraries on disk.
 * writeLibrary saves a generated tree as library.xml, and locationsIn points a processor at it
 * with vault and collect folders beside it. NoDialogs lets the panel be built with no file
 * dialogs. The refresh benchmarks time the panel's refresh and one paint of a 311 × 468 screen,
 * with any change made untimed beforehand. The search benchmark cycles a query through keystrokes,
 * and the collect benchmark times collecting a freshly loaded 60-second token into a collect
 * folder that already holds 1,000 files.
 */
#include "BenchSupport.h"
#include "editor/FileDialogs.h"
#include "editor/LibraryPanel.h"
#include "plugin/LibraryActions.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// Index i goes into Pack (i % 50), spreading samples evenly over Pack 0 to Pack 49.
constexpr int kCategories = 50;

juce::File benchFolder (const juce::String& name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
}

/** A library of the given size over 50 categories, written straight from a tree. */
juce::File writeLibrary (const juce::File& folder, int numSamples)
{
    // Clearing first means no file from an earlier run survives into this library.
    folder.deleteRecursively();
    folder.createDirectory();
    const auto tree = kx::bench::generatedLibrary (folder.getChildFile ("Samples"), numSamples, [] (int i)
                                                   { return "Pack " + juce::String (i % kCategories); });
    const auto file = folder.getChildFile ("library.xml");
    tree.createXml()->writeTo (file, {});
    return file;
}

kx::Locations locationsIn (const juce::File& folder, const juce::File& libraryFile)
{
    // The content folder is shared across cases, while library, vault and collect paths belong to
    // the per-case folder.
    kx::Locations where;
    where.contentDir = benchFolder ("kestrix-bench-content");
    where.libraryFile = libraryFile;
    where.vaultDir = folder.getChildFile ("vault");
    where.collectDir = folder.getChildFile ("collect");
    return where;
}

// Every override returns without calling its Answer.
struct NoDialogs final : kx::FileDialogs
{
    void chooseFileToOpen (const juce::String&, const juce::String&, Answer) override {}
    void chooseFolder (const juce::String&, Answer) override {}
    void chooseFileToSave (const juce::String&, const juce::File&, const juce::String&, Answer) override {}
};

enum class Change
{
    none,
    favoriteToggled,
    reloaded,
    anotherWriterToggled
};

/** What the user waits for when the editor refreshes: the panel's refresh and one screen of it
    painted. Rows are listed again only after a change: a favourite toggled here, a reload of the
    unchanged file, or a favourite toggled by another instance and read in. */
void refreshAndPaint (benchmark::State& state, Change change)
{
    // Each case brings up its own framework GUI state for its lifetime.
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto numSamples = (int) state.range (0);
    const auto folder = benchFolder ("kestrix-bench-panel-" + juce::String (numSamples));
    kx::KestrixProcessor processor (locationsIn (folder, writeLibrary (folder, numSamples)));
    NoDialogs dialogs;
    kx::LibraryPanel panel (processor, dialogs);
    panel.setSize (311, 468);
    juce::Image screen (juce::Image::ARGB, 311, 468, true);
    // Row 2's path is the one entry toggled on each iteration, so its favourite flips on and off.
    const auto toggled = panel.getRow (2).entry.path;
    // A second store over the same file acts as the other instance, whose writes reach the
    // processor only through loadFromDisk.
    kx::FileBackedLibraryStore otherInstance (processor.library.getLibraryFile());

    for (auto _ : state)
    {
        if (change != Change::none)
        {
            state.PauseTiming();

            // A reload re-reads the unchanged file; the other two cases toggle through the
            // processor's own store or the other instance.
            if (change == Change::reloaded)
                processor.library.loadFromDisk();
            else if (kx::toggleFavorite (change == Change::favoriteToggled ? processor.library : otherInstance, toggled).failed())
                state.SkipWithError ("the favourite could not be toggled");

            // After another writer's toggle, a reload is what brings the change into the
            // processor's library.
            if (change == Change::anotherWriterToggled)
                processor.library.loadFromDisk();

            state.ResumeTiming();
        }

        panel.refresh();
        juce::Graphics g (screen);
        panel.paintEntireComponent (g, true);
    }

    // The expected count is numSamples + one per every-25th favourite + 1 + 50 categories; for
    // 5,000 that is 5,000 + 200 + 1 + 50 = 5,251. A difference of one is tolerated.
    if (std::abs (panel.getNumRows() - (numSamples + numSamples / 25 + 1 + kCategories)) > 1)
        state.SkipWithError ("the panel did not list every sample");

    // Removing the per-size folder keeps the temporary directory from growing with each case.
    folder.deleteRecursively();
}

void panelRefreshOfAnUnchangedLibrary (benchmark::State& state)
{
    refreshAndPaint (state, Change::none);
}

void panelRefreshAfterAFavoriteToggle (benchmark::State& state)
{
    refreshAndPaint (state, Change::favoriteToggled);
}

void panelRefreshAfterAReload (benchmark::State& state)
{
    refreshAndPaint (state, Change::reloaded);
}

void panelRefreshAfterAnotherInstancesToggle (benchmark::State& state)
{
    refreshAndPaint (state, Change::anotherWriterToggled);
}

/** One keystroke in the search field: the rows filtered from the whole listing again and one
    screen of them painted, through a word typed letter by letter and taken back. */
void panelSearchKeystroke (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto numSamples = (int) state.range (0);
    const auto folder = benchFolder ("kestrix-bench-search-" + juce::String (numSamples));
    kx::KestrixProcessor processor (locationsIn (folder, writeLibrary (folder, numSamples)));
    NoDialogs dialogs;
    kx::LibraryPanel panel (processor, dialogs);
    panel.setSize (311, 468);
    juce::Image screen (juce::Image::ARGB, 311, 468, true);
    // Twelve queries that grow, shrink and end empty, so the cycle restarts from a cleared search.
    const juce::StringArray keystrokes { "s", "sn", "sna", "snar", "snare", "snare ", "snare 4", "snare 47", "snare 4", "snare ", "snare", "" };
    auto typed = 0;

    for (auto _ : state)
    {
        // typed++ % 12 walks the list in order and wraps: iteration 12 types "s" again.
        panel.getSearchField().setQuery (keystrokes[typed++ % keystrokes.size()]);
        panel.refresh();
        juce::Graphics g (screen);
        panel.paintEntireComponent (g, true);
    }

    folder.deleteRecursively();
}

void writeTone (const juce::File& target, int seconds)
{
    constexpr double rate = 48000.0;
    juce::AudioBuffer<float> audio (2, (int) rate * seconds);

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        audio.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / rate));
        audio.setSample (1, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 330.0 * i / rate));
    }

    // The parent is created first because the source lies in a subfolder that the earlier
    // deleteRecursively removed.
    target.getParentDirectory().createDirectory();
    target.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (target), rate, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** COLLECT SAMPLE on a 60 s stereo token: the copy, the settings, the import of a collect folder
    already holding 1,000 samples, and the reload of the copy. */
void collectSixtySecondsIntoAThousand (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = benchFolder ("kestrix-bench-collect");
    folder.deleteRecursively();
    const auto source = folder.getChildFile ("Field/Long Tone A2.wav");
    writeTone (source, 60);
    const auto locations = locationsIn (folder, folder.getChildFile ("library.xml"));

    // 1,000 empty files in ten packs of 100, since i / 100 gives Pack 0 to Pack 9.
    for (int i = 0; i < 1000; ++i)
        locations.collectDir.getChildFile ("Pack " + juce::String (i / 100)).getChildFile ("Hit " + juce::String (i) + ".wav").create();

    kx::KestrixProcessor processor (locations);
    // Deleting this path untimed before each iteration means no earlier copy remains there.
    const auto copy = locations.collectDir.getChildFile ("Collected").getChildFile (source.getFileName());

    // The import of the existing thousand files happens once, before timing.
    if (processor.library.importFolder (locations.collectDir, "*.wav").failed())
        state.SkipWithError ("the collect folder could not be imported");

    for (auto _ : state)
    {
        state.PauseTiming();
        copy.deleteFile();

        // Reloading the source untimed gives each collect the same starting token.
        if (const auto loaded = processor.loadSampleFile (source); loaded.failed())
        {
            state.SkipWithError (loaded.getErrorMessage().toRawUTF8());
            break;
        }

        state.ResumeTiming();

        // Only the collect itself is timed.
        const auto collected = kx::collectToken (processor);

        if (collected.result.failed())
        {
            state.SkipWithError (collected.statusText.toRawUTF8());
            break;
        }
    }

    folder.deleteRecursively();
}
} // namespace

// Both library sizes, 5,000 and 50,000 samples, run for the unchanged refresh.
BENCHMARK (panelRefreshOfAnUnchangedLibrary)->Arg (5000)->Arg (50000)->Unit (benchmark::kMillisecond);
// The cases that change the library run a fixed 10 iterations.
BENCHMARK (panelRefreshAfterAFavoriteToggle)->Arg (5000)->Arg (50000)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (panelRefreshAfterAReload)->Arg (5000)->Arg (50000)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (panelRefreshAfterAnotherInstancesToggle)->Arg (5000)->Arg (50000)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (panelSearchKeystroke)->Arg (50000)->Unit (benchmark::kMillisecond);
// Five iterations, each copying the minute-long file.
BENCHMARK (collectSixtySecondsIntoAThousand)->Unit (benchmark::kMillisecond)->Iterations (5);
