#pragma once

#include "core/platform/VectorMath.h"
#include "core/util/CheckedNumber.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

/** Gate, compressor and look-ahead limiter cores shared by the dynamics effect
    and the dynamics nodes. They know nothing of buffers or threads: the owner
    sets times and thresholds, calls setSampleRate and resetState in its prepare
    and then `process` once per sample pair, in double precision and in place.
    Setters write single doubles or ints; nothing here locks or allocates after
    construction. */
namespace chunkware_simple
{

/** Added to every envelope target and taken off the smoothed value, so that an
    envelope never decays into denormals. */
static constexpr double dcOffset = 1e-25;

inline double dB2lin (double dB) noexcept
{
    // exp is cheaper than pow(10, x) and equal to it within an ulp.
    return dB > -100.0 ? std::exp (dB * 0.11512925464970228) : 0.0;
}

inline double lin2dB (double lin) noexcept
{
    return lin > 0.0 ? std::max (8.685889638065037 * std::log (lin), -100.0) : -100.0;
}

/** A one-pole smoother with its 1/e time constant in milliseconds. */
class EnvelopeDetector
{
public:
    EnvelopeDetector (double ms = 1.0, double rate = 44100.0) noexcept : sampleRate (rate), time (std::max (0.01, ms))
    {
        coefficient = std::exp (-1000.0 / (time * sampleRate));
    }

    virtual ~EnvelopeDetector() = default;

    virtual void setTime (double ms) noexcept { time = std::max (0.01, ms); updateCoefficient(); }
    virtual double getTime() const noexcept { return time; }
    virtual void setSampleRate (double rate) noexcept { sampleRate = rate; updateCoefficient(); }
    virtual double getSampleRate() const noexcept { return sampleRate; }
    virtual void updateCoefficient() noexcept { coefficient = std::exp (-1000.0 / (time * sampleRate)); }

    double getCoefficient() const noexcept { return coefficient; }

    void run (double input, double& state) const noexcept { state = input + coefficient * (state - input); }

protected:
    double sampleRate;
    double time;
    double coefficient = 0.0;
};

/** An attack and a release detector: attack while the input rises above the state. */
class AttRelEnvelope
{
public:
    AttRelEnvelope (double attackMs, double releaseMs) noexcept : attack (attackMs), release (releaseMs) {}
    virtual ~AttRelEnvelope() = default;

    virtual void setAttack (double ms) noexcept { attack.setTime (ms); }
    virtual double getAttack() const noexcept { return attack.getTime(); }
    virtual void setRelease (double ms) noexcept { release.setTime (ms); }
    virtual double getRelease() const noexcept { return release.getTime(); }
    virtual void setSampleRate (double rate) noexcept { attack.setSampleRate (rate); release.setSampleRate (rate); }
    virtual double getSampleRate() const noexcept { return attack.getSampleRate(); }

