#include "dsp_network/containers/PlanStep.h"

#include "core/platform/CodeLayout.h"

#include <cstring>

#if defined(__SSE2__)
 #include <xmmintrin.h>
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include "core/platform/VectorMath.h"
 #include <immintrin.h>
 #define TAIV_PLAN_AVX 1
#else
 #define TAIV_PLAN_AVX 0
#endif

namespace scriptnode
{

namespace
{
#if defined(__SSE2__)
/** l, r = sl, sr (Add false) or l, r += sl, sr, four samples at a time without
    the compiler's overlap checks (two buffers of a plan never overlap); the same
    sums as a plain loop. Few registers, none saved. Always inlined, so that the
    compiler sees its caller's bound on the length. */
template <bool Add>
__attribute__ ((always_inline)) inline void stereo (float* l, float* r, const float* sl, const float* sr, int numSamples) noexcept
{
    int k = 0;

    for (; k + 4 <= numSamples; k += 4)
    {
        auto nl = _mm_loadu_ps (sl + k);
        auto nr = _mm_loadu_ps (sr + k);

        if constexpr (Add)
        {
            nl = _mm_add_ps (_mm_loadu_ps (l + k), nl);
            nr = _mm_add_ps (_mm_loadu_ps (r + k), nr);
        }

        _mm_storeu_ps (l + k, nl);
        _mm_storeu_ps (r + k, nr);
    }

    for (; k < numSamples; ++k)
    {
        l[k] = Add ? l[k] + sl[k] : sl[k];
        r[k] = Add ? r[k] + sr[k] : sr[k];
    }
}

template <bool Add> __attribute__ ((always_inline)) inline void stereo (float* const* dst, float* const* src, int numSamples) noexcept
{
    stereo<Add> (dst[0], dst[1], src[0], src[1], numSamples);
}
#endif

#if TAIV_PLAN_AVX
/** The last one to seven samples of a stereo copy or sum; out of line, so that
    whole blocks of eights need no saved registers. */
template <bool Add> TAIV_OUT_OF_LINE void stereoRest (float* l, float* r, const float* sl, const float* sr, int numSamples) noexcept
{
    stereo<Add> (l, r, sl, sr, numSamples);
}

/** stereo<Add> eight samples at a time where the processor has AVX: the same
    operations in the same order, lane by lane. */
template <bool Add> TAIV_OUT_OF_LINE __attribute__ ((target ("avx"))) void stereoAvx (float* const* dst, float* const* src, int numSamples) noexcept
{
    float* l = dst[0];
    float* r = dst[1];
    const float* sl = src[0];
    const float* sr = src[1];
    const int whole = numSamples & ~7;

    for (int k = 0; k < whole; k += 8)
    {
        auto nl = _mm256_loadu_ps (sl + k);
        auto nr = _mm256_loadu_ps (sr + k);

        if constexpr (Add)
        {
            nl = _mm256_add_ps (_mm256_loadu_ps (l + k), nl);
            nr = _mm256_add_ps (_mm256_loadu_ps (r + k), nr);
        }

        _mm256_storeu_ps (l + k, nl);
        _mm256_storeu_ps (r + k, nr);
    }

    if (whole != numSamples)
        stereoRest<Add> (l + whole, r + whole, sl + whole, sr + whole, numSamples - whole);
}
#endif

TAIV_OUT_OF_LINE void copyAnyChannels (float* const* dst, float* const* src, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        std::memcpy (dst[c], src[c], sizeof (float) * (size_t) numSamples);
}

// Out of line: the loop over the steps then keeps no vector set-up of its own.
TAIV_OUT_OF_LINE void copyChannels (float* const* dst, float* const* src, int numChannels, int numSamples) noexcept
{
   #if defined(__SSE2__)
    // The library's copy is called per channel and wins only on long blocks.
    if (numChannels == 2 && numSamples <= 64)
    {
       #if TAIV_PLAN_AVX
        if (taiv::platform::avxAtLoad)
            return stereoAvx<false> (dst, src, numSamples);
       #endif

        return stereo<false> (dst, src, numSamples);
    }
   #endif

    copyAnyChannels (dst, src, numChannels, numSamples);
}

TAIV_OUT_OF_LINE void addAnyChannels (float* const* dst, float* const* src, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        float* a = dst[c];
        const float* b = src[c];

        for (int k = 0; k < numSamples; ++k)
            a[k] += b[k];
    }
}

TAIV_OUT_OF_LINE void addChannels (float* const* dst, float* const* src, int numChannels, int numSamples) noexcept
{
   #if defined(__SSE2__)
    if (numChannels == 2)
    {
       #if TAIV_PLAN_AVX
        if (taiv::platform::avxAtLoad)
            return stereoAvx<true> (dst, src, numSamples);
       #endif

        return stereo<true> (dst, src, numSamples);
    }
   #endif

    addAnyChannels (dst, src, numChannels, numSamples);
}
} // namespace

void PlanStep::run (const PlanStep* step, const PlanStep* end, ProcessBlockData d) noexcept
{
    // The commonest step first.
    for (; step != end; ++step)
    {
        if (step->kind == Kind::Leaf)
        {
            d.channels = const_cast<float**> (step->channels);
            step->leaf->obj.process (d);
        }
        else if (step->kind == Kind::Node)
        {
            d.channels = const_cast<float**> (step->channels);
            step->node->process (d);
        }
        else if (step->kind == Kind::Copy)
        {
            copyChannels (step->channels, step->source, d.numChannels, d.numSamples);
        }
        else
        {
            addChannels (step->channels, step->source, d.numChannels, d.numSamples);
        }
    }
}

} // namespace scriptnode
