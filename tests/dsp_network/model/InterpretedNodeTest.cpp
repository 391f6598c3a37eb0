/*
 * Checks the nodes that wrap a C++ object, from the storage of the object up to a network that
 * runs it. The first tests cover where an OpaqueNode places its object and when it destroys it.
 * The others build small networks and look at bypass, modulation, node information, prepare errors
 * and connections made at prepare. The last one counts heap calls while the audio entry points
 * run.
 */
#include "tests/dsp_network/model/NetworkTestDoubles.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
struct Interpreted : public ::testing::Test
{
    ScopedTestFactories factories;
    taiv::MainController mc;

    // Returns an owning pointer. Tests keep it in a local, so the raw node pointers they look up
    // stay valid, and the network is gone before the fixture's controller is destroyed.
    DspNetwork::Ptr build (const juce::Array<juce::ValueTree>& children)
    {
        tree = makeNetwork ("n", children);
        return new DspNetwork (&mc, tree, false);
    }

    juce::ValueTree tree;
};

// Counts constructions and destructions. With 64 bytes it is below the inline limit of 128, so its
// test covers objects stored inside the node.
struct Counted
{
    static inline int numConstructed = 0, numDestroyed = 0;

    Counted() { ++numConstructed; }
    ~Counted() { ++numDestroyed; }

    void prepare (PrepareSpecs) {}
    void reset() {}
    void process (ProcessBlockData&) {}
    void processFrame (float*, int) {}
    void createParameters (juce::Array<ParameterSpec>&) {}

    unsigned char payload[64];
};
} // namespace

TEST (OpaqueNodes, SmallObjectsInlineLargeOnesOnTheHeapAligned)
{
    OpaqueNode n;
    // 128 bytes is the largest size kept inside the node, and the 129 below is the first that
    // needs the heap.
    auto* small = n.create<SizedObject<128>>();
    EXPECT_FALSE (n.isUsingHeap());
    EXPECT_EQ (n.getObjectSize(), 128);
    EXPECT_EQ (reinterpret_cast<uintptr_t> (small) % 16, 0u);

    // Counts from here on, so that the checks see the allocations of the create calls between
    // them.
    taiv::test::ScopedAllocationCounter counter;
    auto* big = n.create<SizedObject<129>>();
    EXPECT_EQ (counter.getNumAllocations(), 1u);
    EXPECT_TRUE (n.isUsingHeap());
    EXPECT_EQ (n.getObjectSize(), 129);
    EXPECT_EQ (reinterpret_cast<uintptr_t> (big) % 16, 0u);

    counter.reset();
    auto* again = n.create<SizedObject<129>>();
    EXPECT_EQ (counter.getNumAllocations(), 0u); // same size: the block is reused
    EXPECT_EQ (static_cast<void*> (again), static_cast<void*> (big));

    counter.reset();
    // Another size on the heap can't use the 129 byte block: the old one is freed and a new one
    // allocated, one call each.
    n.create<SizedObject<200>>();
    EXPECT_EQ (counter.getNumAllocations(), 1u);
    EXPECT_EQ (counter.getNumDeallocations(), 1u);
}

TEST (OpaqueNodes, ObjectIsDestroyedOnceWhenReplacedOrDeleted)
{
    // The counters are static and would carry over if the test ran twice in one process.
    Counted::numConstructed = Counted::numDestroyed = 0;

    {
        OpaqueNode n;
        n.create<Counted>();
        n.create<Counted>();
        // The second create has destroyed the first object. The node's destructor takes care of
        // the second, which brings both totals to 2 after the block.
        EXPECT_EQ (Counted::numDestroyed, 1);
    }

    EXPECT_EQ (Counted::numConstructed, 2);
    EXPECT_EQ (Counted::numDestroyed, 2);
}

