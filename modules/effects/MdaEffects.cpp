/*
 * Runs two small stereo kernels, a limiter and a sample-rate and bit-depth reducer, as master
 * effects. Parameters pass the wrapper's range check and become coefficients in setParameter,
 * which the processing loops copy to locals at the start of a block. The wrapper copies the input
 * to a scratch buffer, lets the kernel write into the caller's buffer and saves attributes under
 * the kernel's parameter names. The degrading effect puts a modulated dry/wet blend in place of
 * the kernel's output level. The concrete constructors create the kernel, and prepareToPlay must
 * size the scratch buffer before sound is processed.
 */
#include "modules/effects/MdaEffects.h"
#include "core/util/CheckedNumber.h"

#include <limits>

namespace taiv
{

namespace
{
juce::String integerText (double v) { return juce::String (checkedInt (v, 0)); }
} // namespace

//==============================================================================
void mdaLimiter::setParameter (int index, float value)
{
    if (! juce::isPositiveAndBelow (index, (int) numParameters))
        return;

    params[(size_t) index] = value;

    // All coefficients are rebuilt whichever index was set, since the threshold depends on two
    // parameters.
    const auto knee = params[Knee].get();
    const auto thresh = params[Thresh].get();
    // The hard knee compares a level with the threshold, which rises from 0.01 to 1 (-40 to 0 dB)
    // with the parameter. The soft knee multiplies the level by it, so there it falls from 10 to
    // 0.1, and a lower setting limits more in both modes.
    threshold = knee > 0.5f ? std::pow (10.0f, 1.0f - 2.0f * thresh) : std::pow (10.0f, 2.0f * thresh - 2.0f);
    // Trim runs from 0.1 to 10 with unity at 0.5. Attack (1 down to 0.01) and release (0.01 down
    // to 0.00001) are fractions applied per sample, so a higher parameter means a slower change.
    trim = std::pow (10.0f, 2.0f * params[Output].get() - 1.0f);
    attack = std::pow (10.0f, -2.0f * params[Attack].get());
    release = std::pow (10.0f, -3.0f * params[Release].get() - 2.0f);
}

float mdaLimiter::getParameter (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numParameters) ? params[(size_t) index].get() : 0.0f;
}

juce::String mdaLimiter::getParameterName (int index) const
{
    static const char* const names[] = { "Thresh", "Output", "Release", "Attack", "Knee" };
    return juce::isPositiveAndBelow (index, (int) numParameters) ? names[index] : "";
}

juce::String mdaLimiter::getParameterLabel (int index) const
{
    static const char* const labels[] = { "dB", "dB", "ms", "ms", "" };
    return juce::isPositiveAndBelow (index, (int) numParameters) ? labels[index] : "";
}

juce::String mdaLimiter::getParameterDisplay (int index) const
{
    const double p = getParameter (index);
    const auto rate = getSampleRateOrDefault();

    switch (index)
    {
        case Thresh:  return integerText (p * 40.0 - 40.0);
        case Output:  return integerText (p * 40.0 - 20.0);
        // The time in which the gain covers half of its way back, in milliseconds; 0.30103 is
        // log10 (2). A coefficient of 0.01 at 44100 Hz needs about 69 samples, or 1.6 ms.
        case Release: return integerText (-301.0301 / (std::log10 (1.0 - (double) release.get()) * rate));
        case Attack:  return integerText (-301030.1 / (std::log10 (1.0 - (double) attack.get()) * rate));
        // The same test as the processing: exactly 0.5 is still the hard knee.
        case Knee:    return p > 0.5 ? "SOFT" : "HARD";
        default:      return {};
    }
}

