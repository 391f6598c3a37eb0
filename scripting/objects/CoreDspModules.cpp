/*
 * Implements a set of small audio modules that a factory creates by name and that share one
 * calling pattern. prepareToPlay takes over the sample rate and ramp lengths where a module needs
 * them, processBlock works in place on the caller's channel arrays, and settings go in and out
 * through a bare parameter index. Phases, ramps and filter memory live in the module and run on
 * from block to block, so one instance serves one stream. The second channel is touched only when
 * there are exactly two. StereoWidener is built from the Allpass and MidSideEncoder modules, which
 * it drives through their own setParameter.
 */
#include "scripting/objects/CoreDspModules.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace taiv::ScriptingDsp
{

// Copies the characters without a terminating zero: size alone tells the caller where the name
// ends, so "Gain" gives 4. Longer names are cut at 64 characters, and the caller's buffer must
// have room for that many. For an index out of range both outputs stay untouched.
void NamedParameterModule::getConstantId (int index, char* name, int& size) const
{
    if (! juce::isPositiveAndBelow (index, (int) names.size()))
        return;

    size = juce::jmin (64, (int) std::strlen (names[(size_t) index]));
    std::memcpy (name, names[(size_t) index], (size_t) size);
}

//==============================================================================
SineGenerator::SineGenerator()
    : NamedParameterModule ({ "ResetPhase", "Frequency", "Phase", "Amplitude", "GlideTime" })
{
}

void SineGenerator::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    // Single-precision lengths, as the ramp counts its steps from them.
    amplitude.reset (sampleRate, (double) 0.02f);
    // The order matters. A ramp length of zero makes the following setTargetValue jump, so
    // playback starts at the stored frequency instead of gliding up to it. The second reset then
    // brings in the glide time for later changes. At 44100 Hz, 220 Hz gives a step of about 0.0313
    // radians per sample.
    angleStep.reset (sampleRate, 0.0);
    angleStep.setTargetValue ((double) frequency / sampleRate * juce::MathConstants<double>::twoPi);
    angleStep.reset (sampleRate, (double) glideTime);
}

void SineGenerator::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1)
        return;

    auto* left = data[0];

    for (int i = 0; i < numSamples; ++i)
    {
        // The phase is read before it advances, so the first sample after ResetPhase is the sine
        // of phaseOffset alone. The offset is in radians and is added here, not to the running
        // angle, so setting Phase twice does not add up.
        const auto s = std::sin (angle + phaseOffset);
        left[i] += (float) ((double) amplitude.getNextValue() * s);
        angle += angleStep.getNextValue();
    }

    if (numChannels == 2)
        juce::FloatVectorOperations::copy (data[1], left, numSamples);
}

void SineGenerator::setParameter (int index, float newValue)
{
    switch (index)
    {
        // The value is ignored: setting this parameter at all restarts the phase.
        case ResetPhase:
            angle = 0.0;
            break;
        case Frequency:
            frequency = newValue;

            // With no sample rate yet, the step cannot be worked out. The frequency is stored all
            // the same, and prepareToPlay turns it into a step.
            if (sampleRate > 0.0)
                angleStep.setTargetValue ((double) newValue / sampleRate * juce::MathConstants<double>::twoPi);

            break;
        case Phase:
            phaseOffset = newValue;
            break;
        case Amplitude:
            amplitude.setTargetValue (newValue);
            break;
        case GlideTime:
            glideTime = newValue;

            // reset also jumps to the current target, so a glide still under way ends here and the
            // new time counts from the next frequency change. Before prepareToPlay the time is
            // only stored.
            if (sampleRate > 0.0)
                angleStep.reset (sampleRate, (double) newValue);

            break;
        default:
            break;
    }
}

//==============================================================================
NoiseGenerator::NoiseGenerator() : NamedParameterModule ({ "Gain" })
{
    // A new module fades in: 881 steps from 0 to 1.
    gain.reset (881);
    gain.setTargetValue (1.0f);
}

void NoiseGenerator::prepareToPlay (double sampleRate, int)
{
    // Later gain changes glide over 0.2 s, which is 8820 steps at 44100 Hz. reset sets the current
    // gain to its target at once, so a ramp in progress does not continue past this call.
    gain.reset (sampleRate, (double) 0.2f);
}

