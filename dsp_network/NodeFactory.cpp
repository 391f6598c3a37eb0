/*
 * Holds a factory's monophonic and polyphonic node items and looks them up by id. Item lists can
 * be borrowed from elsewhere by pointer; the first change copies them into the factory's own
 * arrays, so the shared lists are never modified.
 */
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

    for (auto& i : getMonoItems())
        ids.addIfNotAlreadyThere (i.id.toString());

    for (auto& i : getPolyItems())
        ids.addIfNotAlreadyThere (i.id.toString());

    return ids;
}

void NodeFactory::registerItem (bool polyphonic, Item item)
{
    copySharedItems();
    (polyphonic ? polyNodes : monoNodes).add (std::move (item));
}

void NodeFactory::shareItems (const juce::Array<Item>& mono, const juce::Array<Item>& poly)
{
    // Only a factory still without items borrows. The pointers refer to the caller's arrays, which
    // must therefore outlive their use here.
    if (sharedMono == nullptr && monoNodes.isEmpty() && polyNodes.isEmpty())
    {
        sharedMono = &mono;
        sharedPoly = &poly;
        return;
    }

    copySharedItems();
    monoNodes.addArray (mono);
    polyNodes.addArray (poly);
}

void NodeFactory::copySharedItems()
{
    if (sharedMono == nullptr)
        return;

    monoNodes = *sharedMono;
    polyNodes = *sharedPoly;
    // Null pointers mark the lists as owned; otherwise the next registration would copy again and
    // drop items added since.
    sharedMono = sharedPoly = nullptr;
}

// A polyphonic search falls back to the monophonic items. The result points into an array, so
// don't keep it across registrations.
const NodeFactory::Item* NodeFactory::findItem (const juce::Identifier& name, bool preferPolyphonic) const
{
    auto& poly = getPolyItems();

    if (preferPolyphonic && ! poly.isEmpty())
        for (auto& i : poly)
            if (i.id == name)
                return &i;

    for (auto& i : getMonoItems())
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
