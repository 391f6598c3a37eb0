/*
 * Supplies the name list of stored networks and the defaults for what a network leaves out. One
 * method answers with a default and leaves the tree alone, the other writes defaults into it.
 */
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

    if (id == Folded || id == Inverted || id == Automated || id == AllowCompilation || id == AllowPolyphonic)
        return false;

    if (id == HasTail)
        return true;

    if (id == EmbeddedData)
        return -1;

    if (id == CompileChannelAmount)
        return 2;

    if (id == SkewFactor)
        return 1.0;

    // Names without a case above, unknown ones included, also end here.
    return 0.0;
}

void addMissingNetworkOptions (juce::ValueTree network, bool allowPolyphonic)
{
    static const juce::Identifier version ("Version");

    // A ValueTree is a handle to shared data, so writing through this by-value copy changes the
    // caller's network. The null undo manager keeps these additions out of any undo history.
    auto setIfMissing = [&network] (const juce::Identifier& id, const juce::var& value)
    {
        if (! network.hasProperty (id))
            network.setProperty (id, value, nullptr);
    };

    setIfMissing (version, "0.0.0");
    setIfMissing (AllowPolyphonic, allowPolyphonic);
    setIfMissing (AllowCompilation, false);
    setIfMissing (CompileChannelAmount, 2);
    setIfMissing (HasTail, true);
}

} // namespace scriptnode::NetworkTreeIds
