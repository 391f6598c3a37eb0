/*
 * Shapes a stereo block in place: polarity, then delay and gain per channel, then stereo width and
 * balance. Setters keep each value in the form applyEffect needs, such as a linear gain, and
 * getAttribute converts it back, so saving and restoring use the units of the setters. Four
 * modulation chains scale gain, delay, width and balance, each read once per block at its first
 * sample. prepareToPlay sets up the delay lines and ramps for the sample rate and has to run
 * before the first block.
 */
#include "modules/effects/GainEffect.h"
#include "core/util/CheckedNumber.h"

#include "modules/ModulatorChain.h"

namespace taiv
{

namespace
{
juce::String percentText (float v) { return juce::String (juce::roundToInt (v * 100.0f)) + "%"; }

// The letter replaces the sign: -30 gives "30 L", 30 gives "30 R".
juce::String sideText (int amount)
{
    if (amount == 0)
        return "C";

    return juce::String (std::abs (amount)) + (amount > 0 ? " R" : " L");
}
} // namespace

GainEffect::GainEffect (MainControllerBase* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    // Chains are later looked up by position, so this order has to match GainChain, DelayChain,
    // WidthChain and BalanceChain, and all four must be added before createChains.
    modChains.addChainInfo ({ this, "Gain Modulation", 0, ModulationChainList::GainMode });
    modChains.addChainInfo ({ this, "Delay Modulation", 0, ModulationChainList::GainMode });
    modChains.addChainInfo ({ this, "Width Modulation", 0, ModulationChainList::GainMode });
    modChains.addChainInfo ({ this, "Pan Modulation", 0, ModulationChainList::PanMode });
    modChains.createChains();

    for (auto& c : modChains)
        if (c.chain != nullptr)
            if (auto* p = c.chain->getChainProcessor())
                p->setParentProcessor (this);

    // In the order of the parameter indices, since saving and restoring turn an index into its
    // property name. The last name is also spelled out in restoreFromValueTree.
    for (auto* name : { "Gain", "Delay", "Width", "Balance", "InvertPolarity" })
        parameterNames.add (name);

    for (auto* state : { "GainChainShown", "DelayChainShown", "WidthChainShown", "BalanceChainShown" })
        editorStateIdentifiers.add (state);

    // The converters below are kept by the chains' handlers and may be called once this effect is
    // gone. They then find a null reference and show a plain percentage.
    juce::WeakReference<Processor> self (this);

    auto install = [this] (int chainIndex, std::function<juce::String (float)> f)
    {
        if (auto* c = modChains[chainIndex].getChain())
            c->getModulatorHandler().tableValueConverter = std::move (f);
    };

    // With the balance at 50, a table value of -0.5 shows as "25 L".
    install (BalanceChain, [self] (float v)
    {
        if (auto* e = self.get())
            return sideText (juce::roundToInt (v * e->getAttribute (Balance)));

        return percentText (v);
    });

    install (WidthChain, [self] (float v)
    {
        // The same formula as in applyEffect, so the text shows the width that is heard: at 150 %,
        // a value of 0.5 gives 125 %, and 0 gives 100 %, the unchanged image.
        if (auto* e = self.get())
            return juce::String (juce::roundToInt ((v * (e->getAttribute (Width) / 100.0f - 1.0f) + 1.0f) * 100.0f)) + "%";

        return percentText (v);
    });

    install (GainChain, [self] (float v)
    {
        if (auto* e = self.get())
        {
            // The value scales the linear gain, not the decibels: 0.5 at 0 dB shows as -6.0 dB.
            const auto g = v * EffectLevels::decibelsToGain (e->getAttribute (Gain));
            return juce::String (EffectLevels::gainToDecibels (g), 1) + " dB";
        }

        return percentText (v);
    });

    install (DelayChain, [self] (float v)
    {
        if (auto* e = self.get())
            return juce::String (juce::roundToInt (v * e->getAttribute (Delay))) + " ms";

        return percentText (v);
    });
}

GainEffect::~GainEffect() = default;

Processor* GainEffect::getChildProcessor (int index)
{
    if (! juce::isPositiveAndBelow (index, modChains.size()) || modChains[index].chain == nullptr)
        return nullptr;

    return modChains[index].chain->getChainProcessor();
}

const Processor* GainEffect::getChildProcessor (int index) const
{
    return const_cast<GainEffect*> (this)->getChildProcessor (index);
}

float GainEffect::getAttribute (int index) const
{
    switch (index)
    {
        // Decibels have a floor here: a gain set to -120 dB is stored as 0 and reads back as -100.
        case Gain:           return EffectLevels::gainToDecibels (gain);
        case Delay:          return delay;
        case Width:          return width * 100.0f;
        case Balance:        return balance;
        case InvertPolarity: return invertPolarity.load() ? 1.0f : 0.0f;
        default:             return 1.0f;
    }
}

int GainEffect::delayMsToSamples (double ms) const noexcept
{
    // Before a rate is known 44100 stands in, so 100 ms is 4410 samples; prepareToPlay works it
    // out again with the real rate.
    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;

    // A negative time is no delay: the lines never read before their write position.
    return checkedInt (ms / 1000.0 * rate, 0, 0, maxDelaySamples);
}

void GainEffect::setDelayInSamples (int numSamples)
{
    for (auto& d : delayLines)
    {
        // Setters and the audio thread both get here, so each line is changed under the lock that
        // applyEffect holds while processing it.
        DelayLine<16384>::ScopedLock sl (d);
        d.setDelayTimeSamples (numSamples);
    }
}

void GainEffect::setInternalAttribute (int index, float newValue)
{
    // A value that is no number keeps the last one: the filters and lines
    // it reaches would not recover from it.
    if (! std::isfinite (newValue))
        return;

    switch (index)
    {
        case Gain:    gain = EffectLevels::decibelsToGain (newValue); break;
        case Delay:
            // The time is kept in milliseconds beside the lines' sample count, because the count
            // has to be recomputed when the rate changes.
            delay = newValue;
            setDelayInSamples (delayMsToSamples (newValue));
            break;
        case Width:          width = newValue / 100.0f; break;
        case Balance:        balance = juce::jlimit (-100.0f, 100.0f, newValue); break;
        // Any value but 0 inverts, so 0.2 does too.
        case InvertPolarity: invertPolarity = newValue != 0.0f; break;
        default:             break;
    }
}

juce::ValueTree GainEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    for (int i = 0; i < numParameters; ++i)
        v.setProperty (getAttributeId (i), (double) getAttribute (i), nullptr);

