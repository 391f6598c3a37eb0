#include "core/platform/VectorMath.h"
#include "core/platform/CodeLayout.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define TAIV_VECTOR_MATH_AVX2 1
#endif

namespace taiv::platform
{

namespace
{
#if TAIV_VECTOR_MATH_AVX2
/** Read once as the library loads: the block functions run every block and
    test a plain flag, without a guarded static's check and the call set-up it
    brings. A call from a static initialiser that runs first takes the C library,
    within a few ulps of the vector path. */
const bool avx2AtLoad = (__builtin_cpu_init(), __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"));

// Both functions use a few constants and no lookup tables: a block after the
// host's thread has been in the kernel touches no table pages and no other
// library's code for them.

constexpr double ln2Hi = 6.93147180369123816490e-01;
constexpr double ln2Lo = 1.90821492927058770002e-10;

/** One constant in all four lanes, stored whole: an instruction takes it as
    its memory operand, where a constant made with set1 costs a broadcast of its
    own in every pass (the loops need more constants than there are registers). */
struct alignas (32) Lanes
{
    double v[4];
};

struct alignas (32) IntLanes
{
    int64_t v[4];
};

constexpr Lanes lanes (double x) noexcept { return { { x, x, x, x } }; }
constexpr IntLanes intLanes (int64_t x) noexcept { return { { x, x, x, x } }; }

struct LogConstants
{
    Lanes minNormal = lanes (2.2250738585072014e-308), maxFinite = lanes (1.7976931348623157e308);
    IntLanes mantissaMask = intLanes (0x000FFFFFFFFFFFFFLL), exponentOne = intLanes (0x3FF0000000000000LL);
    Lanes twoTo52 = lanes (4503599627370496.0), bias = lanes (1023.0), sqrt2 = lanes (1.4142135623730951);
    Lanes half = lanes (0.5), one = lanes (1.0), hi = lanes (ln2Hi), lo = lanes (ln2Lo);

    // 1/3 + z/5 + ... + z^9/21, the series after its first term, highest power first.
    Lanes series[10] = { lanes (1.0 / 21.0), lanes (1.0 / 19.0), lanes (1.0 / 17.0), lanes (1.0 / 15.0), lanes (1.0 / 13.0),
                         lanes (1.0 / 11.0), lanes (1.0 / 9.0), lanes (1.0 / 7.0), lanes (1.0 / 5.0), lanes (1.0 / 3.0) };
};

struct ExpConstants
{
    Lanes noSign = lanes (-0.0), limit = lanes (700.0), log2e = lanes (1.4426950408889634);
    Lanes hi = lanes (ln2Hi), lo = lanes (ln2Lo);
    IntLanes bias = intLanes (1023);

    // Taylor to r^13, highest power first.
    Lanes taylor[14] = { lanes (1.0 / 6227020800.0), lanes (1.0 / 479001600.0), lanes (1.0 / 39916800.0),
                         lanes (1.0 / 3628800.0), lanes (1.0 / 362880.0), lanes (1.0 / 40320.0), lanes (1.0 / 5040.0),
                         lanes (1.0 / 720.0), lanes (1.0 / 120.0), lanes (1.0 / 24.0), lanes (1.0 / 6.0), lanes (0.5),
                         lanes (1.0), lanes (1.0) };
};

const LogConstants logConstants {};
const ExpConstants expConstants {};

template <bool IsLog> const auto& constantsFor() noexcept
{
    if constexpr (IsLog)
        return logConstants;
    else
        return expConstants;
}

/** The table behind a pointer the compiler cannot see through: each constant
    stays a memory operand instead of being folded back into a broadcast. */
template <typename T> const T* opaque (const T& table) noexcept
{
    const T* p = &table;
    asm ("" : "+r"(p));
    return p;
}

__attribute__ ((target ("avx2,fma"))) inline __m256d load (const Lanes& l) noexcept { return _mm256_load_pd (l.v); }

__attribute__ ((target ("avx2,fma"))) inline __m256i load (const IntLanes& l) noexcept
{
    return _mm256_load_si256 (reinterpret_cast<const __m256i*> (l.v));
}

/** Horner's rule over coefficients given from the highest power down. */
template <size_t N>
__attribute__ ((target ("avx2,fma"))) inline __m256d polynomial (__m256d x, const Lanes (&highestFirst)[N]) noexcept
{
    __m256d p = load (highestFirst[0]);

    for (size_t i = 1; i < N; ++i)
        p = _mm256_fmadd_pd (p, x, load (highestFirst[i]));

    return p;
}

/** log (x) for four positive normal finite x: x = 2^e * m with m in
    [sqrt(1/2), sqrt(2)), log (m) = 2 atanh (s) with s = (m - 1) / (m + 1). */
__attribute__ ((target ("avx2,fma"))) inline __m256d log4 (__m256d x, const LogConstants& c) noexcept
{
    const __m256i bits = _mm256_castpd_si256 (x);
    __m256d m = _mm256_castsi256_pd (_mm256_or_si256 (_mm256_and_si256 (bits, load (c.mantissaMask)), load (c.exponentOne)));

    // The biased exponent as a double: OR-ing it under 2^52's pattern and
    // subtracting 2^52 converts without a 64-bit integer instruction.
    const __m256i field = _mm256_srli_epi64 (bits, 52);
    __m256d e = _mm256_sub_pd (_mm256_castsi256_pd (_mm256_or_si256 (field, _mm256_castpd_si256 (load (c.twoTo52)))), load (c.twoTo52));
    e = _mm256_sub_pd (e, load (c.bias));

    const __m256d big = _mm256_cmp_pd (m, load (c.sqrt2), _CMP_GT_OQ);
    m = _mm256_blendv_pd (m, _mm256_mul_pd (m, load (c.half)), big);
    e = _mm256_add_pd (e, _mm256_and_pd (big, load (c.one)));

    const __m256d s = _mm256_div_pd (_mm256_sub_pd (m, load (c.one)), _mm256_add_pd (m, load (c.one)));
    const __m256d z = _mm256_mul_pd (s, s);

    // |s| < 0.1716, so the term after the series' last, z^10/23, is below 1e-18.
    const __m256d p = polynomial (z, c.series);

    // log (m) = 2s + 2s * z * p', the small part first.
    const __m256d twoS = _mm256_add_pd (s, s);
    const __m256d tail = _mm256_mul_pd (_mm256_mul_pd (twoS, z), p);
    const __m256d logM = _mm256_add_pd (twoS, _mm256_fmadd_pd (e, load (c.lo), tail));
    return _mm256_fmadd_pd (e, load (c.hi), logM);
}

/** exp (x) for four x with |x| <= 700: x = k ln2 + r, |r| <= ln2 / 2. */
__attribute__ ((target ("avx2,fma"))) inline __m256d exp4 (__m256d x, const ExpConstants& c) noexcept
{
    const __m256d k = _mm256_round_pd (_mm256_mul_pd (x, load (c.log2e)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256d r = _mm256_fnmadd_pd (k, load (c.hi), x);
    r = _mm256_fnmadd_pd (k, load (c.lo), r);

    // The first term left out is below 2e-16 of the result.
    const __m256d p = polynomial (r, c.taylor);

    // 2^k from its exponent field; |k| <= 1010 here.
    const __m256i ki = _mm256_cvtepi32_epi64 (_mm256_cvtpd_epi32 (k));
    const __m256i scale = _mm256_slli_epi64 (_mm256_add_epi64 (ki, load (c.bias)), 52);
    return _mm256_mul_pd (p, _mm256_castsi256_pd (scale));
}

/** Whole groups of four from the start while every value of a group lies in
    the polynomial's range; returns where it stopped: at a group holding anything
    else (zero, a negative, a denormal, an infinity, NaN, an exponent out of
    range) or at the tail. It calls nothing, so it needs no frame of its own. */
template <bool IsLog>
__attribute__ ((target ("avx2,fma"))) int runAvx2 (const double* in, double* out, int n) noexcept
{
    const auto* c = opaque (constantsFor<IsLog>());
    int i = 0;

    for (; i + 4 <= n; i += 4)
    {
        const __m256d x = _mm256_loadu_pd (in + i);

        if constexpr (IsLog)
        {
            const __m256d inRange = _mm256_and_pd (_mm256_cmp_pd (x, load (c->minNormal), _CMP_GE_OQ),
                                                   _mm256_cmp_pd (x, load (c->maxFinite), _CMP_LE_OQ));

            if (_mm256_movemask_pd (inRange) != 0xF)
                break;

            _mm256_storeu_pd (out + i, log4 (x, *c));
        }
        else
        {
            const __m256d inRange = _mm256_cmp_pd (_mm256_andnot_pd (load (c->noSign), x), load (c->limit), _CMP_LE_OQ);

            if (_mm256_movemask_pd (inRange) != 0xF)
                break;

            _mm256_storeu_pd (out + i, exp4 (x, *c));
        }
    }

    return i;
}

/** The C library, one value at a time. */
template <bool IsLog> TAIV_OUT_OF_LINE void runLibrary (const double* in, double* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = IsLog ? std::log (in[i]) : std::exp (in[i]);
}

/** What the vector loop left from i on: the group it stopped at and the tail
    go to the C library, the groups between them back to the vector loop (all of
    it to the library without AVX2). */
template <bool IsLog> TAIV_OUT_OF_LINE void runGroupsAndLibrary (const double* in, double* out, int n, int i) noexcept
{
    if (! avx2AtLoad)
    {
        runLibrary<IsLog> (in + i, out + i, n - i);
        return;
    }

    while (i < n)
    {
        const int k = std::min (4, n - i);
        runLibrary<IsLog> (in + i, out + i, k);
        i += k;
        i += runAvx2<IsLog> (in + i, out + i, n - i);
    }
}
#endif

#if TAIV_VECTOR_MATH_AVX2
template <bool Multiply>
__attribute__ ((target ("avx"))) inline __m256 addTerm (const float* p, __m256 f) noexcept
{
    const __m256 x = _mm256_loadu_ps (p);
    return Multiply ? _mm256_mul_ps (x, f) : x;
}

/** Values per pass of the mix loops: a voice's mix into its generator runs
    once per voice, channel and block, and the loop's own counting would
    otherwise cost a good part of the additions. The inner loops have a fixed
    count and are unrolled by the compiler. */
constexpr int valuesPerPass = 64;

/** No FMA in the target, so a product is rounded before it is added, as in the
    scalar loop. */
template <bool Multiply>
__attribute__ ((target ("avx"))) void addAvx (float* d, const float* s, float factor, int n) noexcept
{
    const __m256 f = _mm256_set1_ps (factor);
    int i = 0;

    for (; i + valuesPerPass <= n; i += valuesPerPass)
        for (int k = i; k < i + valuesPerPass; k += 8)
            _mm256_storeu_ps (d + k, _mm256_add_ps (_mm256_loadu_ps (d + k), addTerm<Multiply> (s + k, f)));

    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (d + i, _mm256_add_ps (_mm256_loadu_ps (d + i), addTerm<Multiply> (s + i, f)));

    for (; i < n; ++i)
        d[i] += Multiply ? s[i] * factor : s[i];
}

__attribute__ ((target ("avx"))) inline void addAndClear8 (float* d, float* s) noexcept
{
    _mm256_storeu_ps (d, _mm256_add_ps (_mm256_loadu_ps (d), _mm256_loadu_ps (s)));
    _mm256_storeu_ps (s, _mm256_setzero_ps());
}

/** addAvx's sums, with the source zeroed behind the read. */
__attribute__ ((target ("avx"))) void addAndClearAvx (float* d, float* s, int n) noexcept
{
    int i = 0;

    for (; i + valuesPerPass <= n; i += valuesPerPass)
        for (int k = i; k < i + valuesPerPass; k += 8)
            addAndClear8 (d + k, s + k);

    for (; i + 8 <= n; i += 8)
        addAndClear8 (d + i, s + i);

    for (; i < n; ++i)
    {
        d[i] += s[i];
        s[i] = 0.0f;
    }
}

/** |x| as x without its sign bit; max (|x|, m) keeps m when x is NaN. */
__attribute__ ((target ("avx"))) float magnitudeAvx (const float* v, int n) noexcept
{
    const __m256 noSign = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    __m256 a = _mm256_setzero_ps(), b = a, c = a, e = a;
    int i = 0;

    for (; i + 32 <= n; i += 32)
    {
        a = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (v + i), noSign), a);
        b = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (v + i + 8), noSign), b);
        c = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (v + i + 16), noSign), c);
        e = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (v + i + 24), noSign), e);
    }

    for (; i + 8 <= n; i += 8)
        a = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (v + i), noSign), a);

    alignas (32) float lanes[8];
    _mm256_store_ps (lanes, _mm256_max_ps (_mm256_max_ps (a, b), _mm256_max_ps (c, e)));

    float m = 0.0f;

    for (const auto x : lanes)
        m = std::max (m, x);

    for (; i < n; ++i)
        m = std::max (m, std::abs (v[i]));

    return m;
}
#endif
} // namespace

