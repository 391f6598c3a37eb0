#pragma once

#include "core/util/CheckedNumber.h"
#include "dsp_network/NodeBase.h"
#include "dsp_network/NodeProperty.h"
#include "dsp_network/WrapperNode.h"
#include "dsp_network/routing/GlobalRoutingManager.h"

#include <limits>

namespace scriptnode::routing
{

/** The slot connection shared by the global send and receive nodes. The
    connection changes under the write side of connectionLock on the editing
    thread; processing only tries its read side and skips while it is busy. */
class GlobalRoutingNodeBase : public NodeBase,
                              public GlobalRoutingManager::SelectableTargetBase
{
public:
    /** The slot selector with a meter and status line the network editor shows
        under the node; built by the interface. */
    class Editor;

    GlobalRoutingNodeBase (DspNetwork* network, juce::ValueTree nodeTree);
    ~GlobalRoutingNodeBase() override;

    void prepare (PrepareSpecs specs) override;
    void processFrame (FrameData&) override {}

    juce::String getNodeDescription() const override { return "Send the signal anywhere in TAIV!"; }
    juce::Rectangle<int> getBoundsInGraph (juce::Point<int> topLeft) const override { return { topLeft.x, topLeft.y, 256, 250 }; }
    juce::Array<ParameterSpec> getParameterDescriptions() const override;

    juce::String getTargetId() const override;
    void selectCallback() override {}

    virtual float getGainValue() const = 0;
    virtual bool isSource() const = 0;

    /** The text of the last connection attempt: empty when fine. */
    juce::String getLastResult() const;
    GlobalRoutingManager::Signal::Ptr getCurrentSlot() const { return currentSlot; }
    GlobalRoutingManager::Ptr getManager() const { return manager; }
    /** Editors read the slot under its read side. */
    taiv::ReadWriteSpinLock& getConnectionLock() noexcept { return connectionLock; }
    /** The specs of the last prepare (all zero before). */
    PrepareSpecs getConnectionSpecs() const noexcept { return connectionSpecs; }

protected:
    /** Called once the class part exists: binds "Connection" and connects. */
    void initialiseConnection();
    virtual void setValue (double v) = 0;

    void updateConnection (const juce::var& newId);
    juce::String connect (PrepareSpecs specs);

    taiv::ReadWriteSpinLock connectionLock;
    GlobalRoutingManager::Signal::Ptr currentSlot;
    GlobalRoutingManager::Ptr manager;
    NodePropertyT<juce::String> slotId { "Connection", juce::String() };
    PrepareSpecs connectionSpecs;

    // False while the slot refused this node (another live sender): it then writes nothing.
    std::atomic<bool> accepted { false };

private:
    juce::CriticalSection resultLock;
    juce::String lastResult;

    JUCE_DECLARE_WEAK_REFERENCEABLE (GlobalRoutingNodeBase)
};

/** "global_send": writes its block times "Value" into its slot and passes it on unchanged. */
class GlobalSendNode : public GlobalRoutingNodeBase
{
public:
    GlobalSendNode (DspNetwork* network, juce::ValueTree nodeTree);
    ~GlobalSendNode() override;

    static NodeBase* createNode (DspNetwork* n, juce::ValueTree t);

    void process (ProcessBlockData& data) override;
    void reset() override;

    float getGainValue() const override { return 1.0f; }
    bool isSource() const override { return true; }

protected:
    /** A gain that is no number keeps the last one (0/0 from a script or a modulation). */
    void setValue (double v) override
    {
        constexpr auto maxGain = std::numeric_limits<float>::max();
        gain.store (taiv::checkedFloat (v, gain.load (std::memory_order_relaxed), -maxGain, maxGain), std::memory_order_relaxed);
    }

private:
    std::atomic<float> gain { 1.0f };
};

/** "global_receive": adds its slot's block times "Value" into its own block.
    NV 256 keeps a gain and a read position per voice. */
template <int NV>
class GlobalReceiveNode : public GlobalRoutingNodeBase
{
public:
    GlobalReceiveNode (DspNetwork* network, juce::ValueTree nodeTree);
    ~GlobalReceiveNode() override;

    static NodeBase* createNode (DspNetwork* n, juce::ValueTree t);

    void prepare (PrepareSpecs specs) override;
    void process (ProcessBlockData& data) override;
    void reset() override;
    void handleEvent (taiv::TaivEvent& e) override;
    bool isProcessingTaivEvent() const override { return NV > 1; }
    bool isPolyphonic() const override { return NV > 1; }

    float getGainValue() const override { return gain[0].load (std::memory_order_relaxed); }
    bool isSource() const override { return false; }

    int getReadIndex (int voice = 0) const noexcept { return readIndex[juce::jlimit (0, NV - 1, voice)]; }

protected:
    void setValue (double v) override;

private:
    int currentVoice() const noexcept;

    snex::Types::PolyHandler* polyHandler = nullptr;
    std::atomic<float> gain[NV];
    int readIndex[NV] = {};
};

/** "global_cable": its "Value" goes into a named cable; values from the cable
    leave through its modulation output. Processes no audio. */
class GlobalCableNode : public ModulationSourceNode,
                        public GlobalRoutingManager::CableTargetBase
{
public:
    /** The cable selector with a value meter the network editor shows under
        the node; built by the interface. */
    class Editor;

    GlobalCableNode (DspNetwork* network, juce::ValueTree nodeTree);
    ~GlobalCableNode() override;

    static NodeBase* createNode (DspNetwork* n, juce::ValueTree t);

    void process (ProcessBlockData&) override {}
    void processFrame (FrameData&) override {}
    void reset() override {}

    juce::Rectangle<int> getBoundsInGraph (juce::Point<int> topLeft) const override { return { topLeft.x, topLeft.y, 256, 234 }; }
    juce::Array<ParameterSpec> getParameterDescriptions() const override;
    void* getObjectPtr() override { return this; }
    bool usesNormalisedModulation() const override { return true; }
    parameter::dynamic_base_holder* getModulationTargetHolder() override { return &output; }

    void selectCallback() override {}
    juce::String getTargetId() const override;
    void sendValue (double v) override { output.call (v); }

    /** The "Value" callback: kept, then sent into the cable unless a
        connection change is under way. */
    void setValue (double v);

    float getLastValue() const noexcept { return lastValue.load(); }
    GlobalRoutingManager::Cable::Ptr getCurrentCable() const { return currentCable; }
    GlobalRoutingManager::Ptr getManager() const { return manager; }
    taiv::ReadWriteSpinLock& getConnectionLock() noexcept { return connectionLock; }

private:
    void updateConnection (const juce::var& newId);

    taiv::ReadWriteSpinLock connectionLock;
    GlobalRoutingManager::Cable::Ptr currentCable;
    GlobalRoutingManager::Ptr manager;
    NodePropertyT<juce::String> slotId { "Connection", juce::String() };
    parameter::dynamic_base_holder output;
    std::atomic<float> lastValue { 0.0f };

    JUCE_DECLARE_WEAK_REFERENCEABLE (GlobalCableNode)
};

/** "owning network.node (Node)": how node targets name themselves in viewers. */
juce::String getNodeTargetId (const NodeBase& node);

} // namespace scriptnode::routing