void NoiseGenerator::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        // Maps [0, 1) to [-1, 1). One random value and one gain step are drawn per frame, so both
        // channels get the same noise and the ramp runs at the same speed for one channel as for
        // two.
        const auto r = 2.0f * random.nextFloat() - 1.0f;
        const auto v = r * gain.getNextValue();

        if (numChannels == 2)
        {
            data[0][i] += v;
            data[1][i] += v;
        }
        else
        {
            // Without a second channel the noise replaces the input; with two it is mixed in.
            data[0][i] = v;
        }
    }
}

//==============================================================================
void OnePoleSmoother::setSmoothingTime (float milliseconds) noexcept
{
    const YieldingSpinLock::ScopedLock sl (lock);
    // A time of exactly 0 marks the smoother as inactive, and the modules here test that flag and
    // bypass it.
    active = milliseconds != 0.0f;
    smoothingTime = milliseconds;

    // The rate is -1 until setSampleRate has run. Until then only the time is kept, and
    // setSampleRate calls back into this method to work out the coefficients.
    if (sampleRate > 0.0f)
    {
        // b is the share of the previous output that smooth() keeps. For 100 ms at 44100 Hz the
        // cut-off is 10 Hz, b is about 0.9986 and a0 about 0.0014. As a0 and b add up to 1, a
        // constant input is reached without a change in level. A time of 0 gives b = 0, so the
        // output would equal the input.
        b = std::exp (1000.0f / milliseconds * -6.2831855f / sampleRate);
        a0 = 1.0f - b;
        // Stored negated because smooth() subtracts the feedback term.
        b0 = -b;
    }
}

void OnePoleSmoother::setSampleRate (double newSampleRate) noexcept
{
    {
        // The inner scope gives the lock back before setSmoothingTime takes the same one.
        const YieldingSpinLock::ScopedLock sl (lock);
        sampleRate = (float) newSampleRate;
    }

    setSmoothingTime (smoothingTime);
}

//==============================================================================
void Delay::prepareToPlay (double sampleRate, int)
{
    for (auto* line : { &left, &right })
    {
        // Each line is locked on its own and only for its own update, so the two channels are
        // never held together.
        const DelayLine<bufferSize>::ScopedLock sl (*line);
        line->setSampleRate (sampleRate);
    }
}

void Delay::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1)
        return;

    {
        const DelayLine<bufferSize>::ScopedLock sl (left);
        left.processBlock (data[0], numSamples);
    }

    if (numChannels == 2)
    {
        const DelayLine<bufferSize>::ScopedLock sl (right);
        right.processBlock (data[1], numSamples);
    }
}

void Delay::setParameter (int, float newValue)
{
    delayTime = newValue;
    // Truncated towards zero; negative times mean no delay.
    const auto samples = std::isfinite (newValue) ? (int) juce::jlimit (-1.0f, 70000.0f, newValue) : 0;

    for (auto* line : { &left, &right })
    {
        const DelayLine<bufferSize>::ScopedLock sl (*line);
        line->setDelayTimeSamples (samples);
    }
}

//==============================================================================
void SignalSmoother::prepareToPlay (double sampleRate, int)
{
    // setSampleRate recomputes the coefficients from the time already stored, so a time set before
    // this call takes effect now.
    leftSmoother.setSampleRate (sampleRate);
    rightSmoother.setSampleRate (sampleRate);
}

void SignalSmoother::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1)
        return;

    auto run = [numSamples] (OnePoleSmoother& s, float* d)
    {
        // At smoothing time 0 the block passes through untouched. The smoother's last output stays
        // as it was, and smoothing picks up from there once a time is set again.
        if (! s.isActive())
            return;

        for (int i = 0; i < numSamples; ++i)
            d[i] = s.smooth (d[i]);
    };

    run (leftSmoother, data[0]);

    if (numChannels == 2)
        run (rightSmoother, data[1]);
}

void SignalSmoother::setParameter (int, float newValue)
{
    smoothingTime = newValue;
    leftSmoother.setSmoothingTime (newValue);
    rightSmoother.setSmoothingTime (newValue);
}