    return v;
}

void GainEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // Stops before InvertPolarity, which has to stay the last parameter. A missing property reads
    // as 0.
    for (int i = 0; i < InvertPolarity; ++i)
        setInternalAttribute (i, checkedFloat (v.getProperty (getAttributeId (i), 0.0), 0.0f));

    // Restored apart from the loop so that a tree without this property gets the default instead
    // of 0.
    setInternalAttribute (InvertPolarity, checkedFloat (v.getProperty ("InvertPolarity", getDefaultValue (InvertPolarity)), (float) getDefaultValue (InvertPolarity)));
}

void GainEffect::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);

    if (sampleRate <= 0.0)
        return;

    for (auto& d : delayLines)
    {
        DelayLine<16384>::ScopedLock sl (d);
        d.setSampleRate (sampleRate);
        d.setFadeTimeSamples (samplesPerBlock);
    }

    // Needs the new rate: 100 ms becomes 4800 samples at 48000.
    setDelayInSamples (delayMsToSamples (delay));

    // The smoother advances once per block, so its rate is blocks per second: 48000 / 512 = 93.75.
    // The lower bound avoids dividing by a block size of 0.
    balanceSmoother.prepareToPlay (sampleRate / juce::jmax (1, samplesPerBlock));
    balanceSmoother.setSmoothingTime (1000.0f);

    // Gain changes ramp over 50 ms, 2400 samples at 48000.
    const auto steps = (int) std::floor (0.05 * sampleRate);
    gainLeft.reset (steps);
    gainRight.reset (steps);
    // Starts at the set gain; otherwise playback would begin with a ramp from an older one.
    gainLeft.setCurrentAndTargetValue (gain);
    gainRight.setCurrentAndTargetValue (gain);
}

