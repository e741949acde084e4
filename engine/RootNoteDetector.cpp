/*
 * Finds a sample's root note in two independent ways: by reading a note name out of text, and by
 * pitch analysis of the audio. On the text side, noteFromName splits a name into tokens and
 * parseTypedNote splits typed input into words; both hand tokens to parseNoteToken, where C3 is
 * 60, and noteName writes notes back in that same octave numbering. On the audio side, analyse
 * clamps the region, mixes it to mono and takes seven windows at fixed fractions of the region.
 * Each window goes through the difference function, normalisation, lag choice, parabolic
 * refinement and a low-pass check, giving a fractional note. vote then accepts a note only when a
 * clear majority of windows cluster within half a semitone, and one Scratch is reused by every
 * window.
 */
#include "engine/RootNoteDetector.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cwctype>
#include <iterator>

#if JUCE_MAC
#include <xlocale.h>
#endif

namespace kx
{

namespace
{

    constexpr int windowSize = 2048;
    constexpr int minRegionFrames = 4096;
    // Start points as fractions of the region length; no window starts in the region's first
    // tenth.
    constexpr double windowPositions[] = { 0.10, 0.22, 0.34, 0.46, 0.58, 0.70, 0.82 };

    // Plug-in hosts usually leave the process in the "C" locale, which classifies only ASCII, so
    // accented and non-Latin letters are classified under a UTF-8 locale of our own. It is freed
    // when the plug-in's module is unloaded, so hosts that unload it see nothing leak.
    class UnicodeCharacterLocale
    {
    public:
        // Keeps the first name newlocale accepts; if none is accepted the locale stays null and
        // isNameCharacter falls back to JUCE's own classification.
        UnicodeCharacterLocale()
        {
            for (const auto* name : { "C.UTF-8", "UTF-8", "en_US.UTF-8" })
                if ((locale = newlocale (LC_CTYPE_MASK, name, (locale_t) nullptr)) != (locale_t) nullptr)
                    return;
        }

        ~UnicodeCharacterLocale()
        {
            if (locale != (locale_t) nullptr)
                freelocale (locale);
        }

        locale_t locale = (locale_t) nullptr;

        JUCE_DECLARE_NON_COPYABLE (UnicodeCharacterLocale)
    };

    locale_t unicodeCharacterLocale()
    {
        // A function-local static is built once, on first use, and destroyed with the module's
        // other statics.
        static const UnicodeCharacterLocale holder;
        return holder.locale;
    }

    // '#' is kept inside a token so sharps survive tokenising; a flat 'b' is a letter anyway.
    bool isNameCharacter (juce::juce_wchar c)
    {
        if (c == '#')
            return true;

        if (auto locale = unicodeCharacterLocale())
            return iswalnum_l ((wint_t) c, locale) != 0;

        return juce::CharacterFunctions::isLetterOrDigit (c);
    }

    struct Region
    {
        int first = 0;
        int end = 0;
    };

    // An endFrame of zero or less means the end of the sample. An end before the start collapses
    // the region to empty: with 1000 frames, first 1200 and end 500, first clamps to 1000, end
    // becomes 1200 and then 1000, giving {1000, 1000}.
    Region clampRegion (int numFrames, int firstFrame, int endFrame)
    {
        const auto unclampedFirst = juce::jmax (firstFrame, 0);
        const auto first = juce::jmin (unclampedFirst, numFrames);
        auto end = endFrame <= 0 ? numFrames : endFrame;

        if (end < first)
            end = unclampedFirst;

        return { first, juce::jmin (end, numFrames) };
    }

    // Mono mix as the mean of all channels; analyse rejects zero channels before any call reaches
    // this division.
    float channelAverage (const juce::AudioBuffer<float>& buffer, int frame)
    {
        auto sum = 0.0f;

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            sum += buffer.getSample (channel, frame);

        return sum / (float) buffer.getNumChannels();
    }

    // Only every 16th frame is read, so this is an approximate peak.
    double peakLevel (const juce::AudioBuffer<float>& buffer, Region region)
    {
        auto peak = 0.0f;

        for (int frame = region.first; frame < region.end; frame += 16)
            peak = juce::jmax (peak, std::abs (channelAverage (buffer, frame)));

        return (double) peak;
    }

