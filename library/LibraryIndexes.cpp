/*
 * Keeps two indexes over a document's children in step with its changes. PathIndex maps each path
 * to the child that comes first in the document, in one open-addressed table with linear probing.
 * ListingIndex keeps each category's samples and the favourites sorted by isListedBefore. Both are
 * built once from all children and then told, for each change, which children were taken out and
 * which were put in; PathIndex also reads the document as the change left it. Lists already handed
 * out in a listing are copied before a change touches them, so a listing stays as it was made.
 */
#include "library/LibraryIndexes.h"

#include "core/LibraryIds.h"
#include "library/NaturalOrder.h"

#include <algorithm>
#include <utility>

namespace kx
{

juce::String pathOf (const juce::ValueTree& child)
{
    return child.getProperty (lib::kPath).toString();
}

//==============================================================================
PathIndex::PathIndex (const LibraryChildren& children)
{
    // Sized once for all children, so adding them never rebuilds the table.
    reserve (children.size());

    for (const auto& child : children)
        add (*child);
}

void PathIndex::reserve (size_t numPaths)
{
    // At most half full, so that probes stay short.
    auto size = (size_t) 16;

    // The size is the smallest power of two from 16 that holds twice the paths: 20 paths give 64
    // slots, since 32 is under 40. A power of two lets slotFor wrap with a mask.
    while (size < numPaths * 2)
        size *= 2;

    if (size <= slots.size())
        return;

    auto previous = std::exchange (slots, std::vector<Slot> (size));

    // Each entry is placed again by its stored hash, since its slot depends on the table size; the
    // table never shrinks.
    for (const auto& slot : previous)
        if (slot.child != nullptr)
            slots[slotFor (slot.hash, slot.child->path)] = slot;
}

size_t PathIndex::slotFor (size_t hash, const juce::String& path) const
{
    const auto mask = slots.size() - 1;

    // Probing ends because the table is at most half full, so an empty slot is always reached;
    // comparing stored hashes first skips most string comparisons.
    for (auto i = hash & mask;; i = (i + 1) & mask)
        if (slots[i].child == nullptr || (slots[i].hash == hash && slots[i].child->path == path))
            return i;
}

LibraryChild* PathIndex::find (const juce::String& path) const
{
    return slots[slotFor (StringHash() (path), path)].child;
}

void PathIndex::add (LibraryChild& child)
{
    // Grown before the slot is found, since growing moves every entry and would leave the slot
    // reference stale.
    reserve (numUsed + 1);
    const auto hash = StringHash() (child.path);
    auto& slot = slots[slotFor (hash, child.path)];

    if (slot.child == nullptr)
    {
        slot = { hash, &child };
        // numUsed counts paths, not children.
        ++numUsed;
        return;
    }

    if (slot.child == &child)
        return;

    // A second child with an indexed path: the one earlier in the document is kept.
    pathsRepeat = true;

    if (child.position < slot.child->position)
        slot.child = &child;
}

void PathIndex::removeAt (size_t slot)
{
    // Moves back the slots after it that probing would no longer reach past the gap.
    const auto mask = slots.size() - 1;
    slots[slot] = {};
    --numUsed;

    for (auto next = (slot + 1) & mask; slots[next].child != nullptr; next = (next + 1) & mask)
    {
        const auto home = slots[next].hash & mask;
        // The entry at next may fill the gap only when its home slot lies outside the cyclic range
        // from just after the gap to next. With mask 15 and the gap at 3, an entry at 5 whose home
        // is 2 moves to 3 and the gap moves to 5; one whose home is 4 stays. The loop stops at the
        // first empty slot.
        const auto reachesGap = slot <= next ? (home <= slot || home > next) : (home <= slot && home > next);

        if (reachesGap)
        {
            slots[slot] = std::exchange (slots[next], {});
            slot = next;
        }
    }
}

void PathIndex::update (const LibraryChildren& children, const LibraryChildren& removed, const LibraryChildren& added)
{
    for (const auto& child : removed)
    {
        const auto slot = slotFor (StringHash() (child->path), child->path);

        // A removed child that is not the one indexed for its path changes nothing.
        if (slots[slot].child != child.get())
            continue;

        // children no longer holds the removed child, so the first other child with that path
        // takes its place; until two children have shared a path there is none, and the scan is
        // skipped.
        const auto next = pathsRepeat ? std::find_if (children.begin(), children.end(), [&child] (const auto& other)
                                                      { return other->path == child->path; })
                                      : children.end();

        if (next != children.end())
            slots[slot].child = next->get();
        else
            removeAt (slot);
    }

    for (const auto& child : added)
        add (*child);
}

//==============================================================================
bool isListedBefore (const LibraryChild& first, const LibraryChild& second)
{
    // Name first, then exact path, then position, so two children of one document, whose positions
    // differ, never tie.
    if (const auto byName = compareNaturalIgnoringCase (first.name, second.name); byName != 0)
        return byName < 0;

    if (const auto byPath = first.path.compare (second.path); byPath != 0)
        return byPath < 0;

    return first.position < second.position;
}

namespace
{
    /** isListedBefore for listed samples and the child looked for among them. */
    struct ListedOrder
    {
        // Takes a child or a pointer to one, so binary searches can compare listed pointers with a
        // bare child.
        static const LibraryChild& of (const LibraryChild& child) { return child; }

