#pragma once

#include "dsp/filters/FilterCoefficients.h"

#include <juce_core/juce_core.h>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define TAIV_SVF_PAIR_LANES 1
#endif

#if TAIV_SVF_PAIR_LANES && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include "core/platform/VectorMath.h"
 #define TAIV_SVF_PAIR_AVX 1
#endif

namespace taiv
{

/** Second-order state-variable filter in five modes over two integrator states
    per channel: a trapezoidal structure fed with the sum of the current and the
    previous input for LP, HP, BP and notch, a zero-delay-feedback structure for
    the all-pass. Single precision; the mode is switched once per frame or block.
    Processing-thread only (the filter shell hands it mode and coefficients). */
struct StateVariableFilterSubType
{
    enum Mode
    {
        LP = 0,
        HP,
        BP,
        Notch,
        Allpass,
        numModes
    };

    static juce::Identifier getStaticId();
    static juce::StringArray getModes();
    static FilterDisplayKind getDisplayKind (int mode) noexcept;

    /** The state stays: a mode switch continues from where the signal is. */
    void setType (int newType) noexcept { type = newType; }

    void reset (int numChannels) noexcept;

    /** The coefficient group of the current mode; the gain is not used. */
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;

    void processFrame (float* data, int numChannels) noexcept;
    /** Inline in the filter's block: the usual block's dispatch is a few instructions. */
    [[gnu::always_inline]] void processSamples (float* const* channels, int numChannels, int startSample, int numSamples) noexcept;

    // The mode and the coefficients ahead of the state: a block reads them all,
    // and only the first channels' state.
    int type = LP;
    float k = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, a4 = 0.0f;
    float r2g = 0.0f, apNorm = 0.0f, g = 0.0f, R = 0.0f;
    float prevInput[FilterLimits::maxChannels] = {};
    float s1[FilterLimits::maxChannels] = {};
    float s2[FilterLimits::maxChannels] = {};

private:
   #if TAIV_SVF_PAIR_LANES
    /** Two channels in the two low lanes of one register; the upper lanes carry
        whatever the shuffles leave there and are never read back. Each
        operation rounds per lane exactly as the scalar one does (nothing is
        fused), so a lane gives its channel's scalar result bit for bit. */
    struct Lanes
    {
        Lanes (float x) noexcept : v (_mm_set1_ps (x)) {}
        Lanes (__m128 x) noexcept : v (x) {}

        static Lanes pair (float a, float b) noexcept { return _mm_unpacklo_ps (_mm_set_ss (a), _mm_set_ss (b)); }
        /** p[0] and p[1] in one load, and back in one store. */
        static Lanes adjacent (const float* p) noexcept { return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (p)); }
        void storeAdjacent (float* p) const noexcept { _mm_storel_pi (reinterpret_cast<__m64*> (p), v); }
        float first() const noexcept { return _mm_cvtss_f32 (v); }
        float second() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }

        friend Lanes operator+ (Lanes a, Lanes b) noexcept { return _mm_add_ps (a.v, b.v); }
        friend Lanes operator- (Lanes a, Lanes b) noexcept { return _mm_sub_ps (a.v, b.v); }
        friend Lanes operator* (Lanes a, Lanes b) noexcept { return _mm_mul_ps (a.v, b.v); }