    struct Scratch
    {
        // difference and normalised are indexed by lag 0..maxLag, hence maxLag + 1 entries.
        explicit Scratch (int maxLag)
            : window ((size_t) windowSize),
              difference ((size_t) maxLag + 1),
              normalised ((size_t) maxLag + 1)
        {
        }

        std::vector<double> window, difference, normalised;
    };

    void fillWindow (const juce::AudioBuffer<float>& buffer, int start, double* window)
    {
        for (int i = 0; i < windowSize; ++i)
            window[i] = (double) channelAverage (buffer, start + i);
    }

    double rootMeanSquare (const double* window)
    {
        auto sum = 0.0;

        for (int i = 0; i < windowSize; ++i)
            sum += window[i] * window[i];

        return std::sqrt (sum / windowSize);
    }

    // c[tau] is d[tau] divided by the mean of d[1..tau]. Where that running sum is still zero, 1
    // is stored so the lag is never taken as a dip.
    void normaliseDifference (const double* d, int maxLag, double* c)
    {
        c[0] = 1.0;
        auto runningSum = 0.0;

        for (int tau = 1; tau <= maxLag; ++tau)
        {
            runningSum += d[tau];
            c[tau] = runningSum > 0.0 ? d[tau] * tau / runningSum : 1.0;
        }
    }

    // Takes the first lag below 0.15 and follows it down to the bottom of its dip. If that descent
    // runs into maxLag there is no estimate, with no fallback. Only when nothing dips below 0.15
    // is the global minimum used, and then only if it is under 0.3.
    std::optional<int> chooseLag (const double* c, RootNoteDetector::LagRange lags)
    {
        for (int tau = lags.minLag; tau <= lags.maxLag; ++tau)
        {
            if (c[tau] < 0.15)
            {
                while (tau < lags.maxLag && c[tau + 1] < c[tau])
                    ++tau;

                if (tau == lags.maxLag)
                    return {};

                return tau;
            }
        }

        auto best = lags.minLag;

        for (int tau = lags.minLag + 1; tau <= lags.maxLag; ++tau)
            if (c[tau] < c[best])
                best = tau;

        if (c[best] < 0.3)
            return best;

        return {};
    }

    // Vertex offset of the parabola through d at tau-1, tau and tau+1. For d = 4, 1, 2: q = 4,
    // offset = (4 - 2) / 2 / 4 = 0.25. Callers must keep tau strictly inside 0..maxLag.
    double parabolicOffset (const double* d, int tau)
    {
        const auto q = d[tau - 1] - 2.0 * d[tau] + d[tau + 1];
        return std::abs (q) > 1.0e-12 ? (d[tau - 1] - d[tau + 1]) / 2.0 / q : 0.0;
    }

    // An octave error picks a lag whose frequency is missing from the window; four gentle low-pass
    // stages just above it leave almost nothing of such a window.
    bool fundamentalIsPresent (const double* window, double f0, double sampleRate)
    {
        // One-pole low-pass coefficient for a cutoff of 1.8 times f0, applied in four cascaded
        // stages. The window passes if at least 6% of its energy survives.
        const auto coefficient = 1.0 - std::exp (-juce::MathConstants<double>::twoPi * 1.8 * f0 / sampleRate);
        double stages[4] = {};
        auto inputEnergy = 0.0;
        auto outputEnergy = 0.0;

        for (int i = 0; i < windowSize; ++i)
        {
            auto value = window[i];
            inputEnergy += value * value;

            for (auto& stage : stages)
            {
                stage += (value - stage) * coefficient;
                value = stage;
            }

            outputEnergy += value * value;
        }

        return inputEnergy > 0.0 && outputEnergy >= 0.06 * inputEnergy;
    }

