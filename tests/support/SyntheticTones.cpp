/*
 * Builds a reproducible set of synthetic single-note tones for testing root-note detection, and
 * tallies how detected roots compare with the true ones. syntheticToneSet walks kindRanges in
 * order and draws one recipe per tone from a single Dice. Each recipe carries its own seed, so
 * renderTone can rebuild any one tone alone. It first runs designTone to pick partials, envelope
 * and modulation from that seed, then sums sines, adds band-passed noise and a click, and scales
 * to a random peak. Output depends on the exact order of dice calls, so adding, removing or
 * reordering a draw changes every tone that follows it.
 */
#include "support/SyntheticTones.h"

#include <cmath>
#include <random>

namespace kx::test
{

namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    // Caps the partials of each harmonic series at 30, before the frequency cutoff is applied.
    constexpr int maxPartials = 30;

    // The standard library's distributions differ between implementations; the engine's output does not.
    class Dice
    {
    public:
        explicit Dice (juce::uint32 seed)
            : engine (seed)
        {
        }

        // The 32-bit engine output divided by 2^32 gives a value in [low, high), never reaching
        // high.
        double uniform (double low, double high) { return low + (high - low) * (double) engine() / 4294967296.0; }
        double logUniform (double low, double high) { return std::exp (uniform (std::log (low), std::log (high))); }
        // Inclusive on both ends: integer (0, 3) takes the raw value modulo 4 and returns 0, 1, 2
        // or 3.
        int integer (int low, int high) { return low + (int) (engine() % (juce::uint32) (high - low + 1)); }
        bool chance (double probability) { return uniform (0.0, 1.0) < probability; }
        juce::uint32 raw() { return engine(); }

    private:
        std::mt19937 engine;
    };

    struct Partial
    {
        double ratio = 1.0; // of the fundamental
        double amplitude = 0.0;
        double decaySeconds = 0.0; // 0 for none
        double phase = 0.0;
    };

    struct Tone
    {
        std::vector<Partial> partials;
        double attackSeconds = 0.01;
        double decaySeconds = 0.0;
        double vibratoCents = 0.0;
        double vibratoHz = 0.0;
        double scoopCents = 0.0; // the attack starts this far off and glides onto the note
        double scoopSeconds = 0.0;
        double noiseToTone = 0.0;        // noise level as a share of the tone's
        double noiseAttackSeconds = 0.0; // the noise is three times louder until then
        double clickSeconds = 0.0;
    };

    // stretch bends the partials sharp, as in a stiff string: with stretch 0.001, the tenth
    // partial sits at 10 × sqrt (1.1) ≈ 10.49 times the fundamental.
    std::vector<Partial> harmonicSeries (Dice& dice, double fundamental, double rolloff, double sampleRate, double stretch = 0.0)
    {
        std::vector<Partial> partials;
        // Stops partials below the Nyquist frequency and below 8 kHz, with 3% headroom: at 11,025
        // Hz and 440 Hz the limit is 4961 Hz, so the 11th harmonic (4985 Hz once padded) ends the
        // series at 10 partials.
        const auto highest = juce::jmin (0.45 * sampleRate, 8000.0);

        for (int h = 1; h <= maxPartials; ++h)
        {
            const auto ratio = h * std::sqrt (1.0 + stretch * h * h);

            if (fundamental * ratio * 1.03 > highest)
                break;

            // Each partial gets a random ±3 dB on top of the h^-rolloff slope, and a random
            // starting phase.
            const auto jitter = std::pow (10.0, dice.uniform (-3.0, 3.0) / 20.0);
            partials.push_back ({ ratio, jitter * std::pow ((double) h, -rolloff), 0.0, dice.uniform (0.0, twoPi) });
        }

        return partials;
    }

    // A resonance of the body or the mouth that lifts the harmonics near it.
    void shapeWithFormant (Dice& dice, std::vector<Partial>& partials, double fundamental)
    {
        const auto centre = dice.logUniform (400.0, 3000.0);
        const auto lift = dice.uniform (3.0, 10.0);

        for (auto& partial : partials)
        {
            const auto octaves = std::log2 (fundamental * partial.ratio / centre);
            // The lift falls off as a Gaussian in octaves. A partial on the centre is multiplied
            // by 1 + lift, and one an octave away by 1 + lift × e^-2, about 1 + 0.14 × lift.
            partial.amplitude *= 1.0 + lift * std::exp (-2.0 * octaves * octaves);
        }
    }

