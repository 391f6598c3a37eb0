/*
 * Binds the catalogue's effect rows to an owner, with modulation mode 0.
 */
#include "modules/EffectProcessorChainFactoryType.h"

namespace taiv
{

EffectProcessorChainFactoryType::EffectProcessorChainFactoryType (int voices, Processor* o)
    : CatalogueFactoryType (ModuleCatalogue::getEffects(), voices, 0, o)
{
}

} // namespace taiv
