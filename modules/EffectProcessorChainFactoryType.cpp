#include "modules/EffectProcessorChainFactoryType.h"

namespace taiv
{

EffectProcessorChainFactoryType::EffectProcessorChainFactoryType (int voices, Processor* o)
    : FactoryType (o), numVoices (voices)
{
    addEntries (typeNames, ModuleCatalogue::getEffects());
}

Processor* EffectProcessorChainFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    return createFromCatalogue (ModuleCatalogue::getEffects(), typeIndex, id, numVoices, 0);
}

bool EffectProcessorChainFactoryType::isBuilt (int typeIndex) const
{
    return juce::isPositiveAndBelow (typeIndex, typeNames.size())
           && ModuleCatalogue::getEffects().getReference (typeIndex).create != nullptr;
}

} // namespace taiv
