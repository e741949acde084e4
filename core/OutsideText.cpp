/*
 * Turns text from outside the program into well-formed UTF-8. withValidUtf8 returns the text
 * unchanged when its bytes are already valid, and otherwise rebuilds it. decodeEscapes first
 * gathers decoded bytes in a plain buffer. Both paths pass their bytes through fromOutsideBytes,
 * so no unchecked bytes ever become a juce::String.
 */
#include "core/OutsideText.h"

#include "core/Utf8.h"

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
            // A zero byte is ASCII to the check, but it would end the text here.
            const auto length = bytes[i] != 0 ? utf8SequenceLength (bytes + i, size - i) : 0;

            if (length > 0)
                cleaned.write (bytes + i, length);
            else
                cleaned.writeByte ('?');

            // A malformed or zero byte uses up one byte and gives one '?'. For example, a lone
            // 0xC3 followed by 'A' becomes "?A".
            i += juce::jmax ((size_t) 1, length);
        }

        return cleaned.toUTF8();
    }
} // namespace

juce::String withValidUtf8 (const juce::String& text)
{
    // Counted as bytes: the framework's own count decodes, and runs past the end of a cut sequence.
    const auto* bytes = reinterpret_cast<const juce::uint8*> (text.toRawUTF8());
    // strlen counts the bytes up to the string's terminator.
    const auto size = std::strlen (text.toRawUTF8());

    return isWellFormedUtf8 (bytes, size) ? text : fromOutsideBytes (bytes, size);
}

juce::String decodeEscapes (const juce::String& text, bool plusIsBlank)
{
    const auto* source = reinterpret_cast<const juce::uint8*> (text.toRawUTF8());
    const auto size = std::strlen (text.toRawUTF8());
    std::vector<juce::uint8> decoded;
    decoded.reserve (size);

    for (size_t i = 0; i < size; ++i)
    {
        // Both hex digits must lie inside the text. "%41" gives 'A', while a trailing "%4" or
        // "%zz" is copied literally.
        const auto high = i + 2 < size ? juce::CharacterFunctions::getHexDigitValue (source[i + 1]) : -1;
        const auto low = i + 2 < size ? juce::CharacterFunctions::getHexDigitValue (source[i + 2]) : -1;

        if (source[i] == '%' && high >= 0 && low >= 0)
        {
            // An escape can spell a zero byte or a broken sequence; fromOutsideBytes later
            // replaces it with '?'.
            decoded.push_back ((juce::uint8) ((high << 4) + low));
            i += 2;
        }
        else
        {
            // In the form-style encoding, '+' stands for a blank. Otherwise it is kept as it is.
            decoded.push_back (plusIsBlank && source[i] == '+' ? (juce::uint8) ' ' : source[i]);
        }
    }

    return fromOutsideBytes (decoded.data(), decoded.size());
}

} // namespace kx
