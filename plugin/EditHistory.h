#pragma once

#include "plugin/TokenView.h"

#include <optional>
#include <utility>
#include <vector>

namespace kx
{

/** The part of the instance one step changes: the token (with the preset it came from), and
    parameters by index with their 0..1 values. */
struct EditState
{
    std::optional<TokenSnapshot> token;
    juce::String presetName;
    std::vector<std::pair<int, float>> parameters;
};

/** One thing the user did, named for the undo and redo buttons, as it was before and after. */
struct EditStep
{
    juce::String label;
    EditState before, after;
};

/** How much history an instance keeps. */
struct EditLimits
{
    size_t steps = 100;
    size_t sampleBytes = (size_t) 256 * 1024 * 1024;
};

/** The steps the user can undo and then redo, bounded in steps and in the bytes of decoded samples
    they keep alive; the oldest go first, though never the newest. */
class EditHistory
{
public:
    explicit EditHistory (EditLimits bounds = {});

    /** A new step, which ends what could be redone. */
    void push (EditStep step);

    /** The step to take back (apply its before), or null when there is none. */
    const EditStep* undo();

    /** The step to take again (apply its after), or null when there is none. */
    const EditStep* redo();

    bool canUndo() const noexcept { return next > 0; }
    bool canRedo() const noexcept { return next < steps.size(); }

    /** The names of the steps undo and redo would take; empty when there is none. */
    juce::String undoLabel() const;
    juce::String redoLabel() const;

    size_t size() const noexcept { return steps.size(); }

    void clear();

    /** The decoded samples the steps keep, each counted once. */
    size_t sampleBytes() const;

private:
    EditLimits limits;
    std::vector<EditStep> steps;
    size_t next = 0;
};

} // namespace kx
