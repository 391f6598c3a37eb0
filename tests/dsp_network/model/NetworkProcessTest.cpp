/*
 * Checks a network as it is driven by a host and by scripts: when it processes a block and when it
 * passes it through, and how parameter values reach the nodes. Most tests run a block of ones
 * through a gain of 0.5, so the result tells whether the nodes ran. A helper thread holds the
 * holder's network lock to show that audio calls go on without waiting, and that resets and
 * parameter values which meet the lock are made up for at the next block.
 */
#include "scripting/VariantBuffer.h"
#include "dsp_network/containers/NodeContainer.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
struct Processing : public ::testing::Test
{
    ScopedTestFactories factories;
    taiv::MainController mc;
    TestHolder holder { &mc };

    // Restores a network with one gain node into the holder, which owns it; the pointer is good
    // until the next restore. The gain is stored in the state tree, so the node starts with it.
    // The caller still has to set the channels and prepare.
    DspNetwork* makeGainNetwork (float gain = 0.5f)
    {
        auto g = makeNode ("gain", "core.gain");
        juce::ValueTree p (ids::Parameter);
        p.setProperty (ids::ID, "Gain", nullptr);
        p.setProperty (ids::Value, gain, nullptr);
        g.getOrCreateChildWithName (ids::Parameters, nullptr).addChild (p, -1, nullptr);

        juce::ValueTree state ("Processor");
        juce::ValueTree list ("Networks");
        list.addChild (makeNetwork ("n", { g }), -1, nullptr);
        state.addChild (list, -1, nullptr);
        holder.restoreNetworks (state);
        return holder.getActiveNetwork();
    }

    /** A prepared gain network whose root has one macro parameter "Volume",
        0 to 1, driving the gain node's gain of the same range. */
    DspNetwork* makeVolumeNetwork()
    {
        auto* net = makeGainNetwork();
        net->setNumChannels (2);
        net->prepareToPlay (44100.0, 512.0);

        auto* root = net->getRootNode();
        juce::ValueTree pt (ids::Parameter);
        pt.setProperty (ids::ID, "Volume", nullptr);
        pt.setProperty (ids::MinValue, 0.0, nullptr);
        pt.setProperty (ids::MaxValue, 1.0, nullptr);
        pt.setProperty (ids::Value, 1.0, nullptr);
        // Adding the tree is enough to make the parameter object, which the next line picks up by
        // its index.
        root->getValueTree().getChildWithName (ids::Parameters).addChild (pt, -1, nullptr);
        auto* macro = dynamic_cast<NodeContainer::MacroParameter*> (root->getParameterFromIndex (0));
        EXPECT_NE (macro, nullptr);
        // From here on the macro drives the node's Gain parameter, so a test can read the result
        // from the gain object.
        macro->addTarget (*getGainNode (*net)->getParameterFromIndex (0));
        return net;
    }

    NodeBase* getGainNode (DspNetwork& net) { return net.findNodeById ("gain"); }

    // Returns the last left sample of a block of ones: 1 means that the block passed untouched,
    // 0.5 that the default gain was applied once.
    float runBlock (DspNetwork& net)
    {
        float l[4] = { 1, 1, 1, 1 }, r[4] = { 1, 1, 1, 1 };
        float* ch[2] = { l, r };
        ProcessBlockData d { ch, nullptr, 4, 0, 2 };
        net.process (d);
        return l[3];
    }

    // Calls a method by name as a script would: the name gives the slot, and the slot is called
    // with the number of arguments given here.
    juce::var call (taiv::ApiClass& o, const char* name, juce::Array<juce::var> args = {})
    {
        int slot = -1, numArgs = -1;
        EXPECT_TRUE (o.findFunction (name, slot, numArgs)) << name;
        return o.callFunction (slot, args.getRawDataPointer(), args.size());
    }
};

/** Holds the holder's write side on another thread until released. */
struct WriterThread
{
    explicit WriterThread (taiv::ReadWriteSpinLock& l)
        : thread ([this, &l]
          {
              taiv::ReadWriteSpinLock::ScopedWriteLock sl (l);
              holding = true;

              while (! release)
                  std::this_thread::yield();
          })
    {
        // The constructor returns once the lock is really held, so the code after it is sure to
        // meet a working writer.
        while (! holding)
            std::this_thread::yield();
    }

