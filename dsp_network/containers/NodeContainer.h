#pragma once

#include "core/threads/ReadWriteSpinLock.h"
#include "core/valuetree/ChildListener.h"
#include "dsp_network/ConnectionSourceManager.h"
#include "dsp_network/NodeBase.h"
#include "dsp_network/OpaqueNode.h"
#include "dsp_network/Parameter.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

namespace juce
{
class Component;
}

namespace scriptnode
{

/** The write side of the network holder's lock for the calling thread, once the
    network has been prepared: structural changes and re-preparations happen in
    here, so a block on the audio thread sees either the old or the new state.
    Nests on the writing thread; without a holder or before the first prepare it
    takes nothing. */
class NetworkWriteScope
{
public:
    explicit NetworkWriteScope (DspNetwork* network);

    /** True on a registered audio thread, where a write scope must never be taken. */
    static bool isAudioThread (DspNetwork* network);

private:
    std::optional<taiv::ReadWriteSpinLock::ScopedWriteLock> lock;
    JUCE_DECLARE_NON_COPYABLE (NetworkWriteScope)
};

/** The children of a container in processing order: what a block walks.
    Changed only inside the network's write scope. Beside each child it keeps the child's direct leaf (or null):
    a block then runs a plain leaf from the line that holds its object, without
    reaching the rest of the node. */
class ChildNodeList
{
public:
    int size() const noexcept { return (int) items.size(); }
    bool isEmpty() const noexcept { return items.empty(); }

    /** Null outside the list. */
    NodeBase* operator[] (int index) const noexcept
    {
        return juce::isPositiveAndBelow (index, size()) ? items[(size_t) index] : nullptr;
    }

    NodeBase* getUnchecked (int index) const noexcept { return items[(size_t) index]; }
    NodeBase* getFirst() const noexcept { return isEmpty() ? nullptr : items.front(); }
    NodeBase* getLast() const noexcept { return isEmpty() ? nullptr : items.back(); }

    NodeBase* const* begin() const noexcept { return items.data(); }
    NodeBase* const* end() const noexcept { return items.data() + items.size(); }
    NodeBase* const* getRawDataPointer() const noexcept { return items.data(); }

    bool contains (const NodeBase* n) const noexcept { return std::find (begin(), end(), n) != end(); }

    /** An index outside the list appends. */
    void insert (int index, NodeBase* n)
    {
        const auto at = juce::isPositiveAndNotGreaterThan (index, size()) ? (size_t) index : items.size();
        items.insert (items.begin() + (std::ptrdiff_t) at, n);
        leaves.insert (leaves.begin() + (std::ptrdiff_t) at, n != nullptr ? n->getDirectLeaf() : nullptr);
        countChange();
    }

    void remove (int index)
    {
        if (juce::isPositiveAndBelow (index, size()))
        {
            items.erase (items.begin() + index);
            leaves.erase (leaves.begin() + index);
            countChange();
        }
    }

    void clear() noexcept
    {
        items.clear();
        leaves.clear();
        countChange();
    }

    /** Counts every change of any child list in the process: a block plan
        built at one count still sees the lists it was built from. */
    static uint32_t getChangeCount() noexcept { return changeCount().load (std::memory_order_acquire); }

    /** The flag that sends every block through the nodes' own process (they
        measure themselves then); null never profiles. */
    void setProfilingFlag (const std::atomic<bool>* f) noexcept { profiling = f; }

    /** The network's signal display: while it measures a block, every child's
        block is recorded as it enters and leaves the child. Null never measures. */
    void setSignalDisplay (const SignalDisplayState* s) noexcept { signalDisplay = s; }

    /** The number of the block the signal display measures; 0 while it is off. */
    uint32_t getMeasuredBlock() const noexcept
    {
        return signalDisplay != nullptr ? signalDisplay->measuredBlock.load (std::memory_order_relaxed) : 0;
    }

    /** Runs child i on the block: a direct leaf through its entry, anything
        else (or anything while the network profiles) through its process. */
    void process (int i, ProcessBlockData& d) const noexcept
    {
        if (const auto block = getMeasuredBlock())
        {
            processMeasured (i, d, block);
            return;
        }

        auto* leaf = leaves[(size_t) i];

        if (leaf != nullptr && ! isProfiling())
        {
            if (! leaf->isBypassed())
                leaf->obj.process (d);
        }
        else
        {
            items[(size_t) i]->process (d);
        }
    }

    /** Every child on the block, in order. */
    void processAll (ProcessBlockData& d) const noexcept
    {
        const auto n = items.size();

        if (const auto block = getMeasuredBlock())
        {
            for (size_t i = 0; i < n; ++i)
                processMeasured ((int) i, d, block);

            return;
        }

        if (isProfiling())
        {
            for (size_t i = 0; i < n; ++i)
                items[i]->process (d);

            return;
        }

        for (size_t i = 0; i < n; ++i)
        {
            if (auto* leaf = leaves[i])
            {
                if (! leaf->isBypassed())
                    leaf->obj.process (d);
            }
            else
            {
                items[i]->process (d);
            }
        }
    }

