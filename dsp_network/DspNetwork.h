#pragma once

#include "core/ControlledObject.h"
#include "core/threads/ReadWriteSpinLock.h"
#include "core/valuetree/ChildListener.h"
#include "core/valuetree/PropertyListener.h"
#include "dsp_network/NodeBase.h"
#include "dsp_network/NodeFactory.h"
#include "dsp_network/OpaqueNode.h"
#include "dsp_network/PropertyWatcher.h"
#include "dsp_network/containers/BlockPlan.h"
#include "modules/ScriptParameterHandler.h"

#include <juce_events/juce_events.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace taiv
{
class Processor;
class MainController;
} // namespace taiv

namespace snex
{
class ExternalDataHolder;
}

namespace scriptnode
{

/** One DSP graph owned by a script module: built from a "Network" tree through
    its node factories, prepared on the module's preparing thread and processed
    per block on the audio thread under the read side of its holder's lock. The
    tree is the model; nodes follow it through listeners on the editing thread. */
class DspNetwork : public taiv::ConstScriptingObject,
                   public juce::Timer,
                   public taiv::AssignableObject,
                   public taiv::ControlledObject,
                   public NodeBase::Holder
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<DspNetwork>;
    using ErrorList = NetworkErrorList;
    using PendingInitialiser = std::function<bool()>;

    /** The mix-in of a script module that owns networks: its networks, the active
        one, and the lock that guards the processing of all of them. Needs nothing
        of the module but its controller and its processor. */
    class Holder
    {
    public:
        Holder();
        virtual ~Holder();

        virtual bool isPolyphonic() const { return false; }

        /** The controller the networks register with; the module's by default. */
        virtual taiv::MainController* getNetworkController();
        /** The module that owns the networks, when the holder is one. */
        virtual taiv::Processor* getNetworkOwner();

        /** The network with that id (made active), or a new one with an empty chain root. */
        DspNetwork* findOrCreateNetwork (const juce::String& id);
        juce::StringArray getNetworkIds() const;

        /** Swapped under the write scope, so no block sees a half change. */
        void setActiveNetwork (DspNetwork* n);
        DspNetwork* getActiveNetwork() const noexcept { return activeNetwork.get(); }

        void saveNetworks (juce::ValueTree& stateTree) const;
        /** Rebuilds the networks from "Networks"; the old ones leave under the
            write scope and die after it. No "Networks" keeps the current ones. */
        void restoreNetworks (const juce::ValueTree& stateTree);

        /** Called by the module for each block: reads the active network inside
            the read scope, so a network being replaced is never touched. False
            when no network is active; a writer busy on another thread counts
            as a network that passed the block through. */
        bool processActiveNetwork (ProcessBlockData& data);

        /** Resets the active network; on an audio thread only inside a try-read
            (a busy writer is editing the graph, which resets it anyway). */
        void resetActiveNetwork();

        taiv::ReadWriteSpinLock& getNetworkLock() noexcept { return networkLock; }
        int getNumNetworks() const noexcept { return networks.size(); }
        DspNetwork* getNetwork (int index) const noexcept { return networks[index].get(); }

        /** Kept only by a polyphonic holder; handed to its active network and to
            every polyphonic network made later. */
        void setVoiceResetter (snex::Types::VoiceResetter* r);

    protected:
        juce::ReferenceCountedArray<DspNetwork> networks;
        taiv::ReadWriteSpinLock networkLock;

        // The active network for the audio thread, read under a try-read of
        // networkLock: written only under its write lock, next to activeNetwork,
        // and cleared before a network leaves `networks`, so it never dangles.
        // A block reaches the network without the weak reference's extra object.
        DspNetwork* activeNetworkForAudio = nullptr;

        juce::WeakReference<snex::Types::VoiceResetter> voiceResetter;
        juce::WeakReference<DspNetwork> activeNetwork;

    private:
        DspNetwork* addNetwork (const juce::ValueTree& tree);

        JUCE_DECLARE_WEAK_REFERENCEABLE (Holder)
    };

    /** Attribute access to the root node's parameters for a script module that
        forwards its controls. Host threads call it: the callback is looked up
        inside a read scope and called after it; on the audio thread a busy
        lock keeps the latest value per parameter and applies it before the
        next block. */
    class NetworkParameterHandler : public taiv::ScriptParameterHandler
    {
    public:
        static constexpr int MaxPendingParameters = 64;

        explicit NetworkParameterHandler (DspNetwork& n) : network (n) {}

