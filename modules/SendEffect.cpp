/*
 * Adds a scaled copy of its stereo input to two channels of a send container chosen by number.
 * connectTo finds the container in the module tree and stores it under the write lock; applyEffect
 * reads it under a try lock and combines gain, modulation and bypass into one linear ramp per
 * call. prepareToPlay sets the length of the gain smoothing and repeats a search that found
 * nothing.
 */
#include "modules/SendEffect.h"
#include "core/util/CheckedNumber.h"

#include "modules/SendContainer.h"
#include "modules/effects/EffectHelpers.h"

namespace taiv
{

SendEffect::SendEffect (MainControllerBase* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    modChains.addChainInfo ({ this, "Send Modulation", 0, ModulationChainList::GainMode });
    modChains.createChains();

    for (auto& c : modChains)
        if (c.chain != nullptr)
            if (auto* p = c.chain->getChainProcessor())
                p->setParentProcessor (this);

    parameterNames.add ("Gain");
    parameterNames.add ("ChannelOffset");
    parameterNames.add ("SendIndex");
    parameterDescriptions.add ("The send gain in decibels");
    parameterDescriptions.add ("The first of the two container channels that receive the send");
    parameterDescriptions.add ("The send container to feed, counting from 1; 0 feeds none");
}

SendEffect::~SendEffect() = default;

Processor* SendEffect::getChildProcessor (int)
{
    auto* c = modChains[0].chain.get();
    return c != nullptr ? c->getChainProcessor() : nullptr;
}

const Processor* SendEffect::getChildProcessor (int index) const
{
    return const_cast<SendEffect*> (this)->getChildProcessor (index);
}

int SendEffect::getNumChildProcessors() const
{
    // The gain chain is the one child once it is a module of the tree.
    return getChildProcessor (0) != nullptr ? 1 : 0;
}

float SendEffect::getAttribute (int index) const
{
    switch (index)
    {
        case Gain:
        {
            // Reports the gain being ramped to, not the momentary one: 0.5 reads as about -6 dB.
            // Zero has no finite logarithm and reads as the -100 dB floor.
            const auto t = gain.getTargetValue();
            return t <= 0.0f ? -100.0f : juce::jmax (-100.0f, 20.0f * std::log10 (t));
        }
        case ChannelOffset: return (float) channelOffset;
        case SendIndex:     return (float) sendIndex;
        default:            return 0.0f;
    }
}

juce::ValueTree SendEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    v.setProperty ("Gain", (double) getAttribute (Gain), nullptr);
    v.setProperty ("ChannelOffset", (double) getAttribute (ChannelOffset), nullptr);
    v.setProperty ("SendIndex", (double) getAttribute (SendIndex), nullptr);
    return v;
}

void SendEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    setInternalAttribute (Gain, checkedFloat (v.getProperty ("Gain", 0.0), 0.0f));
    setInternalAttribute (ChannelOffset, checkedFloat (v.getProperty ("ChannelOffset", 0.0), 0.0f));
    setInternalAttribute (SendIndex, checkedFloat (v.getProperty ("SendIndex", 0.0), 0.0f));
}

void SendEffect::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);

    // applyEffect takes one smoothing step per call, so 0.08 seconds is counted in blocks: 48000
    // Hz with 512 samples gives 93.75 blocks a second, 7.5 steps, rounded down to 7.
    gainSteps = (int) std::floor (sampleRate / juce::jmax (samplesPerBlock, 1) * 0.08);
    gain.reset (juce::jmax (0, gainSteps));

    // connectTo keeps the index even if no container matched, as when the tree was still
    // incomplete, so the search can be repeated here.
    if (sendIndex != 0 && container.get() == nullptr)
        connectTo (sendIndex);
}

void SendEffect::setInternalAttribute (int index, float newValue)
{
    switch (index)
    {
        case Gain:
        {
            // A gain that is no number keeps the last one.
            if (! std::isfinite (newValue))
                return;

            const auto g = EffectLevels::decibelsToGain (newValue);

            if (g == gain.getTargetValue())
                return;

            // Very large blocks leave no step to ramp over, so the gain jumps.
            if (gainSteps < 1)
                gain.setCurrentAndTargetValue (g);
            else
                gain.setTargetValue (g);

            break;
        }
        // Stored without a limit; applyEffect fits it to the container's channel count, which can
        // change later.
        case ChannelOffset: channelOffset = checkedInt (newValue, 0); break;
        case SendIndex:     connectTo (checkedInt (newValue, 0)); break;
        default:            break;
    }
}

