/*
 * Carries one voice from note-on until it is free again. startNote marks it active;
 * renderNextBlock then has the derived calculateBlock fill voiceBuffer, scales the result by the
 * event gain, the script gain and the kill fade, and mixes it into the generator's buffer.
 * checkRelease runs after each rendered block and after stopNote, and calls resetVoice when
 * nothing keeps the voice sounding. The owner's chains and effects know the voice by voiceIndex,
 * so stopping, resetting and the playing test pass that index.
 */
#include "modules/ModulatorSynthVoice.h"

#include "core/platform/VectorMath.h"
#include "modules/ModulatorChain.h"
#include "modules/ModulatorSynth.h"

#include <cmath>

namespace taiv
{

namespace
{
int getNumVoicesOfOwner (ModulatorSynth* owner) noexcept
{
    return owner != nullptr ? owner->getNumVoices() : 0;
}

// A bypassed chain counts as holding none, so it can neither keep a voice alive in isKeptByOwner
// nor be reset in resetInOwnerChains.
bool holdsEnvelopes (const ModulatorChain* c) noexcept
{
    if (c == nullptr || c->isBypassed())
        return false;

    const auto& h = c->getModulatorHandler();
    return h.hasEnvelopes || h.hasMonoEnvelopes;
}
} // namespace

// The index is computed from the argument, not from the owner member, because voiceIndex is
// declared, and so initialised, before owner. The buffer has two channels but no samples until
// prepareToPlay grows it.
ModulatorSynthVoice::ModulatorSynthVoice (ModulatorSynth* ownerSynth)
    : voiceBuffer (2, 0),
      voiceIndex (getNumVoicesOfOwner (ownerSynth)),
      owner (ownerSynth)
{
    setCurrentPlaybackSampleRate (44100.0);
}

ModulatorSynthVoice::~ModulatorSynthVoice() = default;

void ModulatorSynthVoice::startNote (int, float, juce::SynthesiserSound*, int)
{
    killFlag = false;
    released = false;
    uptimeDelta = 0.0;
    baseUptimeDelta = 0.0;
    voiceUptime = 0.0;
    active = true;
}

// Neither argument is read: envelopes and effect tails decide how long the voice rings on. The
// chains must be told first, since checkRelease asks the gain envelopes whether they still play;
// if nothing keeps the voice, it is reset inside this call.
void ModulatorSynthVoice::stopNote (float, bool)
{
    released = true;
    stopVoiceInChains (voiceIndex);
    checkRelease();
}

void ModulatorSynthVoice::renderNextBlock (juce::AudioBuffer<float>& generatorBuffer, int startSample, int numSamples)
{
    if (! active)
        return;

    calculateBlock (startSample, numSamples);

    const auto numChannels = voiceBuffer.getNumChannels();
    auto* const* channels = voiceBuffer.getArrayOfWritePointers();
    const auto scriptGain = getScriptGainValue();

    if (! gainFader.isSmoothing())
    {
        const auto g = gainFactor * scriptGain;

        if (g != 1.0f)
        {
            // A zero event gain can never be heard again: let the voice end.
            // The script's factor may come back, so it does not end the voice.
            if (gainFactor == 0.0f)
                killFlag = true;

            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::multiply (channels[c] + startSample, g, numSamples);
        }
    }
    else
    {
        for (int i = startSample; i < startSample + numSamples; ++i)
        {
            // Storing the fader's value leaves its target in gainFactor when the fade ends, so
            // after a fade to 0 the next block takes the constant branch and sets killFlag.
            gainFactor = gainFader.getNextValue();
            const auto g = gainFactor * scriptGain;

            for (int c = 0; c < numChannels; ++c)
                channels[c][i] *= g;
        }
    }

    // Comes after the gain step because that step may have set killFlag for this very block.
    if (killFlag)
        applyKillFade (startSample, numSamples);

    const auto numMixed = juce::jmin (generatorBuffer.getNumChannels(), numChannels);

    for (int c = 0; c < numMixed; ++c)
    {
        auto* dest = generatorBuffer.getWritePointer (c, startSample);

        if (clearsBufferInMix)
            platform::addAndClearBlock (dest, channels[c] + startSample, numSamples);
        else
            platform::addBlock (dest, channels[c] + startSample, numSamples);
    }

    // The buffer is wholly silent only if the mix read and cleared every channel over its full
    // length. With a 512-sample buffer and a 256-sample block, the second half may still hold old
    // signal, so the flag stays false.
    silentAfterMix = clearsBufferInMix && numMixed == numChannels && startSample == 0 && numSamples == voiceBuffer.getNumSamples();

    checkRelease();
}

// The level carries on from block to block and is the same for all channels at a given sample.
// With the default factor 0.5 it goes 0.5, 0.25 and so on, and drops below 0.001 at the tenth
// sample (about 0.00098).
void ModulatorSynthVoice::applyKillFade (int startSample, int numSamples) noexcept
{
    const auto numChannels = voiceBuffer.getNumChannels();
    auto* const* channels = voiceBuffer.getArrayOfWritePointers();

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        killFadeLevel *= killFadeFactor;

        for (int c = 0; c < numChannels; ++c)
            channels[c][i] *= killFadeLevel;
    }
}