//==============================================================================
SmoothedGainer::SmoothedGainer() : NamedParameterModule ({ "Gain", "SmoothingTime", "FastMode", "TargetValue" })
{
    // The smoother starts at the default gain of 1, so in smoother mode a new module does not fade
    // in. The fast ramp has its own value, which starts at 0.
    smoother.previous = 1.0f;
}

void SmoothedGainer::prepareToPlay (double sampleRate, int)
{
    smoother.setSampleRate (sampleRate);
    smoother.setSmoothingTime (smoothingTime);
}

// Works out one gain per frame and applies it to every channel, so the stereo balance does not
// move during a glide. Any channel count other than one or two leaves the audio unchanged.
void SmoothedGainer::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels != 1 && numChannels != 2)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        float g;
        // Read anew for each sample, so a gain set by another thread is picked up in the middle of
        // a block.
        const auto target = gain.load();

        if (fastMode)
        {
            // The two weights add up to 1, so the ramp settles on the target itself. From 0
            // towards 1 it gives 0.01 after one sample and about 0.63 after 100, whatever the
            // sample rate.
            fastRampValue = fastRampValue * 0.99f + target * 0.0099999905f;
            g = fastRampValue;
        }
        else
        {
            // smooth() does not lock by itself. Holding the lock here keeps the coefficients, the
            // active flag and the previous value consistent with a concurrent setParameter.
            const YieldingSpinLock::ScopedLock sl (smoother.lock);
            g = smoother.active ? smoother.smooth (target) : target;
        }

        for (int c = 0; c < numChannels; ++c)
            data[c][i] *= g;
    }
}

float SmoothedGainer::getParameter (int index) const
{
    switch (index)
    {
        case Gain:          return gain.load();
        case SmoothingTime: return smoothingTime;
        case FastMode:      return fastMode ? 1.0f : 0.0f;
        // Despite its name this is the smoother's latest output, not the gain it is heading for.
        // It stands still in fast mode, which does not run the smoother.
        case TargetValue:   return smoother.previous;
        default:            return -1.0f;
    }
}

void SmoothedGainer::setParameter (int index, float newValue)
{
    switch (index)
    {
        case Gain:
            gain.store (newValue);
            break;
        case SmoothingTime:
            smoothingTime = newValue;
            smoother.setSmoothingTime (newValue);
            break;
        case FastMode:
            fastMode = newValue > 0.5f;
            break;
        case TargetValue:
        {
            // Puts the smoother at the given value at once; in smoother mode the gain then glides
            // from there to the Gain parameter. The fast ramp is not affected.
            const YieldingSpinLock::ScopedLock sl (smoother.lock);
            smoother.previous = newValue;
            break;
        }
        default:
            break;
    }
}

//==============================================================================
Allpass::Allpass() : NamedParameterModule ({ "DelayLeft", "DelayRight", "SmoothingTime" })
{
}

void Allpass::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    for (auto* s : { &smootherLeft, &smootherRight })
    {
        s->setSampleRate (sampleRate);
        s->setSmoothingTime (smoothingTime);
    }

    // The ramps step once per block.
    const auto blocksPerSecond = sampleRate / juce::jmax (1, samplesPerBlock);
    // processBlock takes one value per block, so the length is counted in blocks: 44100 Hz with
    // 512 samples gives about 86 blocks per second, and 0.3 s becomes 25 steps. reset also puts
    // each ramp at its target.
    rampLeft.reset (blocksPerSecond, 0.3);
    rampRight.reset (blocksPerSecond, 0.3);
}

// Passes all frequencies at equal level and shifts only their phase. z carries the state to the
// next sample and the next block. With a = 0.5 an impulse of 1 comes out as -0.5, 0.75, 0.375 and
// so on, halving from there; with a = 0 the filter is a plain delay of one sample.
void Allpass::filter (float* data, int numSamples, float a, float& z) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = data[i];
        const auto y = z - a * x;
        z = a * y + x;
        data[i] = y;
    }
}

