#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kx
{

/** A one-line search field that is a text editor only while it is typed into. A text editor that
    lives on asks the desktop for the pointer ten times a second for as long as it exists, which
    kept an idle cabinet talking to the display server; a label that opens an editor on a click
    costs nothing until then. The query follows every keystroke; Escape clears it. */
class SearchBox : public juce::Label
{
public:
    SearchBox (const juce::String& placeholder, juce::Colour placeholderColour);

    /** What is typed now, including what is still being typed. */
    juce::String query() const;

    /** Replaces the query as typing would. */
    void setQuery (const juce::String& text);

    std::function<void()> onQueryChange;

    void paint (juce::Graphics& g) override;

protected:
    void editorShown (juce::TextEditor* editor) override;
    void textEditorEscapeKeyPressed (juce::TextEditor& editor) override;
    void textWasChanged() override;

private:
    void queryChanged();

    juce::String placeholder, lastQuery;
    juce::Colour placeholderColour;

    JUCE_DECLARE_NON_COPYABLE (SearchBox)
};

} // namespace kx
