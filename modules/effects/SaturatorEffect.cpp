/*
 * Saturates a stereo signal and blends it with the dry input. The setter converts parameters to
 * the gains that applyEffect reads at the start of a block, and the modulation chain scales the
 * saturation amount on top. Both methods also publish the amount and curve factor last in effect
 * through two shared members.
 */
#include "modules/effects/SaturatorEffect.h"
#include "core/util/CheckedNumber.h"

#include "modules/ModulatorChain.h"
#include "modules/ModulatorChainFactoryType.h"

namespace taiv
{

SaturatorEffect::SaturatorEffect (MainControllerBase* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    modChains.addChainInfo ({ this, "Saturation Modulation", 0, ModulationChainList::GainMode });
    modChains.createChains();

    // The entry exists only after createChains, so its settings follow that call.
    auto& entry = modChains[0];
    entry.allowModificationOfVoiceValues = true;
    entry.useMonophonicBufferDirectly = false;

    if (auto* chain = entry.getChain())
    {
        chain->setParentProcessor (this);
        chain->setFactoryType (new TimeVariantModulatorFactoryType (ModulationChainList::GainMode, chain));
    }

    for (auto* name : { "Saturation", "WetAmount", "PreGain", "PostGain" })
        parameterNames.add (name);

    editorStateIdentifiers.add ("SaturationChainShown");
}

// The one chain is returned for any index, or null if it does not exist.
Processor* SaturatorEffect::getChildProcessor (int)
{
    return modChains[0].chain != nullptr ? modChains[0].chain->getChainProcessor() : nullptr;
}

const Processor* SaturatorEffect::getChildProcessor (int index) const
{
    return const_cast<SaturatorEffect*> (this)->getChildProcessor (index);
}

float SaturatorEffect::getAttribute (int index) const
{
    switch (index)
    {
        case Saturation: return saturation;
        case WetAmount:  return wetGain;
        case PreGain:    return EffectLevels::gainToDecibels (preGain);
        case PostGain:   return EffectLevels::gainToDecibels (postGain);
        default:         return 0.0f;
    }
}

void SaturatorEffect::setInternalAttribute (int index, float newValue)
{
    // A value that is no number keeps the last one: the filters and lines
    // it reaches would not recover from it.
    if (! std::isfinite (newValue))
        return;

    switch (index)
    {
        case Saturation:
            // Below 0 the curve's denominator reaches 0 within the signal range.
            saturation = juce::jlimit (0.0f, maxAmount, newValue);
            // Amount and curve factor are derived from the stored, already limited value. They
            // show the unmodulated setting until the next applyEffect call overwrites them.
            amount = saturation.get();
            curveFactor = factorForAmount (saturation);
            break;
        case WetAmount:
            wetGain = newValue;
            // Dry and wet sum to 1, so a wet amount of 0.3 leaves 0.7 of the input.
            dryGain = 1.0f - newValue;
            break;
        case PreGain:  preGain = EffectLevels::decibelsToGain (newValue); break;
        case PostGain: postGain = EffectLevels::decibelsToGain (newValue); break;
        default:       break;
    }
}

juce::ValueTree SaturatorEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    for (int i = 0; i < numParameters; ++i)
        v.setProperty (getAttributeId (i), (double) getAttribute (i), nullptr);

    return v;
}

void SaturatorEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // A missing property reads as 0, which for the two gain parameters means 0 dB, that is unity.
    for (int i = 0; i < numParameters; ++i)
        setInternalAttribute (i, checkedFloat (v.getProperty (getAttributeId (i), 0.0), 0.0f));
}

void SaturatorEffect::applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    // The empty range must return here because values[startSample] is read before the loop.
    if (numSamples <= 0 || b.getNumChannels() < 2)
        return;

    // The post gain is folded into the wet factor, so it leaves the dry part untouched: wet 0.25
    // and post gain 2 give 0.75 dry and 0.5 wet.
    const auto dry = dryGain.get(), wet = wetGain.get() * postGain.get(), pre = preGain.get();
    const auto s = saturation.get();
    const auto* values = modChains[0].currentVoiceData;

    auto* l = b.getWritePointer (0);
    auto* r = b.getWritePointer (1);

    // Without per-sample values this factor holds for the whole block, as the loop then never
    // recalculates it.
    auto k = factorForAmount ((values != nullptr ? values[startSample] : modChains[0].constantValue) * s);

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        // Under per-sample modulation the division runs every eighth sample only.
        if (values != nullptr && ((i - startSample) & 7) == 0)
            k = factorForAmount (values[i] * s);

        // The right side is evaluated before the store, so both the dry and the shaped part use
        // the unprocessed sample.
        l[i] = dry * l[i] + wet * shape (pre * l[i], k);
        r[i] = dry * r[i] + wet * shape (pre * r[i], k);
    }

    // The published amount comes from the block's first modulation value, so 0.5 on a saturation
    // of 0.8 gives 0.4. The curve factor is the last one used in the loop.
    amount = juce::jlimit (0.0f, maxAmount, (values != nullptr ? values[startSample] : modChains[0].constantValue) * s);
    curveFactor = k;
}

} // namespace taiv
