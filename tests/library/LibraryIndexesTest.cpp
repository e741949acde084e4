/*
 * Checks that PathIndex and ListingIndex, built once and then fed only what each change took out
 * and put in, answer what an index built afresh from the same children answers. ChangingDocument
 * holds the children and one seeded generator; each change() edits the vector and returns the
 * removed and added children, which the tests hand straight to update. Middle inserts renumber
 * positions to 0..n-1, while appends keep the gaps earlier removals left, so the indexes meet both
 * kinds of numbering.
 */
#include "library/LibraryIndexes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

// The indexes are built once and then kept up to date from the children each change takes out and
// puts in; after any run of changes they must answer what indexes built afresh answer.
namespace kx
{
namespace
{

    /** A document changed at random: children taken out anywhere, put in anywhere (as a read of
        another writer's file puts them) or at the end (as a change does). */
    class ChangingDocument
    {
    public:
        // The seed fixes the whole run: fill, every change and makeChild all draw from this one
        // generator, so a failure repeats exactly.
        ChangingDocument (int seed, std::function<std::shared_ptr<LibraryChild> (juce::Random&)> makeChild)
            : random (seed),
              make (std::move (makeChild))
        {
        }

        void fill (int numChildren)
        {
            for (int i = 0; i < numChildren; ++i)
                children.push_back (make (random));

            // Positions start as 0..n-1 in vector order before any index is built.
            renumber();
        }

        /** One change; the children it took out and put in. */
        std::pair<LibraryChildren, LibraryChildren> change()
        {
            LibraryChildren removed, added;

            // nextInt (4) yields 0..3 and the decrement test runs the body that many times; it
            // stops once the document is empty, so the index drawn below always names a child.
            for (auto n = random.nextInt (4); --n >= 0 && ! children.empty();)
            {
                const auto index = (size_t) random.nextInt ((int) children.size());
                removed.push_back (children[index]);
                children.erase (children.begin() + (std::ptrdiff_t) index);
            }

            // One coin decides for every child this change adds: either all are appended or all
            // may land anywhere.
            const auto inTheMiddle = random.nextBool();

            for (auto n = random.nextInt (4); --n >= 0;)
            {
                auto child = make (random);
                // nextInt (size + 1) lets a middle insert also land after the last child; with 5
                // children the index is 0..5.
                const auto index = inTheMiddle ? (size_t) random.nextInt ((int) children.size() + 1) : children.size();
                // One past the last position, e.g. 8 after a last child at 7, keeps appended
                // positions rising without a renumber; an empty document starts again at 0.
                child->position = children.empty() ? 0 : children.back()->position + 1;
                children.insert (children.begin() + (std::ptrdiff_t) index, child);
                added.push_back (child);
            }

            // Only middle inserts break the order of positions, so only they renumber.
            if (inTheMiddle)
                renumber();

            return { removed, added };
        }

        LibraryChildren children;

    private:
        void renumber()
        {
            for (size_t i = 0; i < children.size(); ++i)
                children[i]->position = (int) i;
        }

        juce::Random random;
        std::function<std::shared_ptr<LibraryChild> (juce::Random&)> make;
    };

