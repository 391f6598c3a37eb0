#pragma once

#include <cstdint>
#include <cstring>

namespace taiv
{

/** Only normal floats pass: zero, subnormals, infinities and NaN become 0, so
    no stored value can poison the DSP that reads it. */
inline float sanitisedFloat (float value) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    const auto exponent = (bits >> 23) & 0xffu;
    return (exponent == 0u || exponent == 0xffu) ? 0.0f : value;
}

} // namespace taiv
