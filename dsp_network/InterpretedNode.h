#pragma once

#include "dsp_network/NodeEditorRegistry.h"
#include "dsp_network/OpaqueNode.h"
#include "dsp_network/WrapperNode.h"

#include <type_traits>

namespace scriptnode
{

/** Holds the wrapped object of an interpreted node and builds the node's
    parameters from the object's descriptions. */
template <typename W> class InterpretedNodeBase
{
public:
    InterpretedNodeBase() = default;
    explicit InterpretedNodeBase (const std::atomic<bool>* networkProfilingFlag) noexcept : profilingFlag (networkProfilingFlag) {}
    virtual ~InterpretedNodeBase() = default;
    virtual void createParametersFromDescriptions() = 0;

protected:
    const std::atomic<bool>* profilingFlag = nullptr;

    // On a line of its own: the bypass flag, the object pointer, the block entry
    // and a small inline object then take two lines, whatever comes before.
    alignas (64) W obj;
};

/** Builds a node of class N around an object of type T: the object, its table
    and descriptions, its initialise call, then the node's parameters. */
template <typename N, typename T, bool Polyphonic> NodeBase* createInterpretedNode (DspNetwork* n, juce::ValueTree t)
{
    auto* node = new N (n, t);
    node->getOpaqueNode().template create<T>();
    node->getOpaqueNode().isPolyphonic = Polyphonic;
    node->getOpaqueNode().initialise (node);
    node->createParametersFromDescriptions();

    // The editors live in the layer that draws; it registers them by object type.
    // A modulation source without an editor of its own still needs a handle:
    // its cables are drawn from it.
    node->extraComponentFactory = [] (void* o, taiv::PooledUIUpdater* u) -> juce::Component*
    {
        if constexpr (std::is_base_of_v<ModulationSourceNode, N>)
            return NodeEditorRegistry::createForSource (typeid (T), o, u);
        else
            return NodeEditorRegistry::create (typeid (T), o, u);
    };

    return node;
}

/** Measures a block while the network profiles; reads the clock only then. */
struct ScopedCpuMeasure
{
    ScopedCpuMeasure (NodeBase& n, const std::atomic<bool>* profilingFlag, int numSamples) noexcept
        : node (n), samples (numSamples),
          active (profilingFlag != nullptr && profilingFlag->load (std::memory_order_relaxed))
    {
        if (active)
            start = juce::Time::getMillisecondCounterHiRes();
    }

    ~ScopedCpuMeasure()
    {
        if (active)
            node.updateCpuUsage (juce::Time::getMillisecondCounterHiRes() - start, samples);
    }

