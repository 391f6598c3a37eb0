#pragma once

#include "core/util/CheckedNumber.h"
#include "core/notify/LambdaBroadcaster.h"
#include "core/threads/ReadWriteSpinLock.h"
#include "dsp_network/ProcessData.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <vector>

namespace taiv
{
class MainController;
}

namespace scriptnode
{
class NodeBase;
}

namespace scriptnode::routing
{

/** The engine's registry of named global slots: Signal slots carry audio from
    one send node to any number of receive nodes, Cable slots one control value
    in 0..1 between any number of targets. One per controller, kept in the
    controller's routing slot. The slot lists are changed and read on
    non-audio threads under a lock of their own; the audio thread only touches
    the slots it holds (push, pull, cable sends), through their try-read locks. */
class GlobalRoutingManager : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<GlobalRoutingManager>;

    /** Anything a routing viewer can list. */
    class SelectableTargetBase
    {
    public:
        virtual ~SelectableTargetBase() { masterReference.clear(); }

        /** Told when the user selects the target in a viewer. */
        virtual void selectCallback() {}
        virtual juce::String getTargetId() const = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (SelectableTargetBase)
    };

    /** A receiver of cable values. sendValue may be called on any thread that
        sends into the cable, the audio thread included. */
    class CableTargetBase : public SelectableTargetBase
    {
    public:
        ~CableTargetBase() override { masterReference.clear(); }

        virtual void sendValue (double v) = 0;
        virtual juce::Path getTargetIcon() const;

        JUCE_DECLARE_WEAK_REFERENCEABLE (CableTargetBase)
    };

    class SlotBase : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<SlotBase>;
        using TargetList = juce::Array<juce::WeakReference<SelectableTargetBase>>;

        enum class SlotType
        {
            Cable = 0,
            Signal = 1
        };

        SlotBase (const juce::String& slotId, SlotType t) : id (slotId), type (t) {}
        ~SlotBase() override = default;

        /** Drops dead entries; true when nothing uses the slot any more. */
        virtual bool cleanup() = 0;
        virtual bool isConnected() const = 0;
        virtual TargetList getTargetList() const = 0;

