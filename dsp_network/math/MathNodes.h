#pragma once

#include "core/util/CheckedNumber.h"
#include "core/platform/BlockOps.h"
#include "dsp_network/OpaqueNode.h"
#include "dsp_network/data/PolyphonicBase.h"
#include "dsp/math/FastTanh.h"

#include <cmath>
#include <limits>

namespace scriptnode
{
class NodeFactory;
}

/** The "math" family: stateless operators that rewrite every sample of every
    channel in place, in single precision, with "Value" as the second operand.
    Block and frame forms give the same numbers for the same input. */
namespace scriptnode::math
{

namespace Operations
{
#define TAIV_MATH_OP_ID(name)                                  \
    static juce::Identifier getId()                            \
    {                                                          \
        static const juce::Identifier id (name);               \
        return id;                                             \
    }

struct pow
{
    TAIV_MATH_OP_ID ("pow")
    static constexpr float defaultValue = 1.0f;
    // pow (x, 1) is x and pow (x, 0) is 1 for every x, NaN included: no call for them.
    static float op (float x, float v) noexcept { return v == 1.0f ? x : (v == 0.0f ? 1.0f : std::pow (x, v)); }

    /** All channels; the usual exponent, 1, returns before anything else. */
    static void channels (float* const* d, int numChannels, int n, float v) noexcept
    {
        if (v != 1.0f)
            channelsOtherThanOne (d, numChannels, n, v);
    }

    [[gnu::noinline]] static void channelsOtherThanOne (float* const* d, int numChannels, int n, float v) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            if (v == 0.0f)
                juce::FloatVectorOperations::fill (d[c], 1.0f, n);
            else
                for (int i = 0; i < n; ++i)
                    d[c][i] = std::pow (d[c][i], v);
        }
    }
};

struct sqrt
{
    TAIV_MATH_OP_ID ("sqrt")
    static constexpr float defaultValue = 1.0f;
    static float op (float x, float) noexcept { return std::sqrt (x); }
};

struct square
{
    TAIV_MATH_OP_ID ("square")
    static constexpr float defaultValue = 1.0f;
    static float op (float x, float) noexcept { return x * x; }
};

struct abs
{
    TAIV_MATH_OP_ID ("abs")
    static constexpr float defaultValue = 0.0f;
    static float op (float x, float) noexcept { return std::abs (x); }
};

struct sig2mod
{
    TAIV_MATH_OP_ID ("sig2mod")
    static constexpr float defaultValue = 0.0f;
    static float op (float x, float) noexcept
    {
        const float half = x * 0.5f;
        return half + 0.5f;
    }
};

struct pi
{
    TAIV_MATH_OP_ID ("pi")
    static constexpr float defaultValue = 2.0f;
    static float op (float x, float) noexcept { return x * 3.14159274f; }
};

struct sin
{
    TAIV_MATH_OP_ID ("sin")
    static constexpr float defaultValue = 2.0f;
    static float op (float x, float) noexcept { return std::sin (x); }
};

struct clear
{
    TAIV_MATH_OP_ID ("clear")
    static constexpr float defaultValue = 0.0f;
    static float op (float, float) noexcept { return 0.0f; }

    /** All channels; the usual block, two channels of whole fours, in one loop
        of vector stores. The zero is clearFloats' opaque one, so that the
        compiler keeps the loop a loop. */
    static void channels (float* const* d, int numChannels, int n, float) noexcept
    {
       #if defined(__SSE2__)
        if (numChannels == 2 && (n & 3) == 0)
        {
            const __m128 z = _mm_set1_ps (taiv::platform::detail::opaque (0.0f));
            float* a = d[0];
            float* b = d[1];

            for (int i = 0; i < n; i += 4)
            {
                _mm_storeu_ps (a + i, z);
                _mm_storeu_ps (b + i, z);
            }

            return;
        }
       #endif

        for (int c = 0; c < numChannels; ++c)
            taiv::platform::clearFloats (d[c], n);
    }
};