        __m128 v;
    };
   #endif

    /** Coefficients copied out of the object, so that the sample loops keep them
        in registers while they write through the channel pointers. */
    template <typename V> struct Coefficients
    {
        V k, a1, a2, a3, a4, r2g, apNorm, g, fourR;
    };

    template <typename V> Coefficients<V> getCoefficients() const noexcept
    {
        return { k, a1, a2, a3, a4, r2g, apNorm, g, 4.0f * R };
    }

    /** One sample of one channel (V = float) or of a channel pair (V = Lanes). */
    template <int M, typename V> static V tick (const Coefficients<V>& q, V x, V& prev, V& z1, V& z2) noexcept;
    template <int M> void processRange (float* x, int c, int numSamples) noexcept;
    /** The channel loops of one mode sit out of line, so that a block runs one
        mode's code only; the usual block, one pair of distinct channels, goes
        straight to the pair's loop. That loop is built twice: for SSE2, and with
        the same operations in AVX's encoding, which needs none of the register
        copies of SSE2's two-operand forms (the roundings are the same). */
    template <int M> [[gnu::always_inline]] void pairLoop (float* x, float* y, int c, int numSamples) noexcept;
    template <int M>
    [[gnu::noinline]] static void processRangePair (StateVariableFilterSubType& f, float* x, float* y, int c, int numSamples) noexcept
    {
        f.pairLoop<M> (x, y, c, numSamples);
    }
   #if TAIV_SVF_PAIR_AVX
    template <int M>
    [[gnu::noinline]] __attribute__ ((target ("avx"))) static void processRangePairAvx (StateVariableFilterSubType& f, float* x, float* y,
                                                                                     int c, int numSamples) noexcept
    {
        f.pairLoop<M> (x, y, c, numSamples);
    }
   #endif

    using PairLoop = void (*) (StateVariableFilterSubType&, float*, float*, int, int) noexcept;

    /** The pair loops by mode: one table read takes the usual block to its loop,
        where a switch would lay out every mode's dispatch in the block's path. */
    static constexpr PairLoop pairLoops[numModes] = { &processRangePair<LP>, &processRangePair<HP>, &processRangePair<BP>,
                                                      &processRangePair<Notch>, &processRangePair<Allpass> };
   #if TAIV_SVF_PAIR_AVX
    static constexpr PairLoop pairLoopsAvx[numModes] = { &processRangePairAvx<LP>, &processRangePairAvx<HP>, &processRangePairAvx<BP>,
                                                         &processRangePairAvx<Notch>, &processRangePairAvx<Allpass> };
   #endif

    template <int M> [[gnu::noinline]] void processEachChannel (float* const* channels, int numChannels, int startSample, int numSamples) noexcept;
    // Defined in this header, so inline; said here, as gcc rejects an inline definition after noinline.
    [[gnu::noinline]] inline void processOtherLayouts (float* const* channels, int numChannels, int startSample,
                                                       int numSamples) noexcept;
    template <int M> void processFrameOf (float* data, int numChannels) noexcept;
};

//==============================================================================
template <int M, typename V>
inline V StateVariableFilterSubType::tick (const Coefficients<V>& q, V x, V& prev, V& z1, V& z2) noexcept
{
    if constexpr (M == Allpass)
    {
        const auto hp = (x - q.r2g * z1 - z2) * q.apNorm;
        const auto v = q.g * hp;
        const auto bp = z1 + v;
        const auto lp = q.g * bp + z2;
        z1 = v + bp;
        z2 = q.g * bp + lp;
        return x - q.fourR * bp;
    }
    else
    {
        // The terms of the old state first: each new state then waits on one
        // multiply and add after v, not on the whole sum.
        const auto v = (prev + x) - V (2.0f) * z2;
        const auto s1New = (z1 - q.a2 * z1) + q.a1 * v;
        const auto s2New = (z2 + q.a4 * z1) + q.a3 * v;
        prev = x;
        z1 = s1New;
        z2 = s2New;

        if constexpr (M == LP)
            return s2New;
        else if constexpr (M == HP)
            return x - q.k * s1New - s2New;
        else if constexpr (M == BP)
            return s1New;
        else
            return x - q.k * s1New;
    }
}

template <int M> inline void StateVariableFilterSubType::processRange (float* x, int c, int numSamples) noexcept
{
    const auto q = getCoefficients<float>();
    auto prev = prevInput[c];
    auto z1 = s1[c];
    auto z2 = s2[c];

    for (int i = 0; i < numSamples; ++i)
        x[i] = tick<M, float> (q, x[i], prev, z1, z2);

    // The all-pass leaves the previous input alone.
    if constexpr (M != Allpass)
        prevInput[c] = prev;

    s1[c] = z1;
    s2[c] = z2;
}

