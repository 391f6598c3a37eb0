#include "tests/scripting/api/ApiFixture.h"

#include "core/notify/SafeChangeBroadcaster.h"
#include "core/threads/GlobalServer.h"
#include "core/threads/JavascriptThreadPool.h"
#include "data/ComplexDataUIBase.h"
#include "data/SimpleRingBuffer.h"
#include "data/SliderPackData.h"
#include "pools/Expansion.h"
#include "pools/ExpansionHandler.h"
#include "scripting/api/ScriptingApiServer.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PackageWriter.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "tests/support/Watchdog.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Every road on which a listener is told with its list's lock let go, at once
// for a counted number of rounds each: data hubs told by synchronous sends on two threads and
// by the pooled tick, with listeners joining, leaving (from inside their
// calls too), rejoining, sending again from their calls and into another hub;
// pooled timers started and dropped off the message thread; change
// broadcasters sent to on the message thread and posted to from elsewhere;
// the expansion handler told by installs on one thread and by current-
// expansion changes on the message thread; the web client told of counts on
// two threads while script server objects come and go. A road that stops
// ends the program with the roads' counts instead of hanging it.

namespace taiv::test
{
namespace
{

using EventType = ComplexDataUIUpdaterBase::EventType;

struct CountingListener : public ComplexDataUIUpdaterBase::EventListener
{
    void onComplexDataEvent (EventType t, const juce::var&) override
    {
        numCalls.fetch_add (1);

        if (t == EventType::ContentEdit)
            numEdits.fetch_add (1);

        if (onEvent)
            onEvent (t);
    }

    std::atomic<int> numCalls { 0 }, numEdits { 0 };
    std::function<void (EventType)> onEvent;
};

struct ChangeCounter : public SafeChangeListener
{
    void changeListenerCallback (SafeChangeBroadcaster*) override
    {
        numCalls.fetch_add (1);

        if (onCall)
            onCall();
    }

    std::atomic<int> numCalls { 0 };
    std::function<void()> onCall;
};

struct ExpansionCounter : public ExpansionHandler::Listener
{
    void expansionPackLoaded (Expansion*) override { numCalls.fetch_add (1); }
    void expansionInstallStarted (const juce::File&, const juce::File&, const juce::File&) override { numCalls.fetch_add (1); }
    void expansionInstalled (Expansion*) override { numCalls.fetch_add (1); }
    void logMessage (const juce::String&, bool) override { numCalls.fetch_add (1); }
    std::atomic<int> numCalls { 0 };
};

struct CountCounter : public GlobalServer::Listener
{
    void pendingCallCountChanged (int) override { numCalls.fetch_add (1); }
    void downloadCountChanged (int) override { numCalls.fetch_add (1); }
    std::atomic<int> numCalls { 0 };
};

/** A call the web client drops unasked: its queueing only counts. */
struct DroppedCall : public GlobalServer::PendingCallback
{
    bool isValid() const override { return false; }
    void deliver (int, const juce::var&) override {}
};

struct ChurnedTimer : public PooledUIUpdater::SimpleTimer
{
    explicit ChurnedTimer (PooledUIUpdater* u) : SimpleTimer (u, false) { start(); }
    ~ChurnedTimer() override { detach(); }
    void timerCallback() override { numTicks.fetch_add (1); }
    std::atomic<int> numTicks { 0 };
};

struct IdleThread : public juce::Thread
{
    IdleThread() : juce::Thread ("idle") {}
    void run() override {}
};

struct Roads
{
    enum Road { audio, syncA, syncB, churn, install, message, numRoads };
    static constexpr const char* names[numRoads] = { "audio posts", "sync sends A", "sync sends B", "listener churn",
                                                     "installs", "message thread" };

    std::atomic<int> rounds[numRoads] {};