    // The seed is numPaths: 300 paths among 2000 children makes many children share a path, so
    // removing the first of a path must promote the next, while 1 << 30 makes nearly every path
    // unique.
    TEST (LibraryIndexes, ThePathIndexFindsTheFirstChildOfEachPathThroughAnyChanges)
    {
        const struct
        {
            const char* what;
            int numPaths;
        } cases[] = {
            { "paths that repeat", 300 },
            { "paths of their own", 1 << 30 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            ChangingDocument document (c.numPaths, [&c] (juce::Random& random)
                                       {
                auto child = std::make_shared<LibraryChild>();
                child->path = "/Samples/" + juce::String (random.nextInt (c.numPaths)) + ".wav";
                return child; });
            document.fill (2000);
            PathIndex index (document.children);

            // The index is updated every round but checked only in rounds 0, 500, ..., 3500, since
            // each check searches the whole document once per child.
            for (int round = 0; round < 4000; ++round)
            {
                const auto [removed, added] = document.change();
                index.update (document.children, removed, added);

                if (round % 500 != 0)
                    continue;

                for (const auto& child : document.children)
                {
                    // The expected answer is the first child in document order with that path;
                    // child itself is in the vector, so the search always finds one.
                    const auto first = std::find_if (document.children.begin(), document.children.end(), [&child] (const auto& other)
                                                     { return other->path == child->path; });
                    ASSERT_EQ (index.find (child->path), first->get()) << child->path << " in round " << round;
                }

                // A removed path no remaining child carries must be gone from the index.
                for (const auto& child : removed)
                {
                    if (std::none_of (document.children.begin(), document.children.end(), [&child] (const auto& other)
                                      { return other->path == child->path; }))
                    {
                        ASSERT_EQ (index.find (child->path), nullptr) << child->path << " in round " << round;
                    }
                }
            }
        }
    }

    // Names and categories include pairs that differ only in case or in a number's width (Kick 2
    // and Kick 10, Pack 9 and Pack 10); the category comes from the first three unless nextInt (8)
    // hits 0, so the others are rarer. About one child in 20 is a root folder.
    std::shared_ptr<LibraryChild> randomSample (juce::Random& random)
    {
        static const char* const names[] = { "Kick", "kick", "Kick 2", "Kick 10", "kick 02", "Snare", "Hat 1", "hat 1", "Zap", "" };
        static const char* const categories[] = { "Drums", "drums", "Pack 9", "Pack 10", "", "Keys" };

        auto child = std::make_shared<LibraryChild>();
        child->kind = random.nextInt (20) == 0 ? LibraryChild::Kind::rootDir : LibraryChild::Kind::sample;
        child->name = names[random.nextInt (10)];
        child->category = categories[random.nextInt (random.nextInt (8) == 0 ? 6 : 3)];
        child->path = "/" + child->category + "/" + child->name + juce::String (random.nextInt (50)) + ".wav";
        child->favorite = random.nextInt (5) == 0;
        return child;
    }

    // Raw pointers make the comparisons require the same child objects in the same order, not only
    // equal contents.
    std::vector<const LibraryChild*> pointers (const ListedSamples& samples)
    {
        std::vector<const LibraryChild*> listed;

        for (const auto& sample : samples)
            listed.push_back (sample.get());

        return listed;
    }

    TEST (LibraryIndexes, AListingKeptThroughChangesIsTheListingOfTheChangedLibrary)
    {
        ChangingDocument document (11, randomSample);
        document.fill (1500);
        ListingIndex index (document.children);

        for (int round = 0; round < 600; ++round)
        {
            // Taken before the change; the check after the update requires that updating never
            // alters a listing already handed out.
            const auto before = index.listing();
            const auto favoritesBefore = pointers (*before->favorites);
            const auto [removed, added] = document.change();
            index.update (removed, added);

            ASSERT_EQ (pointers (*before->favorites), favoritesBefore) << "a listing handed out never changes";

            // Built afresh from the changed children, it is the reference for every check below.
            const ListingIndex fresh (document.children);
            const auto listing = index.listing();
            ASSERT_EQ (index.categoryNames(), fresh.categoryNames()) << "round " << round;
            ASSERT_EQ (pointers (*listing->favorites), pointers (fresh.favorites())) << "round " << round;
            ASSERT_EQ (listing->numSamples, (int) std::count_if (document.children.begin(), document.children.end(), [] (const auto& c)
                                                                 { return c->isSample(); }));
            ASSERT_EQ (listing->categories.size(), (size_t) fresh.categoryNames().size());

            for (const auto& category : listing->categories)
            {
                // Every category the kept listing shows must exist in the fresh index, with the
                // same sample objects in the same order.
                ASSERT_NE (fresh.samplesIn (category.name), nullptr) << category.name;
                ASSERT_EQ (pointers (*category.samples), pointers (*fresh.samplesIn (category.name))) << category.name << " in round " << round;
            }
        }
    }

} // namespace
} // namespace kx