    ~WriterThread()
    {
        // The thread gives up the lock after seeing this flag, so joining before it is set would
        // never end.
        release = true;
        thread.join();
    }

    // The thread has to stay the last member. Members are initialised in the order of declaration,
    // and its function uses both flags as soon as it starts.
    std::atomic<bool> holding { false }, release { false };
    std::thread thread;
};
} // namespace

TEST_F (Processing, PrepareTable)
{
    auto* net = makeGainNetwork();

    EXPECT_EQ (runBlock (*net), 1.0f); // not initialised: untouched

    // A rate of zero, a negative one and NaN are all refused, and the specs keep their sample rate
    // of 0.
    net->prepareToPlay (0.0, 512.0);
    net->prepareToPlay (-1.0, 512.0);
    net->prepareToPlay (std::nan (""), 512.0);
    EXPECT_EQ (net->getCurrentSpecs().sampleRate, 0.0);
    EXPECT_FALSE (net->isInitialised());

    net->prepareToPlay (48000.0, 512.0); // no channels yet
    // The specs are stored although the network can't be initialised without channels.
    EXPECT_EQ (net->getCurrentSpecs().sampleRate, 48000.0);
    EXPECT_EQ (net->getCurrentSpecs().blockSize, 512);
    EXPECT_FALSE (net->isInitialised());
    EXPECT_EQ (runBlock (*net), 1.0f);

    net->setNumChannels (2);
    net->prepareToPlay (44100.0, 511.9);
    // The block size is cut down to a whole number, not rounded: 511.9 becomes 511, and the node
    // gets the same figure.
    EXPECT_EQ (net->getCurrentSpecs().blockSize, 511);
    EXPECT_TRUE (net->isInitialised());
    EXPECT_EQ (net->getCurrentSpecs().voiceIndex, net->getPolyHandler());
    EXPECT_EQ (runBlock (*net), 0.5f);
    EXPECT_EQ (getObject<GainObject> (net->findNodeById ("gain"))->lastSpecs.blockSize, 511);
}

TEST_F (Processing, TextExceptionKeepsThePreviousState)
{
    juce::ValueTree state ("Processor");
    juce::ValueTree list ("Networks");
    list.addChild (makeNetwork ("n", { makeNode ("t", "math.text") }), -1, nullptr);
    state.addChild (list, -1, nullptr);
    holder.restoreNetworks (state);
    auto* net = holder.getActiveNetwork();
    net->setNumChannels (2);

    TextThrowingObject::fail = true;
    net->prepareToPlay (44100.0, 512.0);
    // No prepare has succeeded yet, so the failed one leaves the network uninitialised.
    EXPECT_FALSE (net->isInitialised());

    TextThrowingObject::fail = false;
    net->prepareToPlay (44100.0, 512.0);
    EXPECT_TRUE (net->isInitialised());

    // A failure after a successful prepare doesn't take the initialised state away.
    TextThrowingObject::fail = true;
    net->prepareToPlay (44100.0, 256.0);
    EXPECT_TRUE (net->isInitialised());
    // The flag is static and would make the object throw in later tests.
    TextThrowingObject::fail = false;
}

TEST_F (Processing, NetworkWithoutRootPassesBlocksThrough)
{
    // Made by hand, as a network tree with an ID and no root child.
    juce::ValueTree t (ids::Network);
    t.setProperty (ids::ID, "empty", nullptr);
    DspNetwork::Ptr net = new DspNetwork (&mc, t, false);
    EXPECT_EQ (net->getRootNode(), nullptr);
    net->setNumChannels (2);
    net->prepareToPlay (44100.0, 512.0);
    // A missing root is no error: the network counts as initialised and has nothing to apply to
    // the samples.
    EXPECT_TRUE (net->isInitialised());
    EXPECT_EQ (runBlock (*net), 1.0f);
}

