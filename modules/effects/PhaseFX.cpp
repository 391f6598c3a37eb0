/*
 * Shifts the phase of a stereo signal through a chain of all-pass stages per channel and adds the
 * result to the input, which carves moving notches. Each block takes one step of the two frequency
 * ramps, hands the range to both channels, then sets the stage coefficient from the modulation
 * chain, per sample if the chain has voice data and otherwise once. Attributes keep the values the
 * user sees, while the ramps and the channels' feedback gains hold bounded copies for the audio
 * code.
 */
#include "modules/effects/PhaseFX.h"
#include "core/util/CheckedNumber.h"

#include "modules/ModulatorChain.h"
#include "core/util/ValueText.h"

namespace taiv
{

void PhaseFX::Phaser::setRange (float f1, float f2) noexcept
{
    // Sorting the pair makes the order of the two frequencies irrelevant: modulation 0 is the
    // lower one and 1 the higher.
    minFrequency = juce::jmin (f1, f2);
    maxFrequency = juce::jmax (f1, f2);

    if (sampleRate > 0.0f)
    {
        // Between 0 Hz and half the rate the stages stay all-passes; beyond,
        // their coefficient leaves -1..1 and they ring up without end.
        dmin = juce::jlimit (0.0f, 1.0f, minFrequency / (sampleRate * 0.5f));
        dmax = juce::jlimit (0.0f, 1.0f, maxFrequency / (sampleRate * 0.5f));
    }
}

void PhaseFX::Phaser::setSampleRate (float newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    // dmin and dmax are fractions of half the rate, so a new rate makes them stale. At 44100 Hz,
    // 440 Hz is about 0.02.
    setRange (minFrequency, maxFrequency);
}

void PhaseFX::Phaser::setModulation (float m) noexcept
{
    // Only here does a new range reach the stages, so setRange() has to come first. d = 0 gives a
    // = 1, d = 0.5 gives 1/3 and d = 1 gives 0.
    const auto d = dmin + (dmax - dmin) * m;
    a = (1.0f - d) / (1.0f + d);
}

float PhaseFX::Phaser::process (float x) noexcept
{
    // The feedback is the last stage's output from one sample earlier. All-pass stages do not
    // change the level, so the loop stays stable as long as feedbackGain is below 1.
    auto v = x + lastOutput * feedbackGain;

    for (auto& state : z)
    {
        // The state needs both the old v and the new y, so v is replaced last. With a = 0.5, an
        // empty state and v = 1, y is -0.5, the state becomes 0.75 and -0.5 goes on to the next
        // stage.
        const auto y = state - a * v;
        state = v + a * y;
        v = y;
    }

    lastOutput = v;
    return v;
}

//==============================================================================
PhaseFX::PhaseFX (MainControllerBase* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    modChains.addChainInfo ({ this, "Phase Modulation", 0, ModulationChainList::GainMode });
    modChains.createChains();
    modChains[0].allowModificationOfVoiceValues = true;

    if (auto* c = modChains[0].getChain())
    {
        c->setParentProcessor (this);
        // The converter belongs to the chain and may be called when the effect is gone, so it
        // holds a weak reference and not a bare this.
        juce::WeakReference<Processor> self (this);
        c->getModulatorHandler().tableValueConverter = [self] (float v) { return getRangeText (self, v); };
    }

    for (auto* name : { "Frequency1", "Frequency2", "Feedback", "Mix" })
        parameterNames.add (name);

    editorStateIdentifiers.add ("PhaseModulationChainShown");
}

juce::String PhaseFX::getRangeText (const juce::WeakReference<Processor>& effect, float value)
{
    if (effect.get() == nullptr)
        return juce::String (juce::roundToInt (value * 100.0f)) + "%";

    const auto f1 = effect->getAttribute (Frequency1);
    const auto f2 = effect->getAttribute (Frequency2);
    // With 400 and 1600 Hz a chain value of 0.25 reads as 700 Hz.
    return valueText::frequency (f1 + value * (f2 - f1));
}

Processor* PhaseFX::getChildProcessor (int)
{
    // The index is ignored, as there is a single chain; the result is null if that chain was not
    // made.
    auto* c = modChains[0].chain.get();
    return c != nullptr ? c->getChainProcessor() : nullptr;
}

const Processor* PhaseFX::getChildProcessor (int index) const
{
    return const_cast<PhaseFX*> (this)->getChildProcessor (index);
}

float PhaseFX::getAttribute (int index) const
{
    switch (index)
    {
        case Frequency1: return frequency1;
        case Frequency2: return frequency2;
        case Feedback:   return feedback;
        case Mix:        return mix;
        default:         return 1.0f;
    }
}

namespace
{
/** The stages treat anything beyond 0 Hz .. half the rate as its bound; so
    bounded, a ramp between two extremes never overflows to NaN. */
float rampTarget (float hz) noexcept
{
    constexpr float highestRate = 1.0e6f;
    return juce::jlimit (0.0f, highestRate, hz);
}
} // namespace

void PhaseFX::setInternalAttribute (int index, float newValue)
{
    // A value that is no number keeps the last one: the filters and lines
    // it reaches would not recover from it.
    if (! std::isfinite (newValue))
        return;

    // Before the first preparation the ramps have no length: values are taken at once.
    switch (index)
    {
        case Frequency1:
            // The attribute keeps the value as given and only the ramp is bounded: -50 reads back
            // as -50 while the ramp heads for 0.
            frequency1 = newValue;
            if (lastSampleRate > 0.0) frequency1Ramp.setTargetValue (rampTarget (newValue));
            else frequency1Ramp.setCurrentAndTargetValue (rampTarget (newValue));
            break;
        case Frequency2:
            frequency2 = newValue;
            if (lastSampleRate > 0.0) frequency2Ramp.setTargetValue (rampTarget (newValue));
            else frequency2Ramp.setCurrentAndTargetValue (rampTarget (newValue));
            break;
        case Feedback:
            feedback = juce::jlimit (0.0f, 1.0f, newValue);
            newValue = feedback;
            // The factor keeps the loop gain below 1 even at full feedback, where it is 0.99.
            left.feedbackGain = right.feedbackGain = newValue * 0.99f;
            break;
        case Mix:
            mix = juce::jlimit (0.0f, 1.0f, newValue);
            break;
        default:
            break;
    }
}

juce::ValueTree PhaseFX::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    for (int i = 0; i < numParameters; ++i)
        v.setProperty (getAttributeId (i), (double) getAttribute (i), nullptr);