        juce::Identifier getParameterId (int index) const override;
        int getNumParameters() const override;
        void setParameter (int index, float newValue) override;
        float getParameter (int index) const override;

        /** Applies the values kept while the lock was busy (audio thread, inside the read scope). */
        void flushPendingValues() noexcept
        {
            if (pendingMask.load (std::memory_order_relaxed) != 0)
                sendPendingValues();
        }

    private:
        // Out of line: a block with nothing kept calls nothing.
        TAIV_OUT_OF_LINE void sendPendingValues() noexcept;

        parameter::dynamic_base::Ptr getCallback (int index) const;
        // A root parameter holds its range, whatever a host, a script or a
        // stored assignment asks of it: nodes downstream take it unconverted.
        float limitToRange (int index, float value) const;
        void send (parameter::dynamic_base* callback, float value);
        void sendNow (int index, float value);

        DspNetwork& network;
        std::array<std::atomic<float>, MaxPendingParameters> pendingValues {};
        std::atomic<uint64_t> pendingMask { 0 };
    };

    /** The nodes compiled into the product, by network id: the source of a
        network's frozen twin. The front end installs one when the product
        has compiled nodes; none is installed otherwise. Its error is one
        network error value (kind 0 = none). */
    class ProjectLibrary : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<ProjectLibrary>;

        virtual int getNumNodes() const = 0;
        virtual juce::String getNodeId (int index) const = 0;
        /** Builds the compiled node at index into the holder; false when it cannot. */
        virtual bool initOpaqueNode (OpaqueNode& node, int index, bool polyphonic) = 0;
        virtual void deInitOpaqueNode (OpaqueNode& node) { node.destroyObject(); }
        /** Told before a frozen node is prepared with the network's specs. */
        virtual void prepareNotification() {}
        virtual Error getError() const { return {}; }
        virtual void clearError() {}