TEST_F (Processing, WriterOnAnotherThreadPassesTheBlockDry)
{
    auto* net = makeGainNetwork();
    net->setNumChannels (2);
    net->prepareToPlay (44100.0, 512.0);

    {
        WriterThread writer (holder.getNetworkLock());
        // The network doesn't wait for the writer but returns with the samples as they came in.
        // The holder's own entry point below does the same.
        EXPECT_EQ (runBlock (*net), 1.0f);

        float l[1] = { 1 };
        float* ch[1] = { l };
        ProcessBlockData d { ch, nullptr, 1, 0, 1 };
        holder.processActiveNetwork (d);
        EXPECT_EQ (l[0], 1.0f);
    }

    EXPECT_EQ (runBlock (*net), 0.5f);

    // The lock lets the thread that holds it for writing go on, so the block is processed as
    // usual.
    taiv::ReadWriteSpinLock::ScopedWriteLock sameThread (holder.getNetworkLock());
    EXPECT_EQ (runBlock (*net), 0.5f);
}

TEST_F (Processing, ListedErrorPassesBlocksUntilCleared)
{
    auto* net = makeGainNetwork();
    net->setNumChannels (2);
    net->prepareToPlay (44100.0, 512.0);

    auto* node = net->findNodeById ("gain");
    // The error is put in by hand; the node itself is fine. One entry in the list is enough to
    // stop processing, and clearing it by node and code brings the gain back without a new
    // prepare.
    net->getErrorList().reportError (node, { Error::ChannelCountMismatch, 2, 1 });
    EXPECT_EQ (runBlock (*net), 1.0f);

    net->getErrorList().clearError (node, Error::ChannelCountMismatch);
    EXPECT_EQ (runBlock (*net), 0.5f);
}

TEST_F (Processing, CpuProfilingSmoothsTheRootFigure)
{
    auto* net = makeGainNetwork();
    net->setNumChannels (2);
    net->prepareToPlay (44100.0, 512.0);
    net->enableCpuProfiling = true;
    runBlock (*net);
    EXPECT_EQ (net->getRootNode()->getCurrentBlockSize(), 4);
    EXPECT_EQ (net->findNodeById ("gain")->getCurrentBlockSize(), 4);
    // The time taken differs from run to run, so the test asks just for a figure that isn't
    // negative.
    EXPECT_GE (net->getRootNode()->getCpuUsage(), 0.0);
}

