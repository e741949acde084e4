#include "dragin/OutsideText.h"

#include <cstring>

namespace kx
{

namespace
{
juce::String fromOutsideBytes (const juce::uint8* bytes, size_t size)
{
    juce::MemoryOutputStream cleaned;

    for (size_t i = 0; i < size;)
    {
        const auto lead = bytes[i];
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
        const auto complete = length > 0 && i + length <= size && lead != 0
                              && juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (bytes + i), (int) length);

        if (complete)
            cleaned.write (bytes + i, length);
        else
            cleaned.writeByte ('?');

        i += complete ? length : 1;
    }

    return cleaned.toUTF8();
}
} // namespace

juce::String withValidUtf8 (const juce::String& text)
{
    // Counted as bytes: the framework's own count decodes, and runs past the end of a cut sequence.
    const auto size = std::strlen (text.toRawUTF8());

    if (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) size))
        return text;

    return fromOutsideBytes (reinterpret_cast<const juce::uint8*> (text.toRawUTF8()), size);
}

juce::String decodeEscapes (const juce::String& text, bool plusIsBlank)
{
    const auto* source = reinterpret_cast<const juce::uint8*> (text.toRawUTF8());
    const auto size = std::strlen (text.toRawUTF8());
    std::vector<juce::uint8> decoded;
    decoded.reserve (size);

    for (size_t i = 0; i < size; ++i)
    {
        const auto high = i + 2 < size ? juce::CharacterFunctions::getHexDigitValue (source[i + 1]) : -1;
        const auto low = i + 2 < size ? juce::CharacterFunctions::getHexDigitValue (source[i + 2]) : -1;

        if (source[i] == '%' && high >= 0 && low >= 0)
        {
            decoded.push_back ((juce::uint8) ((high << 4) + low));
            i += 2;
        }
        else
        {
            decoded.push_back (plusIsBlank && source[i] == '+' ? (juce::uint8) ' ' : source[i]);
        }
    }

    return fromOutsideBytes (decoded.data(), decoded.size());
}

} // namespace kx