// One gain follows the sum of both channels and is applied to both, so the balance between them
// does not shift while it moves.
template <bool Add>
void mdaLimiter::run (float** inputs, float** outputs, int numSamples) noexcept
{
    // Local copies keep the coefficients constant for the block when a parameter is changed
    // meanwhile.
    const auto th = threshold.get(), at = attack.get(), re = release.get(), tr = trim.get();
    const auto soft = params[Knee].get() > 0.5f;
    auto g = gain;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto l = inputs[0][i], r = inputs[1][i];

        if (soft)
        {
            // The target gain falls smoothly as the level grows: th = 1 and l = r = 0.5 give 1 /
            // 2. The gain moves toward it by the attack fraction when above and by the release
            // fraction otherwise.
            const auto lev = 1.0f / (1.0f + th * std::abs (l + r));
            g = g > lev ? g - (g - lev) * at : g + (lev - g) * re;
        }
        else
        {
            // Here the level is measured after the gain, as a feedback loop. With th = 0.1, at =
            // 1, g = 1 and l = r = 1 the level is 1, so the gain drops by 0.9 to 0.1; at or below
            // the threshold it creeps back toward 1.
            const auto lev = g * 0.5f * std::abs (l + r);
            g = th < lev ? g - (lev - th) * at : g + (1.0f - g) * re;
        }

        if constexpr (Add)
        {
            outputs[0][i] += l * tr * g;
            outputs[1][i] += r * tr * g;
        }
        else
        {
            outputs[0][i] = l * tr * g;
            outputs[1][i] = r * tr * g;
        }
    }

    // The next block goes on from this gain, so it does not jump at the boundary.
    gain = g;
}

void mdaLimiter::process (float** inputs, float** outputs, int numSamples) { run<true> (inputs, outputs, numSamples); }
void mdaLimiter::processReplacing (float** inputs, float** outputs, int numSamples) { run<false> (inputs, outputs, numSamples); }

//==============================================================================
mdaDegrade::mdaDegrade() { setParameter (Output, 0.5f); }

void mdaDegrade::setParameter (int index, float value)
{
    if (! juce::isPositiveAndBelow (index, (int) numParameters))
        return;

    params[(size_t) index] = value;

    const auto r = params[Rate].get();
    const auto q = params[Quant].get();
    // The distance from the centre sets the hold length: 0.5 gives one sample, either end exp (9),
    // about 8103 samples. Above 0.5 the inputs are summed over the hold, otherwise just the
    // current one is taken.
    const auto hold = juce::jmax (1, (int) std::exp (std::abs (r - 0.5f) * 18.0f));

    holdLength = hold;
    accumulate = r > 0.5f;
    // Any accepted parameter change restarts the hold count, not just one of the rate.
    counter = 1;

    clip = std::pow (10.0f, 1.5f * params[Headroom].get() - 1.5f);

    // The cast makes the resolution move in whole powers of two: q = 0.5 gives 6 + 2 = 8, so 256
    // levels and a step of 1 / 512. When inputs are summed, dividing by the hold length turns the
    // sum into a mean.
    const auto levels = std::pow (2.0f, (float) ((int) (q * 12.0f) + 2));
    quantStep = 1.0f / (2.0f * levels);
    quantGain = r > 0.5f ? -levels / (float) hold : -levels;

    // The cutoff runs from about 200 Hz at 0 to 20 kHz at 1. fo is the feedback of a one-pole
    // stage, which passes a steady signal with a gain of 1 / (1 - fo); fi cancels that gain for
    // four stages. Both depend on the sample rate.
    const auto f = std::pow (10.0, 2.0 * params[PostFilt].get() + 2.30104);
    const auto k = 2.0 - 1.996002 * std::cos (0.647 * f / getSampleRateOrDefault());
    const auto o = (std::sqrt (k * k - 1.598338e-5) - k) / -0.003997922;
    fo = (float) o;
    fi = (float) std::pow (1.0 - o, 4.0);

    // 0.5 gives unity, as set by the constructor. MdaDegradeEffect keeps its own value for this
    // index, so its kernel stays at unity.
    outputGain = std::pow (10.0f, 2.0f * params[Output].get() - 1.0f);

    const auto n = params[NonLin].get();

    // Above 0.5 both signs get the same exponent, down to 0.71 at 1, which bends the wave
    // symmetrically. Below 0.5 just the negative half is bent, and at 0.5 both exponents are 1. An
    // exponent under 1 lifts small values: 0.25 becomes about 0.37.
    if (n > 0.5f)
    {
        const auto e = std::pow (10.0f, (0.5f - n) * 0.3f);
        linPos = e;
        linNeg = e;
    }
    else
    {
        linNeg = std::pow (10.0f, (n - 0.5f) * 0.3f);
        linPos = 1.0f;
    }
}

