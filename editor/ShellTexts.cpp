/*
 * Stateless formatters that turn take lengths, peaks, root sources, notes, readout values, voice
 * counts, shortened fades and curve indices into the strings the screen and status line show.
 */
#include "editor/ShellTexts.h"

#include "core/ValueText.h"
#include "engine/RootNoteDetector.h"

namespace kx::shell
{

juce::String takeClockText (juce::int64 framesRecorded, double sampleRate)
{
    // Seconds are truncated toward zero. 5,292,000 frames at 44100 Hz are 120 s, which reads "STOP
    // 2:00". The padding makes 65 s read "1:05".
    const auto totalSeconds = sampleRate > 0.0 ? (juce::int64) ((double) framesRecorded / sampleRate) : 0;
    return "STOP " + juce::String (totalSeconds / 60) + ":" + juce::String (totalSeconds % 60).paddedLeft ('0', 2);
}

juce::String peakText (float peak)
{
    if (peak <= 0.0001f)
        return "SILENT";

    // Converts the linear peak to decibels as 20·log10, floored at -100 dB: 0.5 reads "-6.0 dB".
    const auto decibels = juce::jmax (-100.0f, 20.0f * std::log10 (peak));
    return juce::String (decibels, 1) + " dB";
}

juce::String rootSourceText (RootSource source)
{
    switch (source)
    {
        case RootSource::stored:
            return "SAVED";
        case RootSource::fileName:
            return "FILENAME";
        case RootSource::detected:
            return "DETECTED";
        // An estimated root shows the same badge as a detected one.
        case RootSource::estimated:
            return "DETECTED";
        case RootSource::manual:
            return "MANUAL";
        case RootSource::fallback:
            return "NO PITCH";
    }

    // Reached only for a value outside the listed sources.
    return {};
}

juce::String rootNoteText (int note)
{
    return RootNoteDetector::noteName (note) + " " + juce::String (note);
}

juce::String readoutText (const Readout& readout)
{
    auto text = readout.sampleName;

    if (readout.hasSource)
        text << "  /  " << juce::String (readout.sampleRate / 1000.0, 1) << "k  /  "
             << readout.bitsPerSample << "-bit  /  PK " << peakText (readout.peak);

    // MIDI and velocity appear only once a note has been played, since lastNote stays negative
    // before that.
    if (readout.lastNote >= 0)
        text << "  /  MIDI " << readout.lastNote << "  /  VEL " << juce::String (readout.lastVelocity, 2);

    return text;
}

juce::String voicesText (int activeVoices, int voiceLimit, int lastNote)
{
    auto text = "VOICES " + juce::String (activeVoices) + " / " + juce::String (voiceLimit);

    // The note name is added only while something sounds and a note is known.
    if (activeVoices > 0 && lastNote >= 0)
        text << "   " << RootNoteDetector::noteName (lastNote);

    return text;
}

juce::String fadesShortenedText (const HeardFade& in, const HeardFade& out)
{
    if (! in.shortened && ! out.shortened)
        return {};

    const juce::String fits (" SHORTENED TO FIT THE REGION / ");

    if (in.shortened && out.shortened)
        return "FADES" + fits + "IN " + millisecondsText (in.ms) + ", OUT " + millisecondsText (out.ms);

    // With one fade shortened, the label and time come from that fade alone.
    return (in.shortened ? "FADE-IN" : "FADE-OUT") + fits + millisecondsText (in.shortened ? in.ms : out.ms);
}

juce::String curveCaption (int curve)
{
    static const char* const names[] = { "Linear", "Exp", "Log", "S-Curve", "Equal Pwr" };
    // An index outside 0 to 4 is clamped to the first or last name, so 7 reads "EQUAL PWR".
    return juce::String (names[juce::jlimit (0, 4, curve)]).toUpperCase();
}

} // namespace kx::shell