        template <typename Pointer>
        static const LibraryChild& of (const Pointer& child)
        {
            return *child;
        }

        template <typename First, typename Second>
        bool operator() (const First& first, const Second& second) const
        {
            return isListedBefore (of (first), of (second));
        }
    };

    /** A list a listing handed out may still show is copied before it changes. */
    void makeOwn (std::shared_ptr<ListedSamples>& samples)
    {
        // update drops the index's own listing before changing any list, so a count above one
        // means a listing still held elsewhere shares this list.
        if (samples.use_count() > 1)
            samples = std::make_shared<ListedSamples> (*samples);
    }
} // namespace

ListingIndex::ListingIndex (const LibraryChildren& children)
{
    for (const auto& child : children)
    {
        if (! child->isSample())
            continue;

        // Collected in document order and sorted once after all are in.
        samplesOf (child->category)->push_back (child);

        if (child->favorite)
            favoriteSamples->push_back (child);

        ++numSamples;
    }

    // Stable, because natural comparison is not a strict weak order for every pair of user texts,
    // and std::sort may then read past the range.
    for (auto& [name, samples] : categories)
        std::stable_sort (samples->begin(), samples->end(), ListedOrder());

    std::stable_sort (favoriteSamples->begin(), favoriteSamples->end(), ListedOrder());
}

ListingIndex::Samples& ListingIndex::samplesOf (const juce::String& category)
{
    auto& samples = categories[category];

    if (samples == nullptr)
    {
        samples = std::make_shared<ListedSamples>();
        // A new category means the names must be sorted again.
        namesAreSorted = false;
    }

    return samples;
}

void ListingIndex::remove (Samples& samples, const LibraryChild& child)
{
    makeOwn (samples);
    // equal_range narrows the search to samples that compare equal to the child, and the child is
    // then found by address; if that range misses it, the whole list is searched. A child found
    // nowhere is left alone.
    const auto [from, to] = std::equal_range (samples->begin(), samples->end(), child, ListedOrder());
    auto found = std::find_if (from, to, [&child] (const auto& listed)
                               { return listed.get() == &child; });

    if (found == to)
        found = std::find_if (samples->begin(), samples->end(), [&child] (const auto& listed)
                              { return listed.get() == &child; });

    if (found != samples->end())
        samples->erase (found);
}

void ListingIndex::insert (Samples& samples, const std::shared_ptr<LibraryChild>& child)
{
    makeOwn (samples);
    // upper_bound places the child after every sample that compares equal, keeping the list
    // sorted.
    samples->insert (std::upper_bound (samples->begin(), samples->end(), *child, ListedOrder()), child);
}

void ListingIndex::update (const LibraryChildren& removed, const LibraryChildren& added)
{
    // The cached listing is dropped, so the next call to listing() reflects this change.
    handedOut.reset();

    for (const auto& child : removed)
    {
        if (! child->isSample())
            continue;

        if (const auto found = categories.find (child->category); found != categories.end())
        {
            remove (found->second, *child);

            if (found->second->empty())
            {
                // An emptied category is erased, so categoryNames lists only categories that hold
                // samples.
                categories.erase (found);
                namesAreSorted = false;
            }
        }

        // The removed child's own favourite flag tells whether the favourites list holds it.
        if (child->favorite)
            remove (favoriteSamples, *child);

        --numSamples;
    }

    for (const auto& child : added)
    {
        if (! child->isSample())
            continue;

        insert (samplesOf (child->category), child);

        if (child->favorite)
            insert (favoriteSamples, child);

        ++numSamples;
    }
}

const juce::StringArray& ListingIndex::categoryNames() const
{
    if (! namesAreSorted)
    {
        // Sorted by exact text first, so that the order of names that compare equal naturally
        // depends only on the names, not on the order the index met them in.
        sortedNames.clearQuick();

        for (const auto& [name, samples] : categories)
            sortedNames.add (name);

        sortedNames.sort (false);
        sortNaturally (sortedNames);
        namesAreSorted = true;
    }

    return sortedNames;
}

const ListedSamples* ListingIndex::samplesIn (const juce::String& category) const
{
    const auto found = categories.find (category);
    return found != categories.end() ? found->second.get() : nullptr;
}

std::shared_ptr<const LibraryListing> ListingIndex::listing() const
{
    // Built once after each update and then shared; each category's list goes in without being
    // copied, which is why a change copies a shared list first.
    if (handedOut == nullptr)
    {
        auto made = std::make_shared<LibraryListing>();
        made->favorites = favoriteSamples;
        made->numSamples = numSamples;

        // at() cannot miss, since every name comes from the map.
        for (const auto& name : categoryNames())
            made->categories.push_back ({ name, categories.at (name) });

        handedOut = std::move (made);
    }

    return handedOut;
}

} // namespace kx
