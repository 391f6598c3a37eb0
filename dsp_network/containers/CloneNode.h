#pragma once

#include "core/ids/NetworkTreeIds.h"
#include "core/notify/LambdaBroadcaster.h"
#include "core/valuetree/ChildListener.h"
#include "core/valuetree/PropertyListener.h"
#include "dsp_network/containers/NodeContainer.h"

#include <atomic>
#include <vector>

namespace scriptnode
{

namespace wrap
{
/** Holds the number of active clones and tells its listeners when it changes. */
class clone_manager
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void numClonesChanged (int newNumClones) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    virtual ~clone_manager() = default;

    /** Adds it once; it is told the current count every time. */
    void addNumClonesListener (Listener* l);
    void removeNumClonesListener (Listener* l);

    int getNumClones() const noexcept { return numClones.load (std::memory_order_relaxed); }

protected:
    void setActiveClones (int n);

    // Set by parameter callbacks on any thread, read by the audio thread.
    std::atomic<int> numClones { 1 };
    juce::Array<juce::WeakReference<Listener>> listeners;
};
} // namespace wrap

/** An array of equal clones, each a direct child container. "NumClones" runs
    the first clones; "SplitSignal" runs them one after the other ("Serial"), each
    from silence added to the input ("Parallel") or each on its own copy of the
    input, summed ("Copy"). Edits of synced properties and connections inside one
    clone are copied into the others through the undo manager.

    The audio thread only tries the clone data lock and drops its work while a
    writer holds it; the work buffers are sized in prepare, so no mode change
    allocates. */
class CloneNode : public SerialNode,
                  public wrap::clone_manager
{
public:
    enum SplitMode
    {
        Serial = 0,
        Parallel,
        Copy
    };

    CloneNode (DspNetwork* network, juce::ValueTree nodeTree);
    ~CloneNode() override;

    juce::String getNodeDescription() const override { return "An array of equal nodes with dynamic resizing"; }
    juce::Array<ParameterSpec> getParameterDescriptions() const override;

    bool hasDynamicChildSpecs() const override { return true; }
    juce::Colour getContainerColour() const override { return juce::Colour (0xff949494); }

    /** The show, fill and trim strip the network editor installs; null without one. */
    juce::Component* createOptionComponent() override
    {
        auto& f = getOptionComponentFactories().cloneOptions;
        return f != nullptr ? f (*this) : nullptr;
    }

    void prepare (PrepareSpecs specs) override;
    void process (ProcessBlockData& d) override;
    void processFrame (FrameData&) override {}
    void processMonoFrame (float*) override {}
    void processStereoFrame (float*) override {}
    void handleEvent (taiv::TaivEvent& e) override;
    void reset() override;

    /** The clones past "NumClones" are bypassed again after a child change. */
    void childLayoutHook (NodeBase*) override { applyCloneBypass(); }

    void setNumClones (double v);
    void setSplitSignal (double v);
    int getSplitMode() const noexcept { return splitMode.load (std::memory_order_relaxed); }

    /** Bit k set: clone k + 1 is shown in the editor. */
    const juce::BigInteger& getDisplayedClones() const noexcept { return displayedClones; }

    /** The displayed-clone bits for a text like "1-3", "2;5" (1-based); bits past
        numClones are dropped when there are clones. */
    static juce::BigInteger parseDisplayedClones (const juce::String& text, int numExisting);

    /** Same factory paths and child shapes throughout; values and ids may differ. */
    static bool cloneTreesMatch (const juce::ValueTree& a, const juce::ValueTree& b);

    juce::ValueTree getNodesTree() const { return getValueTree().getChildWithName (NetworkTreeIds::Nodes); }

    /** Sends the container after every structural change below it. */
    taiv::LambdaBroadcaster<NodeBase*> cloneChangeBroadcaster;

private:
    void cloneCountChanged();
    void structureChanged (bool wasAdded);
    void checkStructure();
    void updateDisplayedClones();
    void syncProperty (juce::ValueTree v, juce::Identifier id);
    void syncConnection (juce::ValueTree child, bool wasAdded);
    void applyCloneBypass();

    template <bool CopyInput> void processSideBySide (ProcessBlockData& d, int active);

    taiv::ReadWriteSpinLock cloneLock;
    std::atomic<int> splitMode { Copy };
    double numClonesValue = 1.0;

    std::vector<float> workBuffer, inputCopy;
    int bufferSamples = 0, bufferChannels = 0;

    juce::BigInteger displayedClones;
    juce::CachedValue<bool> showClones;

    taiv::valuetree::ChildListener cloneCountListener;
    taiv::valuetree::RecursivePropertyListener valueSyncer, uiSyncer, dataSyncer;
    taiv::valuetree::RecursiveTypedChildListener structureListener, connectionSyncer;
    taiv::valuetree::PropertyListener displayedClonesListener;

    juce::Array<juce::Identifier> idsInSync;
    bool connectionSyncBusy = false;
    bool listenersReady = false;
};

} // namespace scriptnode