    // Struck and plucked strings: the higher the partial, the sooner it dies away.
    void strike (Tone& tone, double firstDecaySeconds, double fasterPerPartial)
    {
        // Decay time shrinks with the partial's index: with a first decay of 2 s and 0.25 per
        // partial, the fifth partial (index 4) decays over 1 s.
        for (size_t i = 0; i < tone.partials.size(); ++i)
            tone.partials[i].decaySeconds = firstDecaySeconds / (1.0 + fasterPerPartial * (double) i);

        tone.attackSeconds = 0.002;
        // Clears the overall decay, so only the per-partial decays shape the tone.
        tone.decaySeconds = 0.0;
    }

    void addVibrato (Tone& tone, Dice& dice)
    {
        tone.vibratoCents = dice.uniform (20.0, 50.0);
        tone.vibratoHz = dice.uniform (5.0, 6.0);
    }

    void addBreath (Tone& tone, Dice& dice)
    {
        // Noise is set 0 to 18 dB below the tone, as an amplitude ratio between 1 and about 0.126.
        tone.noiseToTone = std::pow (10.0, -dice.uniform (0.0, 18.0) / 20.0);
        tone.noiseAttackSeconds = 0.15;
    }

    Tone designTone (const ToneRecipe& recipe, Dice& dice)
    {
        // renderTone computes the same fundamental with the same formula, so the two must change
        // together. For example, note 69 with 0 cents gives 440 Hz.
        const auto fundamental = 440.0 * std::pow (2.0, (recipe.note - 69 + recipe.detuneCents / 100.0) / 12.0);
        const auto rate = recipe.sampleRate;
        Tone tone;
        tone.attackSeconds = dice.uniform (0.005, 0.08);
        tone.decaySeconds = dice.uniform (2.0, 20.0);

        switch (recipe.kind)
        {
            case ToneKind::harmonic:
            {
                tone.partials = harmonicSeries (dice, fundamental, dice.uniform (0.6, 2.0), rate);
                const auto variant = dice.uniform (0.0, 1.0);

                // The variant splits 20/20/20/40: weak even harmonics (odd indices are harmonics
                // 2, 4, …), a fundamental cut 10 to 24 dB, a formant, or no change.
                if (variant < 0.2)
                    for (size_t i = 1; i < tone.partials.size(); i += 2)
                        tone.partials[i].amplitude *= 0.15;
                else if (variant < 0.4)
                    tone.partials.front().amplitude *= std::pow (10.0, -dice.uniform (10.0, 24.0) / 20.0);
                else if (variant < 0.6)
                    shapeWithFormant (dice, tone.partials, fundamental);
                break;
            }

            case ToneKind::missingFundamental:
                tone.partials = harmonicSeries (dice, fundamental, dice.uniform (0.5, 1.5), rate);
                // The fundamental stays in the list with zero amplitude, so the partial indices
                // still line up with harmonic numbers.
                tone.partials.front().amplitude = 0.0;

                // Index 1 is the second harmonic, now the lowest audible partial.
                if (dice.chance (0.25))
                    tone.partials[1].amplitude *= 0.3;

                if (dice.chance (0.5))
                    shapeWithFormant (dice, tone.partials, fundamental);
                break;

            case ToneKind::stretched:
            {
                tone.partials = harmonicSeries (dice, fundamental, dice.uniform (0.7, 1.5), rate, dice.logUniform (0.0004, 0.002));
                strike (tone, dice.uniform (1.0, 4.0), 0.25);

                // A second string of the unison, a cent or two away: the partials beat.
                if (dice.chance (0.4))
                {
                    const auto detune = std::pow (2.0, dice.uniform (0.5, 2.0) / 1200.0);
                    // The count is taken before pushing, so only the original partials are copied,
                    // each once.
                    const auto count = tone.partials.size();

                    for (size_t i = 0; i < count; ++i)
                    {
                        auto other = tone.partials[i];
                        other.ratio *= detune;
                        other.phase = dice.uniform (0.0, twoPi);
                        tone.partials.push_back (other);
                    }
                }

                tone.clickSeconds = 0.004;
                break;
            }

            case ToneKind::vibrato:
                tone.partials = harmonicSeries (dice, fundamental, dice.uniform (0.8, 2.0), rate);
                addVibrato (tone, dice);

                if (dice.chance (0.5))
                {
                    tone.scoopCents = -dice.uniform (30.0, 80.0);
                    tone.scoopSeconds = dice.uniform (0.1, 0.2);
                }
                break;

            case ToneKind::breathy:
                tone.partials = harmonicSeries (dice, fundamental, dice.uniform (1.5, 3.0), rate);
                tone.attackSeconds = dice.uniform (0.08, 0.15);
                addBreath (tone, dice);
                break;

            case ToneKind::pluck:
                tone.partials = harmonicSeries (dice, fundamental, dice.uniform (0.8, 1.6), rate);
                strike (tone, dice.uniform (0.05, 0.15), 0.15);
                tone.clickSeconds = 0.003;
                break;

            case ToneKind::lowBass:
                tone.partials = harmonicSeries (dice, fundamental, dice.uniform (0.5, 1.2), rate);

                // Either no fundamental (20%), a fundamental at a tenth of its level (30%), or no
                // change.
                if (const auto variant = dice.uniform (0.0, 1.0); variant < 0.2)
                    tone.partials.front().amplitude = 0.0;
                else if (variant < 0.5)
                    tone.partials.front().amplitude *= 0.1;

                tone.decaySeconds = dice.uniform (0.5, 3.0);
                break;

            case ToneKind::mixed:
            {
                const auto stretch = dice.chance (0.3) ? dice.logUniform (0.0004, 0.002) : 0.0;
                tone.partials = harmonicSeries (dice, fundamental, dice.uniform (0.6, 2.0), rate, stretch);

                if (dice.chance (0.3))
                    tone.partials.front().amplitude *= recipe.note <= 84 && dice.chance (0.5) ? 0.0 : 0.1;

                if (dice.chance (0.4))
                    shapeWithFormant (dice, tone.partials, fundamental);

                if (stretch == 0.0 && dice.chance (0.5))
                    addVibrato (tone, dice);

                if (dice.chance (0.5))
                    addBreath (tone, dice);

                if (dice.chance (0.4))
                {
                    strike (tone, dice.uniform (0.1, 2.0), 0.2);
                    tone.clickSeconds = 0.004;
                }
                break;
            }
        }

        return tone;
    }

