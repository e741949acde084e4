/*
 * Runs both root-analysis stages and their combination on each tone of a seeded synthetic set and
 * tallies each answer against the tone's true note, once overall and once per tone kind. For each
 * recipe the tone is rendered, analysed by RootNoteDetector and RootEstimator with -1, -1, and the
 * two opinions are merged by combineRootOpinions. The tallies are then printed as tables of exact,
 * octave-off, other-wrong and no-answer shares.
 */
#include "engine/RootEstimator.h"
#include "engine/RootNoteDetector.h"
#include "support/SyntheticTones.h"

#include <cstdio>
#include <map>

// Scores both stages of root analysis, alone and combined, on the synthetic tone set.
// With --misses, every tone that a stage answers wrongly or the combination misses is listed;
// --seed N draws another set of the same kinds, to see how far the scores hang on one draw.
namespace
{
using kx::test::RootTally;

struct Scores
{
    RootTally detector, estimator, combined;
};

void printRow (const char* label, const RootTally& tally)
{
    // Each share is printed as a percentage, followed by the tally's total count.
    std::printf ("  %-22s %6.1f %% %6.1f %% %6.1f %% %6.1f %%   (%d)\n", label, 100.0 * tally.share (tally.exact),
                 100.0 * tally.share (tally.octaveOff), 100.0 * tally.share (tally.otherWrong), 100.0 * tally.share (tally.none),
                 tally.total());
}

void printScores (const juce::String& title, const Scores& scores)
{
    std::printf ("%s\n  %-22s %8s %8s %8s %8s\n", title.toRawUTF8(), "", "exact", "octave", "wrong", "none");
    printRow ("detector", scores.detector);
    printRow ("estimator", scores.estimator);
    printRow ("combined", scores.combined);
}

juce::String describe (const kx::test::ToneRecipe& recipe)
{
    return kx::test::kindName (recipe.kind) + " note " + juce::String (recipe.note) + " " + juce::String (recipe.detuneCents, 1)
        + " ct, " + juce::String (recipe.sampleRate, 0) + " Hz, " + juce::String (recipe.seconds, 2) + " s";
}

juce::String noteOrDash (std::optional<int> note)
{
    return note.has_value() ? juce::String (*note) : juce::String ("-");
}
} // namespace

int main (int argc, char** argv)
{
    auto listMisses = false;
    auto seed = kx::test::defaultToneSeed;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if (arg == "--misses")
            listMisses = true;
        else if (arg == "--seed" && i + 1 < argc)
            seed = (juce::uint32) juce::String (argv[++i]).getLargeIntValue();
        else
        {
            std::fprintf (stderr, "usage: kestrix_root_evaluation [--misses] [--seed N]\n");
            // Any unknown argument ends the run with exit code 2.
            return 2;
        }
    }

    Scores overall;
    // A map keeps the per-kind tables printed in the kinds' key order.
    std::map<kx::test::ToneKind, Scores> byKind;

    for (const auto& recipe : kx::test::syntheticToneSet (seed))
    {
        const auto sample = kx::test::renderTone (recipe);
        const auto detected = kx::RootNoteDetector::analyse (sample, -1, -1);
        const auto estimated = kx::RootEstimator::estimate (sample, -1, -1);
        const auto combined = kx::combineRootOpinions (detected, estimated);
        const auto combinedNote = combined.has_value() ? std::optional<int> (combined->note) : std::nullopt;

        // Each tone counts once overall and once for its kind; the kind's entry is created on
        // first use.
        for (auto* scores : { &overall, &byKind[recipe.kind] })
        {
            scores->detector.add (detected, recipe.note);
            scores->estimator.add (estimated, recipe.note);
            scores->combined.add (combinedNote, recipe.note);
        }

        // Only a stage that gives a note other than the true one counts as wrong; no answer does
        // not.
        const auto wrong = [&recipe] (std::optional<int> note)
        { return note.has_value() && *note != recipe.note; };

        // A tone is listed when the combination is not exact, which includes no answer, or when
        // either stage names a wrong note.
        if (listMisses && (combinedNote != recipe.note || wrong (detected) || wrong (estimated)))
            std::printf ("miss: %s: detector %s, estimator %s\n", describe (recipe).toRawUTF8(), noteOrDash (detected).toRawUTF8(),
                         noteOrDash (estimated).toRawUTF8());
    }

    printScores ("all tones", overall);

    for (const auto& [kind, scores] : byKind)
        printScores (kx::test::kindName (kind), scores);

    return 0;
}
