#pragma once

#include "dsp_network/DynamicParameter.h"
#include "dsp_network/VoiceStateArray.h"
#include "dsp_network/data/DisplayBufferBase.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** Core nodes that send a modulation value and plot it: the looping ramp and
    the peak follower. */
namespace scriptnode::core
{

/** One voice of the ramp. Position and the value to send belong to the audio
    paths; a gate change asks them to restart the position. */
struct RampState
{
    double position = 0.0;
    std::atomic<double> increment { 1.0 / (0.1 * 44100.0) };
    std::atomic<double> loopStart { 0.0 };
    std::atomic<bool> gate { false };
    std::atomic<bool> restart { false };
    bool modPending = false;
    float modValue = 0.0f;

    void takeRestart() noexcept
    {
        if (restart.load (std::memory_order_relaxed) && restart.exchange (false, std::memory_order_acquire))
            position = 0.0;
    }
};

/** A ramp from the loop start to 1 over "PeriodTime" ms, added to every
    channel, sent as normalised modulation and plotted. The gate holds it and
    any gate change restarts it at 0. NV 256 keeps one ramp per voice; the
    period and sample rate are shared. */
template <int NV> class ramp : public data::display_buffer_base<true>
{
public:
    ramp()
    {
        NodeFlagRegistry::addNodeId ("ramp", juce::Identifier ("IsPolyphonic"));
        NodeFlagRegistry::addNodeId ("ramp", juce::Identifier ("UseRingBuffer"));
    }

    static const char* getDescription() { return "Creates a ramp signal that can be used as modulation source"; }
    static bool isNormalisedModulation() { return true; }

    /** Per-sample step for a period: at least 0.01 ms, never below 1e-7. */
    static double incrementFor (double periodMs, double sampleRate) noexcept
    {
        return juce::jmax (1.0 / juce::jmax (periodMs * 0.001, 0.00001) / sampleRate, 0.0000001);
    }

    /** Takes the voice handler and the rate; the display buffer keeps its size. */
    void prepare (PrepareSpecs ps) override
    {
        voices.prepare (ps);
        sampleRate.store (ps.sampleRate);
        const auto period = periodTime.load();

        if (ps.sampleRate > 0.0 && period > 0.0)
        {
            const auto inc = incrementFor (period, ps.sampleRate);
            voices.forEachAddressed ([inc] (RampState& s) { s.increment.store (inc, std::memory_order_relaxed); });
        }
    }

    void reset() noexcept
    {
        voices.forEachAddressed ([] (RampState& s)
        {
            s.position = 0.0;
            s.restart.store (false, std::memory_order_relaxed);
        });
    }

    void process (ProcessBlockData& d) noexcept
    {
        auto& s = voices.getCurrent();
        s.takeRestart();

        if (s.gate.load (std::memory_order_acquire))
        {
            const double inc = s.increment.load (std::memory_order_relaxed);
            const double loop = s.loopStart.load (std::memory_order_relaxed);
            double v = s.position;

            // The wrap is tested before each output, so every channel gets the
            // same ramp and the last value may lie just above 1.
            for (int c = 0; c < d.numChannels; ++c)
            {
                v = s.position;
                auto* x = d.channels[c];

                for (int i = 0; i < d.numSamples; ++i)
                {
                    if (v > 1.0)
                        v = loop;

                    x[i] += (float) v;
                    v += inc;
                }
            }

            s.position = v;
            s.modValue = (float) v;
            s.modPending = true;
        }

        if (d.numSamples > 0)
            writeToRingBuffer (s.position, d.numSamples);
    }

    void processFrame (float* frame, int numChannels) noexcept
    {
        auto& s = voices.getCurrent();
        s.takeRestart();

        if (! s.gate.load (std::memory_order_acquire))
            return;

        double x = s.position;
        s.position += s.increment.load (std::memory_order_relaxed);

        if (x > 1.0)
        {
            x = s.loopStart.load (std::memory_order_relaxed);
            s.position = x;
        }

        for (int c = 0; c < numChannels; ++c)
            frame[c] += (float) x;

        s.modValue = (float) x;
        s.modPending = true;
        writeToRingBuffer (x, 1);
    }

    /** Each value once: the current voice's, after the block or frame that made it. */
    int handleModulation (double& v) noexcept
    {
        auto& s = voices.getCurrent();

        if (! s.modPending)
            return 0;

        s.modPending = false;
        v = s.modValue;
        return 1;
    }

    void setPeriodTime (double ms) noexcept
    {
        if (! (ms > 0.0))
            return;

        periodTime.store (ms);
        const auto sr = sampleRate.load();

        if (sr > 0.0)
        {
            const auto inc = incrementFor (ms, sr);
            voices.forEachAddressed ([inc] (RampState& s) { s.increment.store (inc, std::memory_order_relaxed); });
        }
    }

    void setLoopStart (double v) noexcept
    {
        const auto l = juce::jlimit (0.0, 1.0, v);
        voices.forEachAddressed ([l] (RampState& s) { s.loopStart.store (l, std::memory_order_relaxed); });
    }

    void setGate (double v) noexcept
    {
        const bool on = v > 0.5;

        voices.forEachAddressed ([on] (RampState& s)
        {
            if (s.gate.load (std::memory_order_relaxed) != on)
            {
                s.restart.store (true, std::memory_order_relaxed);
                s.gate.store (on, std::memory_order_release);
            }
        });
    }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec p (0, "PeriodTime", 0.1f, 1000.0f, 100.0f, 1.0f, 0.1f);
        p.setCallback (this, [] (void* o, double v) { static_cast<ramp*> (o)->setPeriodTime (v); });
        list.add (p);

        ParameterSpec l (1, "LoopStart", 0.0f, 1.0f, 0.0f);
        l.setCallback (this, [] (void* o, double v) { static_cast<ramp*> (o)->setLoopStart (v); });
        list.add (l);

        ParameterSpec g (2, "Gate", 0.0f, 1.0f, 1.0f);
        g.setCallback (this, [] (void* o, double v) { static_cast<ramp*> (o)->setGate (v); });
        list.add (g);
    }

