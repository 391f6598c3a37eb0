#pragma once

#include <atomic>

#include "core/util/CheckedNumber.h"
#include "dsp_network/NetworkError.h"
#include "dsp_network/NodeProperty.h"
#include "dsp_network/ParameterRange.h"
#include "dsp_network/ProcessData.h"
#include "dsp_network/WaitingValues.h"

#include <juce_data_structures/juce_data_structures.h>

namespace scriptnode
{
class NodeBase;
class DspNetwork;

/** The nodes of the network's node list whose "FactoryPath" names the same
    family and type as `path` ("routing.receive"); without includeOutside only
    those inside the processed tree. */
juce::ReferenceCountedArray<NodeBase> collectNodesByPath (DspNetwork& network, const juce::String& path, bool includeOutside);

namespace routing
{
template <typename CableType> struct receive;

/** The common part of the local send and receive objects. */
struct base
{
    explicit base (const juce::Identifier& nodeId);
    virtual ~base();

    /** ARGB of the connection, for the editor and the graph. */
    virtual juce::uint32 getColour() const = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (base)
};
} // namespace routing

namespace cable
{

/** The buffer a local send writes and its receives read, one prepared block
    per channel. Prepared and connected on the editing thread inside the
    network's write scope; processing only reads and writes its samples. */
struct dynamic
{
    static constexpr int MaxChannels = 16;

    using ReceiveType = routing::receive<dynamic>;

    /** The drag-to-connect component under a send or receive; built by the interface. */
    struct editor;

    dynamic();
    ~dynamic();

    void prepare (PrepareSpecs specs);

    /** Attaches (add) or detaches the receive, re-prepares and rewrites the
        send's "Connection" list. Takes the network's write scope. */
    void connect (ReceiveType& r, bool add);

    /** Queues the deferred spec check when both sides are known and differ. */
    void checkSourceAndTargetProcessSpecs();

    /** "Connection" changed from outside: queue a step that attaches the listed receives. */
    void restoreConnections (const juce::Identifier& key, const juce::var& value);

    /** The node that owns this cable (the send), or null for a receive's own cable. */
    void setParentNode (NodeBase* n);
    NodeBase* getParentNode() const;

    /** The send's block at the write position, per channel (never past a view). */
    void write (const ProcessBlockData& d) noexcept;
    /** Adds the views times gain into the block from the read position. */
    void readInto (ProcessBlockData& d, float gain) noexcept;

    bool hasStorage() const noexcept { return bufferSize > 0 && channelLength > 0; }

    /** What the deferred check would report: 0 when the specs agree (or one side is unknown). */
    static Error compareSpecs (const PrepareSpecs& source, const PrepareSpecs& target) noexcept;

    juce::uint32 colour = 0xFF0000FF;
    float frameData[MaxChannels] = {};
    int frameLength = MaxChannels;
    juce::HeapBlock<float> buffer;
    int bufferSize = 0;
    float* channels[MaxChannels] = {};
    int channelLength = 0;
    int writePosition = 0;
    int readPosition = 0;
    int numChannels = 0;
    bool isFrameProcessing = false;

    NodePropertyT<juce::String> connectionProperty { "Connection", juce::String() };
    PrepareSpecs sourceSpecs;
    PrepareSpecs targetSpecs;
    bool checkPending = false;

    /** The receives reading this cable: moved back to their own cables when it goes. */
    juce::Array<ReceiveType*> attachedReceives;

private:
    juce::WeakReference<NodeBase> parentNode;
    DspNetwork* getNetwork() const;
    void rewriteConnectionText (ReceiveType& r, bool add);

    JUCE_DECLARE_WEAK_REFERENCEABLE (dynamic)
};

} // namespace cable

namespace routing
{

/** "send": copies its block into its cable and passes it on. */
template <typename CableType>
struct send : public base
{
    send() : base ("send") {}

    static const char* getDescription() { return ""; }

    void prepare (PrepareSpecs ps) { cable.prepare (ps); }
    void reset() noexcept;
    void process (ProcessBlockData& d) noexcept { cable.write (d); }
    void processFrame (float* f, int n) noexcept;
    void initialise (NodeBase* n);
    void createParameters (juce::Array<ParameterSpec>&) {}

    juce::uint32 getColour() const override { return cable.colour; }

    CableType cable;
};

/** "receive": adds its send's cable times "Feedback". Unconnected it reads
    its own cable, which nothing writes. */
template <typename CableType>
struct receive : public base
{
    receive() : base ("receive") {}
    ~receive() override;

    static const char* getDescription() { return "A signal target for a send node with adjustable feedback"; }

    void prepare (PrepareSpecs ps);
    void reset() noexcept {}
    void process (ProcessBlockData& d) noexcept;
    void processFrame (float* f, int n) noexcept;
    void createParameters (juce::Array<ParameterSpec>& list);

    /** 0..1; one that is no number keeps the last feedback. Any thread. */
    void setFeedback (double v) noexcept { feedback.store (toFeedback (v)); }

    /** The feedback the editor's meter applies: one that waits for the audio
        thread as the setter will take it, else the one set last. */
    float getShownFeedback() const noexcept
    {
        if (auto w = waitingValues.get (0))
            return toFeedback (*w);

        return feedback.load();
    }

    void showWaitingValue (int index, const parameter::dynamic_base& waiting) noexcept { waitingValues.note (index, waiting); }

    juce::uint32 getColour() const override
    {
        auto* s = source.load();
        return s == &ownCable ? 0u : s->colour;
    }

    bool isConnected() const noexcept { return source.load() != &ownCable; }

    // Set by parameter callbacks and connection changes on other threads while
    // the audio thread reads them.
    std::atomic<float> feedback { 0.0f };
    PrepareSpecs specs;
    CableType ownCable;
    /** Changed under the network's write lock (the audio thread sees the old or
        the new cable) and read by editors without it. */
    std::atomic<CableType*> source { &ownCable };

private:
    float toFeedback (double v) const noexcept { return taiv::checkedFloat (v, feedback.load(), 0.0f, 1.0f); }

    parameter::WaitingValues<1> waitingValues;
};

} // namespace routing
} // namespace scriptnode