void Allpass::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels == 2)
    {
        // The coefficient is also the feedback factor. At 1 or above the state would no longer die
        // away, hence the cap just below it. The value is fixed for the whole block.
        filter (data[0], numSamples, juce::jmin (rampLeft.getNextValue(), 0.999f), stateLeft);
        filter (data[1], numSamples, juce::jmin (rampRight.getNextValue(), 0.999f), stateRight);
    }
    else if (numChannels == 1)
    {
        // A single channel uses the set value directly: it changes without a glide, and the ramps
        // do not advance.
        filter (data[0], numSamples, juce::jmin (delayLeft, 0.999f), stateLeft);
    }
}

float Allpass::getParameter (int index) const
{
    if (index == DelayLeft)
        return delayLeft;

    if (index == DelayRight)
        return delayRight;

    // SmoothingTime can be set but not read back; it gives -1 like an unknown index.
    return -1.0f;
}

void Allpass::setParameter (int index, float newValue)
{
    switch (index)
    {
        case DelayLeft:
            rampLeft.setTargetValue (newValue);
            // Kept next to the ramp because getParameter and the one-channel path need the set
            // value, not the gliding one.
            delayLeft = newValue;
            break;
        case DelayRight:
            rampRight.setTargetValue (newValue);
            delayRight = newValue;
            break;
        case SmoothingTime:
            smoothingTime = newValue;
            smootherLeft.setSmoothingTime (newValue);
            smootherRight.setSmoothingTime (newValue);
            break;
        default:
            break;
    }
}

//==============================================================================
void MidSideEncoder::encode (float* left, float* right, int numSamples, float width) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        // Both inputs are read before either output is written, as the work is done in place. At
        // width 1 the terms cancel back to the input; at width 0 both sides get the average. Left
        // 1 and right 0 become 0.5 and 0.5 at width 0, and 1.5 and -0.5 at width 2.
        const auto l = left[i] * 0.5f;
        const auto r = right[i] * 0.5f;
        const auto side = (r - l) * width;
        left[i] = (l + r) - side;
        right[i] = (l + r) + side;
    }
}

void MidSideEncoder::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels == 2)
        encode (data[0], data[1], numSamples, width);
}

void MidSideEncoder::setParameter (int index, float newValue)
{
    if (index == 0)
        width = newValue;
}

//==============================================================================
StereoWidener::StereoWidener() : NamedParameterModule ({ "Width", "PseudoStereoAmount" })
{
    for (auto& a : allpasses)
        a.setParameter (Allpass::SmoothingTime, 20.0f);
}

void StereoWidener::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;

    for (auto& a : allpasses)
        a.prepareToPlay (newSampleRate, samplesPerBlock);
}

void StereoWidener::processBlock (float** data, int numChannels, int numSamples)
{
    // The sample rate is 0 until prepareToPlay has run, and the oscillator time below is divided
    // by it.
    if (numChannels != 2 || sampleRate <= 0.0)
        return;

    for (int c = 0; c < 2; ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (data[c], numSamples);

        // A NaN that got into an allpass would stay in its state for good, as each state feeds the
        // next one. A channel whose minimum or maximum comes out as NaN is therefore silenced
        // before the filters see it.
        if (std::isnan (range.getStart()) || std::isnan (range.getEnd()))
            juce::FloatVectorOperations::clear (data[c], numSamples);
    }

    // Counts seconds of processed audio and moves once per block, so the modulation follows the
    // stream and not the clock.
    oscillatorTime += (double) numSamples / sampleRate;

    static constexpr double frequencies[6] = { 0.84, 0.53, 0.74, 0.33, 0.24, 0.07 };

    for (int k = 0; k < 6; ++k)
    {
        // The six rates are in radians per second: 0.84 takes about 7.5 s for a full cycle and
        // 0.07 about 90 s. They differ, so the coefficients drift apart instead of moving
        // together.
        const auto target = (float) std::sin (frequencies[k] * oscillatorTime) * modulationDepth + baseValues[k];
        // Consecutive pairs go to one allpass: k = 0 and 1 are left and right of the first, k = 5
        // is the right of the last. Each allpass glides towards the new target by its own ramp.
        allpasses[k / 2].setParameter (k % 2 == 0 ? Allpass::DelayLeft : Allpass::DelayRight, target);
    }

    for (auto& a : allpasses)
        a.processBlock (data, 2, numSamples);

    // Comes last, so the width acts on the differences the allpasses have made between the
    // channels.
    encoder.processBlock (data, 2, numSamples);
}