        /** Set when the library went away: none of the calls above is made then. */
        std::atomic<bool> unloaded { false };
        bool isUsable() const noexcept { return ! unloaded.load(); }
    };

    static void setProjectLibrary (ProjectLibrary::Ptr library);
    static ProjectLibrary::Ptr getProjectLibrary();

    /** The frozen twin of the network from the project library: while enabled
        it processes instead of the graph and is the parameter set of a module
        that forwards its controls. Keeps the last 16 values set. */
    class ProjectNodeHolder : public taiv::ScriptParameterHandler
    {
    public:
        explicit ProjectNodeHolder (DspNetwork& n) : network (n) {}
        ~ProjectNodeHolder() override;

        juce::Identifier getParameterId (int index) const override;
        int getNumParameters() const override;
        void setParameter (int index, float newValue) override;
        float getParameter (int index) const override;

        /** Builds the node of the library whose id is the network's; true when found. */
        bool load (ProjectLibrary::Ptr library, bool polyphonic);

        /** Only a loaded node switches; enabling prepares it first with valid
            specs (a library error is thrown as an Error and nothing changes),
            then the values move to the handler that becomes active. */
        void setEnabled (bool shouldBeEnabled);
        bool isEnabled() const noexcept { return enabled.load (std::memory_order_acquire); }
        bool isLoaded() const noexcept { return loaded; }
        /** Whether the loaded node still answers to the graph: the root node's
            parameters, by id and in order, are the compiled node's. A stale
            build shows up here first. True while nothing is loaded. */
        bool matchesGraph() const;

        /** Prepares and resets the frozen node; throws the library's error. */
        void prepareFrozenNode (const PrepareSpecs& specs);
        OpaqueNode& getFrozenNode() noexcept { return frozenNode; }

    private:
        DspNetwork& network;
        float parameterValues[16] = {};
        ProjectLibrary::Ptr projectLibrary;
        OpaqueNode frozenNode;
        std::vector<parameter::dynamic_base::Ptr> callbacks; // one per parameter of the frozen node
        bool loaded = false;
        std::atomic<bool> enabled { false };
    };

    /** Told on the message thread whenever the editor's node selection changes. */
    class SelectionListener
    {
    public:
        virtual ~SelectionListener() = default;
        virtual void selectionChanged (const juce::Array<juce::WeakReference<NodeBase>>& selection) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (SelectionListener)
    };

    /** Hands the selection's change message to the live listeners in order.
        Lives with the selection on the message thread: a network destroyed
        elsewhere posts them there instead of waiting for the message lock. */
    class SelectionUpdater : public juce::ChangeListener
    {
    public:
        void changeListenerCallback (juce::ChangeBroadcaster* source) override;

        juce::Array<juce::WeakReference<SelectionListener>> listeners;
        std::function<juce::Array<juce::WeakReference<NodeBase>>()> getSelected;
    };

    DspNetwork (taiv::MainController* mc, juce::ValueTree networkTree, bool isPolyphonic,
                Holder* owner = nullptr);
    ~DspNetwork() override;

    // Script object ---------------------------------------------------------------

    juce::Identifier getObjectName() const override { return "DspNetwork"; }
    juce::String getDebugName() const override { return "DspNetwork"; }
    juce::String getDebugValue() const override { return getId(); }
    juce::String getDebugDataType() const override { return "DspNetwork"; }

    void assign (int index, const juce::var& newValue) override;
    juce::var getAssignedValue (int index) const override;
    int resolveIndex (const juce::var& key) const override;

    void timerCallback() override;

    // Node creation and lookup --------------------------------------------------

    /** While one lives, the nodes the network creates on this thread go into
        the holder's list instead of its own, ids are looked up in that list
        only (the network's id still names the root) and no undo manager is
        handed out; other threads (a script creating nodes meanwhile) keep
        the network's own. Ends by making the holder that was active before
        active again. Message thread. */
    class ActiveHolderScope
    {
    public:
        ActiveHolderScope (DspNetwork& network, NodeBase::Holder* holder);
        ~ActiveHolderScope();

    private:
        juce::WeakReference<DspNetwork> network;
        juce::WeakReference<NodeBase::Holder> previous;
        juce::Thread::ThreadID previousThread;

        JUCE_DECLARE_NON_COPYABLE (ActiveHolderScope)
    };

    /** The holder new nodes go into on the calling thread: this network unless
        a scope of this thread made another active. */
    NodeBase::Holder* getActiveHolder() const noexcept;

    NodeBase* createNodeFromTree (bool createPolyIfAllowed, juce::ValueTree nodeTree, bool forceCreation);
    NodeBase* getNodeForTree (const juce::ValueTree& tree) const;
    juce::var get (const juce::var& idOrNode) const;
    NodeBase* findNodeById (const juce::String& id) const;
    juce::String makeUniqueId (const juce::String& id, juce::StringArray& usedIds) const;

    juce::var create (const juce::String& path, const juce::String& id);
    juce::var createAndAdd (const juce::String& path, const juce::String& id, const juce::var& parent);
    juce::var createFromJSON (const juce::var& data, const juce::var& parent);
    bool setParameterDataFromJSON (const juce::var& data);
    void clear (bool removeNodesFromRoot, bool removeUnusedNodes);
    void deleteIfUnused (const juce::String& id);
    bool isInsideNetworkTree (const NodeBase* node) const;

    /** One renaming made while copying a tree. */
    struct IdChange
    {
        juce::String oldId, newId;
    };

    /** A detached deep copy in which every node whose id the network uses gets
        a new unique id (recorded in changes); with changeReferences the copy's
        connections follow every change in the list. No undo. */
    juce::ValueTree cloneValueTreeWithNewIds (const juce::ValueTree& tree, juce::Array<IdChange>& changes,
                                              bool changeReferences);

    /** Rewrites the references to oldId inside the tree: "NodeId" of Connection,
        ModulationTarget and SwitchTarget elements and "Connection" properties.
        Never a node's own id. */
    static void changeNodeId (juce::ValueTree tree, const juce::String& oldId, const juce::String& newId,
                              juce::UndoManager* undoManager);

    static juce::ValueTree findBypassConnection (const juce::ValueTree& tree, const juce::String& nodeId);
    static juce::ValueTree findParentOfType (const juce::ValueTree& tree, const juce::Identifier& type);

    /** Runs the deferred steps in order, removing each that reports done. */
    void runPendingInitialisers();
    void addPendingInitialiser (PendingInitialiser f) { pendingInitialisers.add (std::move (f)); }
    int getNumPendingInitialisers() const noexcept { return pendingInitialisers.size(); }

    // Processing --------------------------------------------------------------------

    void prepareToPlay (double sampleRate, double blockSize);
    /** Audio thread: try-reads the holder's lock; a busy writer on another
        thread leaves the block untouched. The enabled frozen twin processes
        instead of the graph (also under the try-read, so a prepare never
        meets a block). Never allocates or waits. */
    void process (ProcessBlockData& data);
    /** Audio thread, for a host already inside the holder's read scope: the
        same block as process() without trying the lock a second time. */
    void processInReadScope (ProcessBlockData& data);
    /** Resets under the write scope; on an audio thread it never spins: it
        resets inside a try-read or marks the reset pending for the next block. */
    void reset();

    /** An audio-thread entry into the nodes other than a block (a voice start,
        an event, a voice's block on the root), for a host inside the holder's
        read scope: holds the pending changes meanwhile, after applying what
        waits, as a block does. Not ok while the network is not prepared (or
        while another thread renders it): the host leaves the nodes alone. */
    class AudioEntry
    {
    public:
        explicit AudioEntry (DspNetwork& n) noexcept
        {
            if (n.isInitialised())
                scope.emplace (*n.pendingChanges);
        }

        bool ok() const noexcept { return scope.has_value() && scope->ok(); }

    private:
        std::optional<parameter::PendingChanges::EntryScope> scope;
        JUCE_DECLARE_NON_COPYABLE (AudioEntry)
    };

    /** Switches processing between the graph and the frozen twin (message
        thread); a library error is thrown as an Error and switches nothing. */
    void setUseFrozenNode (bool shouldBeEnabled);
    /** Script road: an array of up to 16 Buffers of equal length. */
    juce::Result processBlock (const juce::var& buffers);

    void setNumChannels (int numChannels) noexcept { currentSpecs.numChannels = numChannels; }
    const PrepareSpecs& getCurrentSpecs() const noexcept { return currentSpecs; }
    double getPreparedSampleRate() const noexcept { return preparedSampleRate; }
    bool isInitialised() const noexcept { return initialised.load (std::memory_order_acquire); }

    // State -----------------------------------------------------------------------

    juce::ValueTree getValueTree() const { return data; }
    juce::String getId() const;
    bool isPolyphonic() const noexcept { return isPoly; }
    bool hasTail() const noexcept { return tailFlag.load(); }
    bool isForwardingControlsToParameters() const noexcept { return forwardControls; }
    void setForwardControlsToParameters (bool shouldForward) noexcept { forwardControls = shouldForward; }

    juce::UndoManager* getUndoManager();
    void setEnableUndoManager (bool shouldBeEnabled);
    bool undo();

    ErrorList& getErrorList() noexcept { return errorList; }
    const ErrorList& getErrorList() const noexcept { return errorList; }

    Holder* getParentHolder() const noexcept { return parentHolder.get(); }

    /** The holder whose complex data objects the nodes' data slots may use: the
        one set, else the owning module when it holds data, else the parent
        network's; null when there is none. */
    snex::ExternalDataHolder* getExternalDataHolder() const;
    void setExternalDataHolder (snex::ExternalDataHolder* h);
    DspNetwork* getParentNetwork() const noexcept { return parentNetwork.get(); }
    void setParentNetwork (DspNetwork* p) { parentNetwork = p; }
    DspNetwork* getTopNetwork();
    snex::Types::PolyHandler* getPolyHandler() noexcept { return &polyHandler; }
    snex::Types::DllBoundaryTempoSyncer& getTempoSyncer() noexcept { return tempoSyncer; }

    NetworkParameterHandler& getParameterHandler() noexcept { return parameterHandler; }

    /** Where the node parameters' changes from threads that may not touch the
        nodes wait for the next entry into them (a block, a voice start, an
        event, a reset, a prepare). */
    parameter::PendingChanges& getPendingChanges() noexcept { return *pendingChanges; }
    ProjectNodeHolder& getProjectNodeHolder() noexcept { return projectNodeHolder; }

    std::atomic<bool> enableCpuProfiling { false };

    /** While on, every block records the signal peaks of the nodes (the
        root, each child of a container, and below a per-sample container its
        children and the chains and splits among them with theirs) as it
        enters and leaves them, and the editor's containers
        draw moving arrows sized by them and repaint themselves to move them.
        Off at start; while off a block costs one check per container. Any thread. */
    void setSignalDisplayEnabled (bool shouldBeOn) noexcept { signalDisplay.enabled.store (shouldBeOn, std::memory_order_relaxed); }
    bool isSignalDisplayEnabled() const noexcept { return signalDisplay.enabled.load (std::memory_order_relaxed); }

    /** What the containers check per block; written at the start of each block. */
    const SignalDisplayState& getSignalDisplayState() const noexcept { return signalDisplay; }

    /** Builds the root's block plan again after a change of the tree; inside the
        write scope, once the network has been prepared. */
    void rebuildBlockPlan();

    const BlockPlan& getBlockPlan() const noexcept { return blockPlan; }


    const juce::OwnedArray<NodeFactory>& getFactories() const noexcept { return ownedFactories; }
    NodeFactory* getFactory (const juce::Identifier& id) const;

    /** Called for every factory a network makes, before it builds its root: the
        seam through which tests add node types to a family. */
    using FactoryInitialiser = std::function<void (NodeFactory&)>;
    static void setFactoryInitialiser (FactoryInitialiser f);

    /** The text reported for a child that could not be created. */
    static juce::String getCreationErrorMessage (const juce::String& parentId, const juce::String& factoryPath);

    /** A node tree that no factory knows, from any building thread: kept in the
        error list's load failures, written to the console and shown in an
        "Error" message window through the controller's dialog service. The
        graph keeps processing without the missing node. */
    void reportCreationFailure (const juce::String& parentId, const juce::String& factoryPath);

    // Selection (editor) -----------------------------------------------------------

    /** Message thread only. Flags as juce::ModifierKeys: 1 shift, 2 ctrl,
        4 alt, 8 command. Every change sends the selection's change message. */
    void addToSelection (NodeBase* node, int modifierFlags);
    bool isSelected (NodeBase* node) const;
    void deselect (NodeBase* node);
    void deselectAll();
    void selectOnly (NodeBase* node);
    /** The selected nodes that still exist, in selection order. */
    juce::Array<juce::WeakReference<NodeBase>> getSelection() const;

    void addSelectionListener (SelectionListener* l);
    void removeSelectionListener (SelectionListener* l);

