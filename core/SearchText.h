#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace kx
{

/** A typed search that finds names regardless of case and of the accents on Latin letters:
    "kick" finds "KICK", and "cafe" finds "Café". */
class SearchText
{
public:
    explicit SearchText (const juce::String& typed);

    bool isEmpty() const noexcept { return folded.empty(); }
    bool matches (const juce::String& name) const;

    /** The text as it is compared: lower case, accents taken off, other letters kept. */
    static std::string fold (const juce::String& text);

private:
    std::string folded;
};

} // namespace kx