float StereoWidener::getParameter (int index) const
{
    if (index == Width)
        return width;

    if (index == PseudoStereoAmount)
        return pseudoStereoAmount;

    return 0.0f;
}

void StereoWidener::setParameter (int index, float newValue)
{
    if (index == Width)
    {
        width = newValue;
        encoder.setParameter (0, newValue);
    }
    else if (index == PseudoStereoAmount)
    {
        // The limit keeps the coefficients usable. At amount 1 the largest is 0.93 + 0.013 =
        // 0.943, still below the cap in Allpass. At amount 0 all six targets are 0, and once the
        // ramps have settled the three allpasses only delay the signal by three samples.
        const auto d = juce::jlimit (0.0f, 1.0f, newValue);
        pseudoStereoAmount = d;
        const float factors[6] = { 0.4f, 0.87f, 0.93f, 0.83f, 0.23f, 0.7f };

        for (int k = 0; k < 6; ++k)
            baseValues[k] = factors[k] * d;

        modulationDepth = 0.013f * d;
    }
}

//==============================================================================
void AdditiveSynthesiser::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        float out = 0.0f;
        const auto a = (float) angle;

        for (int k = 0; k < 6; ++k)
        {
            // Each gain moves by a thousandth of the remaining distance per sample, covering about
            // 63 % of it in 1000 samples. Targets and gains start at 0, so a new module is silent
            // until a parameter is set.
            gains[k] = gains[k] * 0.999f + targets[k] * 0.001f;
            out += gains[k] * std::sin ((float) (k + 1) * a);
        }

        data[0][i] = out;
        // A fixed step in radians per sample, so the pitch follows the sample rate: at 44100 Hz
        // the fundamental is about 210.6 Hz.
        angle += 0.03;
    }

    if (numChannels == 2)
        juce::FloatVectorOperations::copy (data[1], data[0], numSamples);
}

float AdditiveSynthesiser::getParameter (int index) const
{
    return juce::isPositiveAndBelow (index, 6) ? targets[index] : 0.0f;
}

void AdditiveSynthesiser::setParameter (int index, float newValue)
{
    if (juce::isPositiveAndBelow (index, 6))
        targets[index] = newValue;
}

//==============================================================================
PeakMeter::PeakMeter()
    : NamedParameterModule ({ "EnablePeak", "EnableRMS", "StereoMode", "PeakDecayFactor", "RMSDecayFactor",
                              "PeakLevelLeft", "PeakLevelRight", "RMSLevelLeft", "RMSLevelRight" })
{
}

void PeakMeter::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // An empty block size or a missing rate keeps the last valid duration.
    if (samplesPerBlock != 0 && sampleRate > 0.0)
        blockDuration = (double) samplesPerBlock / sampleRate;

    updateCoefficients();
}

void PeakMeter::updateCoefficients() noexcept
{
    // Until a duration is known the coefficients stay at 0, and the levels then drop straight to
    // each new block's value.
    if (blockDuration <= 0.0)
        return;

    // The decay factors are per 512 samples at 44.1 kHz, whatever the block.
    const auto p = (float) std::pow (2.0, std::log2 (blockDuration) + 6.428491035332245);
    // With 1024 samples at 44.1 kHz p is 2, so a factor of 0.3 becomes 0.09 per block; two blocks
    // of 512 give the same fall.
    peakCoefficient = std::pow (peakDecayFactor, p);
    rmsCoefficient = std::pow (rmsDecayFactor, p);
}

