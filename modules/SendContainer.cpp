/*
 * Turns what the sends added to the internal buffer into output, block by block. prepareToPlay has
 * to size the buffer first; each render then runs the effects in place, adds the result to the
 * output and empties the buffer.
 */
#include "modules/SendContainer.h"

namespace taiv
{

SendContainer::SendContainer (MainControllerBase* mc, const juce::String& id)
    : ModulatorSynth (mc, id, 1)
{
    getMatrix().setResizeAllowed (true);
}

void SendContainer::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    if (samplesPerBlock <= 0)
        return;

    ModulatorSynth::prepareToPlay (sampleRate, samplesPerBlock);

    LockHelpers::ScopedLockByType audioLock (getMainController(), LockHelpers::Type::AudioLock);
    internalBuffer.setSize (getMatrix().getNumSourceChannels(), samplesPerBlock);

    // Fresh memory is not zeroed; the first block would send it to the output.
    internalBuffer.clear();
}

void SendContainer::numSourceChannelsChanged()
{
    ModulatorSynth::numSourceChannelsChanged();
    prepareToPlay (getSampleRate(), getLargestBlockSize());
}

void SendContainer::renderNextBlockWithModulators (juce::AudioBuffer<float>& outputBuffer, const TaivEventBuffer&)
{
    const auto numSamples = juce::jmin (outputBuffer.getNumSamples(), internalBuffer.getNumSamples());

    if (numSamples <= 0)
        return;

    // The buffer is sized for the largest block, so a shorter one is rendered through a view of
    // the same memory: with 512 samples allocated and 128 wanted, the effects process the first
    // 128 in place.
    if (numSamples < internalBuffer.getNumSamples())
    {
        float* channels[RoutableProcessor::MatrixData::numMaxChannels];
        const auto numChannels = juce::jmin (internalBuffer.getNumChannels(), RoutableProcessor::MatrixData::numMaxChannels);

        for (int i = 0; i < numChannels; ++i)
            channels[i] = internalBuffer.getWritePointer (i);

        juce::AudioBuffer<float> block (channels, numChannels, numSamples);
        effectChain->renderMasterEffects (block);
    }
    else
    {
        effectChain->renderMasterEffects (internalBuffer);
    }

    addInternalChannelsToOutput (outputBuffer, numSamples);
    updateOutputPeakValues (outputBuffer, 0, numSamples);

    // Sends add to this buffer, so leftovers would sound again in the next block.
    if (! internalBuffer.hasBeenCleared())
        internalBuffer.clear();
}

} // namespace taiv