TEST_F (Processing, ScriptMethods)
{
    auto* net = makeGainNetwork();
    const char* names[] = { "processBlock", "prepareToPlay", "create", "createAndAdd", "get", "setForwardControlsToParameters",
                            "setParameterDataFromJSON", "createTest", "clear", "createFromJSON", "undo" };

    for (auto* n : names)
    {
        int slot = -1, numArgs = -1;
        EXPECT_TRUE (net->findFunction (n, slot, numArgs)) << n;
    }

    EXPECT_EQ (net->getObjectName().toString(), "DspNetwork");
    EXPECT_EQ (net->getDebugValue(), "n");

    net->setNumChannels (2);
    call (*net, "prepareToPlay", { 44100.0, 512 });
    EXPECT_TRUE (net->isInitialised());

    juce::var l (new juce::VariantBuffer (8)), r (new juce::VariantBuffer (8)), shorter (new juce::VariantBuffer (4));
    juce::VariantBuffer::fromVar (l)->setSample (0, 1.0f);
    // The 3 between the buffers is no channel and is skipped, so l and r make up the two channels.
    call (*net, "processBlock", { juce::var (juce::Array<juce::var> { l, 3, r }) });
    EXPECT_EQ ((float) juce::VariantBuffer::fromVar (l)->getSample (0), 0.5f);

    // Buffers of 8 and 4 samples can't form one block. The call throws before processing: the
    // sample stays at 0.5, where another pass would have made it 0.25.
    EXPECT_THROW (call (*net, "processBlock", { juce::var (juce::Array<juce::var> { l, shorter }) }), juce::String);
    EXPECT_EQ ((float) juce::VariantBuffer::fromVar (l)->getSample (0), 0.5f);

    // Seventeen channels are more than the method takes. It throws, and the first sample keeps its
    // value of 1.
    juce::Array<juce::var> seventeen;

    for (int i = 0; i < 17; ++i)
        seventeen.add (juce::var (new juce::VariantBuffer (8)));

    juce::VariantBuffer::fromVar (seventeen[0])->setSample (0, 1.0f);
    EXPECT_THROW (call (*net, "processBlock", { juce::var (seventeen) }), juce::String);
    EXPECT_EQ ((float) juce::VariantBuffer::fromVar (seventeen[0])->getSample (0), 1.0f);

    // An empty list and a value that is no list are ignored without an exception.
    EXPECT_NO_THROW (call (*net, "processBlock", { juce::Array<juce::var>() }));
    EXPECT_NO_THROW (call (*net, "processBlock", { 5 }));

    auto* json = new juce::DynamicObject();
    // A key has the form node.parameter. The key without a dot and the one with an unknown node
    // are passed over, so 0.25 stands and neither 0.75 is used. The call returns true all the
    // same, even for the 3 below.
    json->setProperty ("gain.Gain", 0.25);
    json->setProperty ("gain", 0.75);
    json->setProperty ("missing.Gain", 0.75);
    EXPECT_TRUE ((bool) call (*net, "setParameterDataFromJSON", { juce::var (json) }));
    EXPECT_EQ ((double) net->findNodeById ("gain")->getParameterFromName ("Gain")->data[ids::Value], 0.25);
    EXPECT_TRUE ((bool) call (*net, "setParameterDataFromJSON", { 3 }));

    // A description that is no object gives false, and a factory path that doesn't exist gives no
    // node.
    EXPECT_EQ (call (*net, "createFromJSON", { 5, juce::var() }), juce::var (false));
    auto* badPath = new juce::DynamicObject();
    badPath->setProperty ("FactoryPath", "core.nothing");
    EXPECT_FALSE (call (*net, "createFromJSON", { juce::var (badPath), juce::var() }).isObject());

    auto* desc = new juce::DynamicObject();
    desc->setProperty ("FactoryPath", "core.gain");
    desc->setProperty ("ID", "");
    auto made = call (*net, "createFromJSON", { juce::var (desc), juce::var (net->getRootNode()) });
    ASSERT_TRUE (made.isObject());
    // The new node gets an id of its own, next to the "gain" that the network already has.
    EXPECT_EQ (dynamic_cast<NodeBase*> (made.getObject())->getId(), "gain1");

    EXPECT_EQ (call (*net, "undo"), juce::var (false));
    EXPECT_TRUE (call (*net, "createTest", { 1 }).isVoid());

    call (*net, "setForwardControlsToParameters", { false });
    EXPECT_FALSE (net->isForwardingControlsToParameters());

    // Empties the root's node list and keeps its parameter tree.
    call (*net, "clear", { true, false });
    auto rootTree = net->getRootNode()->getValueTree();
    EXPECT_EQ (rootTree.getChildWithName (ids::Nodes).getNumChildren(), 0);
    EXPECT_TRUE (rootTree.getChildWithName (ids::Parameters).isValid());

    // The other flag acts on the network's list of nodes, which is left with a single entry.
    call (*net, "clear", { false, true });
    EXPECT_EQ (net->getNodeList().size(), 1);
}

TEST_F (Processing, ResetOnTheAudioThreadNeverSpins)
{
    auto* net = makeGainNetwork();
    net->setNumChannels (2);
    net->prepareToPlay (44100.0, 512.0);
    auto* gain = getObject<GainObject> (net->findNodeById ("gain"));
    // Preparing may have reset the object already, so the checks count from here.
    auto resetsBefore = gain->numResets;

    net->reset();
    EXPECT_EQ (gain->numResets, resetsBefore + 1);

    {
        WriterThread writer (holder.getNetworkLock());

        std::thread audio ([&]
        {
            // Marks this thread as the audio thread, on which the reset must not wait. The mark is
            // taken back before the thread ends.
            mc.getKillStateHandler().registerAudioThread();
            net->reset(); // would spin forever if it waited for the writer
            mc.getKillStateHandler().unregisterAudioThread();
        });
        audio.join();
        // The join has returned while the writer still holds the lock, so the reset didn't wait,
        // and the object hasn't been touched.
        EXPECT_EQ (gain->numResets, resetsBefore + 1);
    }

    // The reset that met the lock is kept and carried out with the next block, exactly once.
    runBlock (*net);
    EXPECT_EQ (gain->numResets, resetsBefore + 2);
}

