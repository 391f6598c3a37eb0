#include "core/ids/NetworkTreeIds.h"

namespace scriptnode::NetworkTreeIds
{

juce::Array<juce::Identifier> getAll()
{
    return TAIV_IDENTIFIER_LIST (TAIV_NETWORK_TREE_IDS);
}

juce::var getDefaultValue (const juce::Identifier& id)
{
    if (id == Comment || id == Expression)
        return juce::String();

    if (id == NodeColour)
        return 0;

    if (id == Folded)
        return false;

    if (id == SkewFactor)
        return 1.0;

    return 0.0;
}

} // namespace scriptnode::NetworkTreeIds
