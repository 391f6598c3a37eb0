#pragma once

#include "dsp_network/ParameterRange.h"
#include "dsp_network/VoiceStateArray.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace scriptnode
{

class NodeFactory;

namespace core
{

/** Registers the "core" node types in their list order; the types whose nodes
    are not built yet are slots that create nothing. */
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

    /** Length for a smoothing time; a running ramp keeps its own. */
    void setLength (double milliseconds, double sampleRate) noexcept
    {
        steps = (int) std::nearbyint (milliseconds / (1000.0 / sampleRate));
        stepDivider = steps > 0 ? 1.0f / (float) steps : 0.0f;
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

    bool isRunning() const noexcept { return stepsLeft > 0; }

    float value = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    float stepDivider = 0.0f;
    int steps = 0;
    int stepsLeft = 0;
};

/** Multiplies every channel by a gain given in decibels, with a linear ramp on
    changes and on reset (from the reset gain). NV 256 keeps one ramp per voice.
    Parameter callbacks run on any thread; process runs on the audio thread and
    scales whole channels with one vector multiply while no ramp runs. */
template <int NV> class gain_impl
{
public:
    static const char* getDescription() { return "A gain module with decibel range and parameter smoothing"; }

    /** -100 dB and below are silence. */
    static double decibelsToGain (double db) noexcept { return db > -100.0 ? std::pow (10.0, db * 0.05) : 0.0; }

    void prepare (PrepareSpecs ps) noexcept
    {
        ramps.prepare (ps);
        sampleRate = ps.sampleRate;

        if (sampleRate > 0.0)
            ramps.forEachAddressed ([this] (GainRamp& r) { r.setLength (smoothingTime, sampleRate); });
    }

    void reset() noexcept
    {
        if (sampleRate == 0.0)
            return;

        const auto rg = (float) resetGain;
        const auto g = (float) gain;

        ramps.forEachAddressed ([rg, g] (GainRamp& r)
        {
            r.value = r.target = rg;
            r.step = 0.0f;
            r.stepsLeft = 0;
            r.setTarget (g);
        });
    }

    void process (ProcessBlockData& d) noexcept
    {
        auto& r = ramps.getCurrent();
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
            r.value = v;
            r.stepsLeft -= numRamped;
            offset = numRamped;
        }

        const int numLeft = d.numSamples - offset;

        if (numLeft <= 0 || r.value == 1.0f)
            return;

        for (int c = 0; c < d.numChannels; ++c)
            juce::FloatVectorOperations::multiply (d.channels[c] + offset, r.value, numLeft);
    }

    void processFrame (float* frame, int numChannels) noexcept
    {
        const float v = ramps.getCurrent().advance();

        for (int c = 0; c < numChannels; ++c)
            frame[c] *= v;
    }

    void setGain (double db) noexcept
    {
        gain = decibelsToGain (db);
        const auto g = (float) gain;
        ramps.forEachAddressed ([g] (GainRamp& r) { r.setTarget (g); });
    }

    void setSmoothing (double ms) noexcept
    {
        smoothingTime = ms;

        if (sampleRate > 0.0)
            ramps.forEachAddressed ([this] (GainRamp& r) { r.setLength (smoothingTime, sampleRate); });
    }

    void setResetValue (double db) noexcept { resetGain = decibelsToGain (db); }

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

    double getGain() const noexcept { return gain; }
    double getResetGain() const noexcept { return resetGain; }
    double getSmoothingTime() const noexcept { return smoothingTime; }
    const GainRamp& getRamp (int voice) const noexcept { return ramps[voice]; }

private:
    double gain = 1.0;
    double sampleRate = 0.0;
    double smoothingTime = 0.02;
    double resetGain = 0.0;
    VoiceStateArray<GainRamp, NV> ramps;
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
