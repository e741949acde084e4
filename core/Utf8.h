#pragma once

#include <cstddef>
#include <cstdint>

namespace kx
{

/** Bytes of the well-formed UTF-8 sequence that starts the text (1 for any ASCII byte, zero
    included), or 0: no overlong forms, no surrogates, nothing past U+10FFFF, nothing cut short.

    The framework's strings accept such sequences, then size their copies by the characters they
    decode to and overrun, or search them for ever; text from outside is checked with this first. */
std::size_t utf8SequenceLength (const std::uint8_t* text, std::size_t available) noexcept;

/** True when every sequence of the bytes is well-formed. */
bool isWellFormedUtf8 (const std::uint8_t* text, std::size_t size) noexcept;

} // namespace kx
