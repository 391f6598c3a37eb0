/*
 * Gives voice effects a silent buffer to work on and keeps a voice alive just as long as those
 * effects need it. prepareToPlay sizes and clears the voice buffer, calculateBlock hands it to the
 * effects, and checkRelease ends the voice once no effect is tailing. When the source channel
 * count changes, the voices are prepared again before the effects are told.
 */
#include "modules/generators/SilentSynth.h"

#include "modules/ModulatorChain.h"

namespace taiv
{

void SilentVoice::calculateBlock (int startSample, int numSamples)
{
    // A clear over the whole buffer marks it clear again.
    if (! voiceBuffer.hasBeenCleared())
        voiceBuffer.clear (startSample, numSamples);

    GeneratorHelpers::renderVoiceEffects (*this, startSample, numSamples);
}

void SilentVoice::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const auto numChannels = owner != nullptr ? owner->getMatrix().getNumSourceChannels() : 2;

    if (voiceBuffer.getNumChannels() != numChannels)
    {
        // Resized without keeping the contents, so the clear after it is needed; jmax keeps a
        // negative block size away from setSize.
        voiceBuffer.setSize (numChannels, juce::jmax (0, samplesPerBlock));
        voiceBuffer.clear();
    }

    setCurrentPlaybackSampleRate (sampleRate);

    if (samplesPerBlock > 0 && voiceBuffer.getNumSamples() < samplesPerBlock)
    {
        voiceBuffer.setSize (numChannels, samplesPerBlock, true, true);
        voiceBuffer.clear();
    }
}

void SilentVoice::checkRelease()
{
    // Comes before the tail test, so a voice whose kill fade is done ends even while an effect is
    // still tailing.
    if (killFlag && killFadeLevel < killFadeTarget)
    {
        resetVoice();
        return;
    }

    if (owner != nullptr && ! owner->getEffectChain().isBypassed())
        for (auto* fx : owner->getEffectChain().getVoiceEffects())
            if (! fx->isBypassed() && fx->hasTail() && fx->isTailing())
                return;

    resetVoice();
}

//==============================================================================
SilentSynth::SilentSynth (MainControllerBase* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices)
{
    finaliseModulationChains();

    for (int i = 0; i < numVoices; ++i)
        addVoice (new SilentVoice (this));

    addSound (new SilentSound());

    for (auto* c : { getGainChain(), getPitchChain() })
        if (c != nullptr)
            c->setBypassed (true, juce::dontSendNotification);

    getMatrix().setResizeAllowed (true);
}

void SilentSynth::renderMonophonicModulation (int startSample, int numSamples)
{
    for (auto* fx : effectChain->getVoiceEffects())
        if (! fx->isBypassed())
            fx->renderMonophonicChains (startSample, numSamples);
}

void SilentSynth::numSourceChannelsChanged()
{
    const auto n = getMatrix().getNumSourceChannels();

    {
        // The voices render from these buffers: never resized under a running block.
        LockHelpers::ScopedLockByType audioLock (getMainController(), LockHelpers::Type::AudioLock);

        // Without a valid rate the voices are left alone; their prepareToPlay reads the channel
        // count from the matrix whenever it runs.
        if (getSampleRate() > 0.0)
            for (int i = 0; i < getNumVoices(); ++i)
                if (auto* v = getVoiceAt (i))
                    v->prepareToPlay (getSampleRate(), getLargestBlockSize());

        if (internalBuffer.getNumSamples() > 0)
            internalBuffer.setSize (n, internalBuffer.getNumSamples());
    }

    // Placed after the lock's scope, so the notifications sent from this loop do not run with the
    // lock taken above still held.
    for (int i = 0; i < effectChain->getNumChildProcessors(); ++i)
    {
        if (auto* r = dynamic_cast<RoutableProcessor*> (effectChain->getChildProcessor (i)))
        {
            r->getMatrix().setNumSourceChannels (n, juce::sendNotification);
            r->getMatrix().setNumDestinationChannels (n, juce::sendNotification);
        }
    }
}

} // namespace taiv
