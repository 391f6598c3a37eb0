#pragma once

namespace taiv::platform
{

/** out[i] = log (in[i]) within a few ulps of std::log: four values at a time
    without lookup tables where the processor has AVX2 and FMA (a group with a
    value outside the positive normal range goes to std::log), else one call per
    value. In and out may alias. The compressor's gain runs through this and
    expBlock: without the vector form the product runs about a quarter slower
    at blocks of 512 samples in bench/peers, a sixth at 64 and a seventh at 32. */
void logBlock (const double* in, double* out, int numValues) noexcept;

/** out[i] = exp (in[i]) within a few ulps of std::exp; as logBlock, the vector
    range being |x| <= 700. */
void expBlock (const double* in, double* out, int numValues) noexcept;

/** dest[i] += source[i]: eight values at a time where the processor has AVX,
    else four. Each sum is the one a scalar loop gives, so a mix does not
    depend on the processor. The two ranges must not overlap. */
void addBlock (float* dest, const float* source, int numValues) noexcept;

/** dest[i] += source[i], then source[i] = 0: the mix of a voice that starts
    every block from silence, which then needs no clearing of its own. Sums as
    addBlock. */
void addAndClearBlock (float* dest, float* source, int numValues) noexcept;

/** dest[i] += source[i] * factor, rounded as the product and then the sum
    (never fused), as addBlock. */
void addWithMultiplyBlock (float* dest, const float* source, float factor, int numValues) noexcept;

/** The largest |values[i]|, 0 for no values; a NaN is skipped. Eight values
    at a time where the processor has AVX: a generator's output meter reads
    every block. */
float magnitudeBlock (const float* values, int numValues) noexcept;

/** Whether this processor runs 256-bit float vectors (AVX), read once as the
    library loads: code built for it with a target attribute is called only when
    this holds, and the block functions that choose their form every block (they
    run per voice, channel or node) test this one flag. A call from a static
    initialiser that runs first takes the plain loops, which give the same
    results. Without the AVX loops beside the SSE2 ones the product runs about a
    fifth slower at blocks of 512 samples in bench/peers, a sixth at 64 and an
    eighth at 32. */
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
inline const bool avxAtLoad = (__builtin_cpu_init(), __builtin_cpu_supports ("avx"));
#else
inline const bool avxAtLoad = false;
#endif

} // namespace taiv::platform