    return v;
}

void PhaseFX::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // A missing property counts as 0, so a tree without "Mix" restores a dry effect.
    for (int i = 0; i < numParameters; ++i)
        setInternalAttribute (i, checkedFloat (v.getProperty (getAttributeId (i), 0.0), 0.0f));
}

void PhaseFX::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);

    // Written as a negation so that NaN is turned away along with zero and negative rates.
    if (! (sampleRate > 0.0) || sampleRate == lastSampleRate)
        return;

    lastSampleRate = sampleRate;
    // The ramps advance once per block, so 50 ms is counted in blocks: 44100 Hz with 512 samples
    // gives 4 steps. Large blocks give 0, and a new target is then taken at once.
    const auto steps = (int) std::floor (0.05 * sampleRate / juce::jmax (1, samplesPerBlock));

    frequency1Ramp.reset (steps);
    frequency2Ramp.reset (steps);
    frequency1Ramp.setCurrentAndTargetValue (rampTarget (frequency1));
    frequency2Ramp.setCurrentAndTargetValue (rampTarget (frequency2));

    left.setSampleRate ((float) sampleRate);
    right.setSampleRate ((float) sampleRate);
}

void PhaseFX::applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    if (b.getNumChannels() < 2 || numSamples <= 0)
        return;

    const auto u = frequency1Ramp.getNextValue();
    const auto w = frequency2Ramp.getNextValue();
    left.setRange (u, w);
    right.setRange (u, w);

    const auto dryGain = 1.0f - mix;
    auto* l = b.getWritePointer (0, startSample);
    auto* r = b.getWritePointer (1, startSample);

    auto& chain = modChains[0];
    const auto* values = chain.currentVoiceData != nullptr ? chain.currentVoiceData + startSample : nullptr;

    if (values == nullptr)
    {
        left.setModulation (chain.constantValue);
        right.setModulation (chain.constantValue);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        if (values != nullptr)
        {
            left.setModulation (values[i]);
            right.setModulation (values[i]);
        }

        // This comes to input + mix * shifted: the dry signal stays at full level for every mix,
        // and mix = 1 adds the shifted signal at equal strength.
        l[i] = (left.process (l[i]) + l[i]) * mix + dryGain * l[i];
        r[i] = (right.process (r[i]) + r[i]) * mix + dryGain * r[i];
    }
}

} // namespace taiv