void PeakMeter::processBlock (float** data, int numChannels, int numSamples)
{
    auto follow = [] (float& level, float value, float coefficient)
    {
        // Rises at once and falls by at most the coefficient per block, never below the current
        // value. From 0.8 with a coefficient of 0.3 and a new value of 0.1, the level goes to 0.24
        // and in the next block to 0.1.
        level = value > level ? value : juce::jmax (value, level * coefficient);
    };

    auto peakOf = [numSamples] (const float* d)
    {
        const auto r = juce::FloatVectorOperations::findMinAndMax (d, numSamples);
        // The minimum counts too, as the largest swing may be a negative one.
        return juce::jmax (std::abs (r.getStart()), std::abs (r.getEnd()));
    };

    auto rmsOf = [numSamples] (const float* d)
    {
        // An empty block would otherwise divide by zero.
        if (numSamples <= 0)
            return 0.0f;

        double sum = 0.0;

        for (int i = 0; i < numSamples; ++i)
            sum += (double) (d[i] * d[i]);

        return (float) std::sqrt (sum / numSamples);
    };

    // With one channel or stereo mode off the right levels are not updated: they hold their last
    // value and do not decay.
    const bool right = numChannels == 2 && stereoMode;

    if (enablePeak && numChannels > 0)
    {
        follow (peakLeft, peakOf (data[0]), peakCoefficient);

        if (right)
            follow (peakRight, peakOf (data[1]), peakCoefficient);
    }

    if (enableRMS)
    {
        // With no channels the RMS level still decays towards 0, while the peak level above stays
        // put.
        follow (rmsLeft, numChannels > 0 ? rmsOf (data[0]) : 0.0f, rmsCoefficient);

        if (right)
            follow (rmsRight, rmsOf (data[1]), rmsCoefficient);
    }
}

float PeakMeter::getParameter (int index) const
{
    switch (index)
    {
        case EnablePeak:      return enablePeak ? 1.0f : 0.0f;
        case EnableRMS:       return enableRMS ? 1.0f : 0.0f;
        case StereoMode:      return stereoMode ? 1.0f : 0.0f;
        case PeakDecayFactor: return peakDecayFactor;
        case RMSDecayFactor:  return rmsDecayFactor;
        case PeakLevelLeft:   return peakLeft;
        case PeakLevelRight:  return peakRight;
        case RMSLevelLeft:    return rmsLeft;
        case RMSLevelRight:   return rmsRight;
        default:              return 0.0f;
    }
}

void PeakMeter::setParameter (int index, float newValue)
{
    switch (index)
    {
        // The levels are cleared whenever the switch is set, on or off, so a disabled meter reads
        // 0 and not its last level.
        case EnablePeak:      enablePeak = newValue > 0.5f; peakLeft = peakRight = 0.0f; break;
        case EnableRMS:       enableRMS = newValue > 0.5f; rmsLeft = rmsRight = 0.0f; break;
        case StereoMode:      stereoMode = newValue > 0.5f; break;
        case PeakDecayFactor: peakDecayFactor = newValue; updateCoefficients(); break;
        case RMSDecayFactor:  rmsDecayFactor = newValue; updateCoefficients(); break;
        // The level parameters end here too: they can only be read.
        default:              break;
    }
}

//==============================================================================
GlitchCreator::GlitchCreator() : NamedParameterModule ({ "EnableGlitches", "SlowParameter" })
{
}

void GlitchCreator::glitch (float* data, int numSamples)
{
    juce::Random r;
    // All four draws are made up front, each with a chance of about 0.8 %, and the first that hits
    // decides. Together they corrupt about 3.2 % of the calls, each channel having its own draw.
    // The first fills the whole block with huge finite values; the others replace only the first
    // sample.
    const auto r1 = r.nextFloat(), r2 = r.nextFloat(), r3 = r.nextFloat(), r4 = r.nextFloat();
    constexpr float huge = 3.4028235e38f;

    if (r1 > 0.992f)
    {
        for (int i = 0; i < numSamples; ++i)
            data[i] = (2.0f * r.nextFloat() - 1.0f) * huge;
    }
    else if (numSamples > 0)
    {
        if (r2 > 0.992f)
            data[0] = (2.0f * r.nextFloat() - 1.0f) * huge;
        else if (r3 > 0.992f)
            data[0] = std::numeric_limits<float>::infinity();
        else if (r4 > 0.992f)
            data[0] = std::numeric_limits<float>::quiet_NaN();
    }
}

void GlitchCreator::processBlock (float** data, int numChannels, int numSamples)
{
    if (! enabled || (numChannels != 1 && numChannels != 2))
        return;

    for (int c = 0; c < numChannels; ++c)
        glitch (data[c], numSamples);
}