    std::string describe() const
    {
        std::string s;

        for (int r = 0; r < numRoads; ++r)
            s += std::string (r > 0 ? ", " : "") + names[r] + " " + std::to_string (rounds[r].load());

        return s;
    }
};

struct ListenerTraffic : public ApiFixture
{
};

TEST_F (ListenerTraffic, EveryRoadAtOnceEndsAndLosesNoCall)
{
    runInit ("const var d = Engine.createAndRegisterSliderPackData(0);\n"
             "d.setContentCallback(function(i) { Globals.edits = Globals.edits + 1; });\n"
             "Globals.edits = 0;\n"
             "Server.setServerCallback(function(busy) { Globals.busy = busy; });\n");

    auto* holder = dynamic_cast<snex::ExternalDataHolder*> (processor);
    ASSERT_NE (holder, nullptr);
    SliderPackData::Ptr pack (holder->getSliderPack (0));
    ASSERT_NE (pack, nullptr);
    auto* updater = mc.getGlobalUIUpdater();
    ASSERT_NE (updater, nullptr);
    auto& hub = pack->getUpdater();

    // A second hub whose listeners all come and go, so its pooled timer is
    // made and dropped off the message thread; and a ring buffer that hears
    // the tick and resizes elsewhere.
    SliderPackData::Ptr other (new SliderPackData());
    other->setGlobalUIUpdater (updater);
    SimpleRingBuffer::Ptr ring (new SimpleRingBuffer());
    ring->setGlobalUIUpdater (updater);
    ring->resizeBuffer (1, 1024, true);
    ring->materialise();

    // Listeners that stay: one counts, one rejoins from inside its call, one
    // sends again from its call, one sends into the other hub.
    CountingListener staying, rejoining, resending, bridging;
    rejoining.onEvent = [&] (EventType t)
    {
        if (t == EventType::ContentEdit)
        {
            hub.removeEventListener (&rejoining);
            hub.addEventListener (&rejoining);
        }
    };
    resending.onEvent = [&] (EventType t)
    {
        if (t == EventType::ContentEdit)
            hub.sendEvent (EventType::DisplayValue, 0.5, juce::sendNotificationSync, true);
    };
    bridging.onEvent = [&] (EventType t)
    {
        if (t == EventType::ContentEdit)
            other->getUpdater().sendEvent (EventType::DisplayValue, 0.25, juce::sendNotificationSync, true);
    };

    for (auto* l : { &staying, &rejoining, &resending, &bridging })
        hub.addEventListener (l);

    // Change broadcasters: sent to on the message thread, posted to from the audio stand-in.
    SafeChangeBroadcaster changes ("changes");
    changes.setHandler (updater);
    ChangeCounter changeStaying, changeRejoining;
    changeRejoining.onCall = [&]
    {
        changes.removeChangeListener (&changeRejoining);
        changes.addChangeListener (&changeRejoining);
    };
    changes.addChangeListener (&changeStaying);
    changes.addChangeListener (&changeRejoining);

    // The expansion handler, with one expansion installed to switch to and from.
    PrivateTempFolder expansionRoot, packages, samples;
    auto answers = ScriptedDialogAnswerer::install (mc.getDialogService());
    ExpansionHandler expansions (&mc);
    expansions.setExpansionType<Expansion>();
    expansions.setExpansionRootFolder (expansionRoot.get());
    const auto package = PackageWriter::write (packages.get().getChildFile ("Pads.pz1"), PackageWriter::create ("Pads", 2));
    ASSERT_TRUE (expansions.installFromResourceFile (package, samples.get()));
    ASSERT_GT (expansions.getNumExpansions(), 0);
    auto* installed = expansions.getExpansion (0);
    ExpansionCounter expansionStaying;
    expansions.addListener (&expansionStaying);

    // The web client, told of counts; the script's own server object listens.
    auto* web = mc.getJavascriptThreadPool().getGlobalServer();
    ASSERT_NE (web, nullptr);
    CountCounter webStaying;
    web->addServerListener (&webStaying);
    IdleThread idle;

    Roads roads;
    std::atomic<bool> stop { false };
    std::atomic<int> numSyncEdits { 0 }, numChangeSends { 0 };
    size_t audioHeapCalls = 0;
    std::vector<std::thread> threads;

    {
        const taiv::test::Watchdog watchdog ("the listener traffic", 90, [&] { return "rounds per road: " + roads.describe(); });

        threads.emplace_back ([&]
        {
            ScopedAllocationCounter counter;
            std::array<float, 64> block;
            block.fill (0.25f);
            const float* p[] = { block.data() };

            for (int i = 0; ! stop.load(); ++i)
            {
                pack->setValue (i % 16, 0.5f, juce::sendNotificationAsync);
                other->getUpdater().sendEvent (EventType::ContentEdit, i % 16, juce::sendNotificationAsync);
                ring->write (p, 1, (int) block.size());
                changes.sendPooledChangeMessage();
                roads.rounds[Roads::audio].fetch_add (1);
            }

            audioHeapCalls = counter.getNumHeapCalls();
        });

        for (auto road : { Roads::syncA, Roads::syncB })
        {
            threads.emplace_back ([&, road]
            {
                for (int i = 0; ! stop.load(); ++i)
                {
                    hub.sendEvent (EventType::ContentEdit, i % 16, juce::sendNotificationSync, true);
                    numSyncEdits.fetch_add (1);
                    other->getUpdater().sendEvent (EventType::ContentEdit, i % 16, juce::sendNotificationSync, true);

                    web->queueCall (new DroppedCall());

                    if (i % 8 == 0)
                        web->runCallPass (idle);

                    if (road == Roads::syncA && i % 16 == 0)
                        ring->resizeBuffer (1, i % 32 == 0 ? 2048 : 1024, true);

                    roads.rounds[road].fetch_add (1);
                }
            });
        }

        threads.emplace_back ([&]
        {
            while (! stop.load())
            {
                auto l = std::make_unique<CountingListener>();
                auto o = std::make_unique<CountingListener>();
                auto leaving = std::make_unique<CountingListener>();
                auto* leavingHub = &hub;
                auto* raw = leaving.get();
                leaving->onEvent = [leavingHub, raw] (EventType) { leavingHub->removeEventListener (raw); };
                hub.addEventListener (l.get());
                hub.addEventListener (raw);
                other->getUpdater().addEventListener (o.get());

                auto timer = std::make_unique<ChurnedTimer> (updater);
                auto e = std::make_unique<ExpansionCounter>();
                expansions.addListener (e.get());
                auto w = std::make_unique<CountCounter>();
                web->addServerListener (w.get());

                std::this_thread::yield();

                // Each goes as soon as its removal returns.
                hub.removeEventListener (l.get());
                hub.removeEventListener (raw);
                other->getUpdater().removeEventListener (o.get());
                timer.reset();
                expansions.removeListener (e.get());
                web->removeServerListener (w.get());
                roads.rounds[Roads::churn].fetch_add (1);
            }
        });

        threads.emplace_back ([&]
        {
            while (! stop.load())
            {
                expansions.installFromResourceFile (package, samples.get());
                roads.rounds[Roads::install].fetch_add (1);
            }
        });

        // Every road runs a counted number of rounds beside the others.
        constexpr int enoughRounds = 600;
        const auto eachRoadRanEnough = [&]
        {
            for (auto& r : roads.rounds)
                if (r.load() < enoughRounds)
                    return false;

            return true;
        };

        for (int i = 0; ! eachRoadRanEnough(); ++i)
        {
            updater->timerCallback();
            pumpMessages();
            changes.sendSynchronousChangeMessage();
            numChangeSends.fetch_add (1);
            expansions.setCurrentExpansion (i % 2 == 0 ? installed : nullptr, juce::sendNotificationSync);

            // A script's server object made and dropped while the others tell it.
            juce::ReferenceCountedObjectPtr<ScriptingApi::Server> server (new ScriptingApi::Server (processor));
            server = nullptr;

            roads.rounds[Roads::message].fetch_add (1);
        }

        stop = true;

        for (auto& t : threads)
            t.join();
    }

    updater->timerCallback();
    pumpMessages();
    waitForTheScriptThread();

    for (int r = 0; r < Roads::numRoads; ++r)
        EXPECT_GE (roads.rounds[r].load(), 600) << Roads::names[r];

    EXPECT_EQ (audioHeapCalls, 0u) << "the audio stand-in's posts touched the heap";
    EXPECT_GE (staying.numEdits.load(), numSyncEdits.load()) << "a listener that stayed missed synchronous edits";
    EXPECT_GE (changeStaying.numCalls.load(), numChangeSends.load()) << "a change listener that stayed missed sends";
    EXPECT_GT (expansionStaying.numCalls.load(), 0);
    EXPECT_GT (webStaying.numCalls.load(), 0);
    EXPECT_GT ((int) global ("edits"), 0) << "the script's content callback never ran";

    for (auto* l : { &staying, &rejoining, &resending, &bridging })
        hub.removeEventListener (l);

    changes.removeAllChangeListeners();
    expansions.removeListener (&expansionStaying);
    web->removeServerListener (&webStaying);
}

// Lists told with their lock let go: one thread tells the list again and
// again while another adds a listener, lets it be told a while and removes
// it. Once the removal returned the listener is told nothing more (it may be
// deleted then), and a listener that stays is told throughout.
TEST_F (ListenerTraffic, AListenerIsToldNothingOnceItsRemovalReturned)
{
    struct Told
    {
        std::atomic<bool> removed { false };
        std::atomic<int> calls { 0 }, callsAfterRemoval { 0 };

        void heard()
        {
            ++calls;

            // The call lasts a moment, so removals meet it under way.
            for (int i = 0; i < 200; ++i)
                std::this_thread::yield();

            if (removed.load())
                ++callsAfterRemoval;
        }
    };

    struct ChangeListener : public SafeChangeListener, public Told
    {
        void changeListenerCallback (SafeChangeBroadcaster*) override { heard(); }
    };

    struct EventListener : public ComplexDataUIUpdaterBase::EventListener, public Told
    {
        void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType, const juce::var&) override { heard(); }
    };

