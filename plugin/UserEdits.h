#pragma once

#include "plugin/ActiveSampleSlot.h"
#include "plugin/EditHistory.h"
#include "plugin/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace kx
{

/** The edits the user makes through the editor, each one step of a history that undoes and redoes
    them: the token's edits, token switches and parameter changes made in gestures. The host moves
    parameters without gestures, so its automation is never the user's step. Message thread only,
    like the editor. */
class UserEdits : private juce::AudioProcessorParameter::Listener
{
public:
    /** The preset name is the one the token's lock guards. */
    UserEdits (ActiveSampleSlot& token, juce::AudioProcessorValueTreeState& parameters, juce::String& presetName,
               EditLimits limits = {});
    ~UserEdits() override;

    // The token's edits, as ActiveSampleSlot makes them.
    void setTrimFromHandles (double start, double end);
    void setTrimAt (double start, double end);
    void setLoopFromHandles (double start, double end);
    void setFadeInLength (float ms);
    void setFadeOutLength (float ms);
    void stepFadeInCurve();
    void stepFadeOutCurve();
    juce::Result toggleSustainLoop();
    void overrideRootNote (int note);
    bool applyClipRange (const juce::File& clipFile, const TrimRange& range);

    /** Everything the operation changes of the token and, when asked, of the parameters, as one
        step; nothing is recorded when nothing changed. */
    template <typename Operation>
    void record (const juce::String& label, bool withParameters, Operation&& operation)
    {
        const juce::ScopedLock held (token.lock);

        if (open.has_value() || applying)
        {
            operation();
            return;
        }

        Open step { label, capture (withParameters), withParameters };
        operation();
        finish (std::move (step));
    }

    /** The token's edits between these two are one step, as a drag is. */
    void beginGesture (const juce::String& label);
    void endGesture();

    /** False when there was nothing to undo or redo. */
    bool undo();
    bool redo();

    /** Drops every step: a state the host loads is not one the user's steps lead back from. */
    void forget();

    const EditHistory& history() const noexcept { return steps; }

private:
    struct Open
    {
        juce::String label;
        EditState before;
        bool withParameters = false;
    };

    EditState capture (bool withParameters) const;
    void finish (Open open);
    void apply (const EditState& state);

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    ActiveSampleSlot& token;
    juce::AudioProcessorValueTreeState& parameters;
    juce::String& presetName;
    EditHistory steps;

    std::optional<Open> open;
    std::array<std::optional<float>, params::count> gestureStarts;
    bool applying = false;

    JUCE_DECLARE_NON_COPYABLE (UserEdits)
};

} // namespace kx
