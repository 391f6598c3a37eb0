/*
 * Computes one oscillator sample at a time from a phase in cycles, smoothing the corners of the
 * ideal waveform over one increment on either side. The owner sets sampleRate and the increments,
 * calls getValue, then moves the phase on through wrap, since getValue leaves it alone. The
 * corrections read the current increment, so it must be set before the call.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>

namespace qb
{

/** One band-limited oscillator: naive waveforms corrected at their jumps with
    polynomial steps and at their kinks with polynomial ramps. The owner
    advances the phase; type and pulse width may change from another thread
    while it plays. One sample per call, no tables, no allocation. */
class PolyBLEP
{
public:
    // setType stores a number without checking it, and WaveSynth::getOscillatorType returns these
    // same numbers, so renumbering here needs the same change there.
    enum Waveform
    {
        Sine = 0,
        Triangle = 2,
        Pulse = 4,
        Sawtooth = 5,
        DoubleSquare = 8,
        TriangularPulse = 11,
        Trapezoid = 12,
        VariableTrapezoid = 13,
        Noise = 14
    };

    virtual ~PolyBLEP() = default;

    void setType (int newType) noexcept { type.store (newType, std::memory_order_relaxed); }
    int getType() const noexcept { return type.load (std::memory_order_relaxed); }

    /** Clamped to 0 .. 1. */
    void setPulseWidth (double w) noexcept { pulseWidth.store (juce::jlimit (0.0, 1.0, w), std::memory_order_relaxed); }
    double getPulseWidth() const noexcept { return pulseWidth.load (std::memory_order_relaxed); }

    /** The value at the current phase with the current increment. */
    float getValue() noexcept;

    static double wrap (double x) noexcept
    {
        // The cast cuts towards zero, so negative input needs the added 1: 2.25 gives 0.25, while
        // -0.25 cuts to 0 and gives 0.75.
        const auto t = (double) (juce::int64) x;
        return x >= 0.0 ? x - t : x + (1.0 - t);
    }

    double sampleRate = 44100.0;
    double baseIncrement = 440.0 / 44100.0; ///< cycles per sample of the note
    double increment = 440.0 / 44100.0;     ///< of the current sample, with pitch modulation
    float amplitude = 1.0f;
    double phase = 0.0;                     ///< 0 <= phase < 1
    juce::Random random;

private:
    double blep (double x) const noexcept;
    double blamp (double x) const noexcept;

    static double tri (double t) noexcept
    {
        const auto y = 4.0 * t;

        if (y >= 3.0)
            return y - 4.0;

        if (y > 1.0)
            return 2.0 - y;

        return y;
    }

    static double sq (double x) noexcept { return x < 0.5 ? 1.0 : -1.0; }

    std::atomic<int> type { Sawtooth };
    std::atomic<double> pulseWidth { 0.5 };
};

// Correction for an upward jump of 2 at x = 0: it climbs from 0 to 1 just before the jump and from
// -1 to 0 just after, so both sides meet in the middle. Falling jumps subtract it. With an
// increment of 0 neither branch is taken, so nothing is divided by it.
inline double PolyBLEP::blep (double x) const noexcept
{
    const auto dt = increment;

    if (x < dt)
    {
        const auto a = x / dt - 1.0;
        return -a * a;
    }

    if (x > 1.0 - dt)
    {
        const auto a = (x - 1.0) / dt + 1.0;
        return a * a;
    }

    return 0.0;
}

// The integral of blep, for a slope that rises by 2 per cycle: 1/3 at the kink, fading to 0 one
// increment away. Callers multiply it by dt and by half their slope change.
inline double PolyBLEP::blamp (double x) const noexcept
{
    const auto dt = increment;

    if (x < dt)
    {
        const auto a = x / dt - 1.0;
        return -a * a * a / 3.0;
    }

    if (x > 1.0 - dt)
    {
        const auto a = (x - 1.0) / dt + 1.0;
        return a * a * a / 3.0;
    }

    return 0.0;
}

inline float PolyBLEP::getValue() noexcept
{
    constexpr auto twoPi = 6.283185307179586;
    const auto t = phase;
    const auto dt = increment;
    const auto w = getPulseWidth();

    // At a quarter of the rate or above, only the fundamental stays below Nyquist.
    if (sampleRate * 0.25 <= sampleRate * baseIncrement)
        return (float) std::sin (twoPi * t) * amplitude;

    double y = 0.0;

    switch (getType())
    {
        case Sine:
            y = std::sin (twoPi * t);
            break;

        case Triangle:
            // The slope turns by 8 at each kink, hence 4 * dt; with dt = 0.01 the crest at t =
            // 0.25 drops from 1 to about 0.987.
            y = tri (t) + 4.0 * dt * (blamp (wrap (t + 0.25)) - blamp (wrap (t + 0.75)));
            break;

        case Pulse:
            // The two levels average to zero for each width: w = 0.25 gives 1.5 for a quarter of
            // the cycle and -0.5 for the rest.
            y = (t < w ? 2.0 - 2.0 * w : -2.0 * w) + blep (t) - blep (wrap (t + 1.0 - w));
            break;

        case Sawtooth:
        {
            const auto a = wrap (t + 0.5);
            y = 2.0 * a - 1.0 - blep (a);
            break;
        }

        case DoubleSquare:
        {
            const auto d = (w - 0.5) * 0.25;
            const auto a = wrap (t + 0.875 + d);
            const auto b = wrap (t + 0.375 + d);
            const auto h = (1.0 - w) * 0.5;
            const auto c = wrap (a + h);
            const auto e = wrap (b + h);
            // Half the sum of two squares set h apart: w = 1 makes them coincide as one full
            // square, w = 0 makes them cancel.
            y = 0.5 * (sq (a) + blep (a) - blep (b) + sq (c) + blep (c) - blep (e));
            break;
        }

        case TriangularPulse:
        {
            const auto a = wrap (t + 0.75 + w / 2.0);
            y = a >= w ? -w : (4.0 * a < 2.0 * w ? 4.0 * a / w : 4.0 - 4.0 * a / w) - w;

            if (w > 0.0)
                y += (2.0 * dt / w) * (blamp (a) - 2.0 * blamp (wrap (a + 1.0 - w / 2.0)) + blamp (wrap (a + 1.0 - w)));

            break;
        }

        case Trapezoid:
        {
            y = juce::jlimit (-1.0, 1.0, 2.0 * tri (t));
            const auto a = wrap (t + 0.125);
            const auto c = wrap (t + 0.375);
            y += 4.0 * dt * (blamp (a) - blamp (wrap (a + 0.5))) + 4.0 * dt * (blamp (c) - blamp (wrap (c + 0.5)));
            break;
        }

        case VariableTrapezoid:
        {
            // Capped because w = 1 would divide by zero; w = 0 gives the plain triangle and w =
            // 0.5 the same shape as Trapezoid.
            const auto v = juce::jmin (w, 0.9999);
            const auto s = 1.0 / (1.0 - v);
            y = juce::jlimit (-1.0, 1.0, tri (t) * s);
            const auto a = wrap (t + 0.25 - v / 4.0);
            const auto c = wrap (t + 0.25 + v / 4.0);
            const auto k = 2.0 * s * dt;
            y += k * (blamp (a) - blamp (wrap (a + 0.5))) + k * (blamp (c) - blamp (wrap (c + 0.5)));
            break;
        }

        case Noise:
            return 2.0f * random.nextFloat() - 1.0f;

        default:
            break;
    }

    return (float) y * amplitude;
}

} // namespace qb