    struct Case
    {
        const char* what;
        std::function<void (std::atomic<bool>& stop, std::atomic<int>& rounds, int& afterRemoval, int& keptCalls)> run;
    };

    constexpr int numListeners = 300;

    // The sender runs on the calling thread (the message thread), the adder
    // and remover on one of its own; every listener lives to the end.
    const auto runWith = [] (auto& makeList, auto addTo, auto removeFrom, auto send, auto makeListener)
    {
        return [=, &makeList] (std::atomic<bool>& stop, std::atomic<int>& rounds, int& afterRemoval, int& keptCalls)
        {
            auto list = makeList();
            auto kept = makeListener();
            addTo (*list, *kept);

            std::vector<decltype (makeListener())> listeners;

            for (int i = 0; i < numListeners; ++i)
                listeners.push_back (makeListener());

            std::thread churn ([&]
            {
                for (auto& l : listeners)
                {
                    addTo (*list, *l);

                    for (int i = 0; i < 50; ++i)
                        std::this_thread::yield();

                    removeFrom (*list, *l);
                    l->removed.store (true);
                    ++rounds;
                }

                stop.store (true);
            });

            while (! stop.load())
                send (*list);

            churn.join();
            removeFrom (*list, *kept);

            for (auto& l : listeners)
                afterRemoval += l->callsAfterRemoval.load();

            keptCalls = kept->calls.load();
        };
    };

