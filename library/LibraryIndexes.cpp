#include "library/LibraryIndexes.h"

#include "core/LibraryIds.h"
#include "library/NaturalOrder.h"

#include <algorithm>
#include <numeric>

namespace kx
{

juce::String pathOf (const juce::ValueTree& child)
{
    return child.getProperty (lib::kPath).toString();
}

//==============================================================================
PathIndex::PathIndex (const juce::ValueTree& tree)
{
    children.reserve ((size_t) tree.getNumChildren());

    for (const auto& child : tree)
        add (child);
}

juce::ValueTree PathIndex::find (const juce::String& path) const
{
    const auto found = children.find (path);
    return found != children.end() ? found->second : juce::ValueTree();
}

void PathIndex::add (const juce::ValueTree& child)
{
    children.emplace (pathOf (child), child);
}

//==============================================================================
void sortByName (NamedChildren::iterator begin, NamedChildren::iterator end)
{
    std::stable_sort (begin, end, [] (const NamedChild& a, const NamedChild& b)
                      { return compareNaturalIgnoringCase (a.name, b.name) < 0; });
}

CategoryIndex::CategoryIndex (const juce::ValueTree& tree)
{
    NamedChildren unordered;
    std::vector<size_t> groupOf;
    unordered.reserve ((size_t) tree.getNumChildren());
    groupOf.reserve ((size_t) tree.getNumChildren());

    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        const auto child = tree.getChild (i);

        if (! child.hasType (lib::kSample))
            continue;

        const auto [position, isNew] = groups.try_emplace (child.getProperty (lib::kCategory).toString(), groups.size());

        if (isNew)
            names.add (position->first);

        groupOf.push_back (position->second);
        unordered.push_back ({ child.getProperty (lib::kName).toString(), i });
    }

    groupStarts.assign (groups.size() + 1, 0);

    for (const auto group : groupOf)
        ++groupStarts[group + 1];

    std::partial_sum (groupStarts.begin(), groupStarts.end(), groupStarts.begin());

    auto next = groupStarts;
    samples.resize (unordered.size());

    for (size_t i = 0; i < unordered.size(); ++i)
        samples[next[groupOf[i]]++] = std::move (unordered[i]);

    for (size_t group = 0; group < groups.size(); ++group)
        sortByName (samples.begin() + (std::ptrdiff_t) groupStarts[group], samples.begin() + (std::ptrdiff_t) groupStarts[group + 1]);

    sortNaturally (names);
}

NamedChildRange CategoryIndex::samplesIn (const juce::String& category) const
{
    const auto found = groups.find (category);

    if (found == groups.end())
        return { samples.end(), samples.end() };

    return { samples.begin() + (std::ptrdiff_t) groupStarts[found->second],
             samples.begin() + (std::ptrdiff_t) groupStarts[found->second + 1] };
}

} // namespace kx
