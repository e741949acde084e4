/*
 * Keeps the editor's undo history. Each token edit runs through record, which captures an
 * EditState before and after the operation under the token lock and pushes a step only if
 * something changed. beginGesture opens a step that absorbs every record call until endGesture
 * finishes it. Parameter gestures reach parameterGestureChanged and become one-parameter steps.
 * undo and redo first close any open gesture, then apply the stored state with applying set, so
 * the changes they cause record nothing.
 */
#include "plugin/UserEdits.h"

#include <cmath>

namespace kx
{

namespace
{
    // A region's analysis may only reword where the same root came from, which is no step of its own.
    bool sameToTheUser (TokenSnapshot before, const TokenSnapshot& after)
    {
        // before is taken by value so its rootText can be overwritten; the two snapshots are then
        // compared as if the wording were equal.
        before.rootText = after.rootText;
        return before == after;
    }

    // A value sent to the host and read back may differ in its last bits from where it started.
    bool moved (float before, float after)
    {
        // 0.5 against 0.5000004 is not a move; 0.5 against 0.501 is.
        return std::abs (after - before) > 1.0e-6f;
    }
} // namespace

UserEdits::UserEdits (ActiveSampleSlot& slot, juce::AudioProcessorValueTreeState& state, juce::String& preset, EditLimits limits)
    : token (slot),
      parameters (state),
      presetName (preset),
      steps (limits)
{
    // Listens to every parameter; the destructor removes the listener from the same list.
    for (auto* parameter : parameters.processor.getParameters())
        parameter->addListener (this);
}

UserEdits::~UserEdits()
{
    for (auto* parameter : parameters.processor.getParameters())
        parameter->removeListener (this);
}

// Each label is made once: releasing a handle allocates nothing beyond the token's rebuild.
void UserEdits::setTrimFromHandles (double start, double end)
{
    // Built on the first call and shared by every later call.
    static const juce::String label ("trim");
    record (label, false, [&]
            { token.setTrimFromHandles (start, end); });
}

void UserEdits::forget()
{
    // An open gesture is dropped without finish, so whatever it changed is never recorded.
    open.reset();
    steps.clear();
}

void UserEdits::setTrimAt (double start, double end)
{
    static const juce::String label ("trim");
    record (label, false, [&]
            { token.setTrimAt (start, end); });
}

void UserEdits::setLoopFromHandles (double start, double end)
{
    static const juce::String label ("loop");
    record (label, false, [&]
            { token.setLoopFromHandles (start, end); });
}

void UserEdits::setFadeInLength (float ms)
{
    static const juce::String label ("fade in");
    record (label, false, [&]
            { token.setFadeInLength (ms); });
}

void UserEdits::setFadeOutLength (float ms)
{
    static const juce::String label ("fade out");
    record (label, false, [&]
            { token.setFadeOutLength (ms); });
}

void UserEdits::stepFadeInCurve()
{
    static const juce::String label ("fade in curve");
    record (label, false, [&]
            { token.stepFadeInCurve(); });
}

void UserEdits::stepFadeOutCurve()
{
    static const juce::String label ("fade out curve");
    record (label, false, [&]
            { token.stepFadeOutCurve(); });
}

juce::Result UserEdits::toggleSustainLoop()
{
    auto result = juce::Result::ok();
    static const juce::String label ("loop switch");
    // result is set inside the operation, which record runs before it returns.
    record (label, false, [&]
            { result = token.toggleSustainLoop(); });
    return result;
}

void UserEdits::overrideRootNote (int note)
{
    static const juce::String label ("root note");
    record (label, false, [&]
            { token.overrideRootNote (note); });
}

bool UserEdits::applyClipRange (const juce::File& clipFile, const TrimRange& range)
{
    auto applied = false;
    static const juce::String label ("clip range");
    record (label, false, [&]
            { applied = token.applyClipRange (clipFile, range); });
    return applied;
}

void UserEdits::beginGesture (const juce::String& label)
{
    const juce::ScopedLock held (token.lock);

    // A gesture that is already open keeps its label and before state, and none opens while a step
    // is being applied.
    if (! open.has_value() && ! applying)
        open = Open { label, capture (false), false };
}

void UserEdits::endGesture()
{
    const juce::ScopedLock held (token.lock);

    // std::exchange empties open before finish runs.
    if (open.has_value())
        finish (*std::exchange (open, std::nullopt));
}

bool UserEdits::undo()
{
    // Closing an open gesture first makes it the newest step, so undo removes the whole drag.
    endGesture();

    if (const auto* step = steps.undo())
    {
        apply (step->before);
        return true;
    }

    return false;
}

bool UserEdits::redo()
{
    endGesture();

    if (const auto* step = steps.redo())
    {
        apply (step->after);
        return true;
    }

    return false;
}

EditState UserEdits::capture (bool withParameters) const
{
    // Parameters are left empty unless asked for.
    EditState state { token.snapshot(), presetName, {} };

    if (withParameters)
    {
        const auto& all = parameters.processor.getParameters();

        for (int index = 0; index < all.size(); ++index)
            state.parameters.emplace_back (index, all[index]->getValue());
    }

    return state;
}

void UserEdits::finish (Open step)
{
    // After is captured with the same flag as before, so both parameter lists have the same length
    // and order; the index loop relies on this.
    auto after = capture (step.withParameters);
    auto& before = step.before;

    // Only the parameters the step moved come back with it.
    std::vector<std::pair<int, float>> movedBefore, movedAfter;

    for (size_t i = 0; i < before.parameters.size(); ++i)
    {
        if (moved (before.parameters[i].second, after.parameters[i].second))
        {
            movedBefore.push_back (before.parameters[i]);
            movedAfter.push_back (after.parameters[i]);
        }
    }

    before.parameters = std::move (movedBefore);
    after.parameters = std::move (movedAfter);

    // A step in which only rootText differs, the preset name is unchanged and no parameter moved
    // is dropped.
    if (sameToTheUser (*before.token, *after.token) && before.presetName == after.presetName && before.parameters.empty())
        return;

    steps.push ({ step.label, std::move (before), std::move (after) });
}

void UserEdits::apply (const EditState& state)
{
    const juce::ScopedValueSetter<bool> applyingNow (applying, true);

    // Steps from parameter gestures carry no token, so only their parameters are set.
    if (state.token.has_value())
    {
        const juce::ScopedLock held (token.lock);
        token.restore (*state.token);
        presetName = state.presetName;
    }

    const auto& all = parameters.processor.getParameters();

    for (const auto& [index, value] : state.parameters)
    {
        auto* parameter = all[index];
        // Each value is wrapped in its own gesture for the host; the listener ignores these
        // because applying is true.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
    }
}

void UserEdits::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // Ignored while applying, for indices outside the parameter array, and off the message thread,
    // which keeps host automation out of the history.
    if (applying || parameterIndex < 0 || parameterIndex >= (int) gestureStarts.size() || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    const auto* parameter = parameters.processor.getParameters()[parameterIndex];
    auto& start = gestureStarts[(size_t) parameterIndex];

    if (gestureIsStarting)
    {
        // The gesture's starting value is kept until its end arrives.
        start = parameter->getValue();
        return;
    }

    // An end without a recorded start, such as one whose start came while applying, records
    // nothing.
    if (! start.has_value())
        return;

    const auto before = *std::exchange (start, std::nullopt);
    const auto after = parameter->getValue();

    // The label is the parameter's name, lowercased and up to 64 characters. Before and after hold
    // just this parameter and no token.
    if (moved (before, after))
        steps.push ({ parameter->getName (64).toLowerCase(), { {}, {}, { { parameterIndex, before } } }, { {}, {}, { { parameterIndex, after } } } });
}

} // namespace kx
