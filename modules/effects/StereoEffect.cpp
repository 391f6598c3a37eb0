/*
 * Pans single voices by a modulated amount and then widens or narrows the summed signal. The pan
 * stage reads the values of one modulation chain, either one per sample or one constant for the
 * block, and scales them by the pan setting; the width stage works without modulation. Both
 * settings are stored normalised and converted to percent at the attribute interface, which the
 * export and the restore use too.
 */
#include "modules/effects/StereoEffect.h"
#include "core/util/CheckedNumber.h"

#include "modules/ModulatorChain.h"

namespace taiv
{

StereoEffect::StereoEffect (MainControllerBase* mc, const juce::String& id, int numVoices)
    : VoiceEffectProcessor (mc, id, numVoices)
{
    modChains.addChainInfo ({ this, "Pan Modulation", 0, ModulationChainList::PanMode });
    modChains.createChains();

    modChains[0].allowModificationOfVoiceValues = true;
    modChains[0].includeMonophonicValues = true;
    modChains[0].useMonophonicBufferDirectly = false;

    if (auto* c = modChains[0].getChain())
    {
        c->setParentProcessor (this);
        // The converter may be called after this effect is deleted, so it holds a weak reference
        // instead of a plain pointer.
        juce::WeakReference<Processor> self (this);
        c->getModulatorHandler().tableValueConverter = [self] (float v) { return getPanText (self, v); };
    }

    parameterNames.add ("Pan");
    parameterNames.add ("Width");
    editorStateIdentifiers.add ("PanChainShown");
}

juce::String StereoEffect::getPanText (const juce::WeakReference<Processor>& effect, float value)
{
    if (effect.get() == nullptr)
        return juce::String (juce::roundToInt (value * 100.0f)) + "%";

    // The modulation value is scaled by the current Pan attribute: 0.5 with Pan at -100 gives -50
    // and reads "50 L". Amounts that round to 0 read "C".
    const auto t = juce::roundToInt (value * effect->getAttribute (Pan));

    if (t == 0)
        return "C";

    return juce::String (std::abs (t)) + (t > 0 ? " R" : " L");
}

Processor* StereoEffect::getChildProcessor (int)
{
    auto* c = modChains[0].chain.get();
    return c != nullptr ? c->getChainProcessor() : nullptr;
}

const Processor* StereoEffect::getChildProcessor (int index) const
{
    return const_cast<StereoEffect*> (this)->getChildProcessor (index);
}

float StereoEffect::getAttribute (int index) const
{
    switch (index)
    {
        // Maps the stored 0..1 to -100..100, the inverse of the setter: -50 is stored as 0.25 and
        // read back as -50.
        case Pan:   return pan * 200.0f - 100.0f;
        case Width: return width * 100.0f;
        default:    return 1.0f;
    }
}

void StereoEffect::setInternalAttribute (int index, float newValue)
{
    // A value that is no number keeps the last one.
    if (! std::isfinite (newValue))
        return;

    switch (index)
    {
        case Pan:   pan = (newValue + 100.0f) / 200.0f; break;
        case Width: width = newValue / 100.0f; break;
        default:    break;
    }
}

juce::ValueTree StereoEffect::exportAsValueTree() const
{
    auto v = VoiceEffectProcessor::exportAsValueTree();
    v.setProperty ("Pan", (double) getAttribute (Pan), nullptr);
    v.setProperty ("Width", (double) getAttribute (Width), nullptr);
    return v;
}

void StereoEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceEffectProcessor::restoreFromValueTree (v);
    setInternalAttribute (Pan, checkedFloat (v.getProperty ("Pan", 0.0), 0.0f));
    setInternalAttribute (Width, checkedFloat (v.getProperty ("Width", 0.0), 0.0f));
}

namespace
{
/** Equal-power gains of a pan amount in -100..100, unity at the sides' sum. */
inline void getPanGains (float amount, float& left, float& right) noexcept
{
    // The amount becomes an angle from 0 to a quarter turn. At 0 both gains are 1; at 100 the left
    // gain is 0 and the right one about 1.41. Amounts beyond 100 either way are clamped here,
    // since the setter does not limit them.
    const auto angle = (juce::jlimit (-1.0f, 1.0f, amount / 100.0f) + 1.0f) * juce::MathConstants<float>::pi * 0.25f;
    left = std::cos (angle) * juce::MathConstants<float>::sqrt2;
    right = std::sin (angle) * juce::MathConstants<float>::sqrt2;
}
} // namespace

void StereoEffect::applyEffect (int, juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    auto& c = modChains[0];

    // Pan only scales the modulation, so a voice without an active modulator stays as it is,
    // wherever Pan stands.
    if (c.isBypassed() || ! c.hasAnyMods() || b.getNumChannels() < 2 || numSamples <= 0)
        return;

    const auto depth = (pan - 0.5f) * 200.0f;
    auto* l = b.getWritePointer (0, startSample);
    auto* r = b.getWritePointer (1, startSample);

    if (c.currentVoiceData != nullptr)
    {
        // The modulation values are indexed from the start of the block like the audio, so they
        // need the same offset.
        const auto* values = c.currentVoiceData + startSample;

        for (int i = 0; i < numSamples; ++i)
        {
            float gl, gr;
            getPanGains (depth * values[i], gl, gr);
            l[i] *= gl;
            r[i] *= gr;
        }

        return;
    }

    const auto amount = depth * c.constantValue;

    // An amount of 0 means a gain of 1 on both sides, so the multiplication can be skipped.
    if (amount == 0.0f)
        return;

    float gl, gr;
    getPanGains (amount, gl, gr);
    juce::FloatVectorOperations::multiply (l, gl, numSamples);
    juce::FloatVectorOperations::multiply (r, gr, numSamples);
}

void StereoEffect::renderAllChains (juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    // A width of 1 gives back the input exactly in theory, so the loop is skipped.
    if (width == 1.0f || b.getNumChannels() < 2)
        return;

    auto* l = b.getWritePointer (0, startSample);
    auto* r = b.getWritePointer (1, startSample);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto mid = (l[i] + r[i]) * 0.5f;
        // The side signal alone is scaled. With width 2, a left of 1 and a right of 0 give mid 0.5
        // and side -1, hence 1.5 and -0.5; with width 0 both channels become the mid signal. Both
        // results are computed before either sample is overwritten.
        const auto side = (r[i] - l[i]) * width * 0.5f;
        l[i] = mid - side;
        r[i] = mid + side;
    }
}

} // namespace taiv
