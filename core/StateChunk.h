#pragma once

#include <cstddef>

namespace kx
{

/** True when the bytes are exactly one complete tree in the framework's value-tree stream format,
    every type and property name in well-formed UTF-8.

    The framework's reader trusts the counts it finds: a damaged chunk can make it allocate for
    billions of children or loop for seconds, and a truncated one yields a partial tree. Hosts hand
    us whatever their project file holds, so chunks are checked before they are parsed. */
bool isCompleteValueTreeStream (const void* data, std::size_t numBytes) noexcept;

} // namespace kx
