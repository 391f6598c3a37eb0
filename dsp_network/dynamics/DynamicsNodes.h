#pragma once

#include "core/platform/BlockOps.h"
#include "dsp/dynamics/ChunkwareSimple.h"
#include "dsp_network/NetworkError.h"
#include "dsp_network/OpaqueNode.h"
#include "dsp_network/data/DisplayBufferBase.h"

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include "core/platform/VectorMath.h"
 #include <immintrin.h>
 #define TAIV_DYNAMICS_RECORD_AVX 1
#endif

namespace scriptnode
{
class NodeFactory;
}

/** The "dynamics" family: gate, compressor and look-ahead limiter with their
    gain reduction (1 - gain, 0..1) as modulation output and display values, and
    the envelope follower. All processing is double precision per sample. */
namespace scriptnode::dynamics
{

/** One gain-reduction node around a chunkware_simple block X. */
template <typename X> class dynamics_wrapper final : public data::display_buffer_base<true>
{
public:
    static constexpr bool isLimiter = std::is_same_v<X, chunkware_simple::SimpleLimit>;
    static constexpr bool isComp = std::is_same_v<X, chunkware_simple::SimpleComp>;

    static const char* getDescription()
    {
        if constexpr (isComp)
            return "A compressor with the ducking amount as modulation signal";
        else if constexpr (isLimiter)
            return "A limiter with the ducking amount as modulation signal";
        else
            return "A gate effect with the ducking amount as modulation signal";
    }

    static bool isNormalisedModulation() { return true; }

    void prepare (PrepareSpecs ps) override
    {
        display_buffer_base<true>::prepare (ps);
        obj.setSampleRate (ps.sampleRate);
    }

    void reset() noexcept { obj.resetState(); }

    void process (ProcessBlockData& d) noexcept
    {
        if (d.numChannels == 1)
        {
            auto* x = d.channels[0];

            for (int i = 0; i < d.numSamples; ++i)
                x[i] = monoStep (x[i]);
        }
        else if (d.numChannels == 2)
        {
            auto* l = d.channels[0];
            auto* r = d.channels[1];

            for (int i = 0; i < d.numSamples; ++i)
                stereoStep (l[i], r[i]);
        }

        numSamples = d.numSamples;
    }

    void processFrame (float* f, int numChannels) noexcept
    {
        if (numChannels == 2)
            stereoStep (f[0], f[1]);
        else if (numChannels == 1)
            f[0] = monoStep (f[0]);

        numSamples = 1;
    }

    /** The frames of a block with the ducking amount after each recorded instead
        of sent: the frame path's results, the compressor's maths a vector at a time. */
    void processRecording (ProcessBlockData& d, double* values, uint8_t* sent) noexcept
    {
        if constexpr (isComp)
        {
            const bool stereo = d.numChannels == 2;

            if ((stereo && d.channels[0] != d.channels[1]) || d.numChannels == 1)
            {
                float* right = stereo ? d.channels[1] : nullptr;

               #if TAIV_DYNAMICS_RECORD_AVX
                if (taiv::platform::avxAtLoad)
                {
                    recordCompressedAvx (d.channels[0], right, d.numSamples, values, sent);
                    return;
                }
               #endif

                recordCompressed (d.channels[0], right, d.numSamples, values, sent);
                return;
            }
        }

        recordFrames (d, values, sent);
    }

    /** The ducking amount, after every block, frame and reset. */
    int handleModulation (double& v) noexcept
    {
        v = juce::jlimit (0.0, 1.0, 1.0 - obj.getGain());
        writeToRingBuffer (v, numSamples);
        return 1;
    }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        auto add = [&] (int index, const char* name, float start, float end, float centre, float def, ParameterSpec::Callback cb)
        {
            ParameterSpec p (index, name, start, end, def, 1.0f, 0.1f);
            p.setSkewForCentre (centre);
            p.setCallback (this, cb);
            list.add (p);
        };

        add (0, "Threshhold", -100.0f, 0.0f, -12.0f, 0.0f, [] (void* o, double v) { static_cast<dynamics_wrapper*> (o)->obj.setThreshold (v); });
        add (1, "Attack", 0.0f, 250.0f, 50.0f, 50.0f, [] (void* o, double v) { static_cast<dynamics_wrapper*> (o)->obj.setAttack (v); });
        add (2, "Release", 0.0f, 250.0f, 50.0f, 50.0f, [] (void* o, double v) { static_cast<dynamics_wrapper*> (o)->obj.setRelease (v); });
        add (3, "Ratio", 1.0f, 32.0f, 4.0f, 1.0f, [] (void* o, double v) { static_cast<dynamics_wrapper*> (o)->setRatio (v); });
    }

