#pragma once

#include <array>

#include "dsp_network/DynamicParameter.h"
#include "dsp_network/HelpManager.h"
#include "dsp_network/NetworkError.h"
#include "dsp_network/ParameterRange.h"
#include "dsp_network/ProcessData.h"
#include "dsp_network/PropertyWatcher.h"
#include "script_objects/ScriptingObject.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace juce
{
class Component;
}

namespace scriptnode
{

class DspNetwork;
class Parameter;
class OpaqueNode;

namespace bypass
{
template <typename T> struct simple;
}

/** A plain leaf's wrapped object with its hard-bypass flag. */
using DirectLeaf = bypass::simple<OpaqueNode>;

/** The network's signal display as processing sees it. The editor sets the
    switch; at the start of every block the network writes the number of the
    block its nodes measure, 0 while the switch is off, so a container checks
    one value per block and a node run in several pieces (sub-blocks, frames)
    can tell a new block from a further piece of the same one. */
struct SignalDisplayState
{
    std::atomic<bool> enabled { false };
    std::atomic<uint32_t> measuredBlock { 0 };
};

/** The base of every node of a DSP network: the live object of one "Node" tree.
    The tree holds everything persistent; the node caches what processing reads
    (bypass, specs) in plain atomics, owns its parameters and is a script object.
    Built, edited and prepared on the editing thread; process, processFrame,
    handleEvent and reset run on the audio thread and never allocate or lock. */
class NodeBase : public taiv::ConstScriptingObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<NodeBase>;
    using List = juce::ReferenceCountedArray<NodeBase>;

    /** Owns a network's root node and the list of every node created for it. */
    class Holder
    {
    public:
        virtual ~Holder() { masterReference.clear(); }

        NodeBase* getRootNode() const noexcept { return root.get(); }
        const List& getNodeList() const noexcept { return nodes; }