float mdaDegrade::getParameter (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numParameters) ? params[(size_t) index].get() : 0.0f;
}

juce::String mdaDegrade::getParameterName (int index) const
{
    static const char* const names[] = { "Headroom", "Quant", "Rate", "PostFilt", "Non-Lin", "Output" };
    return juce::isPositiveAndBelow (index, (int) numParameters) ? names[index] : "";
}

juce::String mdaDegrade::getParameterLabel (int index) const
{
    static const char* const labels[] = { "dB", "bits", "Hz", "Hz", "Odd<>Eve", "" };
    return juce::isPositiveAndBelow (index, (int) numParameters) ? labels[index] : "";
}

juce::String mdaDegrade::getParameterDisplay (int index) const
{
    const double p = getParameter (index);

    switch (index)
    {
        case Headroom: return integerText ((1.0 - p) * -30.0);
        case Quant:    return integerText (p * 12.0 + 4.0);
        case Rate:     return integerText (getSampleRateOrDefault() / holdLength.load());
        case PostFilt: return integerText (std::pow (10.0, 2.0 * p + 2.30104));
        case NonLin:   return integerText (std::abs (p - 0.5) * 200.0);
        case Output:   return integerText (p * 40.0 - 20.0);
        default:       return {};
    }
}

void mdaDegrade::processReplacing (float** inputs, float** outputs, int numSamples)
{
    const auto hold = holdLength.load();
    const auto acc = accumulate.load() ? 1.0f : 0.0f;
    const auto qg = quantGain.get(), qs = quantStep.get(), cl = clip.get();
    const auto po = linPos.get(), ne = linNeg.get();
    const auto o = fo.get(), in = fi.get(), g = outputGain.get();

    const auto startCounter = counter.load();
    auto n = startCounter;

    for (int i = 0; i < numSamples; ++i)
    {
        // A hold length shortened meanwhile must still release the counter.
        const auto sampleNow = n >= hold;

        for (int c = 0; c < 2; ++c)
        {
            auto& s = state[c];
            // With acc at 0 the old content drops out and the current input remains; with 1 the
            // inputs add up until the next sample is taken.
            s.acc = s.acc * acc + inputs[c][i];

            if (sampleNow)
            {
                // The cast cuts toward zero, so inputs smaller than one level become 0. With 256
                // levels and no summing, 0.3 * -256 = -76.8 is cut to -76, and times 1 / 512 that
                // is -0.148; the negative gain flips the sign.
                const auto v = (float) (int) (s.acc * qg) * qs;
                // pow with a fractional exponent needs a base that is not negative, so the signs
                // are shaped apart and limited to cl afterwards.
                s.held = v > 0.0f ? juce::jmin (std::pow (v, po), cl) : -juce::jmin (std::pow (-v, ne), cl);
                s.acc = 0.0f;
            }

            auto* st = s.stages;
            // Eight one-pole stages in a row smooth the steps of the held value. The factor in
            // enters at the first and the fifth, once for each group of four.
            st[0] = st[0] * o + g * s.held * in;

            for (int k = 1; k < 4; ++k)
                st[k] = st[k] * o + st[k - 1];

            st[4] = st[4] * o + in * st[3];

            for (int k = 5; k < 8; ++k)
                st[k] = st[k] * o + st[k - 1];

            outputs[c][i] = st[7];
        }

        // The count moves once per frame, after both channels, so they take their samples
        // together. With hold = 4 it runs 1, 2, 3, 4 and the sample is taken at 4.
        n = sampleNow ? 1 : n + 1;
    }

    bool carriesOver = false;

    for (auto& s : state)
    {
        // A faded state is cut to exact zeros, which keeps the feedback from running on into
        // denormal numbers.
        if (std::abs (s.stages[0]) < 1.0e-10f)
            s = {};
        else
            carriesOver = true;
    }

    // A change of the rate resets the counter meanwhile; that one wins.
    auto expected = startCounter;

    if (carriesOver)
        counter.compare_exchange_strong (expected, n);
}

