#include "modules/EffectProcessorChain.h"
#include "scripting/processors/JavascriptMasterEffect.h"
#include "tests/dsp_network/connections/ConnectionTestDoubles.h"
#include "tests/modules/synth/TestGenerator.h"
#include "tests/support/MessageLoop.h"

#include <thread>

namespace taiv::test
{
namespace
{
namespace ids = scriptnode::NetworkTreeIds;
using scriptnode::test::makeNode;
using scriptnode::test::makeNetwork;

/** A script effect whose network "fx" has the macro "Volume" and a
    modulation node, each of which the test connects to a gain and back. */
struct ScriptFxThreads : public ::testing::Test
{
    ScriptFxThreads()
    {
        mc.root = synth.get();
        fx = new JavascriptMasterEffect (&mc, "fx");
        synth->getEffectChain().getHandler()->add (fx, nullptr);

        auto network = makeNetwork ("fx", { makeNode ("mod", "core.mod"), makeNode ("gain", "core.gain") });
        juce::ValueTree volume (ids::Parameter);
        volume.setProperty (ids::ID, "Volume", nullptr);
        volume.addChild (juce::ValueTree (ids::Connections), -1, nullptr);
        network.getChild (0).getOrCreateChildWithName (ids::Parameters, nullptr).addChild (volume, -1, nullptr);

        juce::ValueTree state ("Processor");
        state.getOrCreateChildWithName ("Networks", nullptr).addChild (network, -1, nullptr);
        fx->restoreNetworks (state);

        fx->getMatrix().setNumSourceChannels (4);
        fx->getMatrix().setNumDestinationChannels (4);
        routeThree (0);
        fx->prepareToPlay (44100.0, 64);
    }

    ~ScriptFxThreads() override
    {
        synth = nullptr;
        mc.root = nullptr;
    }

    /** Three connected sources from `first` on: blocks take the network road
        without the pair of the master-effect base. */
    void routeThree (int first)
    {
        juce::ValueTree v ("RoutingMatrix");
        v.setProperty ("NumSourceChannels", 4, nullptr);

        for (int i = 0; i < 4; ++i)
            v.setProperty ("Channel" + juce::String (i), (i >= first && i < first + 3) ? i : -1, nullptr);

        fx->getMatrix().restoreFromValueTree (v);
    }

    scriptnode::test::ScopedConnectionFactories factories;
    RootController mc;
    std::unique_ptr<TestGenerator> synth = std::make_unique<TestGenerator> (&mc);
    JavascriptMasterEffect* fx = nullptr;
};
} // namespace

TEST_F (ScriptFxThreads, AttributesMeetAConnectionRebuildAndAMatrixChange)
{
    auto* n = fx->getActiveNetwork();
    ASSERT_NE (n, nullptr);
    auto* root = dynamic_cast<scriptnode::test::MacroTestContainer*> (n->getRootNode());
    ASSERT_NE (root, nullptr);
    ASSERT_EQ (fx->getNumAttributes(), 1);

    auto volumeList = root->getValueTree().getChildWithName (ids::Parameters).getChild (0).getChildWithName (ids::Connections);
    auto modList = n->findNodeById ("mod")->getValueTree().getChildWithName (ids::ModulationTargets);
    auto* object = static_cast<scriptnode::test::ModObject*> (dynamic_cast<scriptnode::WrapperNode*> (n->findNodeById ("mod"))->getObjectPtr());
    object->sendNext = true;
    object->nextValue = 0.5;

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> b (4, 64);

        while (! stop.load())
        {
            b.clear();
            fx->renderWholeBuffer (b);
            ++blocks;
        }
    });

    std::thread host ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
            fx->setAttribute (0, (float) (i % 10) * 0.1f, juce::dontSendNotification);
    });

    // The script thread's part: connection lists change and their chains are rebuilt. A live
    // network's tree is edited under its write lock: the matrix change prepares it meanwhile.
    std::thread script ([&]
    {
        for (int i = 0; i < 200; ++i)
        {
            const ReadWriteSpinLock::ScopedWriteLock sl (fx->getNetworkLock());

            if (volumeList.getNumChildren() == 0)
                volumeList.addChild (scriptnode::test::ConnectionFixture::connection ("gain", "Gain"), -1, nullptr);
            else
                volumeList.removeAllChildren (nullptr);

            root->rebuildMacros();

            if (modList.getNumChildren() == 0)
                modList.addChild (scriptnode::test::ConnectionFixture::connection ("gain", "Gain"), -1, nullptr);
            else
                modList.removeAllChildren (nullptr);
        }
    });

    // The matrix moves between two sets of three sources on this thread.
    for (int i = 0; i < 200; ++i)
        routeThree (i % 2);

    script.join();
    stop = true;
    host.join();
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (fx->getChannelIndexes().size(), 3);
}

} // namespace taiv::test