    /** A child that a container runs on a block of its own making (a channel
        group), recorded like the others while the signal display measures. */
    void processChild (NodeBase& child, ProcessBlockData& d) const noexcept
    {
        if (const auto block = getMeasuredBlock())
        {
            child.recordInputPeaks (d, block);
            child.process (d);
            child.recordOutputPeaks (d, block);
            return;
        }

        child.process (d);
    }

private:
    bool isProfiling() const noexcept { return profiling != nullptr && profiling->load (std::memory_order_relaxed); }

    /** Child i between the records of its input and output peaks. */
    void processMeasured (int i, ProcessBlockData& d, uint32_t block) const noexcept;

    static std::atomic<uint32_t>& changeCount() noexcept
    {
        static std::atomic<uint32_t> count { 0 };
        return count;
    }

    static void countChange() noexcept { changeCount().fetch_add (1, std::memory_order_release); }

    std::vector<NodeBase*> items;
    std::vector<DirectLeaf*> leaves;
    const std::atomic<bool>* profiling = nullptr;
    const SignalDisplayState* signalDisplay = nullptr;
};

/** The part every container adds to its node: the children mirroring the
    "Nodes" tree, the macro parameters mirroring "Parameters", the specs of the
    last preparation and script access by index (container[i]).

    Processing walks `childList`, plain pointers changed only inside the network's
    write scope; `nodeList` keeps the children alive and is rebuilt after the scope
    ends, so a removed child dies only once no block can reach it. */
class NodeContainer : public taiv::AssignableObject
{
public:
    /** A container parameter whose value moves the connected parameters inside it. */
    class MacroParameter : public Parameter,
                           public ConnectionSourceManager
    {
    public:
        MacroParameter (NodeBase* container, const juce::ValueTree& parameterTree);
        ~MacroParameter() override;

        void installCallback (parameter::dynamic_base::Ptr target) override;
        virtual void rebuildConnections();
        void rebuildCallback() override { rebuildConnections(); }

        juce::ValueTree getConnectionTree();
        parameter::dynamic_base_holder* getTargetHolder() const noexcept { return targetHolder.get(); }

        /** The value limited to the parameter's range (the lower end for one
            that is not finite). Any thread; the range is the one the tree held
            at its last change (editing thread). */
        double limitToRange (double value) const noexcept;

        bool editEnabled = false;

    private:
        void takeRange();

        juce::ReferenceCountedObjectPtr<parameter::dynamic_base_holder> targetHolder;
        PropertyWatcher rangeListener;
        // Apart from the tree, which only the editing thread may read.
        std::atomic<double> lowest { 0.0 }, highest { 1.0 };
    };

    NodeContainer() = default;
    ~NodeContainer() override;

    NodeBase* asNode() const noexcept { return self; }

    /** Follows "Nodes" (and "Parameters" when asked); existing entries are reported at once. */
    void initListeners (bool withParameters);

    juce::ValueTree getNodeTree() const;

    /** Stores the specs, then prepares and resets each child with the child rate
        and block size; a child's error is recorded for it and the next one goes on. */
    void prepareContainer (PrepareSpecs specs);

    /** Re-prepares a prepared container with its stored specs. */
    void childLayoutChanged();

    /** Calls f for every node below this container, depth first; true stops. */
    bool forEachNode (const std::function<bool (NodeBase*)>& f) const;

    /** Builds parameters from the node's own descriptions (containers with dynamic child specs). */
    void initFixedParameters();

    // Script access by index ----------------------------------------------------

    void assign (int index, const juce::var& newValue) override;
    juce::var getAssignedValue (int index) const override;
    int resolveIndex (const juce::var& key) const override;

    // Hooks --------------------------------------------------------------------

    virtual bool hasDynamicChildSpecs() const { return false; }

    /** Whether the editor shows the child at that index: a clone container that
        hides its clones shows only the displayed ones (clone 0 when none is). */
    bool isChildShownInEditor (int index) const;

    /** The size of the container in the network editor with its children in a
        column (vertical) or a row, placed at topLeft. Message thread. */
    juce::Rectangle<int> getContainerBounds (bool vertical, juce::Point<int> topLeft) const;
    virtual juce::Colour getContainerColour() const { return juce::Colours::transparentBlack; }

    /** What the network editor shows left of the container's parameter sliders,
        owned by the caller, or null: the macro toolbar unless the container's
        parameters are its own. Message thread. */
    virtual juce::Component* createOptionComponent();