    // How many tones of each kind the set holds, over which notes and lengths, at which rate (0: any).
    struct KindRange
    {
        ToneKind kind;
        const char* name;
        int count;
        int lowestNote, highestNote;
        double shortestSeconds, longestSeconds;
        double onlyRate;
    };

    // The counts sum to 390, and table order fixes the order in which recipes, and their seeds,
    // are drawn.
    constexpr KindRange kindRanges[] = {
        { ToneKind::harmonic, "harmonic", 50, 28, 96, 0.5, 10.0, 0.0 },
        { ToneKind::missingFundamental, "missing fundamental", 50, 28, 84, 0.5, 10.0, 0.0 },
        { ToneKind::stretched, "stretched", 50, 28, 96, 1.0, 10.0, 0.0 },
        { ToneKind::vibrato, "vibrato", 50, 40, 96, 0.5, 10.0, 0.0 },
        { ToneKind::breathy, "breathy", 50, 55, 96, 0.5, 6.0, 0.0 },
        { ToneKind::pluck, "pluck", 40, 36, 96, 0.3, 0.3, 0.0 },
        { ToneKind::lowBass, "low bass", 40, 23, 40, 0.5, 4.0, 11025.0 },
        { ToneKind::mixed, "mixed", 60, 28, 96, 0.5, 10.0, 0.0 },
    };

    ToneRecipe makeRecipe (const KindRange& range, Dice& dice)
    {
        static constexpr double rates[] = { 11025.0, 22050.0, 44100.0, 48000.0 };

        ToneRecipe recipe;
        recipe.kind = range.kind;
        recipe.note = dice.integer (range.lowestNote, range.highestNote);
        recipe.detuneCents = dice.uniform (-15.0, 15.0);
        // A kind with a fixed rate skips the rate draw, so the dice sequence differs between
        // kinds.
        recipe.sampleRate = range.onlyRate > 0.0 ? range.onlyRate : rates[dice.integer (0, 3)];
        recipe.seconds = dice.logUniform (range.shortestSeconds, range.longestSeconds);
        // Each tone gets its own seed, so renderTone can redesign and render it without the rest
        // of the set.
        recipe.seed = dice.raw();
        return recipe;
    }
} // namespace

std::vector<ToneRecipe> syntheticToneSet (juce::uint32 seed)
{
    Dice dice (seed);
    std::vector<ToneRecipe> recipes;

    for (const auto& range : kindRanges)
        for (int i = 0; i < range.count; ++i)
            recipes.push_back (makeRecipe (range, dice));

    return recipes;
}