struct clip
{
    TAIV_MATH_OP_ID ("clip")
    static constexpr float defaultValue = 1.0f;
    static float op (float x, float v) noexcept { return x < -v ? -v : std::min (x, v); }
};

struct div
{
    TAIV_MATH_OP_ID ("div")
    static constexpr float defaultValue = 1.0f;

    /** The factor is formed once per call; a Value of 0, below 0 or NaN gives 0. */
    static float prepareValue (float v) noexcept { return v > 0.0f ? 1.0f / v : 0.0f; }
    static float op (float x, float r) noexcept { return x * r; }
};

struct sub
{
    TAIV_MATH_OP_ID ("sub")
    static constexpr float defaultValue = 0.0f;
    static float op (float x, float v) noexcept { return x - v; }
};

struct mul
{
    TAIV_MATH_OP_ID ("mul")
    static constexpr float defaultValue = 1.0f;
    static float op (float x, float v) noexcept { return x * v; }
};

struct tanh
{
    TAIV_MATH_OP_ID ("tanh")
    static constexpr float defaultValue = 1.0f;
    static float op (float x, float v) noexcept { return taiv::dsp::fastTanh (x * v); }
    static void block (float* d, int n, float v) noexcept { taiv::dsp::fastTanhBlock (d, n, v); }
    static void channels (float* const* d, int numChannels, int n, float v) noexcept { taiv::dsp::fastTanhChannels (d, numChannels, n, v); }
};

struct add
{
    TAIV_MATH_OP_ID ("add")
    static constexpr float defaultValue = 0.0f;
    static float op (float x, float v) noexcept { return x + v; }
};

#undef TAIV_MATH_OP_ID
} // namespace Operations

/** What does not depend on the voice count: the flag registration. */
template <typename Op> struct OpNodeBase : public polyphonic_base
{
    OpNodeBase() : polyphonic_base (Op::getId()) {}
};

/** One operator with NV Value slots (1: monophonic form, 256: polyphonic). */
template <typename Op, int NV> struct OpNode : public OpNodeBase<Op>
{
    static_assert (NV == 1 || NV == 256);

    static const char* getDescription() { return "A math operator on the input signal"; }

    void prepare (PrepareSpecs ps) noexcept { polyHandler = ps.voiceIndex; }
    void reset() noexcept {}

    void process (ProcessBlockData& d) noexcept
    {
        if (d.numChannels <= 0 || d.numSamples <= 0)
            return;

        const float v = getOperand();

        // An operator with a form for all channels at once takes them in one call.
        if constexpr (HasChannels<Op>::value)
        {
            Op::channels (d.channels, d.numChannels, d.numSamples, v);
        }
        else
        {
            for (int c = 0; c < d.numChannels; ++c)
                processChannel (d.channels[c], d.numSamples, v);
        }
    }

    void processFrame (float* f, int numChannels) noexcept
    {
        const float v = getOperand();

        for (int c = 0; c < numChannels; ++c)
            f[c] = Op::op (f[c], v);
    }

    /** The Value slot of the monophonic form takes a block of per-sample values. */
    static constexpr int streamedParameter = NV == 1 ? 0 : -1;

    void processParameterStream (ProcessBlockData& d, const double* stream, const uint8_t* sent) noexcept
    {
        static_assert (NV == 1);

        // A value before every sample (a compressor's): the channels take the
        // values straight, two channels in one loop, so that each value is
        // converted once.
        if (! taiv::platform::noZeroBytes (sent, d.numSamples))
        {
            processSparseStream (d, stream, sent);
            return;
        }

        if (d.numChannels == 2)
        {
            float* x = d.channels[0];
            float* y = d.channels[1];

            for (int i = 0; i < d.numSamples; ++i)
            {
                const float v = prepared ((float) stream[i]);
                x[i] = Op::op (x[i], v);
                y[i] = Op::op (y[i], v);
            }

            return;
        }

        for (int c = 0; c < d.numChannels; ++c)
        {
            float* x = d.channels[c];

            for (int i = 0; i < d.numSamples; ++i)
                x[i] = Op::op (x[i], prepared ((float) stream[i]));
        }
    }

    void setValue (double newValue) noexcept
    {
        // A Value that is no number keeps the last one, so the signal after the
        // node stays a number; an operator with its own rule for it (div) gets it.
        if constexpr (! HasPrepare<Op>::value)
            if (! std::isfinite (newValue))
                return;

        constexpr auto maxValue = std::numeric_limits<float>::max();
        const auto v = taiv::checkedFloat (newValue, std::numeric_limits<float>::quiet_NaN(), -maxValue, maxValue);

        if constexpr (NV == 1)
        {
            values[0] = v;
        }
        else
        {
            const int index = VoiceIndex::get (polyHandler);
            lastVoiceIndex = index;

            if (index == -1)
                std::fill (values, values + NV, v);
            else
                values[juce::jlimit (0, NV - 1, index)] = v;
        }
    }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec p (0, "Value", 0.0f, 1.0f, Op::defaultValue);
        p.setCallback (this, [] (void* o, double v) { static_cast<OpNode*> (o)->setValue (v); });
        list.add (p);
    }

    /** The slot that the calling thread reads: the current voice's, 0 outside one. */
    float getValue() noexcept
    {
        if constexpr (NV == 1)
        {
            return values[0];
        }
        else
        {
            const int index = VoiceIndex::get (polyHandler);
            lastVoiceIndex = index;
            return values[juce::jlimit (0, NV - 1, index)];
        }
    }

    snex::Types::PolyHandler* polyHandler = nullptr;
    int lastVoiceIndex = -1;
    float values[NV] = {};