        const juce::String id;
        const SlotType type;
        mutable taiv::ReadWriteSpinLock lock;
    };

    using SlotType = SlotBase::SlotType;

    /** One named audio slot: the sender writes its block, receivers mix it in. */
    class Signal : public SlotBase
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<Signal>;
        static constexpr int MaxChannels = 16;

        explicit Signal (const juce::String& slotId) : SlotBase (slotId, SlotType::Signal) {}

        bool cleanup() override;
        bool isConnected() const override;
        TargetList getTargetList() const override;

        /** Makes the node the sender with its format; a null node leaves the
            slot without sender and format (a send leaving it). Empty on
            success, else the text to show. Not on the audio thread. */
        juce::String setSource (NodeBase* node, PrepareSpecs specs);
        /** Adds the receiver and compares formats: "" , "Unconnected" or a mismatch text. */
        juce::String addTarget (NodeBase* node, PrepareSpecs specs);
        void removeTarget (NodeBase* node);

        /** Silences the stored block; does nothing while a writer is busy. */
        void clear() noexcept;

        /** Audio thread: the sender's block times gain, from sample 0. Never
            writes past the slot's format; skips the block while busy. */
        void push (const ProcessBlockData& block, float gain) noexcept;

        /** Audio thread: adds the stored block times gain into the block from
            the read index (wrapping inside the stored block); the next index. */
        int pull (ProcessBlockData& block, int readIndex, float gain) noexcept;

    private:
        int pullUnlocked (ProcessBlockData& block, int readIndex, float gain) noexcept;

    public:

        /** pull, only while the slot's format fits the receiver's specs (same
            rate and channels, a block at least as long); else nothing is added
            and the read index comes back as it was. */
        int pullIfMatching (ProcessBlockData& block, int readIndex, float gain, const PrepareSpecs& receiver) noexcept;

        bool isSource (const NodeBase* node) const noexcept;
        bool hasLiveSource() const noexcept;
        const PrepareSpecs& getSourceSpecs() const noexcept { return sourceSpecs; }
        float getPeak (int channel) const noexcept { return juce::isPositiveAndBelow (channel, MaxChannels) ? peaks[channel].load (std::memory_order_relaxed) : 0.0f; }
        int getNumTargets() const noexcept { return targets.size(); }
        /** The live sender, or null; not on the audio thread (editors). */
        NodeBase* getSourceNode() const;
        /** The live receivers in connection order. */
        juce::Array<NodeBase*> getTargetNodes() const;

    private:
        bool hasFormat() const noexcept { return sourceSpecs.numChannels > 0 && sourceSpecs.sampleRate > 0.0 && sourceSpecs.blockSize > 0; }

        PrepareSpecs sourceSpecs;
        juce::HeapBlock<float> buffer;
        int capacity = 0;
        float* channels[MaxChannels] = {};
        // Written by the audio thread, shown by editors.
        std::atomic<float> peaks[MaxChannels] = {};
        juce::WeakReference<NodeBase> source;
        juce::Array<juce::WeakReference<NodeBase>> targets;
    };

    /** One named control value in 0..1, handed to every registered target. */
    class Cable : public SlotBase
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<Cable>;

        explicit Cable (const juce::String& slotId) : SlotBase (slotId, SlotType::Cable) {}

        bool cleanup() override;
        bool isConnected() const override;
        TargetList getTargetList() const override;

        /** Adds the target once and hands it the current value (also when it was there). */
        void registerTarget (CableTargetBase* target);
        /** Removes it; null removes only the dead entries. */
        void unregisterTarget (CableTargetBase* target);

        /** Registers a target that the cable keeps until it goes itself, or
            until releaseOwnedTargets picks it: a connection that outlives the
            handle which made it. */
        void registerOwnedTarget (std::unique_ptr<CableTargetBase> target);

        /** Unregisters and destroys every owned target the test picks; a send
            on another thread never meets one half gone. */
        void releaseOwnedTargets (const std::function<bool (const CableTargetBase&)>& shouldRelease);

        /** Limits the value to 0..1, keeps it and hands it to every live target
            but the sender, on this thread; a value that is no number changes
            nothing. Never allocates. */
        void sendValue (double v, CableTargetBase* sender);

        double getValue() const noexcept { return value.load(); }
        /** Seeds the value without sending it (a first target's own value). */
        void setValueWithoutSending (double v) noexcept { value.store (taiv::checkedFloat<double> (v, value.load(), 0.0, 1.0)); }
        int getNumTargets() const noexcept { return targets.size(); }

    private:
        std::atomic<double> value { 0.0 };
        juce::Array<juce::WeakReference<CableTargetBase>> targets;
        std::vector<std::unique_ptr<CableTargetBase>> ownedTargets; // changed on the caller's thread, under the lock
    };

    ~GlobalRoutingManager() override;

    /** The manager of that controller, made and stored there on first use. */
    static Ptr acquireForController (taiv::MainController* mc);

    /** The slot of that kind and id, made, appended and announced when missing. */
    SlotBase::Ptr findOrCreateSlot (SlotType type, const juce::String& id);

    /** Drops the idle slots of that kind; announces the list only when one went. */
    void removeUnconnectedSlots (SlotType type);

    juce::StringArray getSlotIds (SlotType type) const;
    juce::ReferenceCountedArray<SlotBase> getSlots (SlotType type) const;

    /** Announces (kind, ids of every slot of that kind); delivered on the
        sending thread. */
    taiv::LambdaBroadcaster<SlotType, juce::StringArray> slotListBroadcaster;

    /** The colour of every node on a slot: the id's hash at saturation 0.6,
        opaque, brightness 0.7. */
    static juce::Colour getSlotColour (const juce::String& id);
    /** Writes that colour into the node's "NodeColour". */
    static void colourNodeBySlot (NodeBase& node, const juce::String& id);

private:
    GlobalRoutingManager() = default;

    juce::ReferenceCountedArray<SlotBase>& listFor (SlotType t) noexcept { return t == SlotType::Signal ? signalSlots : cableSlots; }
    const juce::ReferenceCountedArray<SlotBase>& listFor (SlotType t) const noexcept { return t == SlotType::Signal ? signalSlots : cableSlots; }

    // Slots may be made from the script thread and the message thread at once.
    juce::CriticalSection listLock;
    juce::ReferenceCountedArray<SlotBase> signalSlots;
    juce::ReferenceCountedArray<SlotBase> cableSlots;
};

} // namespace scriptnode::routing
