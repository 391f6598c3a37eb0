#pragma once

#include "dsp/filters/FilterCoefficients.h"

#include <juce_core/juce_core.h>

namespace taiv
{

/** One equaliser band (low-pass, high-pass, low shelf, high shelf, peak) on a
    zero-delay-feedback state-variable core: the output mixes the input, the
    band-pass and the low-pass with three coefficients of the band type and gain.
    All six coefficients glide towards their newest values once per sample
    index, shared by the channels, so a new band or setting never clicks; the
    block loop is therefore sample-major. Double precision; processing-thread
    only. */
struct StateVariableEqSubType
{
    enum Mode
    {
        LowPass = 0,
        HighPass,
        LowShelf,
        HighShelf,
        Peak,
        numModes
    };

    struct Coefficients
    {
        double m0 = 0.0, m1 = 0.0, m2 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    };

    static juce::Identifier getStaticId();
    static juce::StringArray getModes();
    static FilterDisplayKind getDisplayKind (int mode) noexcept;

    /** The integrator states stay: a band change glides from where the signal is. */
    void setType (int newType) noexcept { type = newType; }

    /** Clears the integrators of the first n channels; the coefficients (target
        and smoothed) stay, so a reset does not fade in again. */
    void reset (int numChannels) noexcept;

    /** New targets; the gain arrives as a linear factor. */
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;

    void processFrame (float* data, int numChannels) noexcept;
    void processSamples (float* const* channels, int numChannels, int startSample, int numSamples) noexcept;

    /** One glide step of the smoothed coefficients towards the targets. */
    void smoothingStep() noexcept;

    int type = LowPass;
    Coefficients target, smoothed;
    double ic1[FilterLimits::maxChannels] = {};
    double ic2[FilterLimits::maxChannels] = {};

    static constexpr double smoothingFactor = 0.99;

private:
    static float tick (const Coefficients& k, double& s1, double& s2, float in) noexcept
    {
        const auto x = (double) in;
        const auto d = x - s2;
        const auto bp = k.a1 * s1 + k.a2 * d;
        const auto lp = s2 + k.a2 * s1 + k.a3 * d;
        s1 = 2.0 * bp - s1;
        s2 = 2.0 * lp - s2;
        return (float) (k.m0 * x + k.m1 * bp + k.m2 * lp);
    }
};

//==============================================================================
inline void StateVariableEqSubType::smoothingStep() noexcept
{
    // (1 - 0.99) in double, as the glide was tuned with.
    constexpr double step = 1.0 - smoothingFactor;
    auto glide = [] (double& s, double t) { s = smoothingFactor * s + step * t; };
    glide (smoothed.m0, target.m0);
    glide (smoothed.m1, target.m1);
    glide (smoothed.m2, target.m2);
    glide (smoothed.a1, target.a1);
    glide (smoothed.a2, target.a2);
    glide (smoothed.a3, target.a3);
}

inline void StateVariableEqSubType::processFrame (float* data, int n) noexcept
{
    smoothingStep();

    for (int c = 0; c < n; ++c)
        data[c] = tick (smoothed, ic1[c], ic2[c], data[c]);
}

inline void StateVariableEqSubType::processSamples (float* const* channels, int n, int startSample, int numSamples) noexcept
{
    const auto end = startSample + numSamples;

    if (n == 2)
    {
        // The common stereo case with its states in locals.
        auto* l = channels[0];
        auto* r = channels[1];
        auto l1 = ic1[0], l2 = ic2[0], r1 = ic1[1], r2 = ic2[1];

        for (int i = startSample; i < end; ++i)
        {
            smoothingStep();
            const auto k = smoothed;
            l[i] = tick (k, l1, l2, l[i]);
            r[i] = tick (k, r1, r2, r[i]);
        }

        ic1[0] = l1;
        ic2[0] = l2;
        ic1[1] = r1;
        ic2[1] = r2;
        return;
    }

    for (int i = startSample; i < end; ++i)
    {
        smoothingStep();

        for (int c = 0; c < n; ++c)
            channels[c][i] = tick (smoothed, ic1[c], ic2[c], channels[c][i]);
    }
}

} // namespace taiv