    std::optional<double> estimateWindow (const SampleData& sample,
                                          int start,
                                          RootNoteDetector::LagRange lags,
                                          double peak,
                                          Scratch& scratch)
    {
        auto* window = scratch.window.data();
        auto* d = scratch.difference.data();
        auto* c = scratch.normalised.data();

        fillWindow (sample.buffer, start, window);

        // Windows quieter than 5% of the region's peak are skipped rather than measured.
        if (rootMeanSquare (window) < 0.05 * peak)
            return {};

        RootNoteDetector::differenceFunction (window, windowSize, lags.maxLag, d);
        normaliseDifference (d, lags.maxLag, c);

        const auto tau = chooseLag (c, lags);

        // A lag at either end of the range has no neighbour for the parabola and shows the range
        // did not bracket the pitch.
        if (! tau.has_value() || *tau <= lags.minLag || *tau >= lags.maxLag)
            return {};

        // For example, at 48000 Hz a refined lag of 109.09 gives about 440 Hz, which becomes note
        // 69.
        const auto f0 = sample.sampleRate / (*tau + parabolicOffset (d, *tau));

        // The negated comparison also rejects a NaN frequency.
        if (! (f0 >= 25.0 && f0 <= 2500.0) || ! fundamentalIsPresent (window, f0, sample.sampleRate))
            return {};

        return 12.0 * std::log2 (f0 / 440.0) + 69.0;
    }

} // namespace

// Letter, optional '#' or lowercase 'b', then optional octave. Without an octave the note is in
// octave 3, so "A" gives 69. Only -1 and -2 are allowed below zero: "F#-1" gives 12 * 1 + 6 = 18.
// Range checks are left to callers.
std::optional<int> RootNoteDetector::parseNoteToken (const juce::String& token)
{
    static constexpr int semitonesForLetter[] = { 9, 11, 0, 2, 4, 5, 7 };

    auto p = token.getCharPointer();

    if (p.isEmpty())
        return {};

    const auto letter = juce::CharacterFunctions::toUpperCase (p.getAndAdvance());

    if (letter < 'A' || letter > 'G')
        return {};

    auto semitones = semitonesForLetter[letter - 'A'];

    if (*p == '#')
    {
        ++semitones;
        ++p;
    }
    else if (*p == 'b')
    {
        --semitones;
        ++p;
    }

    if (p.isEmpty())
        return 60 + semitones;

    const auto below = *p == '-';

    if (below)
        ++p;

    const auto digit = p.getAndAdvance();

    // Exactly one octave digit, and nothing may follow it.
    if (digit < '0' || digit > '9' || ! p.isEmpty() || (below && (digit < '1' || digit > '2')))
        return {};

    const auto octave = below ? -(int) (digit - '0') : (int) (digit - '0');
    return 12 * (octave + 2) + semitones;
}

// One word is either a plain number of up to three digits or a note name. Two words must be a name
// and the matching number: "C3 60" is accepted and "C3 61" is not. Any other count is rejected.
std::optional<int> RootNoteDetector::parseTypedNote (const juce::String& text)
{
    const auto inRange = [] (std::optional<int> note)
    { return note.has_value() && *note >= 0 && *note <= 127 ? note : std::nullopt; };

    const auto number = [&inRange] (const juce::String& word) -> std::optional<int>
    {
        if (word.isEmpty() || word.length() > 3 || ! word.containsOnly ("0123456789"))
            return {};

        return inRange (word.getIntValue());
    };

    auto words = juce::StringArray::fromTokens (text, " \t", {});
    words.removeEmptyStrings();

    if (words.size() == 1)
    {
        if (const auto plain = number (words[0]))
            return plain;

        return inRange (parseNoteToken (words[0]));
    }

    if (words.size() == 2)
    {
        const auto named = inRange (parseNoteToken (words[0]));
        // The has_value test keeps two empty optionals, which compare equal, from passing.
        return named.has_value() && named == number (words[1]) ? named : std::nullopt;
    }

    return {};
}

// The appended space flushes the last token. Tokens longer than three characters are skipped, and
// a later valid token overrides an earlier one. "Pad_C#2" yields "Pad", which fails on its letter,
// then "C#2", which gives 49.
std::optional<int> RootNoteDetector::noteFromName (const juce::String& name)
{
    std::optional<int> result;
    juce::String token;
    const auto terminated = name + " ";

    for (auto p = terminated.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (isNameCharacter (c))
        {
            token += c;
            continue;
        }

        if (token.length() <= 3)
            if (const auto note = parseNoteToken (token); note.has_value() && *note <= 127)
                result = note;

        token.clear();
    }

    return result;
}

// Lags for 25..2500 Hz. At 44100 Hz that is 17..1764; at 96000 Hz the upper bound is capped at
// 2046.
RootNoteDetector::LagRange RootNoteDetector::lagRange (double sampleRate)
{
    return { (int) juce::jmax (std::floor (sampleRate / 2500.0), 2.0),
             (int) juce::jmin (std::floor (sampleRate / 25.0), 2046.0) };
}

// Every lag sums the same windowLength - maxLag terms, and d[0] stays zero. Needs maxLag <
// windowLength so window[i + tau] stays inside the window.
void RootNoteDetector::differenceFunction (const double* window, int windowLength, int maxLag, double* d)
{
    std::fill (d, d + maxLag + 1, 0.0);

    // Lags run in the inner loop: every d[tau] still sums its terms in order of i, and the loop
    // has no reduction for the compiler to refuse to vectorize.
    for (int i = 0; i < windowLength - maxLag; ++i)
    {
        const auto reference = window[i];
        const double* __restrict shifted = window + i;
        double* __restrict out = d;

        for (int tau = 1; tau <= maxLag; ++tau)
        {
            const auto difference = reference - shifted[tau];
            out[tau] += difference * difference;
        }
    }
}

std::optional<int> RootNoteDetector::vote (std::vector<double> estimates)
{
    const auto count = (int) estimates.size();

    if (count < 2)
        return {};

    std::sort (estimates.begin(), estimates.end());
    const auto* sorted = estimates.data();

    auto clusterStart = 0;
    auto clusterSize = 0;

    for (int i = 0; i < count; ++i)
    {
        auto size = 1;

        while (i + size < count && sorted[i + size] - sorted[i] < 0.5)
            ++size;

        if (size > clusterSize)
        {
            clusterStart = i;
            clusterSize = size;
        }
    }

    if (clusterSize < 2 || 2 * clusterSize < count + 2)
        return {};

    // The middle member of the cluster, rounded by the current rounding mode.
    const auto note = std::nearbyint (sorted[clusterStart + clusterSize / 2]);

    if (! (note >= 12.0 && note <= 108.0))
        return {};

    return (int) note;
}

std::optional<int> RootNoteDetector::analyse (const SampleData& sample, int firstFrame, int endFrame)
{
    const auto& buffer = sample.buffer;
    const auto region = clampRegion (buffer.getNumSamples(), firstFrame, endFrame);

    if (buffer.getNumChannels() <= 0 || region.end - region.first < minRegionFrames || ! (sample.sampleRate > 0.0))
        return {};

    const auto peak = peakLevel (buffer, region);

    if (peak < 0.0001)
        return {};

    const auto lags = lagRange (sample.sampleRate);

    // Fewer than three lags between the bounds leave no room for a dip with neighbours.
    if (lags.minLag + 2 >= lags.maxLag)
        return {};

    Scratch scratch (lags.maxLag);
    std::vector<double> estimates;
    estimates.reserve (std::size (windowPositions));

    const auto length = (double) (region.end - region.first);

    for (const auto position : windowPositions)
    {
        const auto start = region.first + (int) std::floor (position * length);

        // On short regions this skips many windows. With 4096 frames at 44100 Hz, start must be
        // below 4096 - 1764 - 2048 = 284, but the first position gives 409, so every window is
        // skipped and vote returns nothing.
        if (start + lags.maxLag + windowSize >= region.end)
            continue;

        if (const auto estimate = estimateWindow (sample, start, lags, peak, scratch))
            estimates.push_back (*estimate);
    }

    return vote (std::move (estimates));
}

// Uses the same octave numbering as parseNoteToken: 60 gives "C3" and 0 gives "C-2".
juce::String RootNoteDetector::noteName (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    if (note < 0 || note > 127)
        return {};

    return juce::String (names[note % 12]) + juce::String (note / 12 - 2);
}

} // namespace kx