TEST_F (Interpreted, BypassEventAndModulationTable)
{
    auto net = build ({ makeNode ("gain", "core.gain"), makeNode ("mod", "core.mod") });
    auto* gainNode = net->findNodeById ("gain");
    auto* modNode = dynamic_cast<InterpretedModNode*> (net->findNodeById ("mod"));
    ASSERT_NE (modNode, nullptr);
    auto* gain = getObject<GainObject> (gainNode);
    auto* mod = getObject<ModObject> (modNode);

    double received = -1.0;
    int numReceived = 0;
    struct Sink
    {
        double* v;
        int* n;
    } sink { &received, &numReceived };
    // The callback is a plain function without captures, so it gets at the two locals through the
    // Sink pointer passed as its object.
    modNode->getModulationTargetHolder()->setParameter (nullptr, new parameter::dynamic_base (&sink, [] (void* o, double v)
    {
        auto* s = static_cast<Sink*> (o);
        *s->v = v;
        ++*s->n;
    }));
    // Drops any call made while connecting, so the table counts just what its steps send.
    numReceived = 0;

    float l[2] = { 1, 1 }, r[2] = { 1, 1 };
    float* ch[2] = { l, r };
    ProcessBlockData d { ch, nullptr, 2, 0, 2 };
    float frame[3] = { 1, 1, 1 };
    taiv::TaivEvent e;

    // Stays set for the whole table, so a value goes out whenever the node asks the object for
    // modulation.
    mod->sendNext = true;
    mod->nextValue = 0.5;

    struct Step
    {
        const char* name;
        bool bypassed;
        std::function<void()> run;
        // Running totals after the step, not counts for the step alone. The steps therefore depend
        // on their order, and a new one changes the numbers of those that follow.
        int modBlocks, modFrames, modResets, modEvents, sent;
    };

    const Step steps[] = {
        { "block", false, [&] { modNode->process (d); }, 1, 0, 0, 0, 1 },
        { "stereo frame", false, [&] { FrameData f { frame, 2 }; modNode->processFrame (f); }, 1, 1, 0, 0, 2 },
        { "mono frame", false, [&] { modNode->processMonoFrame (frame); }, 1, 2, 0, 0, 3 },
        { "three channels ignored", false, [&] { FrameData f { frame, 3 }; modNode->processFrame (f); }, 1, 2, 0, 0, 3 },
        { "reset", false, [&] { modNode->reset(); }, 1, 2, 1, 0, 4 },
        { "event", false, [&] { modNode->handleEvent (e); }, 1, 2, 1, 1, 5 },
        { "bypassed block", true, [&] { modNode->process (d); }, 1, 2, 1, 1, 5 },
        { "bypassed frame", true, [&] { modNode->processStereoFrame (frame); }, 1, 2, 1, 1, 5 },
        { "bypassed reset", true, [&] { modNode->reset(); }, 1, 2, 1, 1, 5 },
        { "bypassed event still sends", true, [&] { modNode->handleEvent (e); }, 1, 2, 1, 2, 6 },
    };

    // Blocks, one and two channel frames, reset and events each send a value, while a three
    // channel frame does nothing. Once bypassed, the node still passes events to its object and
    // sends after them, which is why the last step goes from 5 to 6 and the bypassed steps before
    // it stay at 5.
    for (auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        modNode->getValueTree().setProperty (ids::Bypassed, s.bypassed, nullptr);
        s.run();
        EXPECT_EQ (mod->numBlocks, s.modBlocks);
        EXPECT_EQ (mod->numFrames, s.modFrames);
        EXPECT_EQ (mod->numResets, s.modResets);
        EXPECT_EQ (mod->numEvents, s.modEvents);
        EXPECT_EQ (numReceived, s.sent);
    }

    EXPECT_EQ (received, 0.5);

    // The node runs again, but the object has no new value, so the total stays at 6.
    mod->sendNext = false;
    modNode->getValueTree().setProperty (ids::Bypassed, false, nullptr);
    modNode->process (d);
    EXPECT_EQ (numReceived, 6);

    // The plain node: hard bypass skips blocks, frames and reset.
    gain->gain = 0.5f;
    gainNode->getValueTree().setProperty (ids::Bypassed, true, nullptr);
    // The bypassed node leaves the samples at 1, and its reset doesn't reach the object. After the
    // bypass is lifted, the same buffer comes out at 0.5.
    gainNode->process (d);
    gainNode->reset();
    EXPECT_EQ (l[0], 1.0f);
    EXPECT_EQ (gain->numResets, 0);

    gainNode->getValueTree().setProperty (ids::Bypassed, false, nullptr);
    gainNode->process (d);
    EXPECT_EQ (l[0], 0.5f);

    // A three channel frame is left untouched here too. Passing the same array as two channels
    // changes the first two samples and leaves the third at 1.
    float three[3] = { 1, 1, 1 };
    FrameData f3 { three, 3 };
    gainNode->processFrame (f3);
    EXPECT_EQ (three[0], 1.0f);

    FrameData f2 { three, 2 };
    gainNode->processFrame (f2);
    EXPECT_EQ (three[1], 0.5f);
    EXPECT_EQ (three[2], 1.0f);
}