//==============================================================================
MdaEffectWrapper::MdaEffectWrapper (MainControllerBase* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    // The buffer has no samples until prepareToPlay sizes it. Until then the processing loops
    // leave at num <= 0, without which offset would never advance.
    scratch.setSize (2, 0);
}

MdaEffectWrapper::~MdaEffectWrapper() = default;

float MdaEffectWrapper::getAttribute (int index) const
{
    return kernel != nullptr ? kernel->getParameter (index) : 0.0f;
}

void MdaEffectWrapper::setInternalAttribute (int index, float newValue)
{
    // The kernels take 0..1 only (their curves leave the float range beyond);
    // a value that is no number keeps the last one.
    if (kernel != nullptr && juce::isPositiveAndBelow (index, kernel->getNumParameters()))
        kernel->setParameter (index, checkedFloat (newValue, kernel->getParameter (index), 0.0f, 1.0f));
}

juce::ValueTree MdaEffectWrapper::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    // getAttribute is virtual, so an effect that redirects an index gets its own value saved: the
    // dry/wet blend of MdaDegradeEffect is stored as "Output".
    for (int i = 0; kernel != nullptr && i < kernel->getNumParameters(); ++i)
        v.setProperty (kernel->getParameterName (i), (double) getAttribute (i), nullptr);

    return v;
}

void MdaEffectWrapper::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // A property that is missing reads as 0, not as the kernel's current value.
    for (int i = 0; kernel != nullptr && i < kernel->getNumParameters(); ++i)
        setInternalAttribute (i, checkedFloat (v.getProperty (kernel->getParameterName (i), 0.0), 0.0f));
}

void MdaEffectWrapper::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);

    // The buffer only grows, so a smaller block size later keeps the memory.
    if (samplesPerBlock > scratch.getNumSamples())
        scratch.setSize (2, samplesPerBlock, true, true);

    if (kernel != nullptr)
    {
        // The rate must go in first because the coefficients are computed from it. Setting one
        // parameter to its own value is enough, since setParameter rebuilds them all.
        kernel->setSampleRate (sampleRate);

        // Coefficients made before the rate was known follow it now.
        kernel->setParameter (0, kernel->getParameter (0));
    }
}

void MdaEffectWrapper::applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    if (kernel == nullptr || b.getNumChannels() < 2)
        return;

    // findMaximum gives the largest signed value, so the running maximum has to start far below
    // normal samples.
    float inMax[2] = { -1.0e30f, -1.0e30f }, outMax[2] = { -1.0e30f, -1.0e30f };

    // Blocks longer than the prepared one run in pieces of the scratch size.
    for (int offset = 0; offset < numSamples;)
    {
        const auto num = juce::jmin (scratch.getNumSamples(), numSamples - offset);

        if (num <= 0)
            return;

        float* in[2];
        float* out[2];

        for (int c = 0; c < 2; ++c)
        {
            // The kernel writes straight into b, so the input is moved out of the way first.
            scratch.copyFrom (c, 0, b, c, startSample + offset, num);
            in[c] = scratch.getWritePointer (c);
            out[c] = b.getWritePointer (c, startSample + offset);
            inMax[c] = juce::jmax (inMax[c], juce::FloatVectorOperations::findMaximum (in[c], num));
        }

        kernel->processReplacing (in, out, num);

        for (int c = 0; c < 2; ++c)
            outMax[c] = juce::jmax (outMax[c], juce::FloatVectorOperations::findMaximum (out[c], num));

        offset += num;
    }

    // Even slots take the input maxima and odd ones the output maxima, first channel before
    // second.
    setDisplayValue (0, inMax[0]);
    setDisplayValue (2, inMax[1]);
    setDisplayValue (1, outMax[0]);
    setDisplayValue (3, outMax[1]);
}

