/*
 * Ties a property to its child in a node's tree: initialise looks the child up by id, adds one
 * holding the default if there is none, and then lets the subclass attach its listener.
 */
#include "dsp_network/NodeProperty.h"

#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/NodeBase.h"

namespace scriptnode
{

namespace ids = NetworkTreeIds;

NodeProperty::NodeProperty (const juce::Identifier& bid, const juce::var& def, bool pub)
    : baseId (bid), defaultValue (def), isPublic (pub)
{
}

bool NodeProperty::initialise (NodeBase* node)
{
    id = baseId;
    undoManager = node->getUndoManager();

    auto props = node->getPropertyTree();
    propertyTree = {};

    for (auto p : props)
    {
        if (p[ids::ID].toString() == id.toString())
        {
            propertyTree = p;
            break;
        }
    }

    if (! propertyTree.isValid())
    {
        // Filled in while still detached and without undo, so that adding the finished child is
        // the one undoable step.
        juce::ValueTree p (ids::Property);
        p.setProperty (ids::ID, id.toString(), nullptr);
        p.setProperty (ids::Value, defaultValue, nullptr);
        propertyTree = p;
        props.addChild (p, -1, undoManager);
    }

    // Comes last because NodePropertyT's postInit hands propertyTree to its watcher.
    postInit (node);
    return true;
}

} // namespace scriptnode
