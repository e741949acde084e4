/*
 * Narrows a listing to what a search matches. An empty search hands back the whole listing itself;
 * any other search builds a new listing from the favourites and categories it matches.
 */
#include "library/LibrarySearch.h"

namespace kx
{

namespace
{
    std::shared_ptr<const ListedSamples> found (const ListedSamples& samples, const SearchText& search)
    {
        auto matching = std::make_shared<ListedSamples>();

        for (const auto& sample : samples)
            if (search.matches (sample->name))
                matching->push_back (sample);

        return matching;
    }
} // namespace

std::shared_ptr<const LibraryListing> searchListing (const std::shared_ptr<const LibraryListing>& whole, const SearchText& search)
{
    if (search.isEmpty())
        return whole;

    auto part = std::make_shared<LibraryListing>();
    part->favorites = found (*whole->favorites, search);

    for (const auto& category : whole->categories)
    {
        // A category matched by its own name shares its whole sample list with the full listing
        // instead of filtering it; a category left with no samples is dropped below.
        auto samples = search.matches (category.name) ? category.samples : found (*category.samples, search);

        if (! samples->empty())
        {
            part->numSamples += (int) samples->size();
            part->categories.push_back ({ category.name, std::move (samples) });
        }
    }

    return part;
}

} // namespace kx