    /** The option components this layer cannot build itself (they use the
        editor's buttons and prompts): the network editor installs them. */
    struct OptionComponentFactories
    {
        std::function<juce::Component* (NodeContainer&)> macroToolbar, cloneOptions;
    };

    static OptionComponentFactories& getOptionComponentFactories();
    virtual int getChildBlockSize() const { return containerBlockSize; }
    virtual double getChildSampleRate() const { return containerSampleRate; }
    virtual void childLayoutHook (NodeBase*) {}

    int getNumChildren() const noexcept { return childList.size(); }
    NodeBase* getChild (int index) const noexcept { return childList[index]; }
    const ChildNodeList& getChildList() const noexcept { return childList; }
    const NodeBase::List& getOwnedNodes() const noexcept { return nodeList; }

    double getContainerSampleRate() const noexcept { return containerSampleRate; }
    int getContainerBlockSize() const noexcept { return containerBlockSize; }

    /** The stored specs with the node's channel count. */
    PrepareSpecs getStoredSpecs() const;

protected:
    /** Stores the specs as prepareContainer does, without preparing the children. */
    void storeContainerSpecs (const PrepareSpecs& specs) noexcept;

    /** Called by the node constructors of the two container bases. */
    void setContainerNode (NodeBase* n) noexcept;

    void nodeAddedOrRemoved (juce::ValueTree child, bool wasAdded);
    void parameterAddedOrRemoved (juce::ValueTree child, bool wasAdded);

    // Shortcuts for the process paths of the containers.
    void processChildren (ProcessBlockData& d) { childList.processAll (d); }

    void processChildrenFrame (FrameData& f)
    {
        for (auto* c : childList)
            c->processFrame (f);
    }

    void resetChildren()
    {
        for (auto* c : childList)
            c->reset();
    }

    void sendEventToChildren (taiv::TaivEvent& e)
    {
        for (auto* c : childList)
            c->handleEvent (e);
    }

    NodeBase* self = nullptr;
    ChildNodeList childList;
    NodeBase::List nodeList;

    double containerSampleRate = 0.0;
    int containerBlockSize = 0;
    snex::Types::PolyHandler* containerVoiceIndex = nullptr;

    taiv::valuetree::ChildListener nodeListener;
    taiv::valuetree::ChildListener parameterListener;

    JUCE_DECLARE_NON_COPYABLE (NodeContainer)
};

/** A node with the container part: traversal, frame entry points, macro
    connections and the default preparation (own specs, then the children). */
class ContainerNode : public NodeBase,
                      public NodeContainer
{
public:
    ContainerNode (DspNetwork* network, juce::ValueTree nodeTree);

    void prepare (PrepareSpecs specs) override;
    bool forEach (const std::function<bool (juce::WeakReference<NodeBase>)>& f) override;
    void processMonoFrame (float* frame) override;
    void processStereoFrame (float* frame) override;
    juce::var addConnectionTo (Parameter& target, const juce::var& sourceInfo) override;
    bool isPolyphonic() const override;
};

/** A container whose children run one after the other. */
class SerialNode : public ContainerNode
{
public:
    SerialNode (DspNetwork* network, juce::ValueTree nodeTree);

    juce::Rectangle<int> getBoundsInGraph (juce::Point<int> topLeft) const override;

    /** Read by the editor to lay the children out vertically. */
    bool isVertical() const;
};

/** A container whose children run side by side (split, multi). */
class ParallelNode : public ContainerNode
{
public:
    using ContainerNode::ContainerNode;

    juce::Rectangle<int> getBoundsInGraph (juce::Point<int> topLeft) const override;
};

namespace ContainerHelpers
{
/** The container part of a node, when it is one. */
NodeContainer* asContainer (NodeBase* n);

/** Calls f for consecutive pieces of at most maxSamples samples (the whole block
    when it fits); the events go with the first piece. */
template <typename F> void forEachPiece (ProcessBlockData& d, int maxSamples, F&& f)
{
    if (maxSamples <= 0 || d.numSamples <= maxSamples)
    {
        f (d);
        return;
    }

    float* pointers[16];
    const int numChannels = juce::jmin (d.numChannels, 16);

    for (int c = 0; c < numChannels; ++c)
        pointers[c] = d.channels[c];

    ProcessBlockData piece = d;
    piece.channels = pointers;
    piece.numChannels = numChannels;

    for (int pos = 0; pos < d.numSamples; pos += maxSamples)
    {
        piece.numSamples = juce::jmin (maxSamples, d.numSamples - pos);

        for (int c = 0; c < numChannels; ++c)
            pointers[c] = d.channels[c] + pos;

        f (piece);
        piece.events = nullptr;
        piece.numEvents = 0;
    }
}
} // namespace ContainerHelpers

} // namespace scriptnode