    protected:
        friend class DspNetwork;
        Ptr root;
        List nodes;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Holder)
    };

    /** The callable target of a "Bypassed" connection: a value from 0.5 to 1.0
        keeps the soft-bypass container active, anything else (NaN included)
        bypasses it. Holds the node weakly; called on any thread. */
    class DynamicBypassParameter : public parameter::dynamic_base
    {
    public:
        explicit DynamicBypassParameter (NodeBase* node);
        ~DynamicBypassParameter() override;

        void call (double v) noexcept override;

        bool isBypassed() const noexcept { return bypassed.load (std::memory_order_relaxed); }

    private:
        std::atomic<bool> bypassed { false };
        juce::WeakReference<NodeBase> node;
        juce::Range<double> enabledRange { 0.5, 1.0 };
        juce::String savedSource;
    };

    NodeBase (DspNetwork* rootNetwork, juce::ValueTree nodeTree);
    ~NodeBase() override;

    juce::Identifier getObjectName() const override { return "Node"; }

    // Processing interface ---------------------------------------------------

    virtual void process (ProcessBlockData& data) = 0;
    virtual void prepare (PrepareSpecs specs);
    virtual void processFrame (FrameData& frame) = 0;

    /** Calls f with this node (containers visit their children too); true stops. */
    virtual bool forEach (const std::function<bool (juce::WeakReference<NodeBase>)>& f);

    /** A plain leaf's wrapped object, which a container may run without a
        virtual call while the network does not profile; null for every node that
        does more than bypass and process in a block. Editing thread. */
    virtual DirectLeaf* getDirectLeaf() noexcept { return nullptr; }

    virtual void processMonoFrame (float* frame);
    virtual void processStereoFrame (float* frame);
    virtual bool isProcessingTaivEvent() const { return false; }
    virtual void handleEvent (taiv::TaivEvent&) {}
    virtual void reset() = 0;

    // Description and editor geometry ------------------------------------------

    virtual juce::String getNodeDescription() const { return {}; }
    virtual juce::Rectangle<int> getBoundsInGraph (juce::Point<int> topLeft) const;
    virtual juce::Array<ParameterSpec> getParameterDescriptions() const { return {}; }
    virtual juce::var addConnectionTo (Parameter& target, const juce::var& sourceInfo);
    virtual void setCurrentBlockSize (int numSamples) { currentBlockSize.store (numSamples, std::memory_order_relaxed); }
    virtual void setBypassed (bool shouldBeBypassed);
    virtual bool isPolyphonic() const { return false; }
    virtual juce::Point<int> getExtraComponentSize() const { return {}; }

    /** A stored colour ("NodeColour", a comment's colour) as a colour: a
        number, or text in hex after "0x" or in decimal. */
    static juce::Colour colourFromVar (const juce::var& v);

    /** A new editor component of the node, owned by the caller, made by the
        factory the network editor installs; null while none is installed.
        Message thread. */
    virtual juce::Component* createComponent();

    using ComponentFactory = std::function<juce::Component* (NodeBase&)>;
    static void setComponentFactory (ComponentFactory f);

    /** The network this node embeds, or null (every node type so far). */
    virtual DspNetwork* getEmbeddedNetwork() const { return nullptr; }

    /** The model of the node's comment bubble. */
    HelpManager& getHelpManager() noexcept { return helpManager; }

    // Tree, parameters, properties -----------------------------------------------

    DspNetwork* getRootNetwork() const;
    juce::ValueTree getValueTree() const { return data; }
    juce::String getId() const;
    const juce::String& getInitialId() const noexcept { return initialId; }

    /** Builds one parameter per description, checking the stored list (error 7). */
    void buildParameters (const juce::Array<ParameterSpec>& descriptions);
    /** The callback object of a description: it hands values from threads
        that may not touch the node to the network's pending changes, unless
        the description guards itself. */
    parameter::dynamic_base::Ptr createParameterCallback (const ParameterSpec& description) const;
    /** Drops the changes still waiting for the node's parameters; a node calls
        it before the objects its callbacks reach die. */
    void forgetPendingChanges() noexcept;
    /** Inserts at the position of its element among the "Parameter" children. */
    void insertParameter (Parameter* p);
    void removeParameter (int index);

    Parameter* getParameterFromIndex (int index) const;
    Parameter* getParameterFromName (const juce::String& id) const;
    int getNumParameters() const noexcept { return parameters.size(); }

    bool isBypassed() const noexcept { return bypassed.load (std::memory_order_relaxed); }

    /** Counts every change of any node's bypass state in the process, after the
        flags are stored: a plan that worked out which steps run keeps its list
        while the count stays the same. */
    static uint32_t getBypassChangeCount() noexcept { return bypassChangeCount().load (std::memory_order_acquire); }

    double getCpuUsage() const noexcept { return cpuUsage.load (std::memory_order_relaxed); }
    int getCurrentBlockSize() const noexcept { return currentBlockSize.load (std::memory_order_relaxed); }

    /** The last signal peaks per channel (up to 16) that the editor's moving
        arrows follow while the network's signal display is on: the largest
        magnitude of the last measured block as it entered and left the node;
        0 until a block is measured. Out-of-range channels read 0 and write
        nothing. Read on any thread. */
    static constexpr int MaxPeakChannels = 16;
    float getInputPeak (int channel) const noexcept;
    float getOutputPeak (int channel) const noexcept;
    void setSignalPeaks (int channel, float inputPeak, float outputPeak) noexcept;

    /** Audio thread, while the signal display measures block number `block`
        (never 0): the largest magnitude of each channel of the block (or frame)
        entering or leaving the node. A new block number replaces the peaks;
        further pieces of the same block raise them. Never allocates. */
    void recordInputPeaks (const ProcessBlockData& d, uint32_t block) noexcept;
    void recordOutputPeaks (const ProcessBlockData& d, uint32_t block) noexcept;
    void recordFramePeaks (const float* frame, int numChannels, uint32_t block, bool isOutput) noexcept;

    /** A frame (1 or 2 channels) while the signal display measures block
        `block`: the node's frame path between the records of its own peaks.
        Chains and splits record their children's too, so a per-sample
        container's whole subtree of them shows its signal. Audio thread. */
    virtual void processMeasuredFrame (float* frame, int numChannels, uint32_t block) noexcept;

    /** Measures the block's time while the network profiles; reads nothing else. */
    void updateCpuUsage (double elapsedMilliseconds, int numSamples) noexcept;

    /** Sets "Value" of the existing "Property" child of that id; creates nothing. */
    void setNodeProperty (const juce::Identifier& id, const juce::var& value);
    juce::var getNodeProperty (const juce::Identifier& id) const;

    /** Throws error 1 unless the node may receive MIDI (polyphonic network or a
        "midichain" above it). */
    static void checkMidiParent (NodeBase* node);

    NodeBase* findParentNode() const;
    /** Detaching (null) also drops the recorded errors of this node and of every
        node below it, except the mode and soft-bypass kinds. */
    void setParentNode (NodeBase* newParent);

    juce::ValueTree getModulationTargetTree();

    /** The script method "connectToBypass": connects a macro parameter
        ("container.Param", or {ID, ParameterId}) or an output ({ID, ParameterId,
        SwitchTarget: true}) to this node's bypass state; a source that does not
        resolve removes this node's bypass connection instead. */
    void connectToBypass (const juce::var& source);

    /** "container.Param", "node[2]", the source id alone or empty; cached. */
    juce::String getDynamicBypassSource();

    /** The only node type a "Bypassed" connection can switch. */
    static bool isSoftBypassNode (const NodeBase* node);

    /** A node of the container family (macro parameters and bypass sources live there). */
    bool isContainer() const;
    juce::ValueTree getPropertyTree();
    /** The stored "Value" of that property as a Value that writes with undo and
        notifies at once; an unbound Value when the node has no such property. */
    juce::Value getNodePropertyAsValue (const juce::Identifier& id);

    const PrepareSpecs& getLastSpecs() const noexcept { return lastSpecs; }

    /** Raised while setParent moves the node (parameters and cables keep their links). */
    void setMoveFlags (bool isMoving) noexcept { parameterMoveFlag = isMoving; cableMoveFlag = isMoving; }
    /** True while this node or a node above it is being moved. */
    bool isBeingMoved (bool cable) const;

    juce::UndoManager* getUndoManager() const;

    juce::ReferenceCountedArray<Parameter> parameters;

    /** The id as the network last saw it, so a rename knows the old one. */
    juce::String currentId;

