/*
 * Runs a stereo signal through juce::Reverb in place and halves the result. One parameter record
 * holds the state: the attribute setter changes a field and hands the whole record to the reverb,
 * while the export and the restore go through the same attribute indices. Preparing sets the
 * sample rate and empties the reverb before blocks are processed.
 */
#include "modules/effects/SimpleReverbEffect.h"
#include "core/util/CheckedNumber.h"

namespace taiv
{

SimpleReverbEffect::SimpleReverbEffect (MainControllerBase* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    modChains.createChains();

    for (auto* name : { "RoomSize", "Damping", "WetLevel", "DryLevel", "Width", "FreezeMode" })
        parameterNames.add (name);

    // Wet and dry start with a sum of 1, the rule the WetLevel case of the setter keeps
    // afterwards. JUCE treats a freeze value below 0.5 as off, so 0.1 starts unfrozen.
    parameters.roomSize = 0.8f;
    parameters.damping = 0.6f;
    parameters.wetLevel = 0.2f;
    parameters.dryLevel = 0.8f;
    parameters.width = 0.8f;
    parameters.freezeMode = 0.1f;
    reverb.setParameters (parameters);
}

float SimpleReverbEffect::getAttribute (int index) const
{
    switch (index)
    {
        case RoomSize:   return parameters.roomSize;
        case Damping:    return parameters.damping;
        case WetLevel:   return parameters.wetLevel;
        case DryLevel:   return parameters.dryLevel;
        case Width:      return parameters.width;
        case FreezeMode: return parameters.freezeMode;
        default:         return 1.0f;
    }
}

void SimpleReverbEffect::setInternalAttribute (int index, float newValue)
{
    // A value that is no number keeps the last one: the filters and lines
    // it reaches would not recover from it.
    if (! std::isfinite (newValue))
        return;

    switch (index)
    {
        // The reverb takes each within 0..1: a larger room feeds its combs back
        // by more than 1, and they never fall silent again.
        case RoomSize:   parameters.roomSize = juce::jlimit (0.0f, 1.0f, newValue); break;
        case Damping:    parameters.damping = juce::jlimit (0.0f, 1.0f, newValue); break;
        case WetLevel:
            parameters.wetLevel = juce::jlimit (0.0f, 1.0f, newValue);
            // A wet level of 0.25 gives a dry level of 0.75. The clamp comes first, so a wet level
            // of 3 counts as 1 and the dry level never drops below 0.
            parameters.dryLevel = 1.0f - parameters.wetLevel;
            break;
        case Width:      parameters.width = juce::jlimit (0.0f, 1.0f, newValue); break;
        case FreezeMode: parameters.freezeMode = juce::jlimit (0.0f, 1.0f, newValue); break;
        default:         break;
    }

    reverb.setParameters (parameters);
}

juce::ValueTree SimpleReverbEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    for (int i = 0; i < numParameters; ++i)
        v.setProperty (getAttributeId (i), (double) getAttribute (i), nullptr);

    return v;
}

void SimpleReverbEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // Stored values pass through the setter and its clamps. A stored dry level finds no case
    // there, so the one derived from the wet level just before stays.
    for (int i = 0; i < numParameters; ++i)
        setInternalAttribute (i, checkedFloat (v.getProperty (getAttributeId (i), 0.0), 0.0f));
}

void SimpleReverbEffect::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);

    if (sampleRate > 0.0)
        reverb.setSampleRate (sampleRate);

    // Empties the delay lines, so a tail from before the restart is not heard.
    reverb.reset();
}

void SimpleReverbEffect::applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    if (b.getNumChannels() < 2 || numSamples <= 0)
        return;

    reverb.processStereo (b.getWritePointer (0, startSample), b.getWritePointer (1, startSample), numSamples);

    // JUCE doubles the dry level internally, so with wet 0 and dry 1 the factor 0.5 brings the
    // signal back to its input level. Channels past the second are halved as well.
    for (int c = 0; c < b.getNumChannels(); ++c)
        juce::FloatVectorOperations::multiply (b.getWritePointer (c, startSample), 0.5f, numSamples);
}

} // namespace taiv
