#pragma once

#include "core/util/CheckedNumber.h"
#include "dsp_network/ParameterRange.h"
#include "dsp_network/VoiceStateArray.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include "core/platform/VectorMath.h"
 #include <immintrin.h>
 #define TAIV_GAIN_AVX 1
#endif

namespace scriptnode
{

class NodeFactory;

namespace core
{

/** Registers the "core" node types in their list order. */
void registerNodes (NodeFactory& f);

/** A linear ramp of a gain factor: the value moves by `step` per sample for
    `stepsLeft` samples and is not snapped to the target at the end. */
struct GainRamp
{
    void setTarget (float t) noexcept
    {
        if (steps == 0)
        {
            value = t;
            step = 0.0f;
        }
        else
        {
            step = (t - value) * stepDivider;
        }

        target = t;
        stepsLeft = steps;
    }

    /** Length for the next target; a running ramp keeps its step and end. */
    void setLength (int numSteps) noexcept
    {
        steps = numSteps;
        stepDivider = steps > 0 ? 1.0f / (float) steps : 0.0f;
    }

    /** Samples of a smoothing time (nearest integer, ties to even). */
    static int lengthFor (double milliseconds, double sampleRate) noexcept
    {
        return taiv::checkedInt (std::nearbyint (milliseconds / (1000.0 / sampleRate)), 0);
    }

    /** The value for this sample, then one step on. */
    float advance() noexcept
    {
        const float v = value;

        if (stepsLeft > 0)
        {
            value += step;
            --stepsLeft;
        }

        return v;
    }

    /** After a loop has applied `numSamples` (at most stepsLeft) values itself:
        `next` is the value its sums reached. */
    void advanceBy (int numSamples, float next) noexcept
    {
        stepsLeft -= numSamples;
        value = next;
    }

    bool isRunning() const noexcept { return stepsLeft > 0; }

    // What a steady block reads first: the value and whether it still moves.
    float value = 0.0f;
    int stepsLeft = 0;
    float target = 0.0f;
    float step = 0.0f;
    float stepDivider = 0.0f;
    int steps = 0;
};

/** One voice of the gain node: the ramp, which only the audio paths, prepare
    and reset touch, and what the setters published for it. A setter never
    writes the ramp: it publishes the target and a sequence number in one word,
    and the audio thread takes a changed word at the start of its next block or
    frame, so the ramp is never seen half-written. */
struct GainVoice
{
    static uint64_t makeWord (uint32_t sequence, float target) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &target, sizeof (bits));
        return ((uint64_t) sequence << 32) | bits;
    }

    static float targetOf (uint64_t word) noexcept
    {
        const auto bits = (uint32_t) word;
        float t;
        std::memcpy (&t, &bits, sizeof (t));
        return t;
    }

    /** Audio thread: starts the published ramp when the word changed. */
    void takePublished() noexcept
    {
        const auto word = published.load (std::memory_order_acquire);

        if (word != taken)
            take (word);
    }

    void take (uint64_t word) noexcept
    {
        taken = word;
        ramp.setLength (steps.load (std::memory_order_relaxed));
        ramp.setTarget (targetOf (word));
    }

    // A steady block reads the two words and the ramp's first two fields: 24
    // bytes, which with the voices first in the node lie on the line of the
    // node's block entry.
    std::atomic<uint64_t> published { 0 };
    uint64_t taken = 0;
    GainRamp ramp;
    std::atomic<int> steps { 0 };
};

/** Multiplies every channel by a gain given in decibels, with a linear ramp on
    changes and on reset (from the reset gain). NV 256 keeps one ramp per voice.
    Parameter callbacks run on any thread and only publish (lock-free);
    prepare and reset run while no block is processed; process and the frames
    run on the audio thread and scale whole channels with one vectorised loop
    while no ramp runs. */
