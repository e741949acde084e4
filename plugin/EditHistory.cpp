#include "plugin/EditHistory.h"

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
    // Room for one more than kept, so that a step on a full history allocates nothing.
    steps.reserve (limits.steps + 1);
}

void EditHistory::clear()
{
    steps.clear();
    next = 0;
}

void EditHistory::push (EditStep step)
{
    steps.erase (steps.begin() + (std::ptrdiff_t) next, steps.end());
    steps.push_back (std::move (step));

    while (steps.size() > 1 && (steps.size() > limits.steps || sampleBytes() > limits.sampleBytes))
        steps.erase (steps.begin());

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
    // Both states of every step in turn; a sample met before is not counted again. Nothing is
    // allocated, so that recording a step costs no more than its own copy.
    const auto sampleAt = [this] (size_t position) -> const SampleData*
    {
        const auto& step = steps[position / 2];
        const auto& state = position % 2 == 0 ? step.before : step.after;
        return state.token.has_value() ? state.token->source.get() : nullptr;
    };

    size_t total = 0;

    for (size_t position = 0; position < steps.size() * 2; ++position)
    {
        const auto* sample = sampleAt (position);
        auto seen = sample == nullptr;

        for (size_t earlier = 0; earlier < position && ! seen; ++earlier)
            seen = sampleAt (earlier) == sample;

        if (! seen)
            total += bytesOf (*sample);
    }

    return total;
}

} // namespace kx