void GlitchCreator::setParameter (int index, float newValue)
{
    if (index == 0)
    {
        enabled = newValue > 0.5f;
        return;
    }

    // Slow on purpose: it keeps the calling thread busy.
    for (int pass = 0; pass < 100; ++pass)
        for (auto& w : work)
            w = std::sin (w + 2.0f) * random.nextFloat();
}

//==============================================================================
Biquad::Biquad() : NamedParameterModule ({ "Frequency", "Q", "Gain", "Mode" })
{
    // The stored start: the low-pass for 20 kHz at 44.1 kHz, not yet set on the filters.
    const auto n = 1.0 / std::tan (juce::MathConstants<double>::pi * frequency / sampleRate);
    // The same formula as mode 0 in updateCoefficients. The filter stays inactive and passes audio
    // through until setParameter switches it on.
    const auto c = 1.0 / (1.0 + std::sqrt (2.0) * n + n * n);
    const double values[5] = { c, 2.0 * c, c, 2.0 * c * (1.0 - n * n), c * (1.0 - std::sqrt (2.0) * n + n * n) };

    for (int i = 0; i < 5; ++i)
        coefficients[i] = (float) values[i];
}

void Biquad::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    // Clears both channels' memory, so nothing of the earlier stream rings on. The new rate enters
    // the coefficients at the next setParameter.
    left = {};
    right = {};
}

// Turns the stored settings into five coefficients divided by a0, and switches the filter on.
// Everything is worked out in double and tested before it is copied, so a rejected set leaves the
// old one whole.
void Biquad::updateCoefficients()
{
    const auto pi = juce::MathConstants<double>::pi;
    const auto f = frequency, s = sampleRate;
    double b0, b1, b2, a0 = 1.0, a1, a2;

    if (mode == 0 || mode == 1)
    {
        // Low-pass and high-pass have a fixed slope and use neither q nor gain. For a low-pass at
        // a quarter of the sample rate n is 1, which gives b0 = 0.293, b1 = 0.586, a1 = 0 and a2 =
        // 0.172. At 0 Hz n is infinite and a1 becomes NaN, so the test below rejects the set.
        const auto n = mode == 0 ? 1.0 / std::tan (pi * f / s) : std::tan (pi * f / s);
        const auto c = 1.0 / (1.0 + std::sqrt (2.0) * n + n * n);
        b0 = c;
        b1 = mode == 0 ? 2.0 * c : -2.0 * c;
        b2 = c;
        a1 = mode == 0 ? 2.0 * c * (1.0 - n * n) : 2.0 * c * (n * n - 1.0);
        a2 = c * (1.0 - std::sqrt (2.0) * n + n * n);
    }
    else if (mode >= 2 && mode <= 4)
    {
        // The gain is a linear factor, not decibels. The peak reaches A * A at its centre, hence
        // the square root: a gain of 4 gives A = 2. A negative gain makes the root NaN, and with
        // 0.0 as its first argument jmax returns 0.
        const auto A = juce::jmax (0.0, std::sqrt (gain));
        const auto w = 2.0 * pi * juce::jmax (f, 2.0) / s;
        const auto cw = std::cos (w);

        if (mode == 4)
        {
            const auto alpha = std::sin (w) / (2.0 * q);
            b0 = 1.0 + alpha * A;
            b1 = -2.0 * cw;
            b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha / A;
        }
        else
        {
            const auto beta = std::sqrt (A) * std::sin (w) / q;
            // Low shelf (2) and high shelf (3) share these formulas; the sign mirrors them around
            // the frequency.
            const auto sign = mode == 2 ? 1.0 : -1.0;
            b0 = A * ((A + 1.0) - sign * (A - 1.0) * cw + beta);
            b1 = sign * 2.0 * A * ((A - 1.0) - sign * (A + 1.0) * cw);
            b2 = A * ((A + 1.0) - sign * (A - 1.0) * cw - beta);
            a0 = (A + 1.0) + sign * (A - 1.0) * cw + beta;
            a1 = -sign * 2.0 * ((A - 1.0) + sign * (A + 1.0) * cw);
            a2 = (A + 1.0) + sign * (A - 1.0) * cw - beta;
        }
    }
    else
    {
        // An unknown mode switches the filter on with the coefficients it has. In a new module
        // those are the constructor's.
        active = true;
        return;
    }

    const float next[5] = { (float) (b0 / a0), (float) (b1 / a0), (float) (b2 / a0), (float) (a1 / a0), (float) (a2 / a0) };

    // A shelf or peak at gain 0 divides by zero: such coefficients would turn
    // every later sample into NaN, so the filter keeps what it had.
    for (auto v : next)
        if (! std::isfinite (v))
            return;

    std::copy (std::begin (next), std::end (next), coefficients);
    active = true;
}