    void run (double input, double& state) const noexcept
    {
        // Plain member reads: the detectors' run is not virtual.
        const double c = input > state ? attack.getCoefficient() : release.getCoefficient();
        state = input + c * (state - input);
    }

protected:
    EnvelopeDetector attack;
    EnvelopeDetector release;
};

/** The stereo forms of a block with a gain step: keyed by the louder channel,
    or by the caller's key level (a side chain); the pair is changed in place. */
template <typename Derived> struct StereoGainProcess
{
    void process (double& left, double& right) noexcept
    {
        process (left, right, std::max (std::abs (left), std::abs (right)));
    }

    void process (double& left, double& right, double key) noexcept
    {
        const double gain = static_cast<Derived*> (this)->step (key);
        left *= gain;
        right *= gain;
    }
};

/** A hard gate without hysteresis: its gain glides between 0 and 1. */
class SimpleGate : public AttRelEnvelope,
                   public StereoGainProcess<SimpleGate>
{
public:
    SimpleGate() noexcept : AttRelEnvelope (1.0, 100.0) {}

    virtual void setThreshold (double dB) noexcept { threshdB = dB; thresh = dB2lin (dB); }
    virtual double getThreshold() const noexcept { return threshdB; }
    virtual void resetState() noexcept { env = dcOffset; }

    /** One step of the gain from a key level; stores and returns it. */
    double step (double key) noexcept
    {
        const double target = (thresh < key ? 1.0 : 0.0) + dcOffset;
        run (target, env);
        currentGain = env - dcOffset;
        return currentGain;
    }

    double getGain() const noexcept { return currentGain; }
    double getEnvelope() const noexcept { return env; }

protected:
    double currentGain = 0.0;
    double threshdB = 0.0;
    double thresh = 1.0;
    double env = dcOffset;
};

/** A feed-forward peak compressor with a hard knee; the smoothing acts on the
    level above the threshold in dB. */
class SimpleComp : public AttRelEnvelope,
                   public StereoGainProcess<SimpleComp>
{
public:
    SimpleComp() noexcept : AttRelEnvelope (10.0, 100.0) {}

    virtual void setThreshold (double dB) noexcept
    {
        threshdB = dB;
        // Below -100 dB every level counts, as the clamped dB level is -100.
        threshLin = dB >= -100.0 ? std::pow (10.0, 0.05 * dB) : -1.0;
    }

    /** The slope: the owner passes 1 / ratio. */
    virtual void setRatio (double slopeValue) noexcept { ratio = slopeValue; }
    virtual double getThreshold() const noexcept { return threshdB; }
    virtual double getRatio() const noexcept { return ratio; }
    virtual void resetState() noexcept { env = dcOffset; }

    double step (double key) noexcept
    {
        key += dcOffset;

        // At or below the threshold the excess is 0 without a logarithm.
        const double over = (key > threshLin ? std::max (0.0, lin2dB (key) - threshdB) : 0.0) + dcOffset;
        run (over, env);

        // No reduction (ratio 1, or an envelope back at rest) is a gain of exactly 1.
        const double reduction = (env - dcOffset) * (ratio - 1.0);
        currentGain = reduction != 0.0 ? dB2lin (reduction) : 1.0;
        return currentGain;
    }

    /** step() for a run of key levels, the gain of each into `gains`: the same
        arithmetic, with the logarithms and exponentials taken a vector at a time
        (equal to step()'s within a few ulps). `gains` may be `keys` itself:
        each key is read before its gain is written. */
    void stepBlock (const double* keys, double* gains, int numValues) noexcept
    {
        constexpr int chunk = 64;
        double exponents[chunk];

        for (int start = 0; start < numValues; start += chunk)
        {
            const int n = std::min (chunk, numValues - start);
            const double* k = keys + start;
            double* g = gains + start;

            for (int i = 0; i < n; ++i)
                g[i] = k[i] + dcOffset;

            taiv::platform::logBlock (g, exponents, n);
            reduceBlock (g, exponents, g, n);
            taiv::platform::expBlock (exponents, exponents, n);

            for (int i = 0; i < n; ++i)
                g[i] = gainOf (g[i], exponents[i]);
        }

        if (numValues > 0)
            endBlock (gains[numValues - 1]);
    }

    /** The middle of stepBlock, for callers that fuse its loops with their own:
        keys that carry dcOffset already, with their logarithms in `logs`, run
        through the envelope; each key's reduction goes to `reductions` (which may
        be `offsetKeys`) and the exponent of its gain replaces its logarithm. */
    void reduceBlock (const double* offsetKeys, double* logs, double* reductions, int numValues) noexcept
    {
        // Copies, which the stores through the arrays cannot change: the loop
        // reads no member.
        const double attackCoefficient = attack.getCoefficient(), releaseCoefficient = release.getCoefficient();
        const double threshold = threshLin, thresholdDb = threshdB, slope = ratio - 1.0;
        double state = env;

        for (int i = 0; i < numValues; ++i)
        {
            const double key = offsetKeys[i];
            const double dB = std::max (8.685889638065037 * logs[i], -100.0);
            const double over = (key > threshold ? std::max (0.0, dB - thresholdDb) : 0.0) + dcOffset;
            const double c = over > state ? attackCoefficient : releaseCoefficient;
            state = over + c * (state - over);
            const double reduction = (state - dcOffset) * slope;
            reductions[i] = reduction;
            logs[i] = reduction * 0.11512925464970228;
        }

        env = state;
    }

    /** A reduction's gain, from the exponential of its exponent: step()'s dB2lin. */
    static double gainOf (double reduction, double expOfExponent) noexcept
    {
        return reduction != 0.0 ? (reduction > -100.0 ? expOfExponent : 0.0) : 1.0;
    }

    /** The gain a block form ended on, for getGain(). */
    void endBlock (double lastGain) noexcept { currentGain = lastGain; }

    double getGain() const noexcept { return currentGain; }
    double getEnvelope() const noexcept { return env; }

protected:
    double currentGain = 0.0;
    double threshdB = 0.0;
    double ratio = 1.0;
    double env = dcOffset;
    double threshLin = 1.0;
};

/** A look-ahead peak limiter: the output lags the input by the peak-hold length
    (the attack in samples, at most 4095), while the gain already follows the
    undelayed peaks. */
class SimpleLimit
{
public:
    /** Reaches 99 % of a step within its time. */
    class FastEnvelope : public EnvelopeDetector
    {
    public:
        FastEnvelope (double ms, double rate = 44100.0) noexcept : EnvelopeDetector (ms, rate) { updateCoefficient(); }
        void updateCoefficient() noexcept override { coefficient = std::pow (0.01, 1000.0 / (time * sampleRate)); }
    };