// An attribute of a script module reaches the root parameter from a host, a
// script, a session's controller assignment: a number beyond the range would
// reach the nodes as it is (a single target of the same range takes it
// unconverted), and a gain factor from it overflows.
TEST_F (Processing, TheParameterHandlerHoldsEachRootParameterInItsRange)
{
    auto* net = makeVolumeNetwork();
    // Refers to the field inside the node's object, so each check sees the gain that the audio
    // code uses.
    auto& volume = getObject<GainObject> (getGainNode (*net))->gain;
    auto& handler = net->getParameterHandler();
    // A ValueTree shares its data, so setting the range on this copy changes the live parameter.
    auto rootParameter = net->getRootNode()->getParameterFromIndex (0)->data;

    struct Case
    {
        double min, max;
        // The value sent, what the handler should then report, and the gain that arrives after
        // conversion to the target's range of 0 to 1.
        float value, expected, expectedGain;
    };

    // The stored range, inverted (the gain gets the mirrored value), narrowed.
    const Case cases[] = { { 0.0, 1.0, 1.0e10f, 1.0f, 1.0f }, { 0.0, 1.0, -1.0e10f, 0.0f, 0.0f }, { 0.0, 1.0, 0.25f, 0.25f, 0.25f },
                           { 1.0, 0.0, 2.0f, 1.0f, 0.0f },     { 1.0, 0.0, -1.0f, 0.0f, 1.0f },    { 0.0, 0.5, 0.9f, 0.5f, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.value) + " in " + juce::String (c.min) + " .. " + juce::String (c.max));
        rootParameter.setProperty (ids::MinValue, c.min, nullptr);
        rootParameter.setProperty (ids::MaxValue, c.max, nullptr);
        handler.setParameter (0, c.value);
        // Off the audio thread the handler leaves the change waiting, and the gain would still
        // show the old value without this call.
        applyWaitingChanges (*net);
        EXPECT_FLOAT_EQ (handler.getParameter (0), c.expected);
        EXPECT_FLOAT_EQ (volume, c.expectedGain);
    }

    // What the audio thread keeps while a writer works is held, too.
    {
        WriterThread writer (holder.getNetworkLock());

        std::thread audio ([&]
        {
            mc.getKillStateHandler().registerAudioThread();
            handler.setParameter (0, 7.0f);
            mc.getKillStateHandler().unregisterAudioThread();
        });
        audio.join();
    }

    // The block delivers the kept value. The range is still the 0 .. 0.5 of the last case, so 7 is
    // held at 0.5 and the gain becomes 1.
    runBlock (*net);
    EXPECT_FLOAT_EQ (handler.getParameter (0), 0.5f);
    EXPECT_FLOAT_EQ (volume, 1.0f);
}

TEST_F (Processing, ParameterHandlerKeepsValuesMetOnTheAudioThread)
{
    // The root gets one macro parameter connected to the gain, so the handler has something to send.
    auto* net = makeVolumeNetwork();
    auto& volume = getObject<GainObject> (getGainNode (*net))->gain;

    auto& handler = net->getParameterHandler();
    EXPECT_EQ (handler.getNumParameters(), 1);
    EXPECT_EQ (handler.getParameterId (0).toString(), "Volume");

    // Off the audio thread the value reaches the node at its next entry.
    handler.setParameter (0, 0.3f);
    applyWaitingChanges (*net);
    EXPECT_FLOAT_EQ (volume, 0.3f);
    EXPECT_FLOAT_EQ (handler.getParameter (0), 0.3f);
    // There is one parameter, so index 5 is out of range: setting it does nothing, and reading it
    // gives 0.
    handler.setParameter (5, 0.3f);
    EXPECT_EQ (handler.getParameter (5), 0.0f);

    {
        WriterThread writer (holder.getNetworkLock());

        std::thread audio ([&]
        {
            mc.getKillStateHandler().registerAudioThread();
            // Both values meet the writer's lock. Just the later one has to survive, so 0.6 never
            // shows up in the checks.
            handler.setParameter (0, 0.6f);
            handler.setParameter (0, 0.7f);
            mc.getKillStateHandler().unregisterAudioThread();
        });
        audio.join();
        // The audio thread has finished, but the writer still holds the lock, so the node keeps
        // the 0.3 from before.
        EXPECT_FLOAT_EQ (volume, 0.3f);
    }

    // With the writer gone, the next block brings the kept 0.7 to the node without another call to
    // the handler.
    runBlock (*net);
    EXPECT_FLOAT_EQ (volume, 0.7f);
}