void SendEffect::connectTo (int index)
{
    sendIndex = index;

    juce::Array<Processor*> containers;

    {
        // The controller's root chain; before it exists (or for a detached
        // tree) the top of the tree above this effect.
        Processor* root = getMainController() != nullptr ? getMainController()->getMainSynthChain() : nullptr;

        if (root == nullptr)
        {
            root = this;

            while (root->getParent() != nullptr)
                root = root->getParent();
        }

        LockHelpers::ScopedLockByType iteratorLock (getMainController(), LockHelpers::Type::IteratorLock);

        // Visits a module before its children, so containers are numbered by their place in the
        // tree. One inserted ahead of others shifts the numbers behind it, but an existing link
        // stays until connectTo runs again.
        std::function<void (Processor*)> collect = [&] (Processor* p)
        {
            if (dynamic_cast<SendContainer*> (p) != nullptr)
                containers.add (p);

            for (int i = 0; i < p->getNumChildProcessors(); ++i)
                if (auto* c = p->getChildProcessor (i))
                    collect (c);
        };

        collect (root);
    }

    // Taken after the search, so applyEffect is kept out just while the pointer is replaced.
    ReadWriteSpinLock::ScopedWriteLock sl (lock);
    // Index 1 is the first container; 0 and below connect to none (in 64 bits:
    // the index may be the lowest int).
    const auto slot = (juce::int64) index - 1;
    // With three containers, index 3 gives slot 2, the last one, and index 4 connects to none.
    container = juce::isPositiveAndBelow (slot, (juce::int64) containers.size()) ? containers[(int) slot] : nullptr;
}

SendContainer* SendEffect::getConnectedContainer() const
{
    return dynamic_cast<SendContainer*> (container.get());
}

void SendEffect::setSoftBypass (bool shouldBeSoftBypassed, bool useRamp)
{
    bypass = shouldBeSoftBypassed;
    MasterEffectProcessor::setSoftBypass (shouldBeSoftBypassed, useRamp);
}

void SendEffect::applyEffect (juce::AudioBuffer<float>& stereoBuffer, int startSample, int numSamples)
{
    // The audio thread never waits: while a connection is being changed this
    // block sends nothing.
    ReadWriteSpinLock::ScopedTryReadLock sl (lock);

    if (! sl.ok())
        return;

    // The static cast holds because connectTo stores nothing but modules that passed its dynamic
    // cast to SendContainer.
    auto* target = static_cast<SendContainer*> (container.get());

    if (target == nullptr || numSamples <= 0)
        return;

    // Read before getNextValue advances the smoother, so the ramp starts where the last step
    // ended.
    auto start = gain.getCurrentValue();
    auto end = gain.getNextValue();

    const auto& mod = modChains[0];
    const auto* values = mod.currentVoiceData;
    const auto m0 = values != nullptr ? values[startSample] : mod.constantValue;
    const auto m1 = values != nullptr ? values[startSample + numSamples - 1] : mod.constantValue;

    // The first bypassed block fades to 0 and the first active one fades up from 0. Otherwise a
    // steady gain of 0.5 with modulation going from 0.2 to 0.8 gives a ramp from 0.1 to 0.4.
    start = previousBypass ? 0.0f : start * m0;
    end = bypass ? 0.0f : end * m1;
    previousBypass = bypass;

    auto& destination = target->getInternalBuffer();

    // A container with fewer than two channels has no pair to receive a send.
    if (destination.getNumChannels() < 2)
        return;

    // Leaves room for the second channel: with four channels an offset of 5 becomes 2, so the send
    // goes to 2 and 3.
    const auto c = juce::jlimit (0, destination.getNumChannels() - 2, channelOffset);
    const auto num = juce::jmin (numSamples, destination.getNumSamples() - startSample);

    if (num <= 0)
        return;

    // Equal ends need no ramp, and when both are zero nothing is added.
    if (start != end)
    {
        destination.addFromWithRamp (c, startSample, stereoBuffer.getReadPointer (0, startSample), num, start, end);
        destination.addFromWithRamp (c + 1, startSample, stereoBuffer.getReadPointer (1, startSample), num, start, end);
    }
    else if (start != 0.0f && ! stereoBuffer.hasBeenCleared())
    {
        destination.addFrom (c, startSample, stereoBuffer, 0, startSample, num, start);
        destination.addFrom (c + 1, startSample, stereoBuffer, 1, startSample, num, start);
    }
}

} // namespace taiv