TEST_F (Interpreted, DescriptionsFlagsAndObjectPointer)
{
    auto net = build ({ makeNode ("gain", "core.gain"), makeNode ("mod", "core.mod") });
    auto* gainNode = net->findNodeById ("gain");
    auto* modNode = dynamic_cast<InterpretedModNode*> (net->findNodeById ("mod"));

    EXPECT_EQ (gainNode->getNodeDescription(), "test gain");
    EXPECT_EQ (gainNode->getParameterDescriptions().size(), 1);
    EXPECT_TRUE (modNode->usesNormalisedModulation());
    EXPECT_TRUE (modNode->isProcessingTaivEvent());
    EXPECT_FALSE (gainNode->isProcessingTaivEvent());
    EXPECT_EQ (modNode->getParameterDescriptions()[0].getId(), "Attack");

    auto& opaque = modNode->getOpaqueNode();
    int other = 0;
    // An external object takes the place of the node's own in getObjectPtr(). Just the address is
    // compared, so an int will do.
    opaque.externalObject = &other;
    EXPECT_EQ (modNode->getObjectPtr(), &other);
}

TEST_F (Interpreted, PrepareErrorIsListedAndClearedByTheNextPrepare)
{
    auto net = build ({ makeNode ("picky", "math.picky") });
    auto* node = net->findNodeById ("picky");
    net->setNumChannels (2);

    net->prepareToPlay (44100.0, 1024.0);
    EXPECT_EQ (net->getErrorList().getNumErrors(), 1);
    // The error carries two numbers, 512 and the block size of 1024 that was refused. The text
    // shows the second.
    EXPECT_EQ (net->getErrorList().getError (node), (Error { Error::InvalidBlockSize, 512, 1024 }));
    EXPECT_EQ (net->getErrorList().getErrorText (node), "picky - **Illegal block size: 1024");

    // 256 is accepted, and this successful prepare removes the entry without a separate call to
    // clear it.
    net->prepareToPlay (44100.0, 256.0);
    EXPECT_TRUE (net->getErrorList().isEmpty());
}