template <int M> inline void StateVariableFilterSubType::pairLoop (float* x, float* y, int c, int numSamples) noexcept
{
   #if TAIV_SVF_PAIR_LANES
    // Two channels in one register: one recursion's operations for both.
    const auto q = getCoefficients<Lanes>();
    auto prev = Lanes::adjacent (prevInput + c);
    auto z1 = Lanes::adjacent (s1 + c);
    auto z2 = Lanes::adjacent (s2 + c);
    int i = 0;

    for (; i + 4 <= numSamples; i += 4)
    {
        // x0 y0 x1 y1 and x2 y2 x3 y3: each sample's pair is the low half of one of them.
        const auto a = _mm_loadu_ps (x + i), b = _mm_loadu_ps (y + i);
        const auto low = _mm_unpacklo_ps (a, b), high = _mm_unpackhi_ps (a, b);
        const auto o0 = tick<M, Lanes> (q, low, prev, z1, z2).v;
        const auto o1 = tick<M, Lanes> (q, _mm_movehl_ps (low, low), prev, z1, z2).v;
        const auto o2 = tick<M, Lanes> (q, high, prev, z1, z2).v;
        const auto o3 = tick<M, Lanes> (q, _mm_movehl_ps (high, high), prev, z1, z2).v;
        const auto first = _mm_movelh_ps (o0, o1), second = _mm_movelh_ps (o2, o3);
        _mm_storeu_ps (x + i, _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (y + i, _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1)));
    }

    for (; i < numSamples; ++i)
    {
        const auto o = tick<M, Lanes> (q, Lanes::pair (x[i], y[i]), prev, z1, z2);
        x[i] = o.first();
        y[i] = o.second();
    }

    if constexpr (M != Allpass)
        prev.storeAdjacent (prevInput + c);

    z1.storeAdjacent (s1 + c);
    z2.storeAdjacent (s2 + c);
   #else
    // Two channels in one loop: each channel's recursion waits on its own last
    // result, so the pair runs in about the time of one.
    const auto q = getCoefficients<float>();
    auto prevX = prevInput[c], z1X = s1[c], z2X = s2[c];
    auto prevY = prevInput[c + 1], z1Y = s1[c + 1], z2Y = s2[c + 1];

    for (int i = 0; i < numSamples; ++i)
    {
        x[i] = tick<M, float> (q, x[i], prevX, z1X, z2X);
        y[i] = tick<M, float> (q, y[i], prevY, z1Y, z2Y);
    }

    if constexpr (M != Allpass)
    {
        prevInput[c] = prevX;
        prevInput[c + 1] = prevY;
    }

    s1[c] = z1X;
    s2[c] = z2X;
    s1[c + 1] = z1Y;
    s2[c + 1] = z2Y;
   #endif
}

template <int M> inline void StateVariableFilterSubType::processFrameOf (float* data, int numChannels) noexcept
{
    const auto q = getCoefficients<float>();

    for (int c = 0; c < numChannels; ++c)
        data[c] = tick<M, float> (q, data[c], prevInput[c], s1[c], s2[c]);
}

inline void StateVariableFilterSubType::processFrame (float* data, int numChannels) noexcept
{
    switch (type)
    {
        case LP:      processFrameOf<LP> (data, numChannels); break;
        case HP:      processFrameOf<HP> (data, numChannels); break;
        case BP:      processFrameOf<BP> (data, numChannels); break;
        case Notch:   processFrameOf<Notch> (data, numChannels); break;
        case Allpass: processFrameOf<Allpass> (data, numChannels); break;
        default:      break;
    }
}

template <int M>
void StateVariableFilterSubType::processEachChannel (float* const* channels, int numChannels, int startSample, int numSamples) noexcept
{
    int c = 0;

    // (Channels sharing one buffer go one after the other, as before.)
    for (; c + 2 <= numChannels && channels[c] != channels[c + 1]; c += 2)
        processRangePair<M> (*this, channels[c] + startSample, channels[c + 1] + startSample, c, numSamples);

    for (; c < numChannels; ++c)
        processRange<M> (channels[c] + startSample, c, numSamples);
}

inline void StateVariableFilterSubType::processSamples (float* const* channels, int numChannels, int startSample,
                                                        int numSamples) noexcept
{
    // The usual block, one pair of distinct channels, goes straight to the pair's loop.
    if (numChannels == 2 && channels[0] != channels[1] && juce::isPositiveAndBelow (type, (int) numModes))
    {
        auto* loops = pairLoops;

       #if TAIV_SVF_PAIR_AVX
        if (taiv::platform::avxAtLoad)
            loops = pairLoopsAvx;
       #endif

        loops[type] (*this, channels[0] + startSample, channels[1] + startSample, 0, numSamples);
        return;
    }

    processOtherLayouts (channels, numChannels, startSample, numSamples);
}

void StateVariableFilterSubType::processOtherLayouts (float* const* channels, int numChannels, int startSample,
                                                      int numSamples) noexcept
{
    switch (type)
    {
        case LP:      processEachChannel<LP> (channels, numChannels, startSample, numSamples); break;
        case HP:      processEachChannel<HP> (channels, numChannels, startSample, numSamples); break;
        case BP:      processEachChannel<BP> (channels, numChannels, startSample, numSamples); break;
        case Notch:   processEachChannel<Notch> (channels, numChannels, startSample, numSamples); break;
        case Allpass: processEachChannel<Allpass> (channels, numChannels, startSample, numSamples); break;
        default:      break;
    }
}

} // namespace taiv
