#include "modules/ModulationChainList.h"

namespace taiv
{

BufferedModulatorChain::BufferedModulatorChain()
{
    for (int i = 0; i < numVoiceValues; ++i)
        voiceStartValues[i] = lastVoiceValues[i] = neutralValue;
}

void BufferedModulatorChain::prepareBuffers (int samplesPerBlock)
{
    const auto needed = samplesPerBlock * 3 + 48;

    if (allocatedSize < needed)
    {
        blockSize = samplesPerBlock;
        allocated.calloc ((size_t) needed);
        allocatedSize = needed;
    }

    auto align = [] (float* p)
    {
        return reinterpret_cast<float*> ((reinterpret_cast<uintptr_t> (p) + 15) & ~(uintptr_t) 15);
    };

    monoValues = align (allocated.get());
    voiceValues = align (monoValues + blockSize);
    scratchBuffer = align (voiceValues + blockSize);
}

void BufferedModulatorChain::calculateMonophonicModulationValues (int startSample, int numSamples)
{
    if (type == 1 || chain == nullptr || chain->isBypassed() || monoValues == nullptr)
        return;

    if (chain->calculateMonophonicValues (monoValues, startSample, numSamples))
        monophonicValue = monoValues[startSample];
}

void BufferedModulatorChain::calculateModulationValuesForCurrentVoice (int voiceIndex, int startSample, int numSamples)
{
    if (type == 1)
        return;

    if (chain == nullptr || chain->isBypassed() || ! chain->hasAnyMods() || voiceValues == nullptr)
    {
        currentVoiceData = nullptr;
        constantValue = 1.0f;
        return;
    }

    float c = 1.0f;

    if (chain->calculateVoiceValues (voiceIndex, voiceValues, startSample, numSamples, c))
    {
        currentVoiceData = voiceValues;
    }
    else
    {
        currentVoiceData = nullptr;
        constantValue = c;
    }
}

float BufferedModulatorChain::startVoice (int voiceIndex)
{
    const auto v = chain != nullptr && ! chain->isBypassed() ? chain->startVoice (voiceIndex) : 1.0f;

    if (juce::isPositiveAndBelow (voiceIndex, numVoiceValues))
        voiceStartValues[voiceIndex] = lastVoiceValues[voiceIndex] = v;

    return v;
}

void ModulationChainList::createChains (std::function<std::unique_ptr<ModulationValueSource> (const ChainDescription&)> makeChain)
{
    numEntries = descriptions.size();
    built = true;

    if (numEntries == 0)
        return;

    entries.reset (new BufferedModulatorChain[(size_t) numEntries]);

    for (int i = 0; i < numEntries; ++i)
    {
        const auto& d = descriptions.getReference (i);
        auto& e = entries[i];

        if (makeChain)
            e.chain = makeChain (d);

        e.type = d.type;
        e.mode = d.mode;
        e.neutralValue = getNeutralValue (d.mode);

        for (int v = 0; v < BufferedModulatorChain::numVoiceValues; ++v)
            e.voiceStartValues[v] = e.lastVoiceValues[v] = e.neutralValue;
    }

    descriptions.clear();
    descriptions.minimiseStorageOverheads();
}

} // namespace taiv
