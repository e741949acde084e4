#include "plugin/EditHistory.h"

#include <unordered_set>

namespace kx
{

namespace
{
    size_t bytesOf (const SampleData& sample)
    {
        return (size_t) sample.buffer.getNumChannels() * (size_t) sample.buffer.getNumSamples() * sizeof (float)
             + sample.peaks.size() * sizeof (float);
    }
} // namespace

EditHistory::EditHistory (EditLimits bounds)
    : limits (bounds)
{
}

void EditHistory::push (EditStep step)
{
    steps.erase (steps.begin() + (std::ptrdiff_t) next, steps.end());
    steps.push_back (std::move (step));

    while (steps.size() > 1 && (steps.size() > limits.steps || sampleBytes() > limits.sampleBytes))
        steps.pop_front();

    next = steps.size();
}

const EditStep* EditHistory::undo()
{
    return canUndo() ? &steps[--next] : nullptr;
}

const EditStep* EditHistory::redo()
{
    return canRedo() ? &steps[next++] : nullptr;
}

juce::String EditHistory::undoLabel() const
{
    return canUndo() ? steps[next - 1].label : juce::String();
}

juce::String EditHistory::redoLabel() const
{
    return canRedo() ? steps[next].label : juce::String();
}

size_t EditHistory::sampleBytes() const
{
    std::unordered_set<const SampleData*> counted;
    size_t total = 0;

    for (const auto& step : steps)
        for (const auto* state : { &step.before, &step.after })
            if (state->token.has_value() && state->token->source != nullptr && counted.insert (state->token->source.get()).second)
                total += bytesOf (*state->token->source);

    return total;
}

} // namespace kx
