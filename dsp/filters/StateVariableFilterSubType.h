#pragma once

#include "dsp/filters/FilterCoefficients.h"

#include <juce_core/juce_core.h>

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
    void processSamples (float* const* channels, int numChannels, int startSample, int numSamples) noexcept;

    int type = LP;
    float prevInput[FilterLimits::maxChannels] = {};
    float s1[FilterLimits::maxChannels] = {};
    float s2[FilterLimits::maxChannels] = {};
    float k = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, a4 = 0.0f;
    float r2g = 0.0f, apNorm = 0.0f, g = 0.0f, R = 0.0f;

private:
    /** Coefficients copied out of the object, so that the sample loops keep them
        in registers while they write through the channel pointers. */
    struct Coefficients
    {
        float k, a1, a2, a3, a4, r2g, apNorm, g, fourR;
    };

    Coefficients getCoefficients() const noexcept { return { k, a1, a2, a3, a4, r2g, apNorm, g, 4.0f * R }; }

    template <int M> static float tick (const Coefficients& q, float x, float& prev, float& z1, float& z2) noexcept;
    template <int M> void processRange (float* x, int c, int numSamples) noexcept;
    template <int M> void processRangePair (float* x, float* y, int c, int numSamples) noexcept;
    template <int M> void processFrameOf (float* data, int numChannels) noexcept;
};

//==============================================================================
template <int M>
inline float StateVariableFilterSubType::tick (const Coefficients& q, float x, float& prev, float& z1, float& z2) noexcept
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
        const auto v = (prev + x) - 2.0f * z2;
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
    const auto q = getCoefficients();
    auto prev = prevInput[c];
    auto z1 = s1[c];
    auto z2 = s2[c];

    for (int i = 0; i < numSamples; ++i)
        x[i] = tick<M> (q, x[i], prev, z1, z2);

    // The all-pass leaves the previous input alone.
    if constexpr (M != Allpass)
        prevInput[c] = prev;

    s1[c] = z1;
    s2[c] = z2;
}

template <int M> inline void StateVariableFilterSubType::processRangePair (float* x, float* y, int c, int numSamples) noexcept
{
    // Two channels in one loop: each channel's recursion waits on its own last
    // result, so the pair runs in about the time of one.
    const auto q = getCoefficients();
    auto prevX = prevInput[c], z1X = s1[c], z2X = s2[c];
    auto prevY = prevInput[c + 1], z1Y = s1[c + 1], z2Y = s2[c + 1];

    for (int i = 0; i < numSamples; ++i)
    {
        x[i] = tick<M> (q, x[i], prevX, z1X, z2X);
        y[i] = tick<M> (q, y[i], prevY, z1Y, z2Y);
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
}

template <int M> inline void StateVariableFilterSubType::processFrameOf (float* data, int numChannels) noexcept
{
    const auto q = getCoefficients();

    for (int c = 0; c < numChannels; ++c)
        data[c] = tick<M> (q, data[c], prevInput[c], s1[c], s2[c]);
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

inline void StateVariableFilterSubType::processSamples (float* const* channels, int numChannels, int startSample,
                                                        int numSamples) noexcept
{
    int c = 0;

    // (Channels sharing one buffer go one after the other, as before.)
    for (; c + 2 <= numChannels && channels[c] != channels[c + 1]; c += 2)
    {
        auto* x = channels[c] + startSample;
        auto* y = channels[c + 1] + startSample;

        switch (type)
        {
            case LP:      processRangePair<LP> (x, y, c, numSamples); break;
            case HP:      processRangePair<HP> (x, y, c, numSamples); break;
            case BP:      processRangePair<BP> (x, y, c, numSamples); break;
            case Notch:   processRangePair<Notch> (x, y, c, numSamples); break;
            case Allpass: processRangePair<Allpass> (x, y, c, numSamples); break;
            default:      return;
        }
    }

    for (; c < numChannels; ++c)
    {
        auto* x = channels[c] + startSample;

        switch (type)
        {
            case LP:      processRange<LP> (x, c, numSamples); break;
            case HP:      processRange<HP> (x, c, numSamples); break;
            case BP:      processRange<BP> (x, c, numSamples); break;
            case Notch:   processRange<Notch> (x, c, numSamples); break;
            case Allpass: processRange<Allpass> (x, c, numSamples); break;
            default:      return;
        }
    }
}

} // namespace taiv
