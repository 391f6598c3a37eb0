#pragma once

#include "core/platform/BlockOps.h"
#include "dsp/dynamics/ChunkwareSimple.h"
#include "dsp_network/NetworkError.h"
#include "dsp_network/OpaqueNode.h"
#include "dsp_network/data/DisplayBufferBase.h"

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
                recordCompressed (d.channels[0], stereo ? d.channels[1] : nullptr, d.numSamples, values);
                taiv::platform::fillBytes (sent, 1, d.numSamples);
                numSamples = 1;
                return;
            }
        }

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
    /** The recording path of the compressor. One fused loop per step over
        distinct channel pointers: this runs every block next to the rest of the
        network, so it is kept small as well as vectorised. The keys and then the
        gains go through the values themselves: no arrays of its own on the stack. */
    void recordCompressed (float* __restrict left, float* __restrict right, int total, double* __restrict values) noexcept
    {
        constexpr int chunk = 64;
        float silent[chunk]; // the right channel of a one-channel signal

        if (right == nullptr)
            std::fill (silent, silent + chunk, 0.0f);

        for (int start = 0; start < total; start += chunk)
        {
            const int n = juce::jmin (chunk, total - start);
            float* __restrict l = left + start;
            float* __restrict r = right != nullptr ? right + start : silent;
            double* __restrict v = values + start;

            for (int i = 0; i < n; ++i)
                v[i] = juce::jmax (std::abs ((double) l[i]), std::abs ((double) r[i]));

            obj.stepBlock (v, v, n);

            // What handleModulation sends after each frame.
            for (int i = 0; i < n; ++i)
            {
                const double g = v[i];
                l[i] = (float) ((double) l[i] * g);
                r[i] = (float) ((double) r[i] * g);
                v[i] = juce::jlimit (0.0, 1.0, 1.0 - g);
            }

            writeValuesToRingBuffer (v, n);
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