private:
    /** A stream with values before some samples only: the operands of a chunk
        first, then each channel through them. */
    [[gnu::noinline]] void processSparseStream (ProcessBlockData& d, const double* stream, const uint8_t* sent) noexcept
    {
        constexpr int chunk = 64;
        float operands[chunk];
        float v = values[0];

        for (int start = 0; start < d.numSamples; start += chunk)
        {
            const int n = juce::jmin (chunk, d.numSamples - start);

            for (int i = 0; i < n; ++i)
            {
                if (sent[start + i] != 0)
                    v = (float) stream[start + i];

                operands[i] = prepared (v);
            }

            for (int c = 0; c < d.numChannels; ++c)
            {
                float* x = d.channels[c] + start;

                for (int i = 0; i < n; ++i)
                    x[i] = Op::op (x[i], operands[i]);
            }
        }
    }

    template <typename O, typename = void> struct HasBlock : std::false_type {};
    template <typename O> struct HasBlock<O, std::void_t<decltype (O::block (nullptr, 0, 0.0f))>> : std::true_type {};
    template <typename O, typename = void> struct HasChannels : std::false_type {};
    template <typename O> struct HasChannels<O, std::void_t<decltype (O::channels (nullptr, 0, 0, 0.0f))>> : std::true_type {};
    template <typename O, typename = void> struct HasPrepare : std::false_type {};
    template <typename O> struct HasPrepare<O, std::void_t<decltype (O::prepareValue (0.0f))>> : std::true_type {};

    static float prepared (float v) noexcept
    {
        if constexpr (HasPrepare<Op>::value)
            return Op::prepareValue (v);
        else
            return v;
    }

    float getOperand() noexcept
    {
        if constexpr (HasPrepare<Op>::value)
            return Op::prepareValue (getValue());
        else
            return getValue();
    }

    static void processChannel (float* d, int n, float v) noexcept
    {
        if constexpr (HasBlock<Op>::value)
        {
            Op::block (d, n, v);
        }
        else
        {
            // Plain loops: the compiler vectorises the arithmetic ones, and each
            // sample gets exactly the frame form's result.
            for (int i = 0; i < n; ++i)
                d[i] = Op::op (d[i], v);
        }
    }
};

void registerNodes (NodeFactory& f);

} // namespace scriptnode::math