void Biquad::filter (float* data, int numSamples, State& st) const noexcept
{
    // State and coefficients are held in locals during the loop; the state goes back to the
    // channel at the end.
    const auto b0 = coefficients[0], b1 = coefficients[1], b2 = coefficients[2], a1 = coefficients[3], a2 = coefficients[4];
    auto s1 = st.s1, s2 = st.s2;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto in = data[i];
        const auto out = b0 * in + s1;
        s1 = b1 * in - a1 * out + s2;
        s2 = b2 * in - a2 * out;
        data[i] = out;
    }

    // After the input falls silent the state decays towards ever smaller numbers, which many
    // processors handle very slowly. Cutting them to 0 ends that tail.
    st.s1 = std::abs (s1) < 1.0e-8f ? 0.0f : s1;
    st.s2 = std::abs (s2) < 1.0e-8f ? 0.0f : s2;
}

void Biquad::processBlock (float** data, int numChannels, int numSamples)
{
    if (! active || numChannels < 1)
        return;

    filter (data[0], numSamples, left);

    if (numChannels == 2)
        filter (data[1], numSamples, right);
}

float Biquad::getParameter (int index) const
{
    switch (index)
    {
        case Frequency: return (float) frequency;
        case Q:         return (float) q;
        case Gain:      return (float) gain;
        case Mode:      return (float) mode;
        default:        return -1.0f;
    }
}

void Biquad::setParameter (int index, float newValue)
{
    switch (index)
    {
        case Frequency: frequency = newValue; break;
        case Q:         q = newValue; break;
        case Gain:      gain = newValue; break;
        // Truncated towards zero, so 1.9 selects mode 1.
        case Mode:      mode = (int) newValue; break;
        // An unknown index leaves before the update and so cannot activate the filter. Known ones
        // are stored even if their coefficients are then rejected, and getParameter reports the
        // stored value.
        default:        return;
    }

    updateCoefficients();
}

//==============================================================================
const std::vector<const char*>& getCoreModuleNames()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Each name here has its match in createCoreModule; a new module has to be added in
    // both places.
    static const std::vector<const char*> names { "delay", "smoother", "smoothed_gainer", "stereo", "sine", "noise", "allpass",
                                                  "ms_encoder", "peak_meter", "additive_synth", "glitch_creator", "biquad" };
    return names;
}

// The comparison is exact, including case. Each call makes a separate module that the caller owns.
std::unique_ptr<DspBaseObject> createCoreModule (const juce::String& name)
{
    if (name == "delay")          return std::make_unique<Delay>();
    if (name == "smoother")       return std::make_unique<SignalSmoother>();
    if (name == "smoothed_gainer") return std::make_unique<SmoothedGainer>();
    if (name == "stereo")         return std::make_unique<StereoWidener>();
    if (name == "sine")           return std::make_unique<SineGenerator>();
    if (name == "noise")          return std::make_unique<NoiseGenerator>();
    if (name == "allpass")        return std::make_unique<Allpass>();
    if (name == "ms_encoder")     return std::make_unique<MidSideEncoder>();
    if (name == "peak_meter")     return std::make_unique<PeakMeter>();
    if (name == "additive_synth") return std::make_unique<AdditiveSynthesiser>();
    if (name == "glitch_creator") return std::make_unique<GlitchCreator>();
    if (name == "biquad")         return std::make_unique<Biquad>();
    return nullptr;
}

} // namespace taiv::ScriptingDsp