    NodeBase& node;
    int samples;
    bool active;
    double start = 0.0;
};

/** A library node without a modulation output, running through an opaque node.
    Hard bypass: a bypassed node leaves blocks alone and skips reset; events still
    reach the object. */
class InterpretedNode : public WrapperNode,
                        public InterpretedNodeBase<bypass::simple<OpaqueNode>>
{
public:
    InterpretedNode (DspNetwork* network, juce::ValueTree nodeTree);
    ~InterpretedNode() override;

    /** The creation function of a node type T (the contract of every family). */
    template <typename T, bool Polyphonic = false> static NodeBase* createNode (DspNetwork* n, juce::ValueTree t)
    {
        return createInterpretedNode<InterpretedNode, T, Polyphonic> (n, t);
    }

    void process (ProcessBlockData& d) final
    {
        ScopedCpuMeasure m (*this, profilingFlag, d.numSamples);

        if (! obj.isBypassed())
            obj.obj.process (d);
    }

    void processFrame (FrameData& f) final
    {
        if (obj.isBypassed())
            return;

        if (f.numChannels == 1)
            obj.obj.processMonoFrame (f.data);
        else if (f.numChannels == 2)
            obj.obj.processStereoFrame (f.data);
    }

    void processMonoFrame (float* f) final { if (! obj.isBypassed()) obj.obj.processMonoFrame (f); }
    void processStereoFrame (float* f) final { if (! obj.isBypassed()) obj.obj.processStereoFrame (f); }

    // A block is the bypass check and the object's entry (measured only while profiling).
    DirectLeaf* getDirectLeaf() noexcept final { return &obj; }

    void prepare (PrepareSpecs specs) override;
    void reset() final { if (! obj.isBypassed()) obj.obj.reset(); }
    void handleEvent (taiv::TaivEvent& e) final { obj.obj.handleEvent (e); }
    bool isProcessingTaivEvent() const override { return obj.obj.isProcessingEvents; }

    juce::String getNodeDescription() const override { return obj.obj.description; }
    juce::Array<ParameterSpec> getParameterDescriptions() const override { return obj.obj.getParameterList(); }
    void setBypassed (bool b) override;
    bool isPolyphonic() const override { return obj.obj.isPolyphonic; }
    void* getObjectPtr() override { return obj.obj.getObjectPtr(); }

    void createParametersFromDescriptions() override { buildParameters (obj.obj.getParameterList()); }

    OpaqueNode& getOpaqueNode() noexcept { return obj.obj; }

    /** Whether a block of per-sample values of this parameter can be handed
        over at once (processParameterStream). */
    bool canProcessParameterStream (int parameterIndex) const noexcept
    {
        return obj.obj.streamFunc != nullptr && obj.obj.streamedParameter == parameterIndex;
    }

    /** The block frame by frame, the streamed parameter set to values[i] before
        frame i wherever sent[i]; the object's parameter is left as it was (the
        caller sets the last value). A bypassed node leaves the audio alone. */
    void processParameterStream (ProcessBlockData& d, const double* values, const uint8_t* sent) noexcept
    {
        if (! obj.isBypassed())
            obj.obj.processParameterStream (d, values, sent);
    }
};

/** A library node with a modulation output (dynamics, envelopes, ...): after each
    block, frame or event it asks the object for a new value and sends it. */
class InterpretedModNode : public ModulationSourceNode,
                           public InterpretedNodeBase<bypass::simple<wrap::mod<parameter::dynamic_base_holder, OpaqueNode>>>
{
public:
    InterpretedModNode (DspNetwork* network, juce::ValueTree nodeTree);
    ~InterpretedModNode() override;

    template <typename T, bool Polyphonic = false> static NodeBase* createNode (DspNetwork* n, juce::ValueTree t)
    {
        return createInterpretedNode<InterpretedModNode, T, Polyphonic> (n, t);
    }

    void process (ProcessBlockData& d) final
    {
        ScopedCpuMeasure m (*this, profilingFlag, d.numSamples);

        if (! obj.isBypassed())
        {
            obj.obj.obj.process (d);
            checkModulation();
        }
    }

    void processFrame (FrameData& f) final
    {
        if (obj.isBypassed())
            return;

        if (f.numChannels == 1)
        {
            obj.obj.obj.processMonoFrame (f.data);
            checkModulation();
        }
        else if (f.numChannels == 2)
        {
            obj.obj.obj.processStereoFrame (f.data);
            checkModulation();
        }
    }

    void processMonoFrame (float* f) final { if (! obj.isBypassed()) { obj.obj.obj.processMonoFrame (f); checkModulation(); } }
    void processStereoFrame (float* f) final { if (! obj.isBypassed()) { obj.obj.obj.processStereoFrame (f); checkModulation(); } }

    void prepare (PrepareSpecs specs) override;
    void reset() final { if (! obj.isBypassed()) { obj.obj.obj.reset(); checkModulation(); } }
    void handleEvent (taiv::TaivEvent& e) final { obj.obj.obj.handleEvent (e); checkModulation(); }
    bool isProcessingTaivEvent() const override { return obj.obj.obj.isProcessingEvents; }

    juce::String getNodeDescription() const override { return obj.obj.obj.description; }
    juce::Array<ParameterSpec> getParameterDescriptions() const override { return obj.obj.obj.getParameterList(); }
    void setBypassed (bool b) override;
    bool isPolyphonic() const override { return obj.obj.obj.isPolyphonic; }
    void* getObjectPtr() override { return obj.obj.obj.getObjectPtr(); }
    bool usesNormalisedModulation() const override { return obj.obj.obj.normalisedModulation; }
    parameter::dynamic_base_holder* getModulationTargetHolder() override { return &obj.obj.p; }

    void createParametersFromDescriptions() override { buildParameters (obj.obj.obj.getParameterList()); }

    OpaqueNode& getOpaqueNode() noexcept { return obj.obj.obj; }

    /** The frames of a block in place, without sending: whether a value went out
        after each frame, and which, is written to `sent` and `values`. A bypassed
        node leaves the audio and sends nothing. */
    void processFramesRecording (float* const* channels, int numChannels, int numSamples,
                                 double* values, uint8_t* sent) noexcept
    {
        if (obj.isBypassed() || (numChannels != 1 && numChannels != 2))
        {
            std::fill (sent, sent + numSamples, uint8_t (0));
            return;
        }

        auto& o = obj.obj.obj;

        if (o.recordFunc != nullptr)
        {
            ProcessBlockData d;
            d.channels = const_cast<float**> (channels);
            d.numChannels = numChannels;
            d.numSamples = numSamples;
            o.processRecording (d, values, sent);
            return;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            double v = 0.0;

            if (numChannels == 2)
            {
                float frame[2] = { channels[0][i], channels[1][i] };
                o.processStereoFrame (frame);
                channels[0][i] = frame[0];
                channels[1][i] = frame[1];
            }
            else
            {
                o.processMonoFrame (channels[0] + i);
            }

            sent[i] = o.handleModulation (v) > 0 ? 1 : 0;
            values[i] = v;
        }
    }

    /** The holder its values go out through. */
    parameter::dynamic_base_holder& getOutput() noexcept { return obj.obj.p; }

private:
    void checkModulation() noexcept
    {
        double v = 0.0;

        if (obj.obj.obj.handleModulation (v) > 0)
            obj.obj.p.call (v);
    }
};

/** A control node: its output is a holder inside the object, found through a
    plain function. No bypass, no measurement. */
class InterpretedCableNode : public ModulationSourceNode,
                             public InterpretedNodeBase<OpaqueNode>
{
public:
    using HolderFunction = parameter::dynamic_base_holder* (*) (void* object);

    InterpretedCableNode (DspNetwork* network, juce::ValueTree nodeTree);
    ~InterpretedCableNode() override;

    template <typename T> static NodeBase* createNode (DspNetwork* n, juce::ValueTree t)
    {
        auto* node = new InterpretedCableNode (n, t);
        auto* typed = node->getOpaqueNode().template create<T>();
        juce::ignoreUnused (typed);
        node->modulationHolderFunction = [] (void* o) -> parameter::dynamic_base_holder* { return &static_cast<T*> (o)->getParameter(); };
        node->getOpaqueNode().initialise (node);
        node->createParametersFromDescriptions();
        return node;
    }

    void process (ProcessBlockData& d) final { obj.process (d); }
    void processFrame (FrameData& f) final { obj.processMonoFrame (f.data); }
    void prepare (PrepareSpecs specs) override;
    void reset() final {}
    void handleEvent (taiv::TaivEvent& e) final { obj.handleEvent (e); }
    bool isProcessingTaivEvent() const override { return obj.isProcessingEvents; }

    juce::String getNodeDescription() const override { return obj.description; }
    juce::Array<ParameterSpec> getParameterDescriptions() const override { return obj.getParameterList(); }
    bool isPolyphonic() const override { return obj.isPolyphonic; }
    void* getObjectPtr() override { return obj.getObjectPtr(); }
    bool usesNormalisedModulation() const override { return obj.normalisedModulation; }
    parameter::dynamic_base_holder* getModulationTargetHolder() override
    {
        return modulationHolderFunction != nullptr ? modulationHolderFunction (getObjectPtr()) : nullptr;
    }

    void createParametersFromDescriptions() override { buildParameters (obj.getParameterList()); }

    OpaqueNode& getOpaqueNode() noexcept { return obj; }

    HolderFunction modulationHolderFunction = nullptr;
};

} // namespace scriptnode
