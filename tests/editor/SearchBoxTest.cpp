/*
 * Tests the search box's change notifications and its placeholder drawing; a small subclass makes
 * the protected Escape handler callable.
 */
#include "editor/SearchBox.h"

#include <gtest/gtest.h>

namespace
{

/** Presses Escape in the open editor as the editor itself reports it. */
struct SearchBoxUnderTest : kx::SearchBox
{
    using kx::SearchBox::SearchBox;
    using kx::SearchBox::textEditorEscapeKeyPressed;
};

TEST (SearchBox, EachChangeOfTheQueryIsHeardOnceAndEscapeClearsIt)
{
    // The box is given grey here, and red in the placeholder test, where that colour is counted as
    // the placeholder.
    SearchBoxUnderTest box { "SEARCH", juce::Colours::grey };
    juce::StringArray heard;
    box.onQueryChange = [&]
    { heard.add (box.query()); };

    box.setQuery ("kick");
    box.setQuery ("kick");
    EXPECT_EQ (heard, juce::StringArray ({ "kick" })) << "an unchanged query says nothing";

    juce::TextEditor typing;
    // A standalone editor stands in for the box's own, because the handler is called directly.
    box.textEditorEscapeKeyPressed (typing);
    EXPECT_EQ (box.query(), "");
    EXPECT_EQ (heard, juce::StringArray ({ "kick", "" }));
}

TEST (SearchBox, AnEmptyBoxShowsItsPlaceholderAndATypedOneItsQuery)
{
    kx::SearchBox box { "SEARCH", juce::Colours::red };
    box.setColour (juce::Label::textColourId, juce::Colours::cyan);
    box.setSize (120, 24);

    // Counts strongly red pixels so the red placeholder shows up and the cyan text does not: red
    // (255, 0, 0) counts, while cyan (0, 255, 255) fails the red test.
    const auto placeholderPixels = [&box]
    {
        const auto image = box.createComponentSnapshot (box.getLocalBounds());
        auto count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += image.getPixelAt (x, y).getRed() > 200 && image.getPixelAt (x, y).getGreen() < 80 ? 1 : 0;
        return count;
    };

    EXPECT_GT (placeholderPixels(), 10);
    box.setQuery ("bell");
    EXPECT_EQ (placeholderPixels(), 0);
}

} // namespace
