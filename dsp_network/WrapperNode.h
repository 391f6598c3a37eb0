#pragma once

#include "dsp_network/ConnectionSourceManager.h"
#include "dsp_network/DynamicParameter.h"
#include "dsp_network/NodeBase.h"

namespace taiv
{
class PooledUIUpdater;
}

namespace juce
{
class Component;
}

namespace scriptnode
{

class OpaqueNode;

/** A node that wraps one DSP object: where the object lives, its optional extra
    editor component and its box in the graph. */
class WrapperNode : public NodeBase
{
public:
    using ExtraComponentFactory = std::function<juce::Component* (void* object, taiv::PooledUIUpdater* updater)>;

    WrapperNode (DspNetwork* network, juce::ValueTree nodeTree);

    virtual void* getObjectPtr() = 0;

    juce::Rectangle<int> getBoundsInGraph (juce::Point<int> topLeft) const override;
    juce::Point<int> getExtraComponentSize() const override;
    juce::var addConnectionTo (Parameter& target, const juce::var& sourceInfo) override;

    /** The box of a node with n parameters and an extra component of that size. */
    static juce::Rectangle<int> getBoundsForParameters (juce::Point<int> topLeft, int numParameters,
                                                        juce::Point<int> extraSize, bool folded,
                                                        bool hasEmbeddedNetwork = false);

    ExtraComponentFactory extraComponentFactory;
    int uiOffset = 0;

private:
    mutable juce::Point<int> extraComponentSize { -1, -1 };
};

/** A wrapper node with a modulation output: keeps its "ModulationTargets" list
    valid and turns it into the chain its target holder sends to. */
class ModulationSourceNode : public WrapperNode,
                             public ConnectionSourceManager
{
public:
    ModulationSourceNode (DspNetwork* network, juce::ValueTree nodeTree);
    ~ModulationSourceNode() override;

    void prepare (PrepareSpecs specs) override;
    juce::var addConnectionTo (Parameter& target, const juce::var& sourceInfo) override;

    virtual bool usesNormalisedModulation() const = 0;
    virtual parameter::dynamic_base_holder* getModulationTargetHolder() { return nullptr; }
    virtual void rebuildModulationConnections();

    void rebuildCallback() override { rebuildModulationConnections(); }

    bool isPrepared() const noexcept { return prepareWasCalled; }

protected:
    /** The prepare of interpreted modulation and cable nodes: node base, the
        connections, then the object; errors go to the network's list. */
    static void prepareModulationSource (ModulationSourceNode& node, OpaqueNode& object, PrepareSpecs specs);

    bool prepareWasCalled = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulationSourceNode)
};

} // namespace scriptnode