void ModulatorSynthVoice::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    setCurrentPlaybackSampleRate (sampleRate);

    if (samplesPerBlock > 0 && samplesPerBlock > voiceBuffer.getNumSamples())
    {
        silentAfterMix = false;
        voiceBuffer.setSize (voiceBuffer.getNumChannels(), samplesPerBlock, true, true, false);

        if (! voiceBuffer.hasBeenCleared())
            voiceBuffer.clear();
    }
}

void ModulatorSynthVoice::clearActiveState()
{
    uptimeDelta = 0.0;
    active = false;
}

// A finished kill fade wins over any envelope or tail. Otherwise isKeptByOwner decides alone: the
// released flag is not consulted, so a voice that nothing keeps is reset even while its key is
// down.
void ModulatorSynthVoice::checkRelease()
{
    if (killFlag && killFadeLevel < killFadeTarget)
    {
        resetVoice();
        return;
    }

    if (isKeptByOwner())
        return;

    resetVoice();
}

void ModulatorSynthVoice::resetVoice()
{
    clearCurrentNote();

    resetInOwnerChains();

    uptimeDelta = 0.0;
    voiceUptime = 0.0;
    startStamp = std::numeric_limits<double>::max();
    released = false;
    active = false;
    killFlag = false;
    // startNote does not restore the level, so without this the next kill fade on the voice would
    // begin where the last one ended.
    killFadeLevel = 1.0f;
    gainFader.setCurrentAndTargetValue (1.0f);
    pitchFader.setCurrentAndTargetValue (1.0);

    notifyOwnerOfReset();

    // Cleared last, so the voice still carries the note's event while the owner is told of the
    // reset.
    startEvent = {};
}

void ModulatorSynthVoice::stopVoiceInChains (int index)
{
    if (owner == nullptr)
        return;

    // Covers every modulation chain, including those that hold only voice-start modulators,
    // whereas resetInOwnerChains touches just the gain and pitch chains.
    for (auto& c : owner->getModulationChains())
        if (c.chain != nullptr && ! c.chain->isBypassed() && c.chain->hasVoiceStartModsOrEnvelopes())
            c.chain->stopVoice (index);

    auto& fx = owner->getEffectChain();

    if (fx.isBypassed())
        return;

    for (auto* e : fx.getVoiceEffects())
        if (! e->isBypassed())
            e->stopVoice (index);

    for (auto* e : fx.getMonophonicEffects())
        if (! e->isBypassed())
            e->stopMonophonicVoice();

    // A master effect in any soft bypass state short of FullyBypassed is still told.
    for (auto* e : fx.getMasterEffects())
        if (e->getSoftBypassState() != MasterEffectProcessor::FullyBypassed)
            e->stopMonophonicVoice();
}

