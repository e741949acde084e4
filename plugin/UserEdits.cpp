#include "plugin/UserEdits.h"

namespace kx
{

namespace
{
    // A region's analysis may only reword where the same root came from, which is no step of its own.
    bool sameToTheUser (TokenSnapshot before, const TokenSnapshot& after)
    {
        before.rootText = after.rootText;
        return before == after;
    }
} // namespace

UserEdits::UserEdits (ActiveSampleSlot& slot, juce::AudioProcessorValueTreeState& state, juce::String& preset, EditLimits limits)
    : token (slot),
      parameters (state),
      presetName (preset),
      steps (limits)
{
    for (auto* parameter : parameters.processor.getParameters())
        parameter->addListener (this);
}

UserEdits::~UserEdits()
{
    for (auto* parameter : parameters.processor.getParameters())
        parameter->removeListener (this);
}

void UserEdits::setTrimFromHandles (double start, double end)
{
    record ("trim", false, [&]
            { token.setTrimFromHandles (start, end); });
}

void UserEdits::setLoopFromHandles (double start, double end)
{
    record ("loop", false, [&]
            { token.setLoopFromHandles (start, end); });
}

void UserEdits::setFadeInLength (float ms)
{
    record ("fade in", false, [&]
            { token.setFadeInLength (ms); });
}

void UserEdits::setFadeOutLength (float ms)
{
    record ("fade out", false, [&]
            { token.setFadeOutLength (ms); });
}

void UserEdits::stepFadeInCurve()
{
    record ("fade in curve", false, [&]
            { token.stepFadeInCurve(); });
}

void UserEdits::stepFadeOutCurve()
{
    record ("fade out curve", false, [&]
            { token.stepFadeOutCurve(); });
}

juce::Result UserEdits::toggleSustainLoop()
{
    auto result = juce::Result::ok();
    record ("loop switch", false, [&]
            { result = token.toggleSustainLoop(); });
    return result;
}

void UserEdits::overrideRootNote (int note)
{
    record ("root note", false, [&]
            { token.overrideRootNote (note); });
}

bool UserEdits::applyClipRange (const juce::File& clipFile, const TrimRange& range)
{
    auto applied = false;
    record ("clip range", false, [&]
            { applied = token.applyClipRange (clipFile, range); });
    return applied;
}

void UserEdits::record (const juce::String& label, bool withParameters, const std::function<void()>& operation)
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

void UserEdits::beginGesture (const juce::String& label)
{
    const juce::ScopedLock held (token.lock);

    if (! open.has_value() && ! applying)
        open = Open { label, capture (false), false };
}

void UserEdits::endGesture()
{
    const juce::ScopedLock held (token.lock);

    if (open.has_value())
        finish (*std::exchange (open, std::nullopt));
}

bool UserEdits::undo()
{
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
    auto after = capture (step.withParameters);
    auto& before = step.before;

    // Only the parameters the step moved come back with it.
    std::vector<std::pair<int, float>> movedBefore, movedAfter;

    for (size_t i = 0; i < before.parameters.size(); ++i)
    {
        if (before.parameters[i].second != after.parameters[i].second)
        {
            movedBefore.push_back (before.parameters[i]);
            movedAfter.push_back (after.parameters[i]);
        }
    }

    before.parameters = std::move (movedBefore);
    after.parameters = std::move (movedAfter);

    if (sameToTheUser (*before.token, *after.token) && before.presetName == after.presetName && before.parameters.empty())
        return;

    steps.push ({ step.label, std::move (before), std::move (after) });
}

void UserEdits::apply (const EditState& state)
{
    const juce::ScopedValueSetter<bool> applyingNow (applying, true);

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
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
    }
}

void UserEdits::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (applying || parameterIndex < 0 || parameterIndex >= (int) gestureStarts.size() || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    const auto* parameter = parameters.processor.getParameters()[parameterIndex];
    auto& start = gestureStarts[(size_t) parameterIndex];

    if (gestureIsStarting)
    {
        start = parameter->getValue();
        return;
    }

    if (! start.has_value())
        return;

    const auto before = *std::exchange (start, std::nullopt);
    const auto after = parameter->getValue();

    if (before != after)
        steps.push ({ parameter->getName (64).toLowerCase(), { {}, {}, { { parameterIndex, before } } }, { {}, {}, { { parameterIndex, after } } } });
}

} // namespace kx
