/*
 * Checks, without building anything, that a block of bytes holds exactly one complete value tree
 * in the framework's binary stream form. A Cursor walks the bytes and checks the bounds before
 * every read. readTree reads a type name, a counted list of named properties each checked by
 * readVar, and a counted list of child trees. It recurses for children and for array elements,
 * with the nesting capped at maxDepth. The public check also requires that no bytes remain after
 * the root tree.
 */
#include "core/StateChunk.h"

#include "core/Utf8.h"

#include <algorithm>

#include <cstdint>

namespace kx
{

namespace
{
    // Caps the mutual recursion of readTree and readVar, so that deeply nested input cannot
    // exhaust the stack.
    constexpr int maxDepth = 64;

    // The byte that begins each non-empty value, just after its byte count; that count includes
    // this marker.
    enum VarMarker : std::uint8_t
    {
        varInt = 1,
        varBoolTrue = 2,
        varBoolFalse = 3,
        varDouble = 4,
        varString = 5,
        varInt64 = 6,
        varArray = 7,
        varBinary = 8
    };

    class Cursor
    {
    public:
        Cursor (const void* data, std::size_t size) noexcept
            : next (static_cast<const std::uint8_t*> (data)),
              end (next + size)
        {
        }

        bool atEnd() const noexcept { return next == end; }
        std::size_t remaining() const noexcept { return (std::size_t) (end - next); }

        bool skip (std::size_t count) noexcept
        {
            if (count > remaining())
                return false;

            next += count;
            return true;
        }

        bool readByte (std::uint8_t& value) noexcept
        {
            if (atEnd())
                return false;

            value = *next++;
            return true;
        }

        // A zero-terminated name in well-formed UTF-8; reports whether it had any characters.
        // The framework writes a name back as many bytes as it decodes to, plus one: a malformed
        // sequence decodes short, and the chunk written next would lose the terminator.
        bool readString (bool& empty) noexcept
        {
            // The cursor moves only once a terminator is found, so a failed read leaves it where
            // it was.
            for (auto* c = next; c < end;)
            {
                if (*c == 0)
                {
                    empty = c == next;
                    next = c + 1;
                    return true;
                }

                // A length of zero means a malformed sequence, or one cut off by the end of the
                // data.
                const auto length = utf8SequenceLength (c, (std::size_t) (end - c));

                if (length == 0)
                    return false;

                c += length;
            }

            // The data ended before any terminator.
            return false;
        }

        // A text value as the framework reads it: up to its first zero byte, in well-formed UTF-8,
        // since a path among them goes on to the framework's file handling.
        bool readText (std::size_t count) noexcept
        {
            if (count > remaining())
                return false;

            // Only the bytes before the first zero are checked; the rest of the counted bytes are
            // skipped, as the framework stops reading there too.
            const auto* firstZero = std::find (next, next + count, (std::uint8_t) 0);

            if (! isWellFormedUtf8 (next, (std::size_t) (firstZero - next)))
                return false;

            next += count;
            return true;
        }

        bool readCompressedInt (std::int64_t& value) noexcept
        {
            std::uint8_t sizeByte = 0;

            if (! readByte (sizeByte))
                return false;

            // The low seven bits give the number of magnitude bytes and the top bit gives the
            // sign. For example, 0x82 0x10 0x00 reads two little-endian bytes, 16, and gives -16.
            const auto numBytes = sizeByte & 0x7f;

            // More than four bytes cannot fit the 32-bit magnitude, so such a count is refused.
            if (numBytes > 4 || (std::size_t) numBytes > remaining())
                return false;

            std::uint32_t magnitude = 0;

            for (int i = 0; i < numBytes; ++i)
                magnitude |= (std::uint32_t) next[i] << (8 * i);

            next += numBytes;
            value = (sizeByte & 0x80) != 0 ? -(std::int64_t) magnitude : (std::int64_t) magnitude;
            return true;
        }

        // A count of items that each take at least one byte.
        bool readCount (std::int64_t& count) noexcept
        {
            // Each item takes at least one byte, so a count above the bytes left fails at once.
            // For example, 1000 children with 10 bytes left fail before any loop starts.
            return readCompressedInt (count) && count >= 0 && (std::size_t) count <= remaining();
        }

    private:
        const std::uint8_t* next;
        const std::uint8_t* end;
    };

    bool readVar (Cursor& cursor, int depth) noexcept
    {
        std::int64_t numBytes = 0;

        if (depth > maxDepth || ! cursor.readCompressedInt (numBytes) || numBytes < 0)
            return false;

        // A byte count of zero is a void value with no marker.
        if (numBytes == 0)
            return true;

        std::uint8_t marker = 0;

        if (! cursor.readByte (marker))
            return false;

        switch (marker)
        {
            case varInt:
                // The count covers the marker plus four bytes of data.
                return numBytes == 5 && cursor.skip (4);
            case varInt64:
            case varDouble:
                // The marker plus eight bytes of data.
                return numBytes == 9 && cursor.skip (8);
            case varBoolTrue:
            case varBoolFalse:
                // A bool is held in its marker alone.
                return numBytes == 1;
            case varArray:
            {
                std::int64_t count = 0;

                // The elements are walked one by one as nested values, one level deeper.
                if (! cursor.readCount (count))
                    return false;

                for (std::int64_t i = 0; i < count; ++i)
                    if (! readVar (cursor, depth + 1))
                        return false;

                return true;
            }
            case varString:
                // The text length is the byte count minus the marker byte.
                return cursor.readText ((std::size_t) (numBytes - 1));
            case varBinary:
            default:
                // Binary and unknown markers are skipped by their stated length; skip refuses a
                // length beyond the bytes left.
                return cursor.skip ((std::size_t) (numBytes - 1));
        }
    }

    bool readTree (Cursor& cursor, int depth) noexcept
    {
        bool empty = true;

        // Every tree, the root included, needs a non-empty type name.
        if (depth > maxDepth || ! cursor.readString (empty) || empty)
            return false;

        std::int64_t numProperties = 0;

        if (! cursor.readCount (numProperties))
            return false;

        // Each property needs a non-empty name followed by a value that reads in full.
        for (std::int64_t i = 0; i < numProperties; ++i)
            if (! cursor.readString (empty) || empty || ! readVar (cursor, depth + 1))
                return false;

        std::int64_t numChildren = 0;

        if (! cursor.readCount (numChildren))
            return false;

        for (std::int64_t i = 0; i < numChildren; ++i)
            if (! readTree (cursor, depth + 1))
                return false;

        return true;
    }
} // namespace

bool isCompleteValueTreeStream (const void* data, std::size_t numBytes) noexcept
{
    // Null or empty input is never a complete tree.
    if (data == nullptr || numBytes == 0)
        return false;

    Cursor cursor (data, numBytes);
    // Bytes left over after the root tree make the stream incomplete.
    return readTree (cursor, 0) && cursor.atEnd();
}

} // namespace kx