template <int NV> class gain_impl
{
public:
    static const char* getDescription() { return "A gain module with decibel range and parameter smoothing"; }

    /** -100 dB and below are silence. */
    /** At most the largest float: the ramps run in floats, and one from an
        infinite gain would leave them NaN for good. */
    static double decibelsToGain (double db) noexcept
    {
        constexpr double maxGain = std::numeric_limits<float>::max();
        return db > -100.0 ? taiv::checkedFloat<double> (std::pow (10.0, db * 0.05), maxGain, 0.0, maxGain) : 0.0;
    }

    void prepare (PrepareSpecs ps) noexcept
    {
        voices.prepare (ps);
        sampleRate.store (ps.sampleRate);

        if (ps.sampleRate > 0.0)
        {
            const int steps = GainRamp::lengthFor (smoothingTime.load(), ps.sampleRate);

            voices.forEachAddressed ([steps] (GainVoice& v)
            {
                v.steps.store (steps, std::memory_order_relaxed);
                v.ramp.setLength (steps);
            });
        }
    }

    void reset() noexcept
    {
        if (sampleRate.load (std::memory_order_relaxed) == 0.0)
            return;

        const auto rg = (float) resetGain.load();

        voices.forEachAddressed ([this, rg] (GainVoice& v)
        {
            // The word before the gain: a setter stores them the other way round,
            // so a newer word never meets an older gain.
            v.taken = v.published.load (std::memory_order_acquire);
            auto& r = v.ramp;
            r.setLength (v.steps.load (std::memory_order_relaxed));
            r.value = r.target = rg;
            r.step = 0.0f;
            r.stepsLeft = 0;
            r.setTarget ((float) gain.load());
        });
    }

    void process (ProcessBlockData& d) noexcept
    {
        auto& voice = voices.getCurrent();
        const auto& r = voice.ramp;

        // A published gain or a running ramp goes the long way; the usual
        // block has neither.
        if (voice.published.load (std::memory_order_acquire) != voice.taken || r.isRunning())
        {
            processChanging (d);
            return;
        }

        if (d.numSamples > 0 && r.value != 1.0f)
            scale (d, 0, d.numSamples, r.value);
    }

    void processFrame (float* frame, int numChannels) noexcept
    {
        auto& voice = voices.getCurrent();
        voice.takePublished();
        const float v = voice.ramp.advance();

        for (int c = 0; c < numChannels; ++c)
            frame[c] *= v;
    }

    void setGain (double db) noexcept
    {
        const auto g = decibelsToGain (db);
        gain.store (g);
        const auto word = GainVoice::makeWord (sequence.fetch_add (1) + 1, (float) g);
        voices.forEachAddressed ([word] (GainVoice& v) { v.published.store (word, std::memory_order_release); });
    }

    void setSmoothing (double ms) noexcept
    {
        // Both stores come before the other side's load (here and in prepare),
        // so a smoothing time set while the node is prepared is never lost.
        smoothingTime.store (ms);
        const auto sr = sampleRate.load();

        if (sr > 0.0)
        {
            const int steps = GainRamp::lengthFor (ms, sr);
            voices.forEachAddressed ([steps] (GainVoice& v) { v.steps.store (steps, std::memory_order_relaxed); });
        }
    }

    void setResetValue (double db) noexcept { resetGain.store (decibelsToGain (db)); }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec g (0, "Gain", -100.0f, 0.0f, 0.0f, 1.0f, 0.1f);
        g.setSkewForCentre (-12.0f);
        g.setCallback (this, [] (void* o, double v) { static_cast<gain_impl*> (o)->setGain (v); });
        list.add (g);

        ParameterSpec s (1, "Smoothing", 0.0f, 1000.0f, 20.0f, 1.0f, 0.1f);
        s.setSkewForCentre (100.0f);
        s.setCallback (this, [] (void* o, double v) { static_cast<gain_impl*> (o)->setSmoothing (v); });
        list.add (s);

        ParameterSpec r (2, "ResetValue", -100.0f, 0.0f, 0.0f, 1.0f, 0.1f);
        r.setSkewForCentre (-12.0f);
        r.setCallback (this, [] (void* o, double v) { static_cast<gain_impl*> (o)->setResetValue (v); });
        list.add (r);
    }

    double getGain() const noexcept { return gain.load(); }
    double getResetGain() const noexcept { return resetGain.load(); }
    double getSmoothingTime() const noexcept { return smoothingTime.load(); }

    /** A voice's ramp as the audio thread left it; read it only while no block runs. */
    const GainRamp& getRamp (int voice) const noexcept { return voices[voice].ramp; }

