/*
 * Picks and builds the editor that fits a routing node. Global nodes are recognised by their own
 * class, while local sends and receives sit inside a wrapper node and are told apart by their
 * factory path. The local editors can also be created through the node editor registry.
 */
#include "ui/network_editor/routing/RoutingEditorFactory.h"

#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/NodeEditorRegistry.h"
#include "dsp_network/WrapperNode.h"
#include "ui/network_editor/routing/GlobalRoutingEditors.h"
#include "ui/network_editor/routing/SendConnectionEditor.h"

namespace scriptnode::routing
{

// A null node fails each cast and ends in a null result, as does a wrapper without an object.
std::unique_ptr<juce::Component> createRoutingEditor (NodeBase* node)
{
    if (auto* g = dynamic_cast<GlobalRoutingNodeBase*> (node))
        return std::make_unique<GlobalRoutingNodeBase::Editor> (g);

    if (auto* c = dynamic_cast<GlobalCableNode*> (node))
        return std::make_unique<GlobalCableNode::Editor> (c);

    auto* wrapper = dynamic_cast<WrapperNode*> (node);

    if (wrapper == nullptr || wrapper->getObjectPtr() == nullptr)
        return nullptr;

    // The object's type follows from the path the node was made from.
    const auto path = node->getValueTree()[NetworkTreeIds::FactoryPath].toString();
    routing::base* object = nullptr;

    // The path must name the object's real type, since static_cast checks nothing at run time.
    // Assigning the result to the routing::base pointer then makes any base-class adjustment.
    if (path == "routing.send")
        object = static_cast<send<cable::dynamic>*> (wrapper->getObjectPtr());
    else if (path == "routing.receive")
        object = static_cast<receive<cable::dynamic>*> (wrapper->getObjectPtr());

    if (object == nullptr)
        return nullptr;

    return std::make_unique<cable::dynamic::editor> (object, getUpdaterOf (node));
}

void registerRoutingNodeEditors()
{
    // The cast inside each lambda has to name the same type as its typeid key, because a void
    // pointer carries no type to check.
    NodeEditorRegistry::add (typeid (send<cable::dynamic>), [] (void* o, taiv::PooledUIUpdater* u) -> juce::Component*
    {
        return new cable::dynamic::editor (static_cast<send<cable::dynamic>*> (o), u);
    });

    NodeEditorRegistry::add (typeid (receive<cable::dynamic>), [] (void* o, taiv::PooledUIUpdater* u) -> juce::Component*
    {
        return new cable::dynamic::editor (static_cast<receive<cable::dynamic>*> (o), u);
    });
}

} // namespace scriptnode::routing