    auto makeBroadcaster = [] { return std::make_unique<SafeChangeBroadcaster> ("removals"); };
    auto makeHub = [] { return std::make_unique<ComplexDataUIUpdaterBase>(); };

    const std::vector<Case> cases {
        { "a change broadcaster's synchronous send",
          runWith (makeBroadcaster,
                   [] (SafeChangeBroadcaster& b, ChangeListener& l) { b.addChangeListener (&l); },
                   [] (SafeChangeBroadcaster& b, ChangeListener& l) { b.removeChangeListener (&l); },
                   [] (SafeChangeBroadcaster& b) { b.sendSynchronousChangeMessage(); },
                   [] { return std::make_unique<ChangeListener>(); }) },
        { "an event hub's synchronous event",
          runWith (makeHub,
                   [] (ComplexDataUIUpdaterBase& h, EventListener& l) { h.addEventListener (&l); },
                   [] (ComplexDataUIUpdaterBase& h, EventListener& l) { h.removeEventListener (&l); },
                   [] (ComplexDataUIUpdaterBase& h)
                   {
                       static int n = 0;
                       h.sendEvent (ComplexDataUIUpdaterBase::EventType::ContentEdit, ++n, juce::sendNotificationSync, true);
                   },
                   [] { return std::make_unique<EventListener>(); }) } };

    for (const auto& [what, run] : cases)
    {
        const Watchdog watchdog (what, 60);
        std::atomic<bool> stop { false };
        std::atomic<int> rounds { 0 };
        int afterRemoval = 0, keptCalls = 0;

        run (stop, rounds, afterRemoval, keptCalls);

        EXPECT_EQ (rounds.load(), numListeners) << what;
        EXPECT_EQ (afterRemoval, 0) << what << ": listeners told after their removal returned";
        EXPECT_GT (keptCalls, 0) << what << ": the listener that stayed was never told";
    }
}

} // namespace
} // namespace taiv::test
