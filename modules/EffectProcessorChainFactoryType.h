#pragma once

#include "modules/FactoryType.h"

namespace taiv
{

/** The factory type of an effect chain: every effect type, polyphonic ones
    built with the chain's voice count. */
class EffectProcessorChainFactoryType : public FactoryType
{
public:
    EffectProcessorChainFactoryType (int numVoices, Processor* owner);

    Processor* createProcessor (int typeIndex, const juce::String& id) override;
    bool isBuilt (int typeIndex) const override;
    const juce::Array<ProcessorEntry>& getTypeNames() const override { return typeNames; }

    const int numVoices;

private:
    juce::Array<ProcessorEntry> typeNames;
};

} // namespace taiv
