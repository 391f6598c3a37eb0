#pragma once

#include "dsp_network/NodeProperty.h"
#include "dsp_network/ParameterRange.h"
#include "dsp_network/ProcessData.h"
#include "modules/RoutableProcessor.h"

namespace scriptnode
{
class NodeBase;
class NodeFactory;

namespace routing
{

/** "ms_encode": (L, R) -> ((L + R) / 2, (L - R) / 2); only stereo is touched. */
struct ms_encode
{
    static const char* getDescription() { return "A MS encoder (`L-R -> M-S`)"; }

    void prepare (PrepareSpecs) {}
    void reset() noexcept {}
    void process (ProcessBlockData& d) noexcept;
    void processFrame (float* f, int n) noexcept;
    void createParameters (juce::Array<ParameterSpec>&) {}
};

/** "ms_decode": (M, S) -> (M + S, M - S), undoing ms_encode. */
struct ms_decode
{
    static const char* getDescription() { return "A MS decoder (`M-S -> L-R`)"; }

    void prepare (PrepareSpecs) {}
    void reset() noexcept {}
    void process (ProcessBlockData& d) noexcept;
    void processFrame (float* f, int n) noexcept;
    void createParameters (juce::Array<ParameterSpec>&) {}
};

/** "matrix": routes one or two channels through a routing matrix kept in the
    node's "EmbeddedData". The tables the audio thread reads are single-byte
    atomics rewritten on the editing thread: a block sees each entry old or new. */
struct dynamic_matrix : public taiv::RoutableProcessor
{
    dynamic_matrix();
    ~dynamic_matrix() override;

    static const char* getDescription() { return "A dynamic routing matrix for any arbitrary channel routing"; }

    void initialise (NodeBase* n);
    void prepare (PrepareSpecs specs);
    void reset() noexcept {}
    void process (ProcessBlockData& d) noexcept;
    void processFrame (float* f, int n) noexcept;
    void createParameters (juce::Array<ParameterSpec>&) {}

    void numSourceChannelsChanged() override { updateFromMatrix(); }
    void numDestinationChannelsChanged() override { updateFromMatrix(); }
    void connectionChanged() override { updateFromMatrix(); }

    /** Writes the matrix into "EmbeddedData" and rebuilds the routing tables. */
    void updateFromMatrix();
    void restoreFromEmbeddedData (const juce::Identifier& key, const juce::var& value);

    /** The "EmbeddedData" text of a matrix state tree, and back (an empty tree
        for text that does not decode). */
    static juce::String encodeMatrixState (const juce::ValueTree& v);
    static juce::ValueTree decodeMatrixState (const juce::String& text);

    int getChannelRouting (int i) const noexcept { return channelRouting[i].load (std::memory_order_relaxed); }
    int getSendRouting (int i) const noexcept { return sendRouting[i].load (std::memory_order_relaxed); }

    bool isUpdating = false;
    juce::UndoManager* undoManager = nullptr;
    NodePropertyT<juce::String> embeddedDataProperty { "EmbeddedData", juce::String() };
    std::atomic<int8_t> channelRouting[16];
    std::atomic<int8_t> sendRouting[16];

private:
    template <int NumChannels> void routeFrame (float* frame) noexcept;

    JUCE_DECLARE_WEAK_REFERENCEABLE (dynamic_matrix)
};

/** "public_mod": its "Value" goes into the modulation slot the network's host exposes. */
struct public_mod
{
    public_mod();

    static const char* getDescription() { return "Creates a modulation signal slot in the compiled node / nested network"; }

    void prepare (PrepareSpecs specs);
    void reset() noexcept {}
    void process (ProcessBlockData&) noexcept {}
    void processFrame (float*, int) noexcept {}
    void createParameters (juce::Array<ParameterSpec>& list);
    void setValue (double v) noexcept;

    snex::Types::DllBoundaryTempoSyncer::ModValue* modValueTarget = nullptr;
};

void registerNodes (NodeFactory& f);

} // namespace routing
} // namespace scriptnode