private:
    /** A block that takes a published gain or runs a ramp: out of line, so the
        steady block keeps few registers and little code (and passes on only
        what it was given). */
    [[gnu::noinline]] void processChanging (ProcessBlockData& d) noexcept
    {
        auto& voice = voices.getCurrent();
        voice.takePublished();
        auto& r = voice.ramp;
        int offset = 0;

        if (r.isRunning())
        {
            // Every channel gets the same factor per sample, whatever the
            // channel count, so a ramp always runs out.
            const int numRamped = juce::jmin (r.stepsLeft, d.numSamples);
            float v = r.value;
            const float step = r.step;

            if (d.numChannels == 2)
            {
                auto* l = d.channels[0];
                auto* rt = d.channels[1];

                for (int i = 0; i < numRamped; ++i, v += step)
                {
                    l[i] *= v;
                    rt[i] *= v;
                }
            }
            else
            {
                for (int i = 0; i < numRamped; ++i, v += step)
                    for (int c = 0; c < d.numChannels; ++c)
                        d.channels[c][i] *= v;
            }

            // The same sums a sample-by-sample advance makes.
            r.advanceBy (numRamped, v);
            offset = numRamped;
        }

        const int numLeft = d.numSamples - offset;

        if (numLeft <= 0 || r.value == 1.0f)
            return;

        scale (d, offset, numLeft, r.value);
    }

    /** Every channel times g from `offset` on. Two channels on a processor with
        AVX go through one loop eight samples at a time, each channel's eight
        stored before the next channel's are read (as channel after channel
        would); the rest goes through plain loops the compiler vectorises: for a
        short block a call into the vector library costs more than the
        multiplications. */
    [[gnu::always_inline]] static void scale (ProcessBlockData& d, int offset, int numLeft, float g) noexcept
    {
       #if TAIV_GAIN_AVX
        if (d.numChannels == 2 && taiv::platform::avxAtLoad)
        {
            scaleStereoAvx (d.channels[0] + offset, d.channels[1] + offset, numLeft, g);
            return;
        }
       #endif

        for (int c = 0; c < d.numChannels; ++c)
        {
            auto* x = d.channels[c] + offset;

            for (int i = 0; i < numLeft; ++i)
                x[i] *= g;
        }
    }

   #if TAIV_GAIN_AVX
    [[gnu::noinline]] __attribute__ ((target ("avx"))) static void scaleStereoAvx (float* l, float* r, int n, float g) noexcept
    {
        const __m256 gv = _mm256_set1_ps (g);
        const int whole = n & ~7;

        for (int i = 0; i < whole; i += 8)
        {
            _mm256_storeu_ps (l + i, _mm256_mul_ps (_mm256_loadu_ps (l + i), gv));
            _mm256_storeu_ps (r + i, _mm256_mul_ps (_mm256_loadu_ps (r + i), gv));
        }

        if (whole != n)
            scaleTail (l + whole, r + whole, n - whole, g);
    }

    /** The last one to seven samples of two channels, channel after channel;
        out of line, so that whole blocks of eights need no saved registers. */
    [[gnu::noinline]] static void scaleTail (float* l, float* r, int n, float g) noexcept
    {
        for (int i = 0; i < n; ++i)
            l[i] *= g;

        for (int i = 0; i < n; ++i)
            r[i] *= g;
    }
   #endif

    // The voices first: what a block reads then follows the node's entry
    // directly; the settings below are read only by setters, prepare and reset.
    VoiceStateArray<GainVoice, NV> voices;
    std::atomic<double> gain { 1.0 };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<double> smoothingTime { 0.02 };
    std::atomic<double> resetGain { 0.0 };
    std::atomic<uint32_t> sequence { 0 };
};

/** Copies the left channel into the right one (L -> L+R); other channels and
    one-channel signals stay as they are. */
struct mono2stereo
{
    static const char* getDescription() { return "converts a mono signal to a stereo signal (`L->L+R`)"; }

    void prepare (PrepareSpecs) noexcept {}
    void reset() noexcept {}

    void process (ProcessBlockData& d) noexcept
    {
        if (d.numChannels >= 2)
            juce::FloatVectorOperations::copy (d.channels[1], d.channels[0], d.numSamples);
    }

    void processFrame (float* frame, int numChannels) noexcept
    {
        if (numChannels == 2)
            frame[1] = frame[0];
    }

    void createParameters (juce::Array<ParameterSpec>&) {}
};

} // namespace core
} // namespace scriptnode