SampleData renderTone (const ToneRecipe& recipe)
{
    // The same seed as the recipe, so designTone makes the identical draws each time, and
    // rendering continues from where it left off.
    Dice dice (recipe.seed);
    auto tone = designTone (recipe, dice);

    const auto rate = recipe.sampleRate;
    // At 44,100 Hz, 0.3 s gives 13,230 frames.
    const auto numFrames = (int) std::lround (recipe.seconds * rate);
    const auto fundamental = 440.0 * std::pow (2.0, (recipe.note - 69 + recipe.detuneCents / 100.0) / 12.0);
    // The fade-out lasts 0.1 s, or a tenth of the tone when that is shorter: 0.03 s for a 0.3 s
    // pluck.
    const auto releaseSeconds = juce::jmin (0.1, 0.1 * recipe.seconds);
    const auto vibratoPhase = dice.uniform (0.0, twoPi);

    std::vector<double> values ((size_t) numFrames);
    std::vector<double> noise ((size_t) numFrames);
    auto toneEnergy = 0.0;
    auto noiseEnergy = 0.0;
    auto lowPassed = 0.0;
    auto previous = 0.0;

    for (int i = 0; i < numFrames; ++i)
    {
        const auto t = i / rate;
        // The scoop glides linearly from scoopCents at t = 0 to nothing at scoopSeconds: −50 cents
        // at the start is −25 halfway through.
        const auto scoop = t < tone.scoopSeconds ? tone.scoopCents * (1.0 - t / tone.scoopSeconds) : 0.0;
        const auto bend = std::pow (2.0, (scoop + tone.vibratoCents * std::sin (twoPi * tone.vibratoHz * t + vibratoPhase)) / 1200.0);
        // attackSeconds is at least 0.002 s in every kind, so the attack ramp never divides by
        // zero. The second factor ramps to zero towards the end.
        auto envelope = juce::jmin (1.0, t / tone.attackSeconds) * juce::jmin (1.0, (recipe.seconds - t) / releaseSeconds);

        if (tone.decaySeconds > 0.0)
            envelope *= std::exp (-t / tone.decaySeconds);

        auto value = 0.0;

        for (auto& partial : tone.partials)
        {
            const auto decay = partial.decaySeconds > 0.0 ? std::exp (-t / partial.decaySeconds) : 1.0;
            value += partial.amplitude * decay * std::sin (partial.phase);
            // Phase is accumulated per frame rather than computed from t, so the frequency can
            // change with vibrato and scoop without jumps.
            partial.phase += twoPi * fundamental * partial.ratio * bend / rate;
        }

        values[(size_t) i] = envelope * value;
        toneEnergy += values[(size_t) i] * values[(size_t) i];

        // Breath: white noise through a gentle band-pass, loudest at the attack.
        const auto white = dice.uniform (-1.0, 1.0);
        // A one-pole low-pass followed by a first difference forms the band-pass.
        lowPassed += 0.35 * (white - lowPassed);
        const auto band = lowPassed - previous;
        previous = lowPassed;
        noise[(size_t) i] = band * (t < tone.noiseAttackSeconds ? 3.0 : 1.0) * juce::jmin (1.0, (recipe.seconds - t) / releaseSeconds);
        // Noise energy is measured before the attack boost and the fade, so the noise level
        // follows the plain band-passed noise.
        noiseEnergy += band * band;

        // The click reuses this frame's white-noise value. It is added after toneEnergy is summed,
        // so it does not affect the noise level.
        if (t < tone.clickSeconds)
            values[(size_t) i] += 0.5 * white;
    }

    // Scales the noise so that its RMS is noiseToTone times the tone's RMS. Kinds without breath
    // have noiseToTone 0, so no noise is added, but the noise draws still happen for every tone.
    const auto noiseGain = noiseEnergy > 0.0 ? tone.noiseToTone * std::sqrt (toneEnergy / noiseEnergy) : 0.0;
    auto peak = 0.0;

    for (size_t i = 0; i < values.size(); ++i)
    {
        values[i] += noiseGain * noise[i];
        peak = juce::jmax (peak, std::abs (values[i]));
    }

    SampleData sample;
    sample.sampleRate = rate;
    sample.buffer.setSize (1, numFrames);
    // Normalises to a random peak between 0.1 and 0.9. A silent buffer gets gain 0 and skips the
    // draw.
    const auto gain = peak > 0.0 ? dice.uniform (0.1, 0.9) / peak : 0.0;

    for (int i = 0; i < numFrames; ++i)
        sample.buffer.setSample (0, i, (float) (gain * values[(size_t) i]));

    return sample;
}

juce::String kindName (ToneKind kind)
{
    for (const auto& range : kindRanges)
        if (range.kind == kind)
            return range.name;

    // A kind missing from kindRanges gets an empty name.
    return {};
}

// Any whole number of octaves counts as octave-off, above or below: answer 48 for truth 60 differs
// by −12.
void RootTally::add (std::optional<int> answer, int truth)
{
    if (! answer.has_value())
        ++none;
    else if (*answer == truth)
        ++exact;
    else if ((*answer - truth) % 12 == 0)
        ++octaveOff;
    else
        ++otherWrong;
}

int RootTally::total() const
{
    return exact + octaveOff + otherWrong + none;
}

// Returns 0 when nothing has been tallied, rather than dividing by zero.
double RootTally::share (int count) const
{
    return total() > 0 ? (double) count / total() : 0.0;
}

} // namespace kx::test
