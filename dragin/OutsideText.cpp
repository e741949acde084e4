/*
 * Repairs text from other applications into well-formed UTF-8 by measuring it one sequence at a
 * time with wellFormedSequenceLength. withValidUtf8 returns the text untouched when every sequence
 * measures. Otherwise it rebuilds the text through fromOutsideBytes. decodeEscapes turns percent
 * escapes into bytes first and always rebuilds.
 */
#include "dragin/OutsideText.h"

#include <cstring>

namespace kx
{

namespace
{
/** Bytes of the well-formed sequence that starts the text, or 0. The framework accepts overlong forms
    too, then reserves room for them re-encoded, which is shorter, and copies the original bytes. */
size_t wellFormedSequenceLength (const juce::uint8* bytes, size_t size)
{
    // Callers pass at least one byte, so reading the lead stays in bounds.
    const auto lead = bytes[0];

    if (lead < 0x80)
        return lead != 0 ? 1 : 0;

    size_t length = 0;
    juce::uint8 lowest = 0x80, highest = 0xbf;

    if (lead >= 0xc2 && lead <= 0xdf)
    {
        length = 2;
    }
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        lowest = lead == 0xe0 ? 0xa0 : 0x80;
        highest = lead == 0xed ? 0x9f : 0xbf;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        lowest = lead == 0xf0 ? 0x90 : 0x80;
        highest = lead == 0xf4 ? 0x8f : 0xbf;
    }

    // The length test comes before the continuation reads, so a sequence cut off by the end is
    // refused without reading past it.
    if (length == 0 || length > size || bytes[1] < lowest || bytes[1] > highest)
        return 0;

    for (size_t i = 2; i < length; ++i)
        if (bytes[i] < 0x80 || bytes[i] > 0xbf)
            return 0;

    return length;
}

bool isWellFormed (const juce::uint8* bytes, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        const auto length = wellFormedSequenceLength (bytes + i, size - i);

        if (length == 0)
            return false;

        i += length;
    }

    return true;
}

juce::String fromOutsideBytes (const juce::uint8* bytes, size_t size)
{
    juce::MemoryOutputStream cleaned;

    for (size_t i = 0; i < size;)
    {
        const auto length = wellFormedSequenceLength (bytes + i, size - i);

        if (length > 0)
            cleaned.write (bytes + i, length);
        else
            cleaned.writeByte ('?');

        i += juce::jmax ((size_t) 1, length);
    }

    return cleaned.toUTF8();
}
} // namespace

juce::String withValidUtf8 (const juce::String& text)
{
    // Counted as bytes: the framework's own count decodes, and runs past the end of a cut sequence.
    const auto* bytes = reinterpret_cast<const juce::uint8*> (text.toRawUTF8());
    const auto size = std::strlen (text.toRawUTF8());

    return isWellFormed (bytes, size) ? text : fromOutsideBytes (bytes, size);
}

juce::String decodeEscapes (const juce::String& text, bool plusIsBlank)
{
    const auto* source = reinterpret_cast<const juce::uint8*> (text.toRawUTF8());
    const auto size = std::strlen (text.toRawUTF8());
    std::vector<juce::uint8> decoded;
    decoded.reserve (size);

    for (size_t i = 0; i < size; ++i)
    {
        // Both hex digits must lie inside the text, so a "%" in the last two bytes stays literal.
        const auto high = i + 2 < size ? juce::CharacterFunctions::getHexDigitValue (source[i + 1]) : -1;
        const auto low = i + 2 < size ? juce::CharacterFunctions::getHexDigitValue (source[i + 2]) : -1;

        if (source[i] == '%' && high >= 0 && low >= 0)
        {
            // "%41" gives "A", and "%00" gives a zero byte, which the rebuild below turns into
            // "?".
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