    void setRatio (double v) noexcept
    {
        if constexpr (isComp)
            obj.setRatio (v == 0.0 ? 1.0 : 1.0 / v);
        else
            juce::ignoreUnused (v);
    }

    X obj;
    int numSamples = 0;

private:
    /** The recording path of the compressor: per chunk one loop for the keys,
        the envelope's own and one loop for the gains and what handleModulation
        would send after each frame, the last going through the values
        themselves. This runs every block next to the rest of the network, so
        the two loops take four samples a time in explicit vectors (the
        compiler's versions keep registers alive across the calls between them
        and do not vectorise the gains), with the C++ expressions for the rest.
        It is built twice: for SSE2, and for AVX, whose loops take the same
        operations four doubles wide and whose encoding needs none of the
        register copies of SSE2's two-operand forms (the roundings are the same). */
    [[gnu::noinline]] void recordCompressed (float* left, float* right, int total, double* values, uint8_t* sent) noexcept
    {
        compressAndRecord<false> (left, right, total, values, sent);
    }

   #if TAIV_DYNAMICS_RECORD_AVX
    [[gnu::noinline]] __attribute__ ((target ("avx"))) void recordCompressedAvx (float* left, float* right, int total,
                                                                              double* values, uint8_t* sent) noexcept
    {
        compressAndRecord<true> (left, right, total, values, sent);
    }
   #endif

    template <bool Avx>
    [[gnu::always_inline]] void compressAndRecord (float* __restrict left, float* __restrict right, int total,
                                                   double* __restrict values, uint8_t* sent) noexcept
    {
        constexpr int chunk = 64;
        float silent[chunk]; // the right channel of a one-channel signal
        double exponents[chunk];
        double lastGain = 1.0;

        if (right == nullptr)
            std::fill (silent, silent + chunk, 0.0f);

        for (int start = 0; start < total; start += chunk)
        {
            const int n = juce::jmin (chunk, total - start);
            float* __restrict l = left + start;
            float* __restrict r = right != nullptr ? right + start : silent;
            double* __restrict v = values + start;
            int i = 0;

           #if defined(__SSE2__)
            for (; i + 4 <= n; i += 4)
            {
               #if TAIV_DYNAMICS_RECORD_AVX
                if constexpr (Avx)
                {
                    keys4Avx (l + i, r + i, v + i);
                    continue;
                }
               #endif

                keys4 (l + i, r + i, v + i);
            }
           #endif

            if (i < n)
                keysFrom (i, l, r, v, n);

            taiv::platform::logBlock (v, exponents, n);
            obj.reduceBlock (v, exponents, v, n);
            taiv::platform::expBlock (exponents, exponents, n);
            lastGain = X::gainOf (v[n - 1], exponents[n - 1]);

            i = 0;

           #if defined(__SSE2__)
            for (; i + 4 <= n; i += 4)
            {
               #if TAIV_DYNAMICS_RECORD_AVX
                if constexpr (Avx)
                {
                    apply4Avx (l + i, r + i, v + i, exponents + i);
                    continue;
                }
               #endif

                apply4 (l + i, r + i, v + i, exponents + i);
            }
           #endif

            if (i < n)
                applyFrom (i, l, r, v, exponents, n);

            writeValuesToRingBuffer (v, n);
        }

        if (total > 0)
            obj.endBlock (lastGain);

        taiv::platform::fillBytes (sent, 1, total);
        numSamples = 1;
    }

    /** The keys from `start` to `n` one by one (the vectors' rest), out of line. */
    [[gnu::noinline]] static void keysFrom (int start, const float* l, const float* r, double* v, int n) noexcept
    {
        for (int i = start; i < n; ++i)
            v[i] = juce::jmax (std::abs ((double) l[i]), std::abs ((double) r[i])) + chunkware_simple::dcOffset;
    }

    /** The gains from `start` to `n` one by one (the vectors' rest), out of line. */
    [[gnu::noinline]] static void applyFrom (int start, float* l, float* r, double* v, const double* e, int n) noexcept
    {
        for (int i = start; i < n; ++i)
        {
            const double g = X::gainOf (v[i], e[i]);
            l[i] = (float) ((double) l[i] * g);
            r[i] = (float) ((double) r[i] * g);
            v[i] = juce::jlimit (0.0, 1.0, 1.0 - g);
        }
    }