void ModulatorSynthVoice::applyGainModulation (int startSample, int numSamples, bool copyLeftToRight)
{
    if (owner == nullptr || numSamples <= 0)
        return;

    const auto* values = owner->getGainValuesForVoice();
    const auto g = owner->getConstantGainModValue();

    // The usual case (a gain chain at 1 for the voice) leaves the buffer as it is.
    if (values != nullptr || g != 1.0f || copyLeftToRight)
        scaleByGain (values, g, startSample, numSamples, copyLeftToRight);
}

// A value buffer takes precedence over the constant. It is indexed by the same sample positions as
// the voice buffer, hence the startSample offset on both. In the copy case, whatever channel 1
// held is overwritten.
void ModulatorSynthVoice::scaleByGain (const float* values, float g, int startSample, int numSamples, bool copyLeftToRight)
{
    const auto numChannels = copyLeftToRight ? juce::jmin (1, voiceBuffer.getNumChannels()) : voiceBuffer.getNumChannels();

    if (values != nullptr)
    {
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::multiply (voiceBuffer.getWritePointer (c, startSample), values + startSample, numSamples);
    }
    else if (g != 1.0f)
    {
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::multiply (voiceBuffer.getWritePointer (c, startSample), g, numSamples);
    }

    if (copyLeftToRight && voiceBuffer.getNumChannels() > 1)
        voiceBuffer.copyFrom (1, startSample, voiceBuffer, 0, startSample, numSamples);
}

void ModulatorSynthVoice::setKillFadeFactor (float newFactor) noexcept
{
    killFadeFactor = (std::isfinite (newFactor) && newFactor >= 0.0f && newFactor <= 1.0f) ? newFactor : 0.0f;
}

float ModulatorSynthVoice::calculateKillFadeFactor (double milliseconds, double sampleRate) noexcept
{
    // A negative time would give a factor above 1 and swell the voice instead of fading it.
    const auto samples = milliseconds * 0.001 * sampleRate;

    // Written as a negation so that NaN also ends up here, along with times shorter than one
    // sample.
    if (! (samples >= 1.0))
        return 0.0f;

    const auto numSamples = (int) juce::jmin (samples, (double) std::numeric_limits<int>::max());

    if (numSamples <= 0)
        return 0.0f;

    // For example, 20 ms at 44100 Hz is 882 samples, giving a factor of about 0.9922, whose 882nd
    // power is 0.001.
    return std::pow (killFadeTarget, 1.0f / (float) numSamples);
}

void ModulatorSynthVoice::resetInOwnerChains()
{
    if (owner == nullptr)
        return;

    for (auto* c : { owner->getGainChain(), owner->getPitchChain() })
        if (holdsEnvelopes (c))
            c->reset (voiceIndex);

    auto& fx = owner->getEffectChain();

    if (fx.isBypassed())
        return;

    for (auto* e : fx.getVoiceEffects())
        if (! e->isBypassed())
            e->reset (voiceIndex);

    for (auto* e : fx.getMonophonicEffects())
        if (! e->isBypassed())
            e->resetMonophonicVoice();

    for (auto* e : fx.getMasterEffects())
        if (e->getSoftBypassState() != MasterEffectProcessor::FullyBypassed)
            e->resetMonophonicVoice();
}

void ModulatorSynthVoice::notifyOwnerOfReset()
{
    if (owner != nullptr)
        owner->addToPendingRemoval (this);
}

bool ModulatorSynthVoice::isKeptByOwner() const
{
    if (owner == nullptr)
        return false;

    // Of the modulation chains only gain can hold the voice; a pitch envelope that is still
    // running does not.
    auto* gain = owner->getGainChain();

    if (holdsEnvelopes (gain) && gain->isPlaying (voiceIndex))
        return true;

    const auto& fx = owner->getEffectChain();

    // A bypassed chain renders no voice effects, so their tail flags would never clear.
    if (fx.isBypassed())
        return false;

    for (auto* e : fx.getVoiceEffects())
        if (! e->isBypassed() && e->hasTail() && e->isTailing())
            return true;

    return false;
}

} // namespace taiv