TEST_F (Interpreted, ModulationConnectionsAreBuiltAtPrepare)
{
    auto mod = makeNode ("mod", "core.mod");
    auto gain1 = makeNode ("gain1", "core.gain");
    auto gain2 = makeNode ("gain2", "core.gain");

    // Gives the modulation node two connections, one to the Gain parameter of each gain node,
    // written into its tree before the network is built.
    for (auto target : { "gain1", "gain2" })
    {
        juce::ValueTree c (ids::Connection);
        c.setProperty (ids::NodeId, target, nullptr);
        c.setProperty (ids::ParameterId, "Gain", nullptr);
        mod.getOrCreateChildWithName (ids::ModulationTargets, nullptr).addChild (c, -1, nullptr);
    }

    auto net = build ({ mod, gain1, gain2 });
    auto* modNode = dynamic_cast<InterpretedModNode*> (net->findNodeById ("mod"));
    auto* m = getObject<ModObject> (modNode);
    m->sendNext = true;
    m->nextValue = 0.25;

    float l[1] = { 1 };
    float* ch[1] = { l };
    ProcessBlockData d { ch, nullptr, 1, 0, 1 };
    modNode->process (d);
    EXPECT_FLOAT_EQ (getObject<GainObject> (net->findNodeById ("gain1"))->gain, 1.0f); // not prepared yet

    net->setNumChannels (1);
    // Prepare turns the connection trees into live targets. The block before it sent 0.25 to
    // nobody, and the same call after it reaches both gains.
    net->prepareToPlay (44100.0, 64.0);
    modNode->process (d);
    EXPECT_FLOAT_EQ (getObject<GainObject> (net->findNodeById ("gain1"))->gain, 0.25f);
    EXPECT_FLOAT_EQ (getObject<GainObject> (net->findNodeById ("gain2"))->gain, 0.25f);
    // With several targets, the holder names the node of the first connection.
    EXPECT_EQ (modNode->getModulationTargetHolder()->getTargetNode(), net->findNodeById ("gain1"));

    // Connecting also marks the target parameter as automated in its own tree.
    auto gainParam = net->findNodeById ("gain1")->getParameterFromName ("Gain");
    EXPECT_TRUE ((bool) gainParam->data[ids::Automated]);
}

TEST_F (Interpreted, AudioPathsNeverTouchTheHeap)
{
    auto mod = makeNode ("mod", "core.mod");
    juce::ValueTree c (ids::Connection);
    c.setProperty (ids::NodeId, "gain", nullptr);
    c.setProperty (ids::ParameterId, "Gain", nullptr);
    mod.getOrCreateChildWithName (ids::ModulationTargets, nullptr).addChild (c, -1, nullptr);

    auto frame = makeNode ("frame", "container.frame");
    addChild (frame, makeNode ("g2", "core.gain"));

    // The network is restored through a holder, so that the loop can also enter through
    // processActiveNetwork().
    TestHolder holder (&mc);
    holder.restoreNetworks ([&]
    {
        juce::ValueTree state ("Processor");
        juce::ValueTree list ("Networks");
        list.addChild (makeNetwork ("n", { mod, makeNode ("gain", "core.gain"), frame }), -1, nullptr);
        state.addChild (list, -1, nullptr);
        return state;
    }());
    auto* net = holder.getActiveNetwork();
    ASSERT_NE (net, nullptr);

    // Without a value to send, the modulation connection would stay idle and its path would go
    // unchecked.
    getObject<ModObject> (net->findNodeById ("mod"))->sendNext = true;
    net->setNumChannels (2);
    net->prepareToPlay (48000.0, 64.0);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    ProcessBlockData d { const_cast<float**> (buffer.getArrayOfWritePointers()), nullptr, 64, 0, 2 };
    float fr[2] = { 0, 0 };
    FrameData f { fr, 2 };
    auto* modNode = net->findNodeById ("mod");
    auto* param = net->findNodeById ("gain")->getParameterFromName ("Gain");

    // Has to come after building, preparing and looking up nodes, which may allocate. What follows
    // is the audio path alone.
    taiv::test::ScopedAllocationCounter counter;

    // Ten rounds show an allocation on first use as well as one made by something that grows with
    // each call.
    for (int i = 0; i < 10; ++i)
    {
        holder.processActiveNetwork (d);
        net->process (d);
        modNode->processFrame (f);
        modNode->processStereoFrame (fr);
        param->setValueAsync (0.5);
        net->getParameterHandler().setParameter (0, 0.5f);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}
