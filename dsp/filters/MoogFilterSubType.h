#pragma once

#include "dsp/filters/FilterCoefficients.h"

#include <juce_core/juce_core.h>

namespace taiv
{

/** A Moog-style four-pole resonant low-pass: four one-pole stages that each add
    a 0.3 share of their previous input, a feedback from the last stage that
    falls with the cut-off, an input scaling of f^4 x 0.35013 and an output gain
    of 2, in double precision. The three modes change only the display; every
    mode runs the four stages. Processing-thread only. */
struct MoogFilterSubType
{
    /** Starts with the coefficients of 20 kHz at 44.1 kHz and Q 1. */
    MoogFilterSubType() noexcept { updateCoefficients (44100.0, 20000.0, 1.0, 1.0); }

    static juce::Identifier getStaticId();
    static juce::StringArray getModes();
    static FilterDisplayKind getDisplayKind (int mode) noexcept;

    void setType (int) noexcept {}
    void reset (int numChannels) noexcept;
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;

    void processFrame (float* data, int numChannels) noexcept;
    void processSamples (float* const* channels, int numChannels, int startSample, int numSamples) noexcept;

    /** Normalised cut-off, resonance, f = 1.16 fc, f^4, 1 - f and the feedback. */
    double fc = 0.0, res = 0.0, f = 0.0, f4 = 0.0, oneMinusF = 0.0, fb = 0.0;

    /** Per channel: the input each stage got at the previous sample, and its output. */
    double in1[FilterLimits::maxChannels] = {}, in2[FilterLimits::maxChannels] = {};
    double in3[FilterLimits::maxChannels] = {}, in4[FilterLimits::maxChannels] = {};
    double out1[FilterLimits::maxChannels] = {}, out2[FilterLimits::maxChannels] = {};
    double out3[FilterLimits::maxChannels] = {}, out4[FilterLimits::maxChannels] = {};

private:
    struct State
    {
        double i1, i2, i3, i4, o1, o2, o3, o4;
    };

    State load (int c) const noexcept { return { in1[c], in2[c], in3[c], in4[c], out1[c], out2[c], out3[c], out4[c] }; }

    void store (int c, const State& s) noexcept
    {
        in1[c] = s.i1, in2[c] = s.i2, in3[c] = s.i3, in4[c] = s.i4;
        out1[c] = s.o1, out2[c] = s.o2, out3[c] = s.o3, out4[c] = s.o4;
    }

    static float tick (State& s, double inputScale, double pole, double feedback, float x) noexcept
    {
        const auto u = inputScale * ((double) x - s.o4 * feedback);
        s.o1 = pole * s.o1 + (0.3 * s.i1 + u);
        s.i1 = u;
        s.o2 = pole * s.o2 + (0.3 * s.i2 + s.o1);
        s.i2 = s.o1;
        s.o3 = pole * s.o3 + (0.3 * s.i3 + s.o2);
        s.i3 = s.o2;
        s.o4 = pole * s.o4 + (0.3 * s.i4 + s.o3);
        s.i4 = s.o3;
        return 2.0f * (float) s.o4;
    }
};

//==============================================================================
inline void MoogFilterSubType::processFrame (float* data, int n) noexcept
{
    const auto scale = f4 * 0.35013;

    for (int c = 0; c < n; ++c)
    {
        auto s = load (c);
        data[c] = tick (s, scale, oneMinusF, fb, data[c]);
        store (c, s);
    }
}

inline void MoogFilterSubType::processSamples (float* const* channels, int n, int startSample, int numSamples) noexcept
{
    const auto scale = f4 * 0.35013, pole = oneMinusF, feedback = fb;

    for (int c = 0; c < n; ++c)
    {
        auto s = load (c);
        auto* x = channels[c] + startSample;

        for (int i = 0; i < numSamples; ++i)
            x[i] = tick (s, scale, pole, feedback, x[i]);

        store (c, s);
    }
}

} // namespace taiv