void GainEffect::applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    if (numSamples <= 0 || b.getNumChannels() < 2)
        return;

    auto chainValue = [this, startSample] (int i)
    {
        // Without per-sample data the chain's constant counts. With it, the first value stands for
        // the whole block.
        const auto* values = modChains[i].currentVoiceData;
        return values != nullptr ? values[startSample] : modChains[i].constantValue;
    };

    if (invertPolarity.load() && ! b.hasBeenCleared())
        b.applyGain (startSample, numSamples, -1.0f);

    // Both ramps get the same target. There are two because the channels are processed one after
    // the other, and a shared ramp would already have moved on when the right channel starts.
    const auto target = chainValue (GainChain) * gain;
    gainLeft.setTargetValue (target);
    gainRight.setTargetValue (target);

    const auto delayMs = delay.get();
    const auto m = chainValue (DelayChain);

    if (m != 1.0f)
        setDelayInSamples (delayMsToSamples (m * delayMs));

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>* ramps[2] = { &gainLeft, &gainRight };

    for (int c = 0; c < 2; ++c)
    {
        auto* data = b.getWritePointer (c, startSample);

        // A set time of 0 bypasses the lines, whatever the delay chain says.
        if (delayMs != 0.0f)
        {
            DelayLine<16384>::ScopedLock sl (delayLines[c]);
            delayLines[c].processBlock (data, numSamples);
        }

        auto& r = *ramps[c];

        // A ramp that ends inside the block goes on returning its target, so the loop needs no
        // split.
        if (r.isSmoothing())
        {
            for (int i = 0; i < numSamples; ++i)
                data[i] *= r.getNextValue();
        }
        else
        {
            juce::FloatVectorOperations::multiply (data, r.getTargetValue(), numSamples);
        }
    }

    auto* l = b.getWritePointer (0, startSample);
    auto* r = b.getWritePointer (1, startSample);

    // At 100 % the stage is skipped, and the width chain has nothing to scale.
    if (const auto w0 = width.get(); w0 != 1.0f)
    {
        const auto v = chainValue (WidthChain);
        const auto w = v != 1.0f ? v * (w0 - 1.0f) + 1.0f : w0;

        for (int i = 0; i < numSamples; ++i)
        {
            // Mid and side are both taken before l and r are overwritten. With l = 1 and r = 0, w
            // = 1 gives the same pair back and w = 0 gives 0.5 on both sides, which is mono.
            const auto mid = (l[i] + r[i]) * 0.5f;
            const auto side = (r[i] - l[i]) * w * 0.5f;
            l[i] = mid - side;
            r[i] = mid + side;
        }
    }

    // Called in every block, even at balance 0, so the smoother keeps following the setting.
    // Modulation comes after it and is not smoothed.
    auto bal = balanceSmoother.smooth (balance);

    if (! modChains[BalanceChain].isBypassed() && modChains[BalanceChain].hasAnyMods())
        bal *= chainValue (BalanceChain);

    if (bal != 0.0f)
    {
        // Maps -100..100 to an angle from 0 to pi/2. The centre is pi/4, where both gains are 1;
        // at 50 the left is about 0.54 and the right 1.31, and at 100 they are 0 and 1.41. The
        // squares always add up to 2.
        const auto angle = (juce::jlimit (-1.0f, 1.0f, bal / 100.0f) + 1.0f) * juce::MathConstants<float>::pi * 0.25f;
        const auto leftGain = std::cos (angle) * juce::MathConstants<float>::sqrt2;
        const auto rightGain = std::sin (angle) * juce::MathConstants<float>::sqrt2;

        if (leftGain != rightGain)
        {
            juce::FloatVectorOperations::multiply (l, leftGain, numSamples);
            juce::FloatVectorOperations::multiply (r, rightGain, numSamples);
        }
    }

    if (b.hasBeenCleared())
    {
        setDisplayValue (1, 0.0f);
        setDisplayValue (3, 0.0f);
    }
    else
    {
        // Peaks are taken last, so the display shows the level after all stages.
        setDisplayValue (1, b.getMagnitude (0, startSample, numSamples));
        setDisplayValue (3, b.getMagnitude (1, startSample, numSamples));
    }
}

} // namespace taiv
