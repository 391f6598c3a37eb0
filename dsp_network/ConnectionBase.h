#pragma once

#include "script_objects/ScriptingObject.h"

#include <juce_data_structures/juce_data_structures.h>

namespace scriptnode
{

class DspNetwork;
class NodeBase;
class Parameter;

/** The script object of one connection element ("Connection"): its target,
    its source node, the node that really produces the value and the block
    size it runs at. Reflects the tree only and may outlive its element. */
class ConnectionBase : public taiv::ConstScriptingObject
{
public:
    enum Type
    {
        MacroConnection = 0,  ///< in the "Connections" of a parameter
        ModulationConnection, ///< in a node's "ModulationTargets"
        OutputConnection,     ///< in the "Connections" of an output ("SwitchTarget")
        BypassConnection      ///< any list, "ParameterId" "Bypassed"
    };

    ConnectionBase (DspNetwork* network, juce::ValueTree connection);

    juce::Identifier getObjectName() const override { return "Connection"; }
    bool referenceIsGone() const override { return ! data.getParent().isValid(); }
    bool referenceIsValid() const override { return data.getParent().isValid(); }

    Parameter* getTarget() const;
    NodeBase* getSourceNode (bool signalSource) const;
    void disconnect();
    bool isConnected() const { return data.getParent().isValid(); }
    int getConnectionType() const noexcept { return connectionType; }
    /** The block size the processing container last ran at; 0 without one. */
    int getUpdateRate() const;

    const juce::ValueTree& getConnectionTree() const noexcept { return data; }

private:
    juce::WeakReference<DspNetwork> network;
    juce::WeakReference<NodeBase> sourceNode;
    juce::WeakReference<NodeBase> signalSource;
    juce::WeakReference<NodeBase> processingContainer;
    int connectionType = MacroConnection;
    juce::ValueTree data;
    juce::WeakReference<Parameter> target;
};

/** The node that really produces a node's value: itself unless it is a cable
    node, whose first parameter is followed back to the modulation source that
    drives it; null when nothing drives it. */
NodeBase* findRealModulationSource (NodeBase* node);

/** The label of a cable: "1 sample", else the rate and " samples". */
juce::String getUpdateRateText (int updateRate);

/** The nearest element that is `first` or one of its ancestors and also an
    ancestor of (or equal to) `second`; invalid when there is none. */
juce::ValueTree findCommonAncestor (const juce::ValueTree& first, const juce::ValueTree& second);

} // namespace scriptnode
