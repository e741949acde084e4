#include "dragin/OutsideText.h"

#include <cstring>

namespace kx
{

juce::String withValidUtf8 (const juce::String& text)
{
    const auto* bytes = reinterpret_cast<const juce::uint8*> (text.toRawUTF8());
    // Counted as bytes: the framework's own count decodes, and runs past the end of a cut sequence.
    const auto size = std::strlen (text.toRawUTF8());

    if (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) size))
        return text;

    juce::MemoryOutputStream cleaned;

    for (size_t i = 0; i < size;)
    {
        const auto lead = bytes[i];
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
        const auto complete = length > 0 && i + length <= size
                              && juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (bytes + i), (int) length);

        if (complete)
            cleaned.write (bytes + i, length);
        else
            cleaned.writeByte ('?');

        i += complete ? length : 1;
    }

    return cleaned.toUTF8();
}

} // namespace kx