    const RampState& getState (int voice) const noexcept { return voices[voice]; }

private:
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<double> periodTime { 100.0 };
    VoiceStateArray<RampState, NV> voices;
};

/** Measures the peak of what passes (unchanged) and sends it after every
    block, frame and reset: the block's largest absolute sample over all
    channels, or the frame's. No hold, no decay, no clamping. */
class peak : public data::display_buffer_base<true>
{
public:
    static const char* getDescription() { return "create a modulation signal from the input peak"; }
    static bool isNormalisedModulation() { return true; }

    void prepare (PrepareSpecs ps) override { display_buffer_base<true>::prepare (ps); }
    void reset() noexcept { peakValue = 0.0; }

    void process (ProcessBlockData& d) noexcept
    {
        float p = 0.0f;

        if (d.numSamples > 0)
        {
            for (int c = 0; c < d.numChannels; ++c)
            {
                const auto r = juce::FloatVectorOperations::findMinAndMax (d.channels[c], d.numSamples);
                p = juce::jmax (p, std::abs (r.getStart()), std::abs (r.getEnd()));
            }
        }

        peakValue = (double) p;

        if (d.numSamples > 0)
            writeToRingBuffer (peakValue, d.numSamples);
    }

    void processFrame (float* frame, int numChannels) noexcept
    {
        float p = 0.0f;

        for (int c = 0; c < numChannels; ++c)
            p = juce::jmax (p, std::abs (frame[c]));

        peakValue = (double) p;
        writeToRingBuffer (peakValue, 1);
    }

    int handleModulation (double& v) noexcept
    {
        v = peakValue;
        return 1;
    }

    void createParameters (juce::Array<ParameterSpec>&) {}

    double getPeak() const noexcept { return peakValue; }

private:
    double peakValue = 0.0;
};

} // namespace scriptnode::core
