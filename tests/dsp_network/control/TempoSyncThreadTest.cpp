#include "dsp_network/control/TimeNodes.h"
#include "tests/dsp_network/support/NodeHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** Tells a tempo over and over on a thread of its own, as the audio thread
    does while the host's tempo moves, until it is destroyed. */
template <typename TellFunction>
class TempoChanger
{
public:
    explicit TempoChanger (TellFunction f)
        : tell (std::move (f)),
          thread ([this]
          {
              double bpm = 60.0;

              while (! done.load())
              {
                  tell (bpm);
                  bpm = bpm > 200.0 ? 60.0 : bpm + 1.0;
                  numTold.fetch_add (1);
              }
          })
    {
        // Changes are running before the first object goes.
        while (numTold.load() == 0)
            std::this_thread::yield();
    }

    ~TempoChanger()
    {
        done.store (true);
        thread.join();
    }

private:
    TellFunction tell;
    std::atomic<bool> done { false };
    std::atomic<int> numTold { 0 };
    std::thread thread;
};

template <typename TellFunction> std::unique_ptr<TempoChanger<TellFunction>> startTempoChanges (TellFunction f)
{
    return std::make_unique<TempoChanger<TellFunction>> (std::move (f));
}

juce::ValueTree tempoNetworkTree()
{
    namespace ids = NetworkTreeIds;
    juce::ValueTree root (ids::Node);
    root.setProperty (ids::ID, "root", nullptr);
    root.setProperty (ids::FactoryPath, "container.chain", nullptr);
    juce::ValueTree nodes (ids::Nodes);

    for (auto id : { "sync1", "sync2", "sync3" })
    {
        juce::ValueTree n (ids::Node);
        n.setProperty (ids::ID, id, nullptr);
        n.setProperty (ids::FactoryPath, "control.tempo_sync", nullptr);
        nodes.addChild (n, -1, nullptr);
    }

    root.addChild (nodes, -1, nullptr);
    juce::ValueTree net (ids::Network);
    net.setProperty (ids::ID, "tempo", nullptr);
    net.addChild (root, -1, nullptr);
    return net;
}
} // namespace

TEST (TempoSyncThreads, NodesLeaveTheSyncerWhileAnotherThreadChangesTheTempo)
{
    snex::Types::DllBoundaryTempoSyncer syncer;
    snex::Types::PolyHandler handler;
    handler.setTempoSyncer (&syncer);

    {
        auto changes = startTempoChanges ([&syncer] (double bpm) { syncer.tempoChanged (bpm); });

        for (int i = 0; i < 200; ++i)
        {
            auto mono = std::make_unique<control::tempo_sync<1>>();
            auto poly = std::make_unique<control::tempo_sync<256>>();
            mono->prepare ({ 44100.0, 512, 2, &handler });
            poly->prepare ({ 44100.0, 512, 2, &handler });
            mono->setEnabled (1.0);
            mono.reset();
            poly.reset();
        }
    }

    EXPECT_EQ (syncer.getNumRegisteredItems(), 0);
}

TEST (TempoSyncThreads, NetworksUnloadWhileTheControllerChangesTheTempo)
{
    taiv::MainController mc;
    HarnessHolder holder (&mc);

    // The controller's walk over its tempo listeners, under the audio lock.
    auto changes = startTempoChanges ([&mc] (double bpm)
    {
        const juce::ScopedLock sl (mc.getAudioLock());

        for (auto& l : mc.getAudioRoad().tempoListeners)
            if (auto* t = l.get())
                t->tempoChanged (bpm);
    });

    for (int i = 0; i < 20; ++i)
    {
        restoreSingleNetwork (holder, tempoNetworkTree());
        auto* network = holder.getActiveNetwork();
        ASSERT_NE (network, nullptr);
        network->setNumChannels (2);
        network->prepareToPlay (44100.0, 512.0);
        EXPECT_EQ (network->getTempoSyncer().getNumRegisteredItems(), 3);

        juce::ValueTree empty ("Processor");
        empty.addChild (juce::ValueTree ("Networks"), -1, nullptr);
        holder.restoreNetworks (empty);
        EXPECT_EQ (holder.getNumNetworks(), 0);
    }
}
