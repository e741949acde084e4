#include "core/SearchText.h"

namespace kx
{

namespace
{
    // The bare letter of each accented Latin-1 letter from U+00C0 and of each letter of Latin
    // Extended-A from U+0100; a space keeps the character as it is (× and ÷). The ligatures and
    // ß are spelled out before these are asked.
    constexpr char latin1[] = "aaaaaaaceeeeiiiidnooooo ouuuuytsaaaaaaaceeeeiiiidnooooo ouuuuyty";
    constexpr char latinExtendedA[] = "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiiiijjkkkllllllllllnnnnnnnnnoooooooorrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";

    static_assert (sizeof (latin1) - 1 == 0x40);
    static_assert (sizeof (latinExtendedA) - 1 == 0x80);

    void appendUtf8 (std::string& out, juce::juce_wchar c)
    {
        char bytes[8] = {};
        const auto length = juce::CharPointer_UTF8 (bytes).getBytesRequiredFor (c);
        juce::CharPointer_UTF8 (bytes).write (c);
        out.append (bytes, length);
    }
} // namespace

std::string SearchText::fold (const juce::String& text)
{
    std::string out;
    out.reserve ((size_t) text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == 0xdf)
            out += "ss";
        else if (c == 0xc6 || c == 0xe6)
            out += "ae";
        else if (c == 0x152 || c == 0x153)
            out += "oe";
        else if (c < 0x80)
            out.push_back ((char) (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
        else if (c >= 0xc0 && c < 0x100 && latin1[c - 0xc0] != ' ')
            out.push_back (latin1[c - 0xc0]);
        else if (c >= 0x100 && c < 0x180)
            out.push_back (latinExtendedA[c - 0x100]);
        else
            appendUtf8 (out, juce::CharacterFunctions::toLowerCase (c));
    }

    return out;
}

SearchText::SearchText (const juce::String& typed)
    : folded (fold (typed.trim()))
{
}

bool SearchText::matches (const juce::String& name) const
{
    if (folded.empty())
        return true;

    // Most names are plain ASCII: those are searched where they lie, ignoring case, without
    // making a folded copy.
    const auto* text = name.toRawUTF8();
    size_t length = 0;

    for (; text[length] != 0; ++length)
        if ((unsigned char) text[length] >= 0x80)
            return fold (name).find (folded) != std::string::npos;

    const auto lower = [] (char c)
    { return c >= 'A' && c <= 'Z' ? (char) (c + ('a' - 'A')) : c; };

    for (size_t start = 0; start + folded.size() <= length; ++start)
    {
        size_t matched = 0;

        while (matched < folded.size() && lower (text[start + matched]) == folded[matched])
            ++matched;

        if (matched == folded.size())
            return true;
    }

    return false;
}

} // namespace kx
