#include "dsp_network/control/TimeNodes.h"
#include "tests/dsp_network/support/NodeHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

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

namespace
{
/** A stand-in for a node kind with a callback of its own: told with an object
    of another kind, it counts the mismatch instead of misreading it. */
template <int Kind>
struct KindedListener
{
    static void told (void* object, double)
    {
        auto* self = static_cast<KindedListener*> (object);

        if (self->kind.load() != Kind)
            mismatches.fetch_add (1);

        self->calls.fetch_add (1);
    }

    std::atomic<int> kind { Kind };
    std::atomic<int> calls { 0 };
    static inline std::atomic<int> mismatches { 0 };
};

void spin (int n)
{
    for (int p = 0; p < n; ++p)
        taiv::ReadWriteSpinLock::pause();
}

// One at a time: each leaves (and waits for the walks) right after a short stay.
template <typename Listener>
void enterAndLeaveOneByOne (snex::Types::DllBoundaryTempoSyncer& syncer, const std::atomic<bool>& done)
{
    while (! done.load())
    {
        auto l = std::make_unique<Listener>();
        ASSERT_TRUE (syncer.registerItem (l.get(), &Listener::told));
        spin (20);
        syncer.deregisterItem (l.get());
        EXPECT_GE (l->calls.load(), 1) << "told the tempo at registration";
    }
}

// Runs that enter without waiting, each taking the first free slot, then leave.
template <typename Listener>
void enterInRunsAndLeave (snex::Types::DllBoundaryTempoSyncer& syncer, int numRuns)
{
    for (int r = 0; r < numRuns; ++r)
    {
        std::vector<std::unique_ptr<Listener>> run;

        for (int i = 0; i < 16; ++i)
        {
            run.push_back (std::make_unique<Listener>());
            ASSERT_TRUE (syncer.registerItem (run.back().get(), &Listener::told));
            spin (20);
        }

        for (auto& l : run)
            syncer.deregisterItem (l.get());
    }
}
} // namespace

// The walk shares a core with a thread that takes it again and again, as on a
// busy machine, so that walks stop anywhere for a while; meanwhile listeners
// of one kind come and go one by one and listeners of the other kind come in
// runs, so that either kind takes the slot the other just left.
TEST (TempoSyncThreads, EveryCallbackIsToldWithAnObjectOfItsOwnKind)
{
    using A = KindedListener<1>;
    using B = KindedListener<2>;
    A::mismatches = 0;
    B::mismatches = 0;

    snex::Types::DllBoundaryTempoSyncer syncer;
    std::atomic<bool> done { false };
    std::vector<std::thread> threads;

    threads.emplace_back ([&]
    {
        juce::Thread::setCurrentThreadAffinityMask (2);

        for (double bpm = 60.0; ! done.load(); bpm = bpm > 200.0 ? 60.0 : bpm + 1.0)
        {
            syncer.tempoChanged (bpm);
            spin (200);
        }
    });

    // Waking from a short sleep takes the core at once, wherever the walk is.
    threads.emplace_back ([&]
    {
        juce::Thread::setCurrentThreadAffinityMask (2);

        while (! done.load())
        {
            spin (200);
            std::this_thread::sleep_for (std::chrono::microseconds (30));
        }
    });

    for (int c = 0; c < 6; ++c)
        threads.emplace_back ([&] { enterAndLeaveOneByOne<A> (syncer, done); });

    std::vector<std::thread> runs;

    for (int c = 0; c < 2; ++c)
        runs.emplace_back ([&] { enterInRunsAndLeave<B> (syncer, 2000); });

    for (auto& t : runs)
        t.join();

    done = true;

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (A::mismatches.load(), 0) << "the first kind's callback was told of the second kind";
    EXPECT_EQ (B::mismatches.load(), 0) << "the second kind's callback was told of the first kind";
    EXPECT_EQ (syncer.getNumRegisteredItems(), 0);
}
