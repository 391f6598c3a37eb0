#include "modules/ModulationChainList.h"

#include "modules/ModulatorChain.h"
#include "modules/ModulatorChainFactoryType.h"

namespace taiv
{

namespace
{
/** The modulator chain of the module tree behind one modulated quantity. The
    per-block values of its time-variant modulators and envelopes come with the
    buffered chain of the sound generators; until then the voice-start value
    (and for a monophonic owner voice 0's) is what reaches the effect. */
class ModulatorChainSource : public ModulationValueSource
{
public:
    explicit ModulatorChainSource (const ModulationChainList::ChainDescription& d)
        : chain (std::make_unique<ModulatorChain> (d.owner != nullptr ? d.owner->getMainController() : nullptr, d.id,
                                                   d.owner != nullptr ? d.owner->getVoiceAmount() : 1,
                                                   (Modulation::Mode) d.mode, d.owner))
    {
        if (d.type == 1)
        {
            chain->isVoiceStartChain = true;
            chain->setFactoryType (new VoiceStartModulatorFactoryType (chain->getVoiceAmount(), d.mode, chain.get()));
        }
    }

    bool isBypassed() const override { return chain->isBypassed(); }
    bool hasAnyMods() const override { return handler().hasAnyMods; }
    bool hasVoiceStartModsOrEnvelopes() const override { return handler().hasVoiceStartMods || handler().hasEnvelopes || handler().hasMonoEnvelopes; }
    bool hasEnvelopes() const override { return handler().hasEnvelopes || handler().hasMonoEnvelopes; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override { chain->prepareToPlay (sampleRate, samplesPerBlock); }
    void handleEvent (const TaivEvent& e) override { chain->handleEvent (e); }
    float startVoice (int voiceIndex) override { return chain->startVoice (voiceIndex); }
    void stopVoice (int voiceIndex) override { chain->stopVoice (voiceIndex); }
    void reset (int voiceIndex) override { chain->reset (voiceIndex); }

    bool calculateVoiceValues (int voiceIndex, float*, int, int, float& constantValue) override
    {
        constantValue = handler().hasVoiceStartMods ? chain->getConstantVoiceValue (voiceIndex) : 1.0f;
        return false;
    }

    Processor* getChainProcessor() override { return chain.get(); }

private:
    const ModulatorChain::ModulatorChainHandler& handler() const { return chain->getModulatorHandler(); }

    std::unique_ptr<ModulatorChain> chain;
};
} // namespace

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

        e.chain = makeChain ? makeChain (d) : std::make_unique<ModulatorChainSource> (d);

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
