/*
 * Gives host tests a set of small networks whose treatment by the host can be read back
 * afterwards. A static table fixes each network's id, channels, data slots and tail, and whether
 * its set-up fails; the factory turns an index into that table into an object inside an
 * OpaqueNode, built for one voice or for 256. The host then drives that object, which changes the
 * audio and notes the calls in plain members and a fixed array. A shared count rises with each
 * successful set-up and falls with each teardown, so a test can compare it before and after.
 */
#pragma once

#include "dsp_network/OpaqueNode.h"
#include "dsp_network/math/MathNodes.h"
#include "modules/CompiledNetworkFactory.h"

#include <atomic>
#include <vector>

namespace taiv::test
{

/** A small network for the hosts' tests: the landed `mul` node (parameter
    "Value") and an offset added after it (parameter "Offset", skewed), with
    records of what the host did to it. The audio-thread records are fixed
    arrays; nothing here allocates while processing. */
template <int NV> struct RecordingNetwork
{
    struct EventRecord
    {
        TaivEvent::Type type;
        int voiceIndex;
    };

    static constexpr int MaxRecords = 512;

    void prepare (scriptnode::PrepareSpecs ps) noexcept
    {
        gain.prepare (ps);
        // reset and handleEvent ask this handler for the current voice, so prepare has to come
        // first. While it is null they record -1 and -2 instead.
        handler = ps.voiceIndex;
        lastSpecs = ps;
        ++numPrepares;
    }

    void reset() noexcept
    {
        ++numResets;
        lastResetVoice = handler != nullptr ? handler->getVoiceIndex() : -1;
    }

    void process (scriptnode::ProcessBlockData& d) noexcept
    {
        gain.process (d);

        // The offset is read again for each sample, so a value set from another thread can take
        // effect in the middle of a block.
        for (int c = 0; c < d.numChannels; ++c)
            for (int i = 0; i < d.numSamples; ++i)
                d.channels[c][i] += offset.load();

        lastNumChannels = d.numChannels;
        numEventsInBlocks += d.numEvents;
        ++numBlocks;
    }

    void processFrame (float* f, int n) noexcept { gain.processFrame (f, n); }

    void handleEvent (TaivEvent& e) noexcept
    {
        // The entry is written before the count is raised, so a reader that loads the count first
        // finds that many complete entries. The separate load and store allow for one writing
        // thread only. After 512 events the count stays at 512 and later events are dropped.
        const auto n = numEvents.load();

        if (n < MaxRecords)
        {
            events[n] = { e.getType(), handler != nullptr ? handler->getVoiceIndex() : -2 };
            numEvents.store (n + 1);
        }
    }

    void setExternalData (const snex::ExternalData& d, int index) noexcept
    {
        ++numDataUpdates;
        lastDataIndex = index;
        lastDataType = (int) d.dataType;
    }

    void createParameters (juce::Array<scriptnode::ParameterSpec>& list)
    {
        gain.createParameters (list);

        scriptnode::ParameterSpec p (1, "Offset", -1.0f, 1.0f, 0.0f, 0.5f, 0.25f);
        // The lambda captures nothing and gets the network back from the void pointer, so the
        // object has to stay at its address while the parameter is in use.
        p.setCallback (this, [] (void* o, double v) { static_cast<RecordingNetwork*> (o)->offset.store ((float) v); });
        list.add (p);
    }

    scriptnode::math::OpNode<scriptnode::math::Operations::mul, NV> gain;
    std::atomic<float> offset { 0.0f };
    snex::Types::PolyHandler* handler = nullptr;
    scriptnode::PrepareSpecs lastSpecs;
    // A lastResetVoice of -5 means no reset yet, as distinct from the -1 of a reset without a
    // handler.
    int numPrepares = 0, numResets = 0, lastResetVoice = -5, lastNumChannels = 0, numBlocks = 0, numEventsInBlocks = 0;
    int numDataUpdates = 0, lastDataIndex = -1, lastDataType = -1;
    EventRecord events[MaxRecords] = {};
    std::atomic<int> numEvents { 0 };
};

/** The networks the test factory offers, by id. */
struct TestNetworkLayout
{
    const char* id;
    int numChannels;
    // initOpaqueNode casts the position in this array to snex::ExternalData::DataType, so the
    // order has to follow that enum. "twoTables" asks for two objects of type 0 and none of types
    // 1 to 4.
    int dataSlots[5]; // tables, slider packs, audio files, filters, display buffers
    bool hasTail;
    bool failsToInitialise;
};

inline const std::vector<TestNetworkLayout>& getTestNetworkLayouts()
{
    static const std::vector<TestNetworkLayout> layouts = {
        { "stereo", 2, { 0, 0, 0, 0, 0 }, true, false },
        { "quad", 4, { 0, 0, 0, 0, 0 }, false, false },
        { "mono", 1, { 0, 0, 0, 0, 0 }, true, false },
        { "twoTables", 2, { 2, 0, 0, 0, 0 }, true, false },
        { "allData", 2, { 1, 1, 1, 1, 1 }, true, false },
        { "broken", 2, { 0, 0, 0, 0, 0 }, true, true },
    };

    return layouts;
}

/** The factory tests install with CompiledNetworkFactory::setCreator. It counts
    the nodes it set up and tore down (message thread). */
class TestNetworkFactory : public CompiledNetworkFactory
{
public:
    static std::atomic<int>& numLiveNodes()
    {
        // One count for all factory instances: it carries on when a factory is replaced, and from
        // test to test within a process.
        static std::atomic<int> n { 0 };
        return n;
    }

    static std::unique_ptr<CompiledNetworkFactory> create() { return std::make_unique<TestNetworkFactory>(); }

    int getNumNodes() const override { return (int) getTestNetworkLayouts().size(); }
    juce::String getId (int index) const override { return getTestNetworkLayouts()[(size_t) index].id; }

    bool initOpaqueNode (scriptnode::OpaqueNode& node, int index, bool polyphonic) override
    {
        const auto& l = getTestNetworkLayouts()[(size_t) index];

        // Returns before anything is created or counted, so a node refused here must not reach
        // deinitOpaqueNode, which lowers the count unconditionally.
        if (l.failsToInitialise)
            return false;

        // The voice count is a template argument, so the runtime flag has to choose between two
        // instantiations.
        if (polyphonic)
            node.create<RecordingNetwork<256>>();
        else
            node.create<RecordingNetwork<1>>();

        node.isPolyphonic = polyphonic;
        node.setNumChannels (l.numChannels);
        node.setHasTail (l.hasTail);

        for (int t = 0; t < 5; ++t)
            node.setNumDataObjects ((snex::ExternalData::DataType) t, l.dataSlots[t]);

        ++numLiveNodes();
        return true;
    }

    void deinitOpaqueNode (scriptnode::OpaqueNode& node) override
    {
        node.destroyObject();
        --numLiveNodes();
    }
};

/** Installs the test factory for a test's lifetime. */
struct ScopedTestNetworkFactory
{
    ScopedTestNetworkFactory() { CompiledNetworkFactory::setCreator (&TestNetworkFactory::create); }
    // Sets null, not the creator that was there before, so these scopes must not be nested: the
    // end of an inner one would remove the factory for the outer one too.
    ~ScopedTestNetworkFactory() { CompiledNetworkFactory::setCreator (nullptr); }
};

} // namespace taiv::test
