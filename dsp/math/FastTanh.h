#pragma once

#include <algorithm>
#include <cmath>

#include "core/platform/VectorMath.h"

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define TAIV_FAST_TANH_SSE 1
#endif

#if TAIV_FAST_TANH_SSE && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define TAIV_FAST_TANH_AVX 1
#endif

namespace taiv::dsp
{

/** The fit of fastTanh: the input is clamped to ±limit, the numerator's
    polynomial in c² (highest power first) is multiplied by c, the
    denominator's is not. */
namespace fastTanhFit
{
constexpr float limit = 7.90531110763549805f;
constexpr float p[7] = { -2.76076847742355e-16f, 2.00018790482477e-13f, -8.60467152213735e-11f, 5.12229709037114e-08f,
                         1.48572235717979e-05f, 6.37261928875436e-04f, 4.89352455891786e-03f };
constexpr float q[4] = { 1.19825839466702e-06f, 1.18534705686654e-04f, 2.26843463243900e-03f, 4.89352518554385e-03f };

/** Near zero tanh x is x to the last bit; the fit is a few ulps off there. */
constexpr float nearZero = 0.0004f;
} // namespace fastTanhFit

/** tanh for audio in single precision: a rational fit within 8 ulps of the
    library's (4.2e-7 relative), odd, saturating at exactly ±1, NaN in gives NaN
    out. The library's tanhf is a call per sample and was the largest cost of a
    soft clip. One sample and four samples run the same instructions, so a block
    gives every sample exactly the single-sample result. */
#if TAIV_FAST_TANH_SSE
inline __m128 fastTanh4 (__m128 x) noexcept
{
    using namespace fastTanhFit;

    // The operand order of max/min lets a NaN through both clamps.
    const __m128 c = _mm_min_ps (_mm_set1_ps (limit), _mm_max_ps (_mm_set1_ps (-limit), x));
    const __m128 c2 = _mm_mul_ps (c, c);

    auto step = [&c2] (__m128 acc, float k) { return _mm_add_ps (_mm_mul_ps (acc, c2), _mm_set1_ps (k)); };

    __m128 p = _mm_set1_ps (fastTanhFit::p[0]);
    p = step (p, fastTanhFit::p[1]);
    p = step (p, fastTanhFit::p[2]);
    p = step (p, fastTanhFit::p[3]);
    p = step (p, fastTanhFit::p[4]);
    p = step (p, fastTanhFit::p[5]);
    p = step (p, fastTanhFit::p[6]);
    p = _mm_mul_ps (p, c);

    __m128 q = _mm_set1_ps (fastTanhFit::q[0]);
    q = step (q, fastTanhFit::q[1]);
    q = step (q, fastTanhFit::q[2]);
    q = step (q, fastTanhFit::q[3]);

    const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);
    const __m128 small = _mm_cmplt_ps (magnitude, _mm_set1_ps (nearZero));
    return _mm_or_ps (_mm_and_ps (small, x), _mm_andnot_ps (small, _mm_div_ps (p, q)));
}

inline float fastTanh (float x) noexcept
{
    return _mm_cvtss_f32 (fastTanh4 (_mm_set_ss (x)));
}

#if TAIV_FAST_TANH_AVX
/** fastTanh4 eight lanes wide: the same operations in the same order (no fused
    multiply-adds), so each lane gives exactly the single-sample result. */
__attribute__ ((target ("avx"))) inline __m256 fastTanhStep8 (__m256 acc, __m256 c2, float k) noexcept
{
    return _mm256_add_ps (_mm256_mul_ps (acc, c2), _mm256_set1_ps (k));
}

__attribute__ ((target ("avx"))) inline __m256 fastTanh8 (__m256 x) noexcept
{
    using namespace fastTanhFit;

    const __m256 c = _mm256_min_ps (_mm256_set1_ps (limit), _mm256_max_ps (_mm256_set1_ps (-limit), x));
    const __m256 c2 = _mm256_mul_ps (c, c);

    __m256 p = _mm256_set1_ps (fastTanhFit::p[0]);
    p = fastTanhStep8 (p, c2, fastTanhFit::p[1]);
    p = fastTanhStep8 (p, c2, fastTanhFit::p[2]);
    p = fastTanhStep8 (p, c2, fastTanhFit::p[3]);
    p = fastTanhStep8 (p, c2, fastTanhFit::p[4]);
    p = fastTanhStep8 (p, c2, fastTanhFit::p[5]);
    p = fastTanhStep8 (p, c2, fastTanhFit::p[6]);
    p = _mm256_mul_ps (p, c);

    __m256 q = _mm256_set1_ps (fastTanhFit::q[0]);
    q = fastTanhStep8 (q, c2, fastTanhFit::q[1]);
    q = fastTanhStep8 (q, c2, fastTanhFit::q[2]);
    q = fastTanhStep8 (q, c2, fastTanhFit::q[3]);

    const __m256 magnitude = _mm256_andnot_ps (_mm256_set1_ps (-0.0f), x);
    const __m256 small = _mm256_cmp_ps (magnitude, _mm256_set1_ps (nearZero), _CMP_LT_OQ);
    return _mm256_or_ps (_mm256_and_ps (small, x), _mm256_andnot_ps (small, _mm256_div_ps (p, q)));
}

