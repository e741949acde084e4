/*
 * Checks that SearchText matches typed text inside sample names, ignoring case and accents,
 * letting two-letter spellings stand for single Latin letters, trimming typed spaces, matching
 * other scripts as typed, and letting empty text match any name.
 */
#include "core/SearchText.h"

#include <gtest/gtest.h>

namespace kx
{

TEST (SearchText, FindsNamesRegardlessOfCaseAndAccentsOnLatinLetters)
{
    const struct
    {
        const char* typed;
        const char* name;
        bool found;
    } cases[] = {
        { "kick", "KICK 808", true },
        { "cafe", "Caf\xc3\xa9 Loop", true },
        { "CAF\xc3\x89", "cafe loop", true },
        { "zolc", "\xc5\xbb\xc3\xb3\xc5\x82\xc4\x87 Bass", true },
        { "strasse", "Stra\xc3\x9f"
                     "e",
          true },
        { "aether", "\xc3\x86ther", true },
        { "  snare ", "Snare 2", true },
        { "snare 2", "Snare 12", false },
        { "\xe3\x82\xad\xe3\x83\x83\xe3\x82\xaf", "\xe3\x82\xad\xe3\x83\x83\xe3\x82\xaf 1", true },
        { "", "anything", true },
    };

    // The typed text must appear as one run: "snare 2" is not inside "Snare 12" because a 1 sits
    // between.
    for (const auto& c : cases)
        EXPECT_EQ (SearchText (juce::CharPointer_UTF8 (c.typed)).matches (juce::CharPointer_UTF8 (c.name)), c.found) << c.typed << " in " << c.name;
}

} // namespace kx
