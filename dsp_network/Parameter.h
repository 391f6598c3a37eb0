#pragma once

#include "dsp_network/PropertyWatcher.h"
#include "core/valuetree/RemoveListener.h"
#include "dsp_network/DynamicParameter.h"
#include "script_objects/ScriptingObject.h"

namespace scriptnode
{

class NodeBase;
class ConnectionSourceManager;

/** The live side of one "Parameter" element: turns changes of its "Value" into
    calls of the installed callback object and re-reads its range. Values arrive
    on any thread (one from a thread that may not touch the node reaches it
    through the network's pending changes); only the swap of the callback
    object is guarded, by the network's write scope, because the audio thread
    may be calling the old one. */
class Parameter : public taiv::ConstScriptingObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Parameter>;

    Parameter (NodeBase* parentNode, const juce::ValueTree& parameterTree);
    ~Parameter() override;

    juce::Identifier getObjectName() const override { return "Parameter"; }

    /** Swaps the callback object (null detaches) and pushes the stored value into it. */
    virtual void installCallback (parameter::dynamic_base::Ptr newCallback);

    parameter::dynamic_base::Ptr getDynamicParameter() const { return dynamicParameter; }

    /** The value the callback last received, or the stored "Value". */
    double getValue() const;
    /** Calls the callback with the value at once, leaving the tree alone. */
    void setValueAsync (double newValue);
    /** Writes "Value"; the listener delivers it. */
    void setValueSync (double newValue);
    /** Same as setValueSync, for control nodes writing a connected parameter. */
    void setValueProperty (double newValue) { setValueSync (newValue); }

    juce::String getId() const;
    NodeBase* getParentNode() const noexcept { return parent; }

    /** A connection naming this parameter, or a "Node" element that is the
        parameter's node or one of its ancestors. */
    static bool matchesConnection (const Parameter& p, const juce::ValueTree& element);
    /** Whether any connection of the source's list matches the parameter. */
    static bool isInConnectionList (const ConnectionSourceManager& source, const Parameter& p);

    /** The "Connection" element that drives this parameter: a macro parameter's
        connection in a container of the network, else a modulation or output
        connection of a wrapper node; invalid when none. A pure lookup: it
        changes no tree and stores a found element in sourceConnection. */
    juce::ValueTree findConnectionSourceTree();

    /** The script method "addConnectionFrom": an object {ID, ParameterId,
        Automated} asks to be driven by that macro parameter or modulation
        output; anything else disconnects. "Automated" is set once the source
        holds the connection and is always cleared by a disconnect. Returns the
        connection's script object, or undefined when nothing was connected.
        Message thread; both changes go through the network's undo manager. */
    juce::var addConnectionFrom (const juce::var& request);

    juce::StringArray valueNames;
    NodeBase* const parent;
    juce::ValueTree data;
    juce::ValueTree sourceConnection;
    /** The mark the editor draws on the knob: raised when the network's
        setParameterDataFromJSON writes this parameter, never cleared. */
    bool highlighted = false;
    bool isMarked() const noexcept { return highlighted; }

private:
    void sendValue (double v);
    void registerScriptMethods();

    parameter::dynamic_base::Ptr dynamicParameter;
    PropertyWatcher propertyListener;
    taiv::valuetree::RemoveListener removeListener;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Parameter)
};

} // namespace scriptnode
