#include "modules/ModulatorSynth.h"

namespace taiv
{

ModulatorSynth::ModulatorSynth (MainController* mc, const juce::String& id, int numVoices)
    : Processor (mc, id, numVoices)
{
    effectChain = std::make_unique<EffectProcessorChain> (this, numVoices);
    effectChain->setParentProcessor (this);
}

ModulatorSynth::~ModulatorSynth()
{
    effectChain.reset();
}

juce::ValueTree ModulatorSynth::exportAsValueTree() const
{
    auto v = Processor::exportAsValueTree();
    v.addChild (getMatrix().exportAsValueTree(), -1, nullptr);
    return v;
}

void ModulatorSynth::restoreFromValueTree (const juce::ValueTree& v)
{
    Processor::restoreFromValueTree (v);

    const auto matrixState = v.getChildWithName ("RoutingMatrix");

    if (matrixState.isValid())
        getMatrix().restoreFromValueTree (matrixState);
}

void ModulatorSynth::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    Processor::prepareToPlay (sampleRate, samplesPerBlock);

    LockHelpers::ScopedLockByType audioLock (getMainController(), LockHelpers::Type::AudioLock);

    if (samplesPerBlock > 0)
    {
        internalBuffer.setSize (getMatrix().getNumSourceChannels(), samplesPerBlock);
        internalBuffer.clear();
    }

    effectChain->prepareToPlay (sampleRate, samplesPerBlock);
}

void ModulatorSynth::numSourceChannelsChanged()
{
    const auto n = getMatrix().getNumSourceChannels();

    {
        LockHelpers::ScopedLockByType audioLock (getMainController(), LockHelpers::Type::AudioLock);

        if (internalBuffer.getNumSamples() > 0)
        {
            internalBuffer.setSize (n, internalBuffer.getNumSamples());
            internalBuffer.clear();
        }
    }

    for (auto* e : effectChain->getAllEffects())
    {
        if (auto* r = dynamic_cast<RoutableProcessor*> (e))
        {
            r->getMatrix().setNumSourceChannels (n, juce::sendNotification);
            r->getMatrix().setNumDestinationChannels (n, juce::sendNotification);
        }
    }
}

void ModulatorSynth::renderNextBlockWithModulators (juce::AudioBuffer<float>& outputBuffer, const TaivEventBuffer&)
{
    const auto numSamples = juce::jmin (outputBuffer.getNumSamples(), internalBuffer.getNumSamples());

    if (numSamples <= 0)
        return;

    if (! effectChain->isBypassed())
        for (auto* e : effectChain->getAllEffects())
            if (! e->isBypassed())
                e->renderAllChains (internalBuffer, 0, numSamples);

    float* channels[RoutableProcessor::MatrixData::numMaxChannels];
    const auto numChannels = juce::jmin (internalBuffer.getNumChannels(), RoutableProcessor::MatrixData::numMaxChannels);

    for (int i = 0; i < numChannels; ++i)
        channels[i] = internalBuffer.getWritePointer (i);

    juce::AudioBuffer<float> block (channels, numChannels, numSamples);
    effectChain->renderMasterEffects (block);

    addInternalChannelsToOutput (outputBuffer, numSamples);
    updateOutputPeakValues (outputBuffer, 0, numSamples);
    internalBuffer.clear();
}

void ModulatorSynth::addInternalChannelsToOutput (juce::AudioBuffer<float>& outputBuffer, int numSamples)
{
    if (internalBuffer.hasBeenCleared())
        return;

    const auto& m = getMatrix();
    const auto n = juce::jmin (numSamples, internalBuffer.getNumSamples(), outputBuffer.getNumSamples());

    for (int i = 0; i < juce::jmin (internalBuffer.getNumChannels(), m.getNumSourceChannels()); ++i)
    {
        const auto d = m.getConnectionForSourceChannel (i);

        if (d == -1 || d >= m.getNumDestinationChannels() || d >= outputBuffer.getNumChannels())
            continue;

        outputBuffer.addFrom (d, 0, internalBuffer, i, 0, n);
    }
}

void ModulatorSynth::updateOutputPeakValues (const juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    if (b.getNumChannels() == 0 || numSamples <= 0)
        return;

    displayValues[0] = b.getMagnitude (0, startSample, numSamples);
    displayValues[1] = b.getMagnitude (juce::jmin (1, b.getNumChannels() - 1), startSample, numSamples);
}

} // namespace taiv
