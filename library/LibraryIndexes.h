#pragma once

#include "library/LibraryDocument.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

// Indexes over the children of a library document, built once and then kept up to date with each
// change: the children taken out and the ones put in.
namespace kx
{

/** Hashes the text's bytes, which costs a fraction of what hashing its characters one by one does. */
struct StringHash
{
    size_t operator() (const juce::String& text) const noexcept
    {
        return std::hash<std::string_view>() (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }
};

/** The path a library child names. */
juce::String pathOf (const juce::ValueTree& child);

//==============================================================================
/** The first child per path, in the document's order. Open addressing keeps a library's worth
    of paths in one array, so that building it is not a memory allocation per child. */
class PathIndex
{
public:
    explicit PathIndex (const LibraryChildren& children);

    /** The first child with this path, or nullptr. */
    LibraryChild* find (const juce::String& path) const;

    /** children is the document after the change, its positions updated. */
    void update (const LibraryChildren& children, const LibraryChildren& removed, const LibraryChildren& added);

private:
    struct Slot
    {
        size_t hash = 0;
        LibraryChild* child = nullptr;
    };

    /** The slot holding the path, or the empty slot where it would go. */
    size_t slotFor (size_t hash, const juce::String& path) const;
    void add (LibraryChild& child);
    void removeAt (size_t slot);
    void reserve (size_t numPaths);

    std::vector<Slot> slots;
    size_t numUsed = 0;

    /** Once two children shared a path, taking out the first looks for the next. */
    bool pathsRepeat = false;
};

//==============================================================================
using ListedSamples = std::vector<std::shared_ptr<const LibraryChild>>;

/** The library as a list shows it at one moment: the favourites and each category's samples in
    name order, the categories in natural order. What it holds never changes. */
struct LibraryListing
{
    struct Category
    {
        juce::String name;
        std::shared_ptr<const ListedSamples> samples;
    };

    std::shared_ptr<const ListedSamples> favorites;
    std::vector<Category> categories;
    int numSamples = 0;
};

/** Orders samples by name with compareNaturalIgnoringCase, samples of names that compare equal by
    path, and samples of one path as the document holds them, so that a sample put into a sorted
    list lands where a full sort puts it. */
bool isListedBefore (const LibraryChild& first, const LibraryChild& second);

/** The samples of each category and the favourites, kept sorted through changes, and handed out as
    listings that share the lists no change has touched since. */
class ListingIndex
{
public:
    explicit ListingIndex (const LibraryChildren& children);

    void update (const LibraryChildren& removed, const LibraryChildren& added);

    std::shared_ptr<const LibraryListing> listing() const;

    /** Every category that holds a sample, in natural order; names equal to it by their exact text. */
    const juce::StringArray& categoryNames() const;

    /** The samples of one category (matched exactly) in name order; nullptr for an unknown one. */
    const ListedSamples* samplesIn (const juce::String& category) const;

    const ListedSamples& favorites() const { return *favoriteSamples; }

private:
    using Samples = std::shared_ptr<ListedSamples>;

    /** The category's samples, an empty list for a category new to the index. */
    Samples& samplesOf (const juce::String& category);
    void remove (Samples& samples, const LibraryChild& child);
    void insert (Samples& samples, const std::shared_ptr<LibraryChild>& child);

    std::unordered_map<juce::String, Samples, StringHash> categories;
    Samples favoriteSamples = std::make_shared<ListedSamples>();
    int numSamples = 0;

    mutable juce::StringArray sortedNames;
    mutable bool namesAreSorted = false;
    mutable std::shared_ptr<const LibraryListing> handedOut;
};

} // namespace kx
