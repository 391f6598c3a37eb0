/*
 * Routing tests describe nodes as value trees, nest them in a chain and hand the root to a network
 * that lives on a controller the test supplies. Passing the same controller to several networks is
 * what lets their global slots meet. A network must be prepared before it processes, and
 * processing works in place on the caller's buffer. The small recorders keep slot lists and cable
 * values as plain data, so a test can compare them afterwards.
 */
#pragma once

#include "dsp_network/routing/GlobalRoutingManager.h"
#include "dsp_network/routing/GlobalRoutingNodes.h"
#include "dsp_network/routing/LocalRouting.h"
#include "dsp_network/routing/RoutingNodes.h"
#include "tests/dsp_network/support/NodeHarness.h"

#include <atomic>
#include <initializer_list>
#include <thread>
#include <utility>

namespace scriptnode::test
{

using Manager = routing::GlobalRoutingManager;
using SlotType = Manager::SlotType;

/** A "Node" tree of that path and id with the given node properties. */
inline juce::ValueTree routingNodeTree (const juce::String& path, const juce::String& id,
                                        std::initializer_list<std::pair<const char*, juce::var>> properties = {})
{
    namespace ids = NetworkTreeIds;
    juce::ValueTree node (ids::Node);
    node.setProperty (ids::ID, id, nullptr);
    node.setProperty (ids::FactoryPath, path, nullptr);

    // A node without properties gets no Properties child at all.
    if (properties.size() > 0)
    {
        juce::ValueTree props (ids::Properties);

        for (auto& p : properties)
        {
            // Id and factory path sit on the node tree itself, while a node property is a child of
            // its own: { "Connection", "c" } becomes a Property whose ID is "Connection" and whose
            // Value is "c".
            juce::ValueTree prop (ids::Property);
            prop.setProperty (ids::ID, juce::String (p.first), nullptr);
            prop.setProperty (ids::Value, p.second, nullptr);
            props.addChild (prop, -1, nullptr);
        }

        node.addChild (props, -1, nullptr);
    }

    return node;
}

/** A container node ("container.chain" by default) holding the children in order. */
inline juce::ValueTree routingChainTree (const juce::String& id, std::initializer_list<juce::ValueTree> children,
                                         const juce::String& path = "container.chain")
{
    auto node = routingNodeTree (path, id);
    // A juce::ValueTree refers to shared data and has one parent, so the children passed in become
    // part of this tree and are not copied. Build a fresh tree for each place it is used.
    juce::ValueTree list (NetworkTreeIds::Nodes);

    for (auto& c : children)
        list.addChild (c, -1, nullptr);

    node.addChild (list, -1, nullptr);
    return node;
}

/** One network on a controller it shares with others: the module stand-in
    that owns it, built from a root node tree. */
class RoutingNetwork
{
public:
    RoutingNetwork (taiv::MainController& mc, const juce::String& networkId, juce::ValueTree root, bool poly = false)
        : holder (&mc)
    {
        // Set before the restore, so the holder already answers isPolyphonic correctly while the
        // network is being made.
        holder.poly = poly;
        juce::ValueTree net (NetworkTreeIds::Network);
        net.setProperty (NetworkTreeIds::ID, networkId, nullptr);
        net.setProperty ("AllowPolyphonic", poly, nullptr);
        net.addChild (root, -1, nullptr);
        restoreSingleNetwork (holder, net);
    }

    DspNetwork& network() { return *holder.getActiveNetwork(); }
    NodeBase* node (const juce::String& id) { return network().findNodeById (id); }

    // Null when the node is not a WrapperNode. T itself is not checked, so it must be exactly the
    // type the node's factory path creates.
    template <typename T> T* object (const juce::String& id)
    {
        if (auto* w = dynamic_cast<WrapperNode*> (node (id)))
            return static_cast<T*> (w->getObjectPtr());

        return nullptr;
    }

    void prepare (double sampleRate, int blockSize, int numChannels)
    {
        // The channel count comes first so that prepareToPlay passes the new count on to the
        // nodes.
        network().setNumChannels (numChannels);
        network().prepareToPlay (sampleRate, (double) blockSize);
    }

    void process (juce::AudioBuffer<float>& b)
    {
        ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, b.getNumSamples(), 0, b.getNumChannels() };
        network().process (d);
    }

    HarnessHolder holder;
};

/** Records the slot-list messages of a manager. */
struct SlotListLog
{
    explicit SlotListLog (Manager& m)
    {
        m.slotListBroadcaster.addListener (*this, [] (SlotListLog& l, SlotType t, juce::StringArray ids)
        {
            // Type number, colon, then the ids: type 1 with slots a and b is logged as "1:a,b".
            l.messages.add (juce::String ((int) t) + ":" + ids.joinIntoString (","));
        }, false);
    }

    juce::StringArray messages;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SlotListLog)
};

/** A cable target that keeps what it was sent. */
struct RecordingCableTarget : public Manager::CableTargetBase
{
    // Runs on the sending thread and allocates once the capacity is used up, so reserve first when
    // that thread is an audio thread.
    void sendValue (double v) override { values.push_back (v); }
    juce::String getTargetId() const override { return "recorder"; }

    std::vector<double> values;
};

// The result points into the buffer's own channels: it must not outlive the buffer or be used
// after a resize.
inline ProcessBlockData blockOf (juce::AudioBuffer<float>& b)
{
    return { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, b.getNumSamples(), 0, b.getNumChannels() };
}

/** A buffer whose sample i of channel c is (c + 1) * 1000 + i. */
inline juce::AudioBuffer<float> rampBuffer (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);

    // Sample 5 of channel 1 is 2005. Up to 1000 samples, no value occurs in two channels, so a
    // sample found in the wrong place reveals its origin.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, (float) ((c + 1) * 1000 + i));

    return b;
}

} // namespace scriptnode::test
