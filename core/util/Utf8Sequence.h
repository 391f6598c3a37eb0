#pragma once

#include <cstddef>
#include <cstdint>

/** The one check of a UTF-8 sequence, header-only: JUCE's fixed copies of its
    file functions use it too (see core/platform/SystemNames.h). */
namespace taiv::utf8
{

/** The length (1 to 4) of the well-formed sequence that starts at s, or 0 when
    s starts none: a byte that begins no sequence, a continuation that is
    missing or cut by the end, an overlong form, a surrogate or a character
    above U+10FFFF. `available` (at least 1) bytes may be read. */
inline size_t sequenceLength (const uint8_t* s, size_t available) noexcept
{
    const auto c = s[0];

    if (c < 0x80)
        return 1;

    size_t length;
    uint8_t low = 0x80, high = 0xbf; // the range of the second byte

    if (c >= 0xc2 && c <= 0xdf)      length = 2;
    else if (c == 0xe0)              { length = 3; low = 0xa0; }
    else if (c == 0xed)              { length = 3; high = 0x9f; }
    else if (c >= 0xe1 && c <= 0xef) length = 3;
    else if (c == 0xf0)              { length = 4; low = 0x90; }
    else if (c == 0xf4)              { length = 4; high = 0x8f; }
    else if (c >= 0xf1 && c <= 0xf3) length = 4;
    else                             return 0;

    if (length > available || s[1] < low || s[1] > high)
        return 0;

    for (size_t k = 2; k < length; ++k)
        if ((s[k] & 0xc0) != 0x80)
            return 0;

    return length;
}

} // namespace taiv::utf8
