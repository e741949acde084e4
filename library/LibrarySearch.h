#pragma once

#include "core/SearchText.h"
#include "library/LibraryIndexes.h"

#include <memory>

namespace kx
{

/** The part of a listing a search finds: the favourites and the samples of each category whose
    names it matches, every sample of a category whose own name it matches, and no category it
    finds nothing in. Sections keep their order and the samples their sorted order. */
std::shared_ptr<const LibraryListing> searchListing (const std::shared_ptr<const LibraryListing>& whole, const SearchText& search);

} // namespace kx