void logBlock (const double* in, double* out, int n) noexcept
{
#if TAIV_VECTOR_MATH_AVX2
    const int done = avx2AtLoad ? runAvx2<true> (in, out, n) : 0;

    if (done < n)
        runGroupsAndLibrary<true> (in, out, n, done);
#else
    for (int i = 0; i < n; ++i)
        out[i] = std::log (in[i]);
#endif
}

void expBlock (const double* in, double* out, int n) noexcept
{
#if TAIV_VECTOR_MATH_AVX2
    const int done = avx2AtLoad ? runAvx2<false> (in, out, n) : 0;

    if (done < n)
        runGroupsAndLibrary<false> (in, out, n, done);
#else
    for (int i = 0; i < n; ++i)
        out[i] = std::exp (in[i]);
#endif
}

void addBlock (float* dest, const float* source, int n) noexcept
{
#if TAIV_VECTOR_MATH_AVX2
    if (avxAtLoad)
    {
        addAvx<false> (dest, source, 1.0f, n);
        return;
    }
#endif

    juce::FloatVectorOperations::add (dest, source, n);
}

void addAndClearBlock (float* dest, float* source, int n) noexcept
{
#if TAIV_VECTOR_MATH_AVX2
    if (avxAtLoad)
    {
        addAndClearAvx (dest, source, n);
        return;
    }
#endif

    juce::FloatVectorOperations::add (dest, source, n);
    juce::FloatVectorOperations::clear (source, n);
}

float magnitudeBlock (const float* values, int n) noexcept
{
#if TAIV_VECTOR_MATH_AVX2
    if (avxAtLoad)
        return magnitudeAvx (values, n);
#endif

    float m = 0.0f;

    for (int i = 0; i < n; ++i)
        m = std::max (m, std::abs (values[i]));

    return m;
}

void addWithMultiplyBlock (float* dest, const float* source, float factor, int n) noexcept
{
#if TAIV_VECTOR_MATH_AVX2
    if (avxAtLoad)
    {
        addAvx<true> (dest, source, factor, n);
        return;
    }
#endif

    juce::FloatVectorOperations::addWithMultiply (dest, source, factor, n);
}

} // namespace taiv::platform
