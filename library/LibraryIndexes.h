#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <unordered_map>
#include <utility>
#include <vector>

// Indexes over the children of a library tree, built for one operation or one listing. They hold
// the children they were built from and go stale when the tree changes.
namespace kx
{

struct StringHash
{
    size_t operator() (const juce::String& text) const noexcept { return (size_t) text.hashCode64(); }
};

/** The path a library child names. */
juce::String pathOf (const juce::ValueTree& child);

//==============================================================================
/** First child per path, for the bulk operations that would otherwise search the tree per file. */
class PathIndex
{
public:
    explicit PathIndex (const juce::ValueTree& tree);

    /** The first child with this path, or an invalid tree. */
    juce::ValueTree find (const juce::String& path) const;

    /** Indexes a child appended to the tree; an earlier child with its path stays the one found. */
    void add (const juce::ValueTree& child);

private:
    std::unordered_map<juce::String, juce::ValueTree, StringHash> children;
};

//==============================================================================
/** A sample child and its name, so that sorting moves two members instead of an entry. */
struct NamedChild
{
    juce::String name;
    int childIndex = 0;
};

using NamedChildren = std::vector<NamedChild>;
using NamedChildRange = std::pair<NamedChildren::const_iterator, NamedChildren::const_iterator>;

/** Sorts by name with compareNaturalIgnoringCase, keeping equal names in their order. */
void sortByName (NamedChildren::iterator begin, NamedChildren::iterator end);

/** The categories and their samples sorted by name, built on the first listing after a change.
    The samples are kept in one array grouped by category, each group a range. */
class CategoryIndex
{
public:
    explicit CategoryIndex (const juce::ValueTree& tree);

    /** The samples of one category (matched exactly) in name order; empty for an unknown one. */
    NamedChildRange samplesIn (const juce::String& category) const;

    /** Every category that holds a sample, in natural order. */
    juce::StringArray names;

private:
    std::unordered_map<juce::String, size_t, StringHash> groups;
    std::vector<size_t> groupStarts;
    NamedChildren samples;
};

} // namespace kx
