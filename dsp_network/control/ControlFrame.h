#pragma once

#include "dsp_network/DynamicParameter.h"
#include "dsp_network/InterpretedNode.h"
#include "dsp_network/NodeEditorRegistry.h"

#include <type_traits>

namespace scriptnode
{

class NodeFactory;

namespace control
{

/** Registers the "control" node types in their list order. */
void registerNodes (NodeFactory& f);

namespace pimpl
{

/** The output of a control node (one holder, or a list of outputs); records
    the node id as a control node. */
template <typename ParameterType> struct parameter_node_base
{
    explicit parameter_node_base (const juce::Identifier& nodeId)
    {
        NodeFlagRegistry::addNodeId (nodeId.toString(), "IsControlNode");
    }

    virtual ~parameter_node_base() = default;

    ParameterType& getParameter() noexcept { return p; }

    ParameterType p;
};

/** A node whose behaviour is picked by a mode from a namespace of modes. */
struct templated_mode
{
    templated_mode (const juce::Identifier& nodeId, const juce::String& modeNamespace)
    {
        NodeFlagRegistry::setModeNamespace (nodeId.toString(), modeNamespace);
    }

    virtual ~templated_mode() = default;
};

/** A node whose output is a number in its source's unit, not a 0..1 share, with
    the inputs that take such numbers unchanged. */
struct no_mod_normalisation
{
    static void registerNode (const juce::Identifier& nodeId, const juce::StringArray& unscaledInputs)
    {
        NodeFlagRegistry::addNodeId (nodeId.toString(), "UseUnnormalisedModulation");

        for (auto& p : unscaledInputs)
            NodeFlagRegistry::addUnscaledParameter (nodeId.toString(), p);
    }
};

/** A control object that processes no audio: every processing entry is empty. */
struct no_processing
{
    virtual ~no_processing() = default;

    void initialise (NodeBase*) {}
    void prepare (PrepareSpecs) {}
    void reset() {}
    void process (ProcessBlockData&) {}
    void processFrame (float*, int) {}
};

template <typename T, typename = void> struct HasOutputHolder : std::false_type {};
template <typename T>
struct HasOutputHolder<T, std::enable_if_t<std::is_base_of_v<parameter::dynamic_base_holder,
                                                             std::decay_t<decltype (std::declval<T&>().getParameter())>>>> : std::true_type {};

template <typename T, typename = void> struct HasWrappedOutputHolder : std::false_type {};
template <typename T>
struct HasWrappedOutputHolder<T, std::enable_if_t<HasOutputHolder<std::decay_t<decltype (std::declval<T&>().getWrappedObject())>>::value>>
    : std::true_type {};

} // namespace pimpl

/** The creation function of a control object T in the cable shell: the object
    sends through its own output, found by the shell when it is a single holder. */
template <typename T, bool Polyphonic> NodeBase* createCableNode (DspNetwork* n, juce::ValueTree t)
{
    auto* node = new InterpretedCableNode (n, t);
    auto& on = node->getOpaqueNode();
    on.template create<T>();
    on.isPolyphonic = Polyphonic;

    if constexpr (pimpl::HasOutputHolder<T>::value)
        node->modulationHolderFunction = [] (void* o) -> parameter::dynamic_base_holder* { return &static_cast<T*> (o)->getParameter(); };
    else if constexpr (pimpl::HasWrappedOutputHolder<T>::value)
        node->modulationHolderFunction = [] (void* o) -> parameter::dynamic_base_holder*
        {
            // A wrapped object reports the object inside as its address.
            using Wrapped = std::decay_t<decltype (std::declval<T&>().getWrappedObject())>;
            return &static_cast<Wrapped*> (o)->getParameter();
        };

    on.initialise (node);
    node->createParametersFromDescriptions();

    // The editors live in the layer that draws; it registers them by object type.
    node->extraComponentFactory = [] (void* o, taiv::PooledUIUpdater* u) -> juce::Component*
    {
        return NodeEditorRegistry::createForSource (typeid (T), o, u);
    };
    return node;
}

} // namespace control
} // namespace scriptnode
