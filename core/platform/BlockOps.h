#pragma once

#include <cstdint>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace taiv::platform
{

/** Fills of a block's size written out here rather than left to the C library's
    memset: that sits on pages of its own, and after the host's thread has been
    in the kernel every further page a block's code runs on costs a fresh
    translation. The value goes through an empty asm so that the compiler does
    not turn the loops back into the library call. */
namespace detail
{
inline float opaque (float v) noexcept
{
   #if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
    asm ("" : "+x"(v));
   #endif
    return v;
}

inline uint8_t opaque (uint8_t v) noexcept
{
   #if defined(__GNUC__) || defined(__clang__)
    asm ("" : "+r"(v));
   #endif
    return v;
}
} // namespace detail

inline void clearFloats (float* d, int n) noexcept
{
    int i = 0;

   #if defined(__SSE2__)
    __m128 z = _mm_setzero_ps();
    asm ("" : "+x"(z));

    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (d + i, z);
   #endif

    const float zero = detail::opaque (0.0f);

    for (; i < n; ++i)
        d[i] = zero;
}

inline void fillBytes (uint8_t* d, uint8_t value, int n) noexcept
{
    int i = 0;

   #if defined(__SSE2__)
    __m128i v = _mm_set1_epi8 ((char) value);
    asm ("" : "+x"(v));

    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (d + i), v);
   #endif

    const uint8_t b = detail::opaque (value);

    for (; i < n; ++i)
        d[i] = b;
}

/** Whether none of n bytes is 0: a block of flags all set, tested sixteen at a time. */
inline bool noZeroBytes (const uint8_t* d, int n) noexcept
{
    int i = 0;

   #if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();

    for (; i + 16 <= n; i += 16)
        if (_mm_movemask_epi8 (_mm_cmpeq_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (d + i)), zero)) != 0)
            return false;
   #endif

    for (; i < n; ++i)
        if (d[i] == 0)
            return false;

    return true;
}

} // namespace taiv::platform
