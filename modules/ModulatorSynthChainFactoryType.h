#pragma once

#include "modules/FactoryType.h"

namespace taiv
{

/** The factory type of sound generators that every synth chain owns: the full
    list of generator types, of which this build creates none yet, so a saved
    generator is refused by name instead of being built half-way. Used on the
    threads that build the module tree. */
class ModulatorSynthChainFactoryType : public FactoryType
{
public:
    ModulatorSynthChainFactoryType (int numVoices, Processor* owner);

    /** Always nullptr: no generator type is part of this build yet. */
    Processor* createProcessor (int typeIndex, const juce::String& id) override;
    bool isBuilt (int typeIndex) const override;
    const juce::Array<ProcessorEntry>& getTypeNames() const override { return typeNames; }

    /** Handed to every generator this factory builds. */
    const int numVoices;

private:
    juce::Array<ProcessorEntry> typeNames;
};

} // namespace taiv