   #if defined(__SSE2__)
    /** v[0..3] = jmax (|l|, |r|) + dcOffset, in double precision. */
    [[gnu::always_inline]] static void keys4 (const float* l, const float* r, double* v) noexcept
    {
        const __m128d noSign = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
        const __m128d offset = _mm_set1_pd (chunkware_simple::dcOffset);
        const __m128 fl = _mm_loadu_ps (l), fr = _mm_loadu_ps (r);

        // jmax (a, b) is a < b ? b : a, which is max_pd (b, a), NaNs included.
        auto key = [&] (__m128 a, __m128 b)
        {
            const __m128d absL = _mm_and_pd (_mm_cvtps_pd (a), noSign), absR = _mm_and_pd (_mm_cvtps_pd (b), noSign);
            return _mm_add_pd (_mm_max_pd (absR, absL), offset);
        };

        _mm_storeu_pd (v, key (fl, fr));
        _mm_storeu_pd (v + 2, key (_mm_movehl_ps (fl, fl), _mm_movehl_ps (fr, fr)));
    }

    /** Four samples of the gain: SimpleComp::gainOf of each reduction in v and
        exponential in e, both channels times it, v its jlimit (0, 1, 1 - g). */
    [[gnu::always_inline]] static void apply4 (float* l, float* r, double* v, const double* e) noexcept
    {
        const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd (1.0), lowest = _mm_set1_pd (-100.0);

        // reduction != 0 ? (reduction > -100 ? exponential : 0) : 1
        auto gainOf = [&] (__m128d reduction, __m128d exponential)
        {
            const __m128d audible = _mm_and_pd (_mm_cmpgt_pd (reduction, lowest), exponential);
            const __m128d none = _mm_cmpeq_pd (reduction, zero);
            return _mm_or_pd (_mm_and_pd (none, one), _mm_andnot_pd (none, audible));
        };

        // (float) (x * g) per sample; the results back in their float order.
        auto scale = [] (float* x, __m128d g0, __m128d g1)
        {
            const __m128 f = _mm_loadu_ps (x);
            const __m128 low = _mm_cvtpd_ps (_mm_mul_pd (_mm_cvtps_pd (f), g0));
            const __m128 high = _mm_cvtpd_ps (_mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (f, f)), g1));
            _mm_storeu_ps (x, _mm_movelh_ps (low, high));
        };

        // jlimit (0, 1, x) is min_pd (1, max_pd (0, x)), NaNs and signed zeros included.
        auto ducking = [&] (__m128d g) { return _mm_min_pd (one, _mm_max_pd (zero, _mm_sub_pd (one, g))); };

        const __m128d g0 = gainOf (_mm_loadu_pd (v), _mm_loadu_pd (e));
        const __m128d g1 = gainOf (_mm_loadu_pd (v + 2), _mm_loadu_pd (e + 2));
        scale (l, g0, g1);
        scale (r, g0, g1);
        _mm_storeu_pd (v, ducking (g0));
        _mm_storeu_pd (v + 2, ducking (g1));
    }
   #endif

   #if TAIV_DYNAMICS_RECORD_AVX
    /** keys4 four doubles wide. */
    __attribute__ ((target ("avx"))) static void keys4Avx (const float* l, const float* r, double* v) noexcept
    {
        const __m256d noSign = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));
        const __m256d absL = _mm256_and_pd (_mm256_cvtps_pd (_mm_loadu_ps (l)), noSign);
        const __m256d absR = _mm256_and_pd (_mm256_cvtps_pd (_mm_loadu_ps (r)), noSign);
        _mm256_storeu_pd (v, _mm256_add_pd (_mm256_max_pd (absR, absL), _mm256_set1_pd (chunkware_simple::dcOffset)));
    }

    /** apply4 four doubles wide. */
    __attribute__ ((target ("avx"))) static void apply4Avx (float* l, float* r, double* v, const double* e) noexcept
    {
        const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd (1.0);
        const __m256d reduction = _mm256_loadu_pd (v);
        const __m256d audible = _mm256_and_pd (_mm256_cmp_pd (reduction, _mm256_set1_pd (-100.0), _CMP_GT_OS), _mm256_loadu_pd (e));
        const __m256d none = _mm256_cmp_pd (reduction, zero, _CMP_EQ_OQ);
        const __m256d g = _mm256_or_pd (_mm256_and_pd (none, one), _mm256_andnot_pd (none, audible));
        _mm_storeu_ps (l, _mm256_cvtpd_ps (_mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (l)), g)));
        _mm_storeu_ps (r, _mm256_cvtpd_ps (_mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (r)), g)));
        _mm256_storeu_pd (v, _mm256_min_pd (one, _mm256_max_pd (zero, _mm256_sub_pd (one, g))));
    }
   #endif

    /** Any other recording: frame by frame, sending nothing. */
    [[gnu::noinline]] void recordFrames (ProcessBlockData& d, double* values, uint8_t* sent) noexcept
    {
        for (int i = 0; i < d.numSamples; ++i)
        {
            float frame[2] = { d.channels[0][i], d.numChannels > 1 ? d.channels[1][i] : 0.0f };
            processFrame (frame, d.numChannels);
            d.channels[0][i] = frame[0];

            if (d.numChannels > 1)
                d.channels[1][i] = frame[1];

            sent[i] = (uint8_t) handleModulation (values[i]);
        }
    }

    float monoStep (float x) noexcept
    {
        if constexpr (isLimiter)
        {
            double l = x, r = x;
            obj.process (l, r);
            return (float) l;
        }
        else
        {
            const double in = x;
            return (float) (in * obj.step (std::abs (in)));
        }
    }

    void stereoStep (float& l, float& r) noexcept
    {
        double dl = l, dr = r;
        obj.process (dl, dr);
        l = (float) dl;
        r = (float) dr;
    }
};

