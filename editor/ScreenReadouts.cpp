/*
 * Fills the two screen labels from the processor's engine and token each time update is called. A
 * label is rewritten only when the values behind it differ from the ones last written. The voices
 * line follows the active voice count, the voice-limit parameter and the last note. The readout
 * line follows the token's name and source, and the last note and velocity.
 */
#include "editor/ScreenReadouts.h"

#include "editor/ArcadeLookAndFeel.h"
#include "editor/ShellTexts.h"
#include "plugin/PluginProcessor.h"

namespace kx
{

namespace
{
    // Largest absolute value in the sample's peaks; 0 for an empty list.
    float peakOf (const SampleData& sample)
    {
        float peak = 0.0f;
        for (auto value : sample.peaks)
            peak = juce::jmax (peak, std::abs (value));
        return peak;
    }

    bool same (const shell::Readout& a, const shell::Readout& b) noexcept
    {
        // std::tie compares every Readout field in one expression, the name included.
        return std::tie (a.sampleName, a.hasSource, a.sampleRate, a.bitsPerSample, a.peak, a.lastNote, a.lastVelocity)
            == std::tie (b.sampleName, b.hasSource, b.sampleRate, b.bitsPerSample, b.peak, b.lastNote, b.lastVelocity);
    }
} // namespace

ScreenReadouts::ScreenReadouts (KestrixProcessor& owner)
    : processor (owner)
{
    styleCabinetLabel (readout, 12.0f, false, juce::Justification::centredLeft);
    styleCabinetLabel (voices, 12.0f, true, juce::Justification::centredRight);
}

void ScreenReadouts::update()
{
    const auto& engine = processor.engine;
    const auto lastNote = engine.lastPlayedNote.load();
    // The voice-limit parameter's float value is truncated to an int.
    const auto voiceLimit = (int) processor.parameters.getRawParameterValue (params::ids[params::voices])->load();
    const auto voicesNow = std::tuple { engine.activeVoiceCount.load(), voiceLimit, lastNote };

    // The tuple holds active voices, limit and last note. It starts empty, so the first update
    // always writes.
    if (voicesNow != shownVoices)
    {
        shownVoices = voicesNow;
        voices.setText (shell::voicesText (std::get<0> (voicesNow), voiceLimit, lastNote), juce::dontSendNotification);
    }

    const auto view = processor.token.view();
    shell::Readout shown;
    shown.sampleName = view.name;
    if (const auto& source = view.source)
    {
        shown.hasSource = true;
        shown.sampleRate = source->sampleRate;
        shown.bitsPerSample = (int) source->bitsPerSample;
        shown.peak = peakOf (*source);
    }
    shown.lastNote = lastNote;
    shown.lastVelocity = engine.lastVelocity.load();

    // Formats and sets the text only on the first call or when any shown reading differs.
    if (! shownReadout.has_value() || ! same (*shownReadout, shown))
    {
        shownReadout = shown;
        readout.setText (shell::readoutText (shown), juce::dontSendNotification);
    }
}

} // namespace kx
