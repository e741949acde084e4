/*
 * Checks UTF-8 against its well-formed byte ranges: utf8SequenceLength measures one sequence from
 * its lead byte, and isWellFormedUtf8 steps through the text by those lengths, failing at the
 * first sequence that measures 0.
 */
#include "core/Utf8.h"

namespace kx
{

std::size_t utf8SequenceLength (const std::uint8_t* text, std::size_t available) noexcept
{
    if (available == 0)
        return 0;

    const auto lead = text[0];

    if (lead < 0x80)
        return 1;

    std::size_t length = 0;
    std::uint8_t lowest = 0x80, highest = 0xbf;

    if (lead >= 0xc2 && lead <= 0xdf)
    {
        length = 2;
    }
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        // After E0 the second byte starts at A0, as lower values would be overlong; after ED it
        // stops at 9F, which keeps out the surrogates U+D800..U+DFFF.
        lowest = lead == 0xe0 ? 0xa0 : 0x80;
        highest = lead == 0xed ? 0x9f : 0xbf;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        lowest = lead == 0xf0 ? 0x90 : 0x80;
        highest = lead == 0xf4 ? 0x8f : 0xbf;
    }

    // Lead bytes C0, C1, F5..FF and lone continuation bytes leave length 0. The length test comes
    // first, so the continuation reads stay inside the available bytes.
    if (length == 0 || length > available || text[1] < lowest || text[1] > highest)
        return 0;

    for (std::size_t i = 2; i < length; ++i)
        if (text[i] < 0x80 || text[i] > 0xbf)
            return 0;

    return length;
}

bool isWellFormedUtf8 (const std::uint8_t* text, std::size_t size) noexcept
{
    for (std::size_t i = 0; i < size;)
    {
        const auto length = utf8SequenceLength (text + i, size - i);

        if (length == 0)
            return false;

        i += length;
    }

    return true;
}

} // namespace kx
