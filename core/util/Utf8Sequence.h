#pragma once

#include <cstddef>
#include <cstdint>

/** The one check of a UTF-8 sequence, header-only: JUCE's fixed copies of its
    file functions use it too (see core/platform/SystemNames.h). */
namespace taiv::utf8
{

namespace sequence
{
/** The length (2 to 4) of the sequence a byte above ASCII begins and the range
    its second byte must lie in; false for a byte that begins none. */
inline bool readLead (uint8_t c, size_t& length, uint8_t& low, uint8_t& high) noexcept
{
    low = 0x80;
    high = 0xbf;

    if (c >= 0xc2 && c <= 0xdf)      length = 2;
    else if (c == 0xe0)              { length = 3; low = 0xa0; }
    else if (c == 0xed)              { length = 3; high = 0x9f; }
    else if (c >= 0xe1 && c <= 0xef) length = 3;
    else if (c == 0xf0)              { length = 4; low = 0x90; }
    else if (c == 0xf4)              { length = 4; high = 0x8f; }
    else if (c >= 0xf1 && c <= 0xf3) length = 4;
    else                             return false;

    return true;
}
} // namespace sequence

/** The length (1 to 4) of the well-formed sequence that starts at s, or 0 when
    s starts none: a byte that begins no sequence, a continuation that is
    missing or cut by the end, an overlong form, a surrogate or a character
    above U+10FFFF. `available` (at least 1) bytes may be read. */
inline size_t sequenceLength (const uint8_t* s, size_t available) noexcept
{
    if (s[0] < 0x80)
        return 1;

    size_t length;
    uint8_t low, high;

    if (! sequence::readLead (s[0], length, low, high) || length > available || s[1] < low || s[1] > high)
        return 0;

    for (size_t k = 2; k < length; ++k)
        if ((s[k] & 0xc0) != 0x80)
            return 0;

    return length;
}

/** Where s starts no well-formed sequence: the length (1 to 3) of the piece
    one replacement character stands for, the longest start of a sequence
    that could still have been well-formed (Unicode's maximal subpart): a
    sequence cut short is one replacement, a surrogate or an overlong form
    one for each byte. */
inline size_t maximalSubpartLength (const uint8_t* s, size_t available) noexcept
{
    size_t length;
    uint8_t low, high;

    if (! sequence::readLead (s[0], length, low, high) || available < 2 || s[1] < low || s[1] > high)
        return 1;

    size_t k = 2;

    while (k < length - 1 && k < available && (s[k] & 0xc0) == 0x80)
        ++k;

    return k;
}

} // namespace taiv::utf8