private:
    const NodeFactory::Item* findFactoryItem (const juce::ValueTree& nodeTree, bool poly);
    void addMissingNodeDefaults (juce::ValueTree nodeTree, bool createPolyIfAllowed);
    void registerScriptMethods();
    void sortNodeList();
    void renameReferences (const juce::String& oldId, const juce::String& newId);
    /** Reads the root under the lock the caller holds. */
    void processUnlocked (ProcessBlockData& data);
    // Out of line: a block through the plan then saves no registers for the rest.
    TAIV_OUT_OF_LINE void processUnplanned (ProcessBlockData& data);
    TAIV_OUT_OF_LINE void resetIfPending();
    void resetUnlocked();

    juce::ValueTree data;
    bool isPoly;
    juce::WeakReference<Holder> parentHolder;
    juce::WeakReference<snex::ExternalDataHolder> dataHolder;
    juce::WeakReference<DspNetwork> parentNetwork;

    // Made before any node: every parameter callback of the nodes refers to it.
    parameter::PendingChanges::Ptr pendingChanges { new parameter::PendingChanges (*this) };

    PrepareSpecs currentSpecs;
    BlockPlan blockPlan;
    double preparedSampleRate = 0.0;
    std::atomic<bool> initialised { false };
    std::atomic<bool> resetPending { false };
    bool forwardControls = true;
    SignalDisplayState signalDisplay;
    uint32_t lastMeasuredBlock = 0; // audio thread only, like the flag below
    bool measuring = false;
    bool enableUndo = false;
    std::atomic<bool> tailFlag { true };

    juce::UndoManager undoManager { 30000, 30 };
    ErrorList errorList;
    juce::Array<PendingInitialiser> pendingInitialisers;

    snex::Types::DllBoundaryTempoSyncer tempoSyncer;
    snex::Types::PolyHandler polyHandler;

    juce::OwnedArray<NodeFactory> ownedFactories;
    juce::Array<juce::WeakReference<NodeFactory>> nodeFactories;

    struct SelectionState;
    std::shared_ptr<SelectionState> selection;

    taiv::valuetree::RecursivePropertyListener idListener;
    taiv::valuetree::RecursiveTypedChildListener nodeRemovalListener;
    PropertyWatcher tailListener;

    std::array<float*, 16> channelTable {};

    // The holder of an ActiveHolderScope, read and written only by the thread
    // in activeHolderThread; none: this network.
    juce::WeakReference<NodeBase::Holder> activeHolder;
    std::atomic<juce::Thread::ThreadID> activeHolderThread { nullptr };

    NetworkParameterHandler parameterHandler { *this };
    ProjectNodeHolder projectNodeHolder { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (DspNetwork)
    JUCE_DECLARE_NON_COPYABLE (DspNetwork)
};

} // namespace scriptnode
