#pragma once

#include "modules/FactoryType.h"

namespace taiv
{

/** The factory type of an effect chain: every effect type, polyphonic ones
    built with the chain's voice count. */
class EffectProcessorChainFactoryType : public CatalogueFactoryType
{
public:
    EffectProcessorChainFactoryType (int numVoices, Processor* owner);
};

} // namespace taiv