//==============================================================================
MdaLimiterEffect::MdaLimiterEffect (MainControllerBase* mc, const juce::String& id)
    : MdaEffectWrapper (mc, id)
{
    kernel = std::make_unique<mdaLimiter>();
    modChains.createChains();

    // These names label the attributes only. The saved state uses the kernel's names, so
    // "Threshhold" is stored as "Thresh".
    for (auto* name : { "Threshhold", "Output", "Release", "Attack", "Knee" })
        parameterNames.add (name);
}

//==============================================================================
MdaDegradeEffect::MdaDegradeEffect (MainControllerBase* mc, const juce::String& id)
    : MdaEffectWrapper (mc, id)
{
    modChains.addChainInfo ({ this, "FX Modulation", 0, ModulationChainList::GainMode });
    modChains.createChains();

    auto& entry = modChains[0];
    entry.allowModificationOfVoiceValues = true;
    entry.useMonophonicBufferDirectly = false;

    if (auto* p = getChildProcessor (0))
        p->setParentProcessor (this);

    // The last name stands at the index the kernel calls Output, which this class uses for its
    // blend.
    for (auto* name : { "Headroom", "Quant", "Rate", "PostFilt", "NonLin", "DryWet" })
        parameterNames.add (name);

    editorStateIdentifiers.add ("DryWetChainShown");

    kernel = std::make_unique<mdaDegrade>();
}

Processor* MdaDegradeEffect::getChildProcessor (int)
{
    return modChains[0].chain != nullptr ? modChains[0].chain->getChainProcessor() : nullptr;
}

const Processor* MdaDegradeEffect::getChildProcessor (int index) const
{
    return const_cast<MdaDegradeEffect*> (this)->getChildProcessor (index);
}

float MdaDegradeEffect::getAttribute (int index) const
{
    return index == mdaDegrade::Output ? dryWet.get() : MdaEffectWrapper::getAttribute (index);
}

void MdaDegradeEffect::setInternalAttribute (int index, float newValue)
{
    // Unlike the kernel's parameters, the blend is not held to 0..1; the bounds given here are
    // those of the finite floats.
    if (index == mdaDegrade::Output)
        dryWet = checkedFloat (newValue, dryWet.get(), -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    else
        MdaEffectWrapper::setInternalAttribute (index, newValue);
}

void MdaDegradeEffect::applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    if (kernel == nullptr || b.getNumChannels() < 2)
        return;

    // When this is null, the chain's constantValue stands for each sample.
    const auto* values = modChains[0].currentVoiceData;
    const auto base = dryWet.get();

    for (int offset = 0; offset < numSamples;)
    {
        const auto num = juce::jmin (scratch.getNumSamples(), numSamples - offset);

        if (num <= 0)
            return;

        // The chain values are indexed from the start of the buffer, like b, while the scratch
        // buffer starts at 0 for each piece.
        const auto first = startSample + offset;
        float* in[2];
        float* out[2];

        for (int c = 0; c < 2; ++c)
        {
            scratch.copyFrom (c, 0, b, c, first, num);
            in[c] = scratch.getWritePointer (c);
            out[c] = b.getWritePointer (c, first);
        }

        kernel->processReplacing (in, out, num);

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < num; ++i)
            {
                // The chain scales the stored blend: 0.8 with a chain value of 0.5 gives w = 0.4,
                // so 0.4 of the kernel's output is mixed with 0.6 of the dry input kept in
                // scratch.
                const auto w = base * (values != nullptr ? values[first + i] : modChains[0].constantValue);
                out[c][i] = out[c][i] * w + in[c][i] * (1.0f - w);
            }
        }

        offset += num;
    }
}

} // namespace taiv