protected:
    juce::ValueTree data;
    PrepareSpecs lastSpecs;

    /** The node script methods that need more than one call (reset inside the
        network's write scope, or as an entry on the audio thread; the graph
        move; macro-parameter creation; the child list). */
    void resetFromScript();
    void setParentFromScript (const juce::var& parent, int indexInParent);
    juce::var getParameterFromScript (const juce::var& key);
    void collectChildNodes (juce::Array<juce::var>& list, bool recursive);

private:
    void registerScriptMethods();

    std::atomic<int> currentBlockSize { 0 };
    bool parameterMoveFlag = false;
    juce::String dynamicBypassSource;
    PropertyWatcher bypassListener;
    static std::atomic<uint32_t>& bypassChangeCount() noexcept
    {
        static std::atomic<uint32_t> count { 0 };
        return count;
    }

    std::atomic<bool> bypassed { false };
    juce::WeakReference<Holder> network;
    std::atomic<double> cpuUsage { 0.0 };
    std::array<std::atomic<float>, MaxPeakChannels> inputPeaks {}, outputPeaks {};
    uint32_t inputPeakBlock = 0, outputPeakBlock = 0; // audio thread only
    bool cableMoveFlag = false;
    juce::String initialId;
    juce::WeakReference<NodeBase> parentNode;
    HelpManager helpManager;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeBase)
    JUCE_DECLARE_NON_COPYABLE (NodeBase)
};

} // namespace scriptnode
