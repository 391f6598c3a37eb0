#pragma once

#include "core/valuetree/ChildListener.h"
#include "core/valuetree/RemoveListener.h"
#include "dsp_network/PropertyWatcher.h"

namespace scriptnode
{

class DspNetwork;
class Parameter;

/** The part of a connection source (a modulation output, a macro parameter, an
    output slot) that keeps its connection list valid: one cable-remove listener
    per connection, and a rebuild of the owner's runtime chain whenever the list
    or a target's range changes. Runs on the thread that edits the tree. */
class ConnectionSourceManager
{
public:
    /** Keeps one connection valid: finds its target, marks the target parameter
        "Automated" while it lives, and removes the connection when its source or
        target node leaves the graph (not while a node is only being moved). */
    class CableRemoveListener
    {
    public:
        CableRemoveListener (ConnectionSourceManager& parent, juce::ValueTree connection, juce::ValueTree sourceNodeTree);
        ~CableRemoveListener();

        /** False while the target cannot be found yet. */
        bool initListeners();

        bool isResolved() const noexcept { return resolved; }
        const juce::ValueTree& getConnectionTree() const noexcept { return data; }

        static juce::ValueTree findTarget (const juce::ValueTree& connection, const juce::ValueTree& tree);

    private:
        void removeCable (juce::ValueTree& removedTree);

        juce::ValueTree data;
        juce::ValueTree sourceNodeTree;
        juce::ValueTree targetNodeTree;
        juce::ValueTree targetParameterTree;
        ConnectionSourceManager& parent;
        taiv::valuetree::RemoveListener targetRemoveListener, sourceRemoveListener;
        PropertyWatcher rangeListener;
        bool resolved = false;

        JUCE_DECLARE_WEAK_REFERENCEABLE (CableRemoveListener)
    };

    ConnectionSourceManager (DspNetwork* network, juce::ValueTree connectionsTree);
    virtual ~ConnectionSourceManager();

    /** Starts watching the list; the existing connections are reported at once,
        and the chain rebuilt once after them. True when there were any. */
    bool initConnectionSourceListeners();

    /** Adds the target to the list (an existing pair is kept), then marks it
        "Automated" once the list holds it; returns the connection's script object. */
    juce::var addTarget (Parameter& target);

    /** The connection list this source keeps valid. */
    const juce::ValueTree& getConnectionTree() const noexcept { return connectionsTree; }

    virtual void rebuildCallback() = 0;

    int getNumConnections() const noexcept { return connections.size(); }
    CableRemoveListener* getConnection (int index) const noexcept { return connections[index]; }
    DspNetwork* getConnectionNetwork() const;

protected:
    void connectionChanged (juce::ValueTree child, bool wasAdded);

    juce::WeakReference<DspNetwork> network;
    juce::ValueTree connectionsTree;
    juce::OwnedArray<CableRemoveListener> connections;
    taiv::valuetree::ChildListener connectionListener;
    bool initialised = false;
    bool reportingExisting = false;
    bool missedRebuild = false;
};

} // namespace scriptnode