    static constexpr int bufferSize = 4096;

    SimpleLimit() : attack (1.0), release (10.0), outBuffer { std::vector<double> (bufferSize, 0.0), std::vector<double> (bufferSize, 0.0) }
    {
        // The release starts with the plain detector's value, like the other blocks;
        // the fast rule takes over from its first setRelease or setSampleRate.
        release.EnvelopeDetector::updateCoefficient();
    }

    virtual ~SimpleLimit() = default;

    virtual void setThreshold (double dB) noexcept { threshdB = dB; thresh = dB2lin (dB); }

    virtual void setAttack (double ms) noexcept
    {
        ms = std::max (ms, 0.02);
        peakHold = (uint32_t) taiv::checkedInt (0.001 * ms * attack.getSampleRate(), 0, 0, (int) bufferSize - 1);
        attack.setTime (ms);
    }

    virtual void setRelease (double ms) noexcept { release.setTime (ms); }
    virtual double getThreshold() const noexcept { return threshdB; }
    virtual double getAttack() const noexcept { return attack.getTime(); }
    virtual double getRelease() const noexcept { return release.getTime(); }
    virtual unsigned int getLatency() const noexcept { return peakHold; }
    virtual void setSampleRate (double rate) noexcept { attack.setSampleRate (rate); release.setSampleRate (rate); }
    virtual double getSampleRate() const noexcept { return attack.getSampleRate(); }

    virtual void resetState() noexcept
    {
        peakTimer = 0;
        maxPeak = thresh;
        env = thresh;
        cur = 0;
        std::fill (outBuffer[0].begin(), outBuffer[0].end(), 0.0);
        std::fill (outBuffer[1].begin(), outBuffer[1].end(), 0.0);
    }

    void process (double& left, double& right) noexcept
    {
        const double gain = step (std::max (std::abs (left), std::abs (right)));

        // A hold length of 0 means no look-ahead: the current pair comes out.
        const uint32_t delayIndex = (cur - peakHold) & mask;
        outBuffer[0][cur] = left;
        outBuffer[1][cur] = right;
        const double dl = outBuffer[0][delayIndex];
        const double dr = outBuffer[1][delayIndex];
        cur = (cur + 1) & mask;

        left = dl * gain;
        right = dr * gain;
    }

    /** The gain step alone, from a key level. */
    double step (double key) noexcept
    {
        key = std::max (key, thresh);

        if (++peakTimer >= peakHold || key > maxPeak)
        {
            peakTimer = 0;
            maxPeak = key;
        }

        const double c = maxPeak > env ? attack.getCoefficient() : release.getCoefficient();
        env = maxPeak + c * (env - maxPeak);

        // A threshold of -100 dB or lower is a gain of 0: silence stays silence
        // instead of 0 / 0 once the envelope has decayed to 0.
        currentGain = env > 0.0 ? thresh / env : 0.0;
        return currentGain;
    }

    double getGain() const noexcept { return currentGain; }
    double getEnvelope() const noexcept { return env; }

protected:
    double threshdB = 0.0;
    double thresh = 1.0;
    uint32_t peakHold = 44;
    uint32_t peakTimer = 0;
    double maxPeak = 1.0;
    double currentGain = 0.0;
    FastEnvelope attack;
    FastEnvelope release;
    double env = 1.0;
    uint32_t mask = bufferSize - 1;
    uint32_t cur = 0;
    std::vector<double> outBuffer[2];
};

} // namespace chunkware_simple
