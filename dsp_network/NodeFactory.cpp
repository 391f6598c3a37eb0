#include "dsp_network/NodeFactory.h"

namespace scriptnode
{

NodeFactory::~NodeFactory()
{
    masterReference.clear();
    network = nullptr;
    polyNodes.clear();
    monoNodes.clear();
}

juce::StringArray NodeFactory::getNodeTypeIds() const
{
    juce::StringArray ids;

    for (auto& i : monoNodes)
        ids.addIfNotAlreadyThere (i.id.toString());

    for (auto& i : polyNodes)
        ids.addIfNotAlreadyThere (i.id.toString());

    return ids;
}

void NodeFactory::registerItem (bool polyphonic, Item item)
{
    (polyphonic ? polyNodes : monoNodes).add (std::move (item));
}

const NodeFactory::Item* NodeFactory::findItem (const juce::Identifier& name, bool preferPolyphonic) const
{
    if (preferPolyphonic && ! polyNodes.isEmpty())
        for (auto& i : polyNodes)
            if (i.id == name)
                return &i;

    for (auto& i : monoNodes)
        if (i.id == name)
            return &i;

    return nullptr;
}

juce::Array<juce::Identifier> getBuiltInFactoryIds()
{
    return { "container", "core", "math", "envelope", "routing", "analyse",
             "fx", "control", "dynamics", "filters", "jdsp" };
}

} // namespace scriptnode