#endif

/** From `start` on, four samples at a time and then one by one: a processor
    without AVX runs all of a block here, one with AVX the last few samples of a
    block that is not a multiple of eight. */
[[gnu::noinline]] inline void fastTanhChannelsFrom (float* const* channels, int numChannels, int start, int numSamples, float gain) noexcept
{
    const __m128 g = _mm_set1_ps (gain);

    for (int c = 0; c < numChannels; ++c)
    {
        float* d = channels[c];
        int i = start;

        for (; i + 4 <= numSamples; i += 4)
            _mm_storeu_ps (d + i, fastTanh4 (_mm_mul_ps (_mm_loadu_ps (d + i), g)));

        for (; i < numSamples; ++i)
            d[i] = fastTanh (d[i] * gain);
    }
}

#if TAIV_FAST_TANH_AVX
/** The first `whole` samples of every channel (a multiple of eight), eight at
    a time; calls nothing, so the loops keep every constant in a register. */
__attribute__ ((target ("avx"))) inline void fastTanhChannelsAvx (float* const* channels, int numChannels, int whole, float gain) noexcept
{
    const __m256 g = _mm256_set1_ps (gain);

    for (int c = 0; c < numChannels; ++c)
    {
        float* d = channels[c];

        for (int i = 0; i < whole; i += 8)
            _mm256_storeu_ps (d + i, fastTanh8 (_mm256_mul_ps (_mm256_loadu_ps (d + i), g)));
    }
}

/** A block that is not a multiple of eight: the eights, then the rest. */
[[gnu::noinline]] inline void fastTanhChannelsAvxAndRest (float* const* channels, int numChannels, int numSamples, float gain) noexcept
{
    const int whole = numSamples & ~7;
    fastTanhChannelsAvx (channels, numChannels, whole, gain);
    fastTanhChannelsFrom (channels, numChannels, whole, numSamples, gain);
}
#endif

/** d[i] = fastTanh (d[i] * gain) for every channel, eight or four samples at
    a time: one call, one processor check and one set of constants for all of
    them, as a soft clip on a short block costs little more than that. */
inline void fastTanhChannels (float* const* channels, int numChannels, int numSamples, float gain) noexcept
{
   #if TAIV_FAST_TANH_AVX
    if (taiv::platform::avxAtLoad)
    {
        // The usual block, whole eights, goes straight to the vector loops.
        if ((numSamples & 7) == 0)
            fastTanhChannelsAvx (channels, numChannels, numSamples, gain);
        else
            fastTanhChannelsAvxAndRest (channels, numChannels, numSamples, gain);

        return;
    }
   #endif

    fastTanhChannelsFrom (channels, numChannels, 0, numSamples, gain);
}

/** d[i] = fastTanh (d[i] * gain), eight or four samples at a time. */
inline void fastTanhBlock (float* d, int numSamples, float gain) noexcept
{
    fastTanhChannels (&d, 1, numSamples, gain);
}
#else
inline float fastTanh (float x) noexcept
{
    using namespace fastTanhFit;

    const float c = std::min (std::max (x, -limit), limit);
    const float c2 = c * c;

    float p = fastTanhFit::p[0];
    p = p * c2 + fastTanhFit::p[1];
    p = p * c2 + fastTanhFit::p[2];
    p = p * c2 + fastTanhFit::p[3];
    p = p * c2 + fastTanhFit::p[4];
    p = p * c2 + fastTanhFit::p[5];
    p = p * c2 + fastTanhFit::p[6];
    p *= c;

    float q = fastTanhFit::q[0];
    q = q * c2 + fastTanhFit::q[1];
    q = q * c2 + fastTanhFit::q[2];
    q = q * c2 + fastTanhFit::q[3];

    const float r = p / q;
    return std::abs (x) < nearZero ? x : r;
}

inline void fastTanhBlock (float* d, int numSamples, float gain) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        d[i] = fastTanh (d[i] * gain);
}

inline void fastTanhChannels (float* const* channels, int numChannels, int numSamples, float gain) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        fastTanhBlock (channels[c], numSamples, gain);
}
#endif

} // namespace taiv::dsp
