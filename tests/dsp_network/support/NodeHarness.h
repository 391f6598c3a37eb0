#pragma once

#include "controller/MainController.h"
#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/DynamicParameter.h"
#include "dsp_network/Parameter.h"
#include "dsp_network/WrapperNode.h"
#include "dsp_network/data/DataSlots.h"
#include "tests/dsp_network/support/NetworkEntries.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace scriptnode::test
{

/** A module stand-in owning the harness network. */
struct HarnessHolder : public DspNetwork::Holder
{
    explicit HarnessHolder (taiv::MainController* c) : mc (c) {}
    taiv::MainController* getNetworkController() override { return mc; }
    bool isPolyphonic() const override { return poly; }

    taiv::MainController* mc;
    bool poly = false;
};

/** Gives the holder one network, the given "Network" tree, as a module's state would. */
inline void restoreSingleNetwork (DspNetwork::Holder& holder, const juce::ValueTree& networkTree)
{
    juce::ValueTree state ("Processor");
    juce::ValueTree list ("Networks");
    list.addChild (networkTree, -1, nullptr);
    state.addChild (list, -1, nullptr);
    holder.restoreNetworks (state);
}

/** A parameter target that records every value it is sent. Reserve before an
    allocation-counted run: recording past the capacity allocates. */
struct CapturingTarget : public parameter::dynamic_base
{
    CapturingTarget() { values.reserve (4096); }

    void call (double v) noexcept override
    {
        dynamic_base::call (v);
        values.push_back (v);
    }

    double last() const { return values.empty() ? 0.0 : values.back(); }

    std::vector<double> values;
};

/** One node under test as the root of a network in a test holder: created by
    factory path from the built-in families, prepared and processed by hand, in
    blocks or frame by frame; voice index and all-voice writer set from the test. */
class NodeHarness
{
public:
    explicit NodeHarness (const juce::String& factoryPath, bool polyphonic = false,
                          const juce::String& nodeId = "node")
        : NodeHarness (makeNodeTree (factoryPath, nodeId), polyphonic)
    {
    }

    /** The node, with whatever it holds (children, parameters), from its tree. */
    explicit NodeHarness (const juce::ValueTree& nodeTree, bool polyphonic = false)
        : holder (&mc)
    {
        namespace ids = NetworkTreeIds;
        holder.poly = polyphonic;

        juce::ValueTree net (ids::Network);
        net.setProperty (ids::ID, "harness", nullptr);
        net.setProperty ("AllowPolyphonic", polyphonic, nullptr);
        net.addChild (nodeTree, -1, nullptr);
        restoreSingleNetwork (holder, net);
    }

    static juce::ValueTree makeNodeTree (const juce::String& factoryPath, const juce::String& nodeId)
    {
        namespace ids = NetworkTreeIds;
        juce::ValueTree node (ids::Node);
        node.setProperty (ids::ID, nodeId, nullptr);
        node.setProperty (ids::FactoryPath, factoryPath, nullptr);
        return node;
    }

    DspNetwork& network() { return *holder.getActiveNetwork(); }
    NodeBase* node() { return network().getRootNode(); }

    /** The node's object, when the node wraps one of type T. */
    template <typename T> T* object()
    {
        if (auto* w = dynamic_cast<WrapperNode*> (node()))
            return static_cast<T*> (w->getObjectPtr());

        return nullptr;
    }

    /** The node's data slot, or null. */
    data::pimpl::dynamic_base* slot() { return data::getDataSlot (node()); }

    /** The embedded object of the node's data slot, when it is of class D. */
    template <typename D> D* embeddedData()
    {
        if (auto* s = slot())
            return dynamic_cast<D*> (s->getInternalData());

        return nullptr;
    }

    /** The ids of one item list of a family's factory, joined with commas. */
    juce::String factoryItemIds (const juce::Identifier& family, bool polyphonic)
    {
        juce::StringArray ids;

        if (auto* f = network().getFactory (family))
            for (auto& i : polyphonic ? f->getPolyItems() : f->getMonoItems())
                ids.add (i.id.toString());

        return ids.joinIntoString (",");
    }

    Parameter* parameter (const juce::String& name) { return node()->getParameterFromName (name); }

    /** Sets a parameter as a script does, then lets it reach the node as the
        audio thread's next entry would: a prepared network's node gets a value
        from a thread that does not render only there. */
    void setParameter (const juce::String& name, double value)
    {
        if (auto* p = parameter (name))
            p->setValueSync (value);
        else
            ADD_FAILURE() << "no parameter " << name;

        applyWaitingChanges();
    }

    /** What the audio thread does first when it enters the nodes: the changes
        other threads left for it reach them. */
    void applyWaitingChanges() { test::applyWaitingChanges (network()); }

    void prepare (double sampleRate, int blockSize, int numChannels)
    {
        network().setNumChannels (numChannels);
        network().prepareToPlay (sampleRate, (double) blockSize);
    }

    /** Runs the buffer through the network in one block. */
    void process (juce::AudioBuffer<float>& b)
    {
        ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, b.getNumSamples(), 0, b.getNumChannels() };
        network().process (d);
    }

    /** Runs the buffer through the node one frame at a time, inside one entry
        as a frame container inside a block. */
    void processFrames (juce::AudioBuffer<float>& b)
    {
        DspNetwork::AudioEntry entry (network());
        float frame[16] = {};
        const int numChannels = juce::jmin (16, b.getNumChannels());

        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            for (int c = 0; c < numChannels; ++c)
                frame[c] = b.getSample (c, i);

            FrameData f { frame, numChannels };
            node()->processFrame (f);

            for (int c = 0; c < numChannels; ++c)
                b.setSample (c, i, frame[c]);
        }
    }

    /** Sends the node's modulation output to `target` (null disconnects). Call it
        after `prepare`: preparing rebuilds the output from the node's connections. */
    bool connectModulationOutput (parameter::dynamic_base::Ptr target)
    {
        if (auto* m = dynamic_cast<ModulationSourceNode*> (node()))
            if (auto* h = m->getModulationTargetHolder())
            {
                h->setParameter (nullptr, target);
                return true;
            }

        return false;
    }

    snex::Types::PolyHandler& voices() { return *network().getPolyHandler(); }

    /** Renders as the given voice for its lifetime (-1: outside any voice). */
    struct ScopedVoice
    {
        ScopedVoice (NodeHarness& h, int voice) : handler (h.voices()), previous (handler.getVoiceIndex())
        {
            handler.setVoiceIndex (voice);
        }

        ~ScopedVoice() { handler.setVoiceIndex (previous); }

        snex::Types::PolyHandler& handler;
        int previous;
    };

    /** Makes the calling thread the writer to every voice for its lifetime. */
    using ScopedAllVoices = snex::Types::PolyHandler::ScopedAllVoiceSetter;

    taiv::MainController mc;
    HarnessHolder holder;
};

/** A buffer of `numChannels` × `numSamples` holding `value` everywhere. */
inline juce::AudioBuffer<float> constantBuffer (int numChannels, int numSamples, float value)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, numSamples);

    return b;
}

} // namespace scriptnode::test
