/*
 * Keeps a label that opens an editor on a click. Every kind of change goes to queryChanged:
 * keystrokes in the editor, label text changes, Escape and setQuery. queryChanged calls
 * onQueryChange only when the query differs from the one last reported, so a change that arrives
 * by two paths is reported once.
 */
#include "editor/SearchBox.h"

namespace kx
{

SearchBox::SearchBox (const juce::String& placeholderText, juce::Colour placeholderTextColour)
    : placeholder (placeholderText),
      placeholderColour (placeholderTextColour)
{
    setEditable (true, true, false);
}

juce::String SearchBox::query() const
{
    // The true argument returns the open editor's text while typing is still going on.
    return getText (true);
}

void SearchBox::setQuery (const juce::String& text)
{
    // With an editor open, its text is set with notification, so its onTextChange also reaches
    // queryChanged. The repeat is then dropped as a duplicate.
    if (auto* editor = getCurrentTextEditor())
        editor->setText (text, true);
    else
        setText (text, juce::dontSendNotification);

    queryChanged();
}

void SearchBox::queryChanged()
{
    const auto now = query();

    if (now == lastQuery)
        return;

    lastQuery = now;

    if (onQueryChange != nullptr)
        onQueryChange();
}

void SearchBox::editorShown (juce::TextEditor* editor)
{
    editor->onTextChange = [this]
    { queryChanged(); };
}

void SearchBox::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    setText ({}, juce::dontSendNotification);
    queryChanged();
}

void SearchBox::textWasChanged()
{
    queryChanged();
}

void SearchBox::paint (juce::Graphics& g)
{
    juce::Label::paint (g);

    // The placeholder is drawn only over an empty box that is not being typed in, in the label's
    // font and inside its border.
    if (getText().isNotEmpty() || isBeingEdited())
        return;

    g.setColour (placeholderColour);
    g.setFont (getFont());
    g.drawText (placeholder, getBorderSize().subtractedFrom (getLocalBounds()), getJustificationType(), true);
}

} // namespace kx