using gate = dynamics_wrapper<chunkware_simple::SimpleGate>;
using comp = dynamics_wrapper<chunkware_simple::SimpleComp>;
using limiter = dynamics_wrapper<chunkware_simple::SimpleLimit>;

/** Follows the level with 99 % attack and release times and sends it as its
    modulation output after every block or frame that processed audio;
    "ProcessSignal" replaces the audio with the envelope. */
class envelope_follower final : public data::display_buffer_base<true>
{
public:
    static const char* getDescription() { return ""; }
    static bool isNormalisedModulation() { return true; }

    void prepare (PrepareSpecs ps) override;
    void reset() noexcept { envelope = 0.0; }

    void process (ProcessBlockData& d) noexcept
    {
        if (d.numChannels == 1)
        {
            auto* x = d.channels[0];

            for (int i = 0; i < d.numSamples; ++i)
                x[i] = step (std::abs (x[i]), x[i]);
        }
        else if (d.numChannels == 2)
        {
            auto* l = d.channels[0];
            auto* r = d.channels[1];

            for (int i = 0; i < d.numSamples; ++i)
            {
                const float out = step (std::max (std::abs (l[i]), std::abs (r[i])), 0.0f);

                if (processSignal)
                    l[i] = r[i] = out;
            }
        }

        numSamples = d.numSamples;
    }

    void processFrame (float* f, int numChannels) noexcept
    {
        if (numChannels == 2)
        {
            const float out = step (std::max (std::abs (f[0]), std::abs (f[1])), 0.0f);

            if (processSignal)
                f[0] = f[1] = out;
        }
        else if (numChannels == 1)
        {
            f[0] = step (std::abs (f[0]), f[0]);
        }

        numSamples = 1;
    }

    int handleModulation (double& v) noexcept
    {
        writeToRingBuffer (outputValue, numSamples);

        if (! changed)
            return 0;

        changed = false;
        v = outputValue;
        return 1;
    }

    void createParameters (juce::Array<ParameterSpec>& list);

    void setAttack (double v) noexcept;
    void setRelease (double v) noexcept;
    void setProcessSignal (double v) noexcept { processSignal = v > 0.5; }

    double getEnvelope() const noexcept { return envelope; }

private:
    /** Returns the sample to store: the envelope when processing the signal. */
    float step (float level, float input) noexcept
    {
        const double in = std::max (0.0, (double) level);
        const double c = in > envelope ? attackCoefficient : releaseCoefficient;
        envelope = in + c * (envelope - in);
        outputValue = (float) envelope;
        changed = true;
        return processSignal ? outputValue : input;
    }

    void updateCoefficients() noexcept;

    float attack = 20.0f;
    float release = 50.0f;
    double sampleRate = -1.0;
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    double envelope = 0.0;
    bool changed = false;
    float outputValue = 0.0f;
    int numSamples = 0;
    bool processSignal = false;
};

/** What a polyphonic network makes for a node that keeps one state for all
    voices: the same parameters (stored in the inner object, where nothing reads
    them); preparing it reports "Can't use this node in a polyphonic network";
    audio passes untouched and the modulation output stays silent. */
template <typename T> class illegal_poly : public data::base
{
public:
    static const char* getDescription() { return "(not available in a poly network)"; }

    void prepare (PrepareSpecs) { Error::throwError (Error::PolyphonyNotSupported); }
    void reset() noexcept {}
    void process (ProcessBlockData&) noexcept {}
    void processFrame (float*, int) noexcept {}
    int handleModulation (double&) noexcept { return 0; }

    void createParameters (juce::Array<ParameterSpec>& list) { obj.createParameters (list); }

    /** A ring buffer given to it gets its writer and display type, never a value. */
    void attachExternalData (const snex::ExternalData& d, int index) override
    {
        data::base::attachExternalData (d, index);
        obj.attachExternalData (d, index);
    }

    T obj;
};

void registerNodes (NodeFactory& f);

} // namespace scriptnode::dynamics
