#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace scriptnode
{

class DspNetwork;
class NodeBase;

/** A family of node types that a DSP network can create by path ("family.type"):
    one list of creation functions for monophonic and one for polyphonic networks.
    Each network owns its factories; built and asked on the thread that builds
    the network. */
class NodeFactory
{
public:
    using CreateFunction = std::function<NodeBase* (DspNetwork*, juce::ValueTree)>;

    struct Item
    {
        CreateFunction cb;
        juce::Identifier id;
    };

    explicit NodeFactory (DspNetwork* ownerNetwork) noexcept : network (ownerNetwork) {}
    virtual ~NodeFactory();

    /** The family: the prefix of the paths of the nodes it creates. */
    virtual juce::Identifier getId() const = 0;

    /** The node types it creates, as ids without the prefix, monophonic list first. */
    virtual juce::StringArray getNodeTypeIds() const;

    /** Appends a copy of the item at the end of one list. */
    void registerItem (bool polyphonic, Item item);

    /** Takes the lists every network of the process has: a factory with no
        items of its own refers to them, read-only, instead of copying them;
        one that has items, or gets some later, holds copies. The lists must
        outlive the factory. */
    void shareItems (const juce::Array<Item>& mono, const juce::Array<Item>& poly);
    bool isSharingItems() const noexcept { return sharedMono != nullptr; }
    void registerMonoItem (const juce::Identifier& id, CreateFunction f) { registerItem (false, { std::move (f), id }); }
    void registerPolyItem (const juce::Identifier& id, CreateFunction f) { registerItem (true, { std::move (f), id }); }

    /** The first item of that name, polyphonic preferred when asked and present. */
    const Item* findItem (const juce::Identifier& nodeName, bool preferPolyphonic) const;

    const juce::Array<Item>& getMonoItems() const noexcept { return sharedMono != nullptr ? *sharedMono : monoNodes; }
    const juce::Array<Item>& getPolyItems() const noexcept { return sharedPoly != nullptr ? *sharedPoly : polyNodes; }

    DspNetwork* getNetwork() const noexcept { return network; }
    void setNetwork (DspNetwork* n) noexcept { network = n; }

private:
    void copySharedItems();

    juce::Array<Item> monoNodes;
    juce::Array<Item> polyNodes;
    const juce::Array<Item>* sharedMono = nullptr;
    const juce::Array<Item>* sharedPoly = nullptr;
    DspNetwork* network;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeFactory)
    JUCE_DECLARE_NON_COPYABLE (NodeFactory)
};

/** A family that registers its node types by name under its id. */
class NamedNodeFactory : public NodeFactory
{
public:
    NamedNodeFactory (DspNetwork* n, const juce::Identifier& familyId) noexcept
        : NodeFactory (n), id (familyId) {}

    juce::Identifier getId() const override { return id; }

private:
    const juce::Identifier id;
};

/** The families every network has, in their search order. */
juce::Array<juce::Identifier> getBuiltInFactoryIds();

/** Registers the built-in node types of the factory's family (nothing for an
    id that names no built-in family). */
void populateBuiltInFactory (NodeFactory& f);

} // namespace scriptnode
