#include "core/threads/HostAudioCallback.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/LockHelpers.h"
#include "ThreadTestHelpers.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/DrivenClock.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace taiv
{
namespace
{

using test::KillState;
using test::TestController;
using SFC = SafeFunctionCall;

/** Steps the handler from the test thread and returns the state after each step. */
std::vector<int> step (KillState& h, int n)
{
    std::vector<int> states;

    for (int i = 0; i < n; ++i)
    {
        h.stepAudioBlock();
        states.push_back ((int) h.getState());
    }

    return states;
}

TEST (KillStateHandler, TheFirstStepStartsTheAudio)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    EXPECT_EQ (h.getState(), KillState::Uninitialised);
    EXPECT_FALSE (h.isActive());

    EXPECT_EQ (step (h, 1), std::vector<int> { 1 });
    EXPECT_TRUE (h.isInitialised());
    EXPECT_TRUE (h.isAudioRunning());
}

TEST (KillStateHandler, SequenceOfStatesPerChunkWithTickets)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    step (h, 1);

    // Taken between two chunks: out, silent while held, in, running.
    auto t = h.tryTakeTicket();
    ASSERT_NE (t, 0);
    EXPECT_EQ (step (h, 4), (std::vector<int> { 2, 4, 4, 4 }));
    EXPECT_TRUE (h.removeTicket (t));
    EXPECT_EQ (step (h, 3), (std::vector<int> { 3, 1, 1 }));

    // Taken and returned before the next chunk: no fade at all.
    h.removeTicket (h.tryTakeTicket());
    EXPECT_EQ (step (h, 2), (std::vector<int> { 1, 1 }));

    // Two tickets: the audio comes back only after the last one.
    auto a = h.tryTakeTicket();
    auto b = h.tryTakeTicket();
    EXPECT_EQ (step (h, 2), (std::vector<int> { 2, 4 }));
    h.removeTicket (a);
    EXPECT_EQ (step (h, 1), std::vector<int> { 4 });
    h.removeTicket (b);
    EXPECT_EQ (step (h, 2), (std::vector<int> { 3, 1 }));
}

TEST (KillStateHandler, AScopedTicketSuspendsOnlyWhileItLives)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();

    {
        SuspendHelpers::ScopedTicket beforeAudio (&mc);
        EXPECT_FALSE (beforeAudio.holdsTicket());
        EXPECT_FALSE (beforeAudio.wasRefused());
    }

    step (h, 1);

    SuspendHelpers::ScopedTicket moved;

    {
        SuspendHelpers::ScopedTicket ticket (&mc);
        EXPECT_TRUE (ticket.holdsTicket());
        moved = std::move (ticket);
        EXPECT_FALSE (ticket.holdsTicket());
    }

    EXPECT_EQ (h.getNumTickets(), 1);
    EXPECT_EQ (step (h, 2), (std::vector<int> { 2, 4 }));
    moved = SuspendHelpers::ScopedTicket();
    EXPECT_EQ (h.getNumTickets(), 0);
    EXPECT_EQ (step (h, 2), (std::vector<int> { 3, 1 }));
}

TEST (KillStateHandler, TicketValuesWrapToOne)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();

    uint16_t last = 0;

    for (int i = 0; i < 65535; ++i)
    {
        last = h.tryTakeTicket();
        h.removeTicket (last);
    }

    EXPECT_EQ (last, 65535);
    EXPECT_EQ (h.tryTakeTicket(), 1);
}

TEST (KillStateHandler, RemovingAMiddleTicketKeepsTheOthersCounted)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();

    const auto a = h.tryTakeTicket();
    const auto b = h.tryTakeTicket();
    const auto c = h.tryTakeTicket();

    EXPECT_TRUE (h.removeTicket (b));
    EXPECT_EQ (h.getNumTickets(), 2);
    EXPECT_FALSE (h.removeTicket (b));
    EXPECT_FALSE (h.removeTicket (0));
    EXPECT_TRUE (h.removeTicket (c));
    EXPECT_TRUE (h.removeTicket (a));
    EXPECT_EQ (h.getNumTickets(), 0);
}

TEST (KillStateHandler, AFullTicketTableNeverHandsOutAnUncountedTicket)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    step (h, 1);

    std::vector<uint16_t> held;

    for (int i = 0; i < KillState::maxNumTickets; ++i)
        held.push_back (h.tryTakeTicket());

    EXPECT_EQ (h.getNumTickets(), KillState::maxNumTickets);
    EXPECT_EQ (h.tryTakeTicket(), 0);

    // The loading thread works off the calls that hold the tickets: it is
    // refused rather than made to wait for itself.
    const auto refused = test::runOnLoadingThread (mc, [&mc]
    {
        SuspendHelpers::ScopedTicket t (&mc);
        return ! t.holdsTicket() && t.wasRefused();
    });
    EXPECT_TRUE (refused);
    EXPECT_EQ (h.getNumTickets(), KillState::maxNumTickets);

    // Any other thread waits for a free slot and then gets a counted ticket.
    std::promise<bool> gotTicket;
    std::thread waiter ([&]
    {
        SuspendHelpers::ScopedTicket t (&mc);
        gotTicket.set_value (t.holdsTicket());
    });

    h.removeTicket (held.back());
    EXPECT_TRUE (gotTicket.get_future().get());
    waiter.join();
    EXPECT_EQ (h.getNumTickets(), KillState::maxNumTickets - 1);
}

//==============================================================================
TEST (KillStateHandler, AnExportKeepsOtherBlocksOutAndSeesTheOneAlreadyRunning)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    const auto self = juce::Thread::getCurrentThreadId();
    const auto other = (juce::Thread::ThreadID) &mc; // any id but this thread's

    EXPECT_FALSE (h.isAnyBlockRunning());
    ASSERT_TRUE (h.enterBlock());
    EXPECT_TRUE (h.isAnyBlockRunning());

    // Begun before the export: the exporter waits for its end.
    h.setExportThread (other);
    EXPECT_TRUE (h.isAnyBlockRunning());
    h.exitBlock();
    EXPECT_FALSE (h.isAnyBlockRunning());

    // Begun after it: refused, and never counted.
    EXPECT_FALSE (h.enterBlock());
    EXPECT_FALSE (h.isAnyBlockRunning());

    // The exporter's own blocks and, after it, everyone's run again.
    for (auto* exporter : { self, (juce::Thread::ThreadID) nullptr })
    {
        h.setExportThread (exporter);
        EXPECT_TRUE (h.enterBlock());
        EXPECT_TRUE (h.isAnyBlockRunning());
        h.exitBlock();
    }

    EXPECT_FALSE (h.isAnyBlockRunning());
}

TEST (KillStateHandler, ThreadRoles)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();

    EXPECT_EQ (h.getCurrentThread(), KillState::MessageThread);
    EXPECT_EQ (test::runOnLoadingThread (mc, [&h] { return h.getCurrentThread(); }), KillState::SampleLoadingThread);

    KillState::TargetThread other = KillState::Free, asAudio = KillState::Free, afterUnregister = KillState::Free;
    std::thread t ([&]
    {
        other = h.getCurrentThread();
        h.registerAudioThread();
        h.registerAudioThread();
        asAudio = h.getCurrentThread();
        EXPECT_EQ (h.getNumAudioThreads(), 1);
        h.unregisterAudioThread();
        afterUnregister = h.getCurrentThread();
    });
    t.join();

    EXPECT_EQ (other, KillState::OtherThread);
    EXPECT_EQ (asAudio, KillState::AudioThread);
    EXPECT_EQ (afterUnregister, KillState::OtherThread);

    // The message thread never counts as an audio thread.
    h.registerAudioThread();
    EXPECT_EQ (h.getNumAudioThreads(), 0);
    EXPECT_EQ (h.getCurrentThread(), KillState::MessageThread);
}

TEST (KillStateHandler, ABlockListsItsThreadAgainAfterTheThreadLeftTheSlots)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();

    // Two rendering threads taking turns, each leaving the slots between its
    // blocks as the offline renderer does for its progress report.
    std::vector<KillState::TargetThread> roles;
    std::mutex rolesLock;

    const auto renderer = [&]
    {
        for (int i = 0; i < 3; ++i)
        {
            h.stepAudioBlock();
            h.stepAudioBlock();
            auto listed = KillState::Free;

            {
                // The thread is the audio thread inside its blocks.
                const KillState::ScopedAudioCallback block (h);
                listed = h.getCurrentThread();
            }

            h.unregisterAudioThread();
            const auto unlisted = h.getCurrentThread();

            const std::lock_guard<std::mutex> sl (rolesLock);
            roles.push_back (listed);
            roles.push_back (unlisted);
        }
    };

    std::thread a (renderer), b (renderer);
    a.join();
    b.join();

    ASSERT_EQ (roles.size(), 12u);

    for (size_t i = 0; i < roles.size(); i += 2)
    {
        EXPECT_EQ (roles[i], KillState::AudioThread) << i;
        EXPECT_EQ (roles[i + 1], KillState::OtherThread) << i;
    }

    EXPECT_EQ (h.getNumAudioThreads(), 0);

    // The message thread's blocks never list it.
    h.stepAudioBlock();
    h.stepAudioBlock();
    EXPECT_EQ (h.getNumAudioThreads(), 0);
    EXPECT_EQ (h.getCurrentThread(), KillState::MessageThread);
}

TEST (KillStateHandler, AThreadThatStopsBeingTheMessageThreadIsListedWithin256Blocks)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    auto* mm = juce::MessageManager::getInstance();

    for (int i = 0; i < 300; ++i)
        h.registerAudioThread();

    ASSERT_EQ (h.getNumAudioThreads(), 0);

    // JUCE's message thread moves away, as when a window attaches to another loop.
    std::thread ([mm] { mm->setCurrentThreadAsMessageThread(); }).join();
    int blocks = 0;

    while (h.getNumAudioThreads() == 0 && blocks < 1000)
    {
        h.registerAudioThread();
        ++blocks;
    }

    mm->setCurrentThreadAsMessageThread();
    EXPECT_EQ (h.getNumAudioThreads(), 1);
    EXPECT_LE (blocks, 257);
    h.unregisterAudioThread();

    // Named again: never listed, however many blocks.
    for (int i = 0; i < 600; ++i)
        h.registerAudioThread();

    EXPECT_EQ (h.getNumAudioThreads(), 0);
}

TEST (KillStateHandler, DeferredCallsRunAtOnceBeforeTheFirstChunkAndWhileRestoring)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    int calls = 0;
    auto f = [&] (Processor*) { ++calls; EXPECT_EQ (h.getNumTickets(), 0); return SFC::Done; };

    EXPECT_TRUE (h.deferToThread (nullptr, f, KillState::SampleLoadingThread));
    EXPECT_TRUE (h.deferToThread (nullptr, f, KillState::ScriptingThread));
    EXPECT_EQ (calls, 2);

    step (h, 1);
    h.setRestoringState (true);
    EXPECT_TRUE (h.deferToThread (nullptr, f, KillState::SampleLoadingThread));
    EXPECT_EQ (calls, 3);

    h.setRestoringState (false);

    // The restore's own waits: the thread that restores waits for nothing.
    const auto waited = test::runOnLoadingThread (mc, [&h]
    {
        h.setRestoringState (true);
        int timeout = 1000;
        const auto ok = h.waitForVoicesKilled (&timeout);
        h.setRestoringState (false);
        return ok ? timeout : -1;
    });
    EXPECT_EQ (waited, 0); // returned without a single sleep
}

// Only the restoring thread runs its deferred calls at once: another thread's
// call is queued as at any other time, and the audio thread's always is.
TEST (KillStateHandler, WhileAThreadRestoresAnotherThreadsDeferredCallIsQueued)
{
    std::atomic<int> calls { 0 };
    TestController mc;
    auto& h = mc.getKillStateHandler();
    step (h, 1);
    auto f = [&calls] (Processor*) { ++calls; return SFC::Done; };

    const auto ranOnLoadingThread = test::runOnLoadingThread (mc, [&]
    {
        h.setRestoringState (true);
        return h.deferToThread (nullptr, f, KillState::SampleLoadingThread) ? 1 : 0;
    });

    EXPECT_EQ (ranOnLoadingThread, 1);
    EXPECT_TRUE (h.isRestoringState());
    EXPECT_FALSE (h.isRestoringOnThisThread());
    EXPECT_FALSE (h.deferToThread (nullptr, f, KillState::SampleLoadingThread)) << "another thread's call ran at once";

    std::thread ([&]
    {
        h.registerAudioThread();
        EXPECT_FALSE (h.deferToThread (nullptr, f, KillState::SampleLoadingThread)) << "the audio thread ran a call";
        h.unregisterAudioThread();
    }).join();

    h.setRestoringState (false);
    EXPECT_GE (calls.load(), 1);
}

// Two restores on two threads that overlap without nesting (a host's on the
// road beside a key switch's load run under the script lock): each thread is
// the restoring one for its own scope alone, and once both ended no restore
// runs (the audio road leaves every block untouched while one does).
TEST (KillStateHandler, RestoresThatOverlapOnTwoThreadsEachEndTheirOwn)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    step (h, 1);

    std::promise<void> firstBegan, secondBegan, firstEnded, secondMayEnd;
    std::atomic<bool> firstRestoredHere { false }, secondRestoredHere { false }, secondStillHereAfterTheFirst { false };

    std::thread first ([&]
    {
        {
            const KillState::ScopedRestore restoring (h);
            firstRestoredHere.store (h.isRestoringOnThisThread());
            firstBegan.set_value();
            secondBegan.get_future().wait();
        }

        firstEnded.set_value();
    });

    std::thread second ([&]
    {
        firstBegan.get_future().wait();
        const KillState::ScopedRestore restoring (h);
        secondRestoredHere.store (h.isRestoringOnThisThread());
        secondBegan.set_value();
        secondMayEnd.get_future().wait();
        secondStillHereAfterTheFirst.store (h.isRestoringOnThisThread());
    });

    firstEnded.get_future().wait();
    EXPECT_TRUE (h.isRestoringState()) << "the second restore still runs";
    EXPECT_FALSE (h.isRestoringOnThisThread());
    secondMayEnd.set_value();
    first.join();
    second.join();

    EXPECT_TRUE (firstRestoredHere.load());
    EXPECT_TRUE (secondRestoredHere.load());
    EXPECT_TRUE (secondStillHereAfterTheFirst.load()) << "the first restore's end ended the second's";
    EXPECT_FALSE (h.isRestoringState()) << "a restore is still marked running after both ended";

    // Nested on one thread, the outer one still restores once the inner ended.
    {
        const KillState::ScopedRestore outer (h);

        {
            const KillState::ScopedRestore inner (h);
        }

        EXPECT_TRUE (h.isRestoringOnThisThread());
    }

    EXPECT_FALSE (h.isRestoringState());
}

// A thread is the audio thread inside one of its blocks, or inside the host's
// audio callback around them (a VST3 host's automation comes before the
// block, on the first call too): between calls it asks, defers and waits as
// any other thread, whether or not it rendered before.
TEST (KillStateHandler, AThreadIsTheAudioThreadWhileItIsInsideABlockOrTheHostsCallback)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();

    struct Case
    {
        const char* what;
        bool rendersFirst;
        std::function<KillState::TargetThread()> role;
    };

    const auto inBlock = [&]
    {
        const KillState::ScopedAudioCallback block (h);
        h.stepAudioBlock();
        return h.getCurrentThread();
    };

    const auto inHostCall = [&]
    {
        const ScopedHostAudioCallback call;
        return h.getCurrentThread();
    };

    const std::vector<Case> audio {
        { "inside a block", false, inBlock },
        { "inside the host's callback, before any block", false, inHostCall },
        { "inside the host's callback, after blocks", true, inHostCall },
        { "inside the host's callback, after the block it made", false, [&]
          {
              const ScopedHostAudioCallback call;
              inBlock();
              return h.getCurrentThread();
          } },
        { "inside a callback inside another", false, [&]
          {
              const ScopedHostAudioCallback outer;
              { const ScopedHostAudioCallback inner; }
              return h.getCurrentThread();
          } } };

    const std::vector<Case> other {
        { "between two blocks", true, [&] { return h.getCurrentThread(); } },
        { "after the host's callback", true, [&] { inHostCall(); return h.getCurrentThread(); } },
        { "never rendered nor called", false, [&] { return h.getCurrentThread(); } } };

    for (const auto* cases : { &audio, &other })
    {
        for (const auto& c : *cases)
        {
            auto role = KillState::Free;

            std::thread ([&]
            {
                if (c.rendersFirst)
                    for (int i = 0; i < 2; ++i)
                        inBlock();

                role = c.role();
                h.unregisterAudioThread();
            }).join();

            if (cases == &audio)
                EXPECT_EQ (role, KillState::AudioThread) << c.what;
            else
                EXPECT_EQ (role, KillState::OtherThread) << c.what;
        }
    }

    // A host that renders on JUCE's message thread: the thread keeps its
    // role inside the host's callback as inside its blocks.
    ASSERT_EQ (h.getCurrentThread(), KillState::MessageThread);
    EXPECT_EQ (inBlock(), KillState::MessageThread);
    EXPECT_EQ (inHostCall(), KillState::MessageThread);
}

TEST (KillStateHandler, WaitingForTheKillFromTheWrongThreadOrInTime)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    step (h, 1);

    int timeout = 500;
    EXPECT_FALSE (h.waitForVoicesKilled (&timeout));
    EXPECT_EQ (timeout, 500);

    // 30 ms allow one 20 ms step; nobody steps the audio, so the voices live on.
    const auto result = test::runOnLoadingThread (mc, [&h]
    {
        int t = 30;
        const auto ok = h.waitForVoicesKilled (&t);
        return std::make_pair (ok, t);
    });
    EXPECT_FALSE (result.first);
    EXPECT_EQ (result.second, 20);

    // Already suspended: true at once.
    auto ticket = h.tryTakeTicket();
    step (h, 2);
    ASSERT_EQ (h.getState(), KillState::Suspended);
    EXPECT_TRUE (test::runOnLoadingThread (mc, [&h] { int t = 100; return h.waitForVoicesKilled (&t) && t == 0; }));
    h.removeTicket (ticket);
}

TEST (KillStateHandler, OnTheLoadingThreadWhileSuspendedACallRunsAtOnceWithoutATicket)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    step (h, 1);
    const auto ticket = h.tryTakeTicket();
    step (h, 2);

    int ticketsSeen = -1;
    const auto ran = test::runOnLoadingThread (mc, [&]
    {
        return h.deferToThread (nullptr, [&] (Processor*) { ticketsSeen = h.getNumTickets(); return SFC::Done; },
                                KillState::SampleLoadingThread);
    });

    EXPECT_TRUE (ran);
    EXPECT_EQ (ticketsSeen, 1);
    h.removeTicket (ticket);
}

// Defers a call from the message thread to the target thread while the audio
// runs; returns the thread and kill state the call saw, after the audio is back.
std::pair<int, int> deferWhileTheAudioRuns (TestController& mc, KillState::TargetThread target)
{
    auto& h = mc.getKillStateHandler();
    test::TestModule module (&mc);
    std::promise<std::pair<int, int>> seen;
    const auto ranNow = h.deferToThread (&module, [&] (Processor*)
    {
        seen.set_value ({ (int) h.getCurrentThread(), (int) h.getState() });
        return SFC::Done;
    }, target);

    EXPECT_FALSE (ranNow);
    const auto result = seen.get_future().get();

    // The call's ticket goes with it, so the audio comes back.
    while (h.getNumTickets() > 0 || h.getState() != KillState::Running)
        std::this_thread::yield();

    return result;
}

TEST (KillStateHandler, ACallFromTheMessageThreadRunsLaterOnTheLoadingThreadWhileTheAudioIsSilent)
{
    TestController mc;
    test::FakeAudioThread audio (mc);

    const auto result = deferWhileTheAudioRuns (mc, KillState::SampleLoadingThread);
    test::waitUntilIdle (mc.getSampleManager().getPreloadJob());
    EXPECT_EQ (result.first, KillState::SampleLoadingThread);
    EXPECT_EQ (result.second, KillState::Suspended);

    audio.stop();

    const auto states = test::collapseRuns (audio.getRecordedStates());
    EXPECT_EQ (states, (std::vector<int> { 1, 2, 4, 3, 1 }));
}

TEST (KillStateHandler, TheLoadingThreadWaitsForTheKillBeforeItsOwnCall)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    test::FakeAudioThread audio (mc);

    int stateInCall = -1;
    const auto ran = test::runOnLoadingThread (mc, [&]
    {
        return h.deferToThread (nullptr, [&] (Processor*) { stateInCall = h.getState(); return SFC::Done; },
                                KillState::SampleLoadingThread);
    });

    EXPECT_TRUE (ran);
    EXPECT_EQ (stateInCall, KillState::Suspended);
}

/** A handler whose host called once and then stopped, long ago by its clock. */
struct StoppedHost
{
    StoppedHost()
    {
        h.setClock (test::DrivenClock::read, test::DrivenClock::sleep);
        step (h, 1);
        test::DrivenClock::advance (test::DrivenClock::hostStoppedLongAgo);
        test::DrivenClock::sleeps = 0;
    }

    TestController mc;
    KillState& h = mc.getKillStateHandler();
};

TEST (KillStateHandler, AHostThatStoppedCallingRunsNoAudioAndIsSuspendedByTheFirstWaitAtOnce)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    h.setClock (test::DrivenClock::read, test::DrivenClock::sleep);
    step (h, 1);
    EXPECT_TRUE (h.isAudioRunning());

    // Silence within the idle span is a host between two blocks.
    test::DrivenClock::advance (KillState::idleSpanSeconds / 2);
    EXPECT_TRUE (h.isAudioRunning());
    EXPECT_FALSE (h.hasHostStoppedCalling());

    test::DrivenClock::advance (test::DrivenClock::hostStoppedLongAgo);
    EXPECT_TRUE (h.hasHostStoppedCalling());
    EXPECT_FALSE (h.isAudioRunning());
    EXPECT_EQ (h.getState(), KillState::Running) << "looking changes nothing";

    // A wait without a ticket would hold the audio for nobody: it only looks.
    test::DrivenClock::sleeps = 0;
    EXPECT_FALSE (test::runOnLoadingThread (mc, [&h] { int t = 40; return h.waitForVoicesKilled (&t); }));
    EXPECT_EQ (h.getState(), KillState::Running);

    struct Case
    {
        const char* name;
        int blocksWhileSuspended;
        std::vector<int> afterTheTicket;
    };

    // The last ticket lets the audio run again: at once when no block came,
    // through the usual fade-in when the host called meanwhile.
    const Case cases[] = {
        { "the host stays stopped", 0, { 1, 1 } },
        { "the host calls again meanwhile", 2, { 3, 1 } },
    };

    for (const auto& c : cases)
    {
        test::DrivenClock::advance (test::DrivenClock::hostStoppedLongAgo);
        test::DrivenClock::sleeps = 0;
        const auto ticket = h.tryTakeTicket();

        const auto waited = test::runOnLoadingThread (mc, [&h]
        {
            int t = 1000;
            return h.waitForVoicesKilled (&t) ? t : -1;
        });

        EXPECT_EQ (waited, 0) << c.name;
        EXPECT_EQ (test::DrivenClock::sleeps.load(), 0) << c.name;
        EXPECT_EQ (h.getState(), KillState::Suspended) << c.name;
        EXPECT_FALSE (h.isAudioRunning()) << c.name;

        // A block that comes while the ticket is held stays silent.
        EXPECT_EQ (step (h, c.blocksWhileSuspended), std::vector<int> ((size_t) c.blocksWhileSuspended, 4)) << c.name;

        h.removeTicket (ticket);
        EXPECT_EQ (step (h, 2), c.afterTheTicket) << c.name;
    }
}

// Whichever thread asks for a call on the loading thread of a host that
// stopped calling, it runs at once with the audio suspended, without a
// single wait, and the audio may run again after it.
TEST (KillStateHandler, ForAHostThatStoppedCallingACallRunsAtOnceWithTheAudioSuspended)
{
    for (const bool fromTheLoadingThread : { true, false })
    {
        StoppedHost s;
        auto& h = s.h;
        test::TestModule module (&s.mc);
        std::promise<int> stateInCall;

        const auto call = [&] (Processor*)
        {
            stateInCall.set_value ((int) h.getState());
            return SFC::Done;
        };

        const auto reported = fromTheLoadingThread
                                  ? test::runOnLoadingThread (s.mc, [&] { return h.deferToThread (&module, call, KillState::SampleLoadingThread); })
                                  : h.deferToThread (&module, call, KillState::SampleLoadingThread);

        EXPECT_EQ (reported, fromTheLoadingThread);
        EXPECT_EQ (stateInCall.get_future().get(), KillState::Suspended);
        test::waitUntilIdle (s.mc.getSampleManager().getPreloadJob());

        EXPECT_EQ (test::DrivenClock::sleeps.load(), 0) << (fromTheLoadingThread ? "loading thread" : "message thread");
        EXPECT_EQ (h.getNumTickets(), 0);
        EXPECT_EQ (h.getState(), KillState::Running);
    }
}

/** A host that calls at its own pace by the driven clock, on a thread of its
    own, in step with the thread that waits for the voices: each 20 ms that
    thread sleeps, the block falling due in them runs before the sleep returns.
    Records the kill state after each block and counts the blocks' heap calls. */
class PacedHost
{
public:
    PacedHost (TestController& c, double gap, int samplesPerBlock = 256, int announcedSamples = 512)
        : gapSeconds (gap), host (c, samplesPerBlock, [this] { nextBlockSeconds.store (test::DrivenClock::read() + gapSeconds); })
    {
        current.store (this);
        auto& h = c.getKillStateHandler();
        h.setClock (test::DrivenClock::read, sleep);
        h.setLongestHostBlock (announcedSamples, 44100.0);
    }

    ~PacedHost() { current.store (nullptr); }

    /** A gap passes, then the host's block. */
    void callAfterAGap() { callAfter (gapSeconds); }

    /** Four blocks at the host's pace, so that the pace shows, then a block
        after each of the given silences. */
    void play (const std::vector<double>& thenCallsAfter = {})
    {
        for (int i = 0; i < 4; ++i)
            callAfterAGap();

        for (auto seconds : thenCallsAfter)
            callAfter (seconds);
    }

    void callAfter (double seconds)
    {
        test::DrivenClock::advance (seconds);
        host.runBlock();
    }

    std::vector<int> getStates() { return host.getStates(); }
    size_t getNumHeapCalls() { return host.getNumHeapCalls(); }

private:
    static void sleep (int milliseconds)
    {
        ++test::DrivenClock::sleeps;
        test::DrivenClock::advance (milliseconds / 1000.0);

        if (auto* paced = current.load(); paced != nullptr && test::DrivenClock::read() >= paced->nextBlockSeconds.load() - 1.0e-9)
            paced->host.runBlock();
    }

    static inline std::atomic<PacedHost*> current { nullptr };

    const double gapSeconds;
    std::atomic<double> nextBlockSeconds { 0.0 };
    test::BlockOnRequestHost host;
};

/** Defers a call to the loading thread from here and waits until the
    loading thread is done: whether it ran at once and the kill state it ran in. */
struct DeferredCall
{
    bool ranAtOnce;
    int stateInCall;
};

DeferredCall deferACallAndWait (TestController& mc, KillState::TargetThread target = KillState::SampleLoadingThread)
{
    auto& h = mc.getKillStateHandler();
    test::TestModule module (&mc);
    std::promise<int> stateInCall;

    const auto ranAtOnce = h.deferToThread (&module, [&] (Processor*)
    {
        stateInCall.set_value ((int) h.getState());
        return SFC::Done;
    }, target);

    const auto state = stateInCall.get_future().get();
    test::waitUntilIdle (mc.getSampleManager().getPreloadJob());

    // A compile gives its tickets back just after the call, on the road's
    // thread, which counts the last one gone before it lets the tickets'
    // lock go: a block in between finds a writer busy and stays silent, as
    // it should. The host's next block must find them gone and the lock
    // free, as it finds a loading thread's once its job has left: the road's
    // cycle has ended too.
    const test::Watchdog watchdog ("the call's tickets to go and the road to idle", 120);

    while (h.getNumTickets() > 0 || ! mc.getJavascriptThreadPool().isIdle())
        std::this_thread::yield();

    return { ranAtOnce, state };
}

// A host that calls gets its fade-out however slowly it calls, and the
// silent block and the fade-in after it; only one that stopped calling is
// suspended at once, without a fade, and one slower than the wait itself
// (a second) is taken for stopped once the wait is over, so the change never
// runs under audio that may come back.
TEST (KillStateHandler, AHostThatCallsIsFadedOutHoweverSlowlyAndOneThatStoppedIsSuspendedAtOnce)
{
    struct Case
    {
        const char* name;
        double gap, ticketAfter;
        std::vector<int> statesFromTheTicket;
        bool waits;
    };

    const Case cases[] = {
        { "blocks 20 ms apart", 0.02, 0.0, { 2, 4, 3, 1 }, true },
        { "blocks 400 ms apart, the ticket just after one", 0.4, 0.0, { 2, 4, 3, 1 }, true },
        { "blocks 400 ms apart, the ticket late in a gap", 0.4, 0.35, { 2, 4, 3, 1 }, true },
        { "blocks 1.5 s apart", 1.5, 0.0, { 1 }, true },
        { "a host that stopped calling", 0.02, test::DrivenClock::hostStoppedLongAgo, { 1 }, false },
    };

    for (const auto& c : cases)
    {
        TestController mc;
        PacedHost host (mc, c.gap);
        host.play();

        test::DrivenClock::advance (c.ticketAfter);
        test::DrivenClock::sleeps = 0;
        const auto blocksBefore = host.getStates().size();

        const auto call = deferACallAndWait (mc);
        EXPECT_FALSE (call.ranAtOnce) << c.name;
        EXPECT_EQ (call.stateInCall, KillState::Suspended) << c.name;

        host.callAfterAGap();
        host.callAfterAGap();

        auto states = host.getStates();
        states.erase (states.begin(), states.begin() + (std::ptrdiff_t) blocksBefore);
        EXPECT_EQ (test::collapseRuns (states), c.statesFromTheTicket) << c.name;
        EXPECT_EQ (test::DrivenClock::sleeps.load() > 0, c.waits) << c.name;
        EXPECT_EQ (host.getNumHeapCalls(), 0u) << c.name;
    }
}

// A job that comes while a slow host fades back in needs two more of its
// blocks before its audio is suspended (in, running, out), and a wait of a
// second sees only one of them: the audio is cut at the end of the wait
// rather than the job changing the tree under it, and the host's next block
// fades in again. So for a call on the loading thread (every preset load)
// and for a compile alike.
TEST (KillStateHandler, AJobThatComesWhileASlowHostFadesInRunsWithTheAudioSuspended)
{
    for (const auto target : { KillState::SampleLoadingThread, KillState::ScriptingThread })
    {
        for (const auto gap : { 0.6, 0.8, 0.9, 1.0 })
        {
            const auto name = juce::String (target == KillState::ScriptingThread ? "compile" : "loading call")
                              + ", blocks " + juce::String (gap, 1) + " s apart";
            TestController mc;
            auto& h = mc.getKillStateHandler();
            PacedHost host (mc, gap);
            host.play();

            ASSERT_EQ (deferACallAndWait (mc, target).stateInCall, KillState::Suspended) << name;

            for (int i = 0; i < 3 && h.getState() != KillState::FadingIn; ++i)
                host.callAfterAGap();

            ASSERT_EQ (h.getState(), KillState::FadingIn) << name;
            const auto blocksBefore = host.getStates().size();

            EXPECT_EQ (deferACallAndWait (mc, target).stateInCall, KillState::Suspended) << name;

            host.callAfterAGap();
            host.callAfterAGap();

            // The block that came in the wait ran at full level; the next one
            // finds the audio suspended, its ticket gone, and fades in.
            auto states = host.getStates();
            states.erase (states.begin(), states.begin() + (std::ptrdiff_t) blocksBefore);
            EXPECT_EQ (test::collapseRuns (states), (std::vector<int> { KillState::Running, KillState::FadingIn, KillState::Running }))
                << name;
            EXPECT_EQ (host.getNumHeapCalls(), 0u) << name;
        }
    }
}

/** Holds the loading thread until released: what is queued meanwhile waits. */
struct LoadingThreadHold : public SampleThreadPool::Job
{
    explicit LoadingThreadHold (TestController& mc) : SampleThreadPool::Job ("hold")
    {
        mc.getSampleManager().getGlobalSampleThreadPool().addJob (this);
        entered.get_future().wait();
    }

    ~LoadingThreadHold() override
    {
        release();
        test::waitUntilIdle (*this);
    }

    void release()
    {
        if (! released.exchange (true))
            leave.set_value();
    }

    JobStatus runJob() override
    {
        entered.set_value();
        leave.get_future().wait();
        return jobHasFinished;
    }

    std::promise<void> entered, leave;
    std::atomic<bool> released { false };
};

// A call whose ticket was refused (the table was full) comes to the loading
// thread with nothing of its own holding the audio; when the tickets that
// filled the table go before its wait ends, the wait cannot suspend the
// audio. The call then takes a ticket and waits again: it never runs under
// audio that plays.
TEST (KillStateHandler, ACallWhoseTicketWasRefusedRunsOnlyOnceTheAudioIsSuspended)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    PacedHost host (mc, 0.02);
    host.play();

    test::TestModule module (&mc);
    std::promise<int> stateInCall;
    LoadingThreadHold hold (mc);

    std::vector<uint16_t> held;

    while (const auto t = h.tryTakeTicket())
        held.push_back (t);

    // Queued by an audio thread, whose ticket is refused at once.
    std::thread ([&]
    {
        h.registerAudioThread();
        h.deferToThread (&module, [&] (Processor*)
        {
            stateInCall.set_value ((int) h.getState());
            return SFC::Done;
        }, KillState::SampleLoadingThread);
        h.unregisterAudioThread();
    }).join();

    for (const auto t : held)
        h.removeTicket (t);

    ASSERT_EQ (h.getNumTickets(), 0);
    ASSERT_EQ (h.getState(), KillState::Running);
    hold.release();

    EXPECT_EQ (stateInCall.get_future().get(), KillState::Suspended);
    test::waitUntilIdle (mc.getSampleManager().getPreloadJob());
    EXPECT_EQ (h.getNumTickets(), 0);
    EXPECT_EQ (host.getNumHeapCalls(), 0u);
}

/** A host that calls every so often by the system's clock, on a thread of
    its own, as a slow session does. */
class SlowHost : private test::HostThread
{
public:
    SlowHost (TestController& c, double gapSeconds)
        : mc (c), gap (std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (gapSeconds)))
    {
        startThread ([this] { run(); });
    }

    ~SlowHost() { stopThread(); }

    void waitForBlocks (int n)
    {
        std::unique_lock<std::mutex> sl (lock);
        const auto target = numBlocks + n;
        wake.wait (sl, [&] { return numBlocks >= target; });
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        auto next = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> sl (lock);

        while (! wake.wait_until (sl, next, [this] { return shouldExit; }))
        {
            sl.unlock();
            mc.processBlockCommon (buffer, midi);
            sl.lock();
            ++numBlocks;
            next += gap;
            wake.notify_all();
        }
    }

    TestController& mc;
    const std::chrono::steady_clock::duration gap;
    int numBlocks = 0;
};

// Real threads and the system's clock, a host every 800 ms: each job that
// comes while the audio fades back in runs with the audio suspended. Takes
// some seconds: the host's pace is the point.
TEST (KillStateHandler, JobsThatComeWhileAHostEvery800MsFadesInRunWithTheAudioSuspended)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    SlowHost host (mc, 0.8);

    // Three blocks: two gaps show the host's pace.
    host.waitForBlocks (3);
    ASSERT_EQ (deferACallAndWait (mc).stateInCall, KillState::Suspended);

    for (int job = 0; job < 2; ++job)
    {
        {
            const test::Watchdog watchdog (job == 0 ? "the fade-in after the first job" : "the fade-in after the second job", 120);

            // Looked at once a millisecond: the host's blocks come 800 ms apart.
            while (h.getState() != KillState::FadingIn)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        ASSERT_EQ (h.getState(), KillState::FadingIn) << "job " << job;
        EXPECT_EQ (deferACallAndWait (mc).stateInCall, KillState::Suspended) << "job " << job;
    }
}

// A host is taken for stopped after the idle span and four of its blocks, at
// its own pace when it calls more slowly than its blocks last; neither one
// stall nor the first block after a stop makes that pace, nor do a few stray
// blocks after it. Four in a row, each within the span of a host at the
// slowest pace, are a slow host calling again (a slow bounce after playing
// or a stop), paced at that slowest pace.
TEST (KillStateHandler, AHostIsTakenForStoppedAfterTheIdleSpanOfItsOwnPace)
{
    struct Case
    {
        const char* name;
        double gap;
        std::vector<double> thenCallsAfter;
        double silence;
        bool stopped;
    };

    const Case cases[] = {
        { "blocks 20 ms apart, a while between two", 0.02, {}, 0.2, false },
        { "blocks 20 ms apart, silent since", 0.02, {}, 0.35, true },
        { "blocks 400 ms apart, late in a gap", 0.4, {}, 0.39, false },
        { "blocks 400 ms apart, four gaps late", 0.4, {}, 1.7, false },
        { "blocks 400 ms apart, silent since", 0.4, {}, 1.9, true },
        { "blocks 20 ms apart after one stall", 0.02, { 2.0, 0.02 }, 0.35, true },
        { "one block after a minute's stop", 0.02, { 60.0 }, 0.35, true },
        { "two stray blocks a minute apart after playing", 0.02, { 60.0, 60.0 }, 0.35, true },
        { "two stray blocks 2 s apart after playing", 0.02, { 2.0, 2.0 }, 0.35, true },
        { "three stray blocks 1.5 s apart after playing", 0.02, { 1.5, 1.5, 1.5 }, 0.35, true },
        { "three blocks 1.2 s apart after playing", 0.02, { 1.2, 1.2, 1.2 }, 0.35, true },
        { "four blocks 1.2 s apart after playing, late in a gap", 0.02, { 1.2, 1.2, 1.2, 1.2 }, 4.0, false },
        { "four blocks 1.2 s apart after a minute's stop, late in a gap", 0.02, { 60.0, 1.2, 1.2, 1.2, 1.2 }, 4.0, false },
        { "four blocks 1.2 s apart after playing, silent since", 0.02, { 1.2, 1.2, 1.2, 1.2 }, 4.5, true },
        { "four stray blocks 5 s apart after playing", 0.02, { 5.0, 5.0, 5.0, 5.0 }, 0.35, true },
        { "stray blocks, then playing again 400 ms apart", 0.02, { 60.0, 60.0, 0.4, 0.4 }, 1.7, false },
        { "a slow host that stopped and plays again 400 ms apart", 0.4, { 60.0, 0.4, 0.4 }, 1.7, false },
    };

    for (const auto& c : cases)
    {
        TestController mc;
        auto& h = mc.getKillStateHandler();
        PacedHost host (mc, c.gap);

        host.play (c.thenCallsAfter);

        EXPECT_FALSE (h.hasHostStoppedCalling()) << c.name;
        test::DrivenClock::advance (c.silence);
        EXPECT_EQ (h.hasHostStoppedCalling(), c.stopped) << c.name;
        EXPECT_EQ (h.isAudioRunning(), ! c.stopped) << c.name;
    }
}

// A host that stops calling just before a wait: once it missed four of its
// blocks (at its pace, or of the longest it announced when that is longer)
// it has stopped, and the wait suspends its audio then, long before its
// silence makes it count as stopped; the last ticket lets the audio run
// again. A host of slow or long blocks misses none in a whole wait.
TEST (KillStateHandler, AHostThatStopsBeforeAWaitIsSuspendedOnceItMissedFourOfItsBlocks)
{
    struct Case
    {
        const char* name;
        double gap;
        int announcedSamples;
        int mostSleeps;
    };

    const Case cases[] = {
        { "blocks of 512 samples at their pace", 512.0 / 44100.0, 512, 4 },
        { "blocks 100 ms apart", 0.1, 512, 22 },
        { "blocks 400 ms apart", 0.4, 512, 50 },
        { "blocks 20 ms apart, 16384 samples announced", 0.02, 16384, 50 },
    };

    for (const auto& c : cases)
    {
        TestController mc;
        auto& h = mc.getKillStateHandler();

        {
            PacedHost host (mc, c.gap, 256, c.announcedSamples);
            host.play();
        }

        // It calls no more.
        h.setClock (test::DrivenClock::read, test::DrivenClock::sleep);
        test::DrivenClock::sleeps = 0;
        ASSERT_FALSE (h.hasHostStoppedCalling()) << c.name;

        const auto ticket = h.tryTakeTicket();
        EXPECT_TRUE (test::runOnLoadingThread (mc, [&h] { return h.waitForVoicesKilled(); })) << c.name;
        EXPECT_LE (test::DrivenClock::sleeps.load(), c.mostSleeps) << c.name;
        EXPECT_GE (test::DrivenClock::sleeps.load(), c.mostSleeps - 1) << c.name << ": suspended before it missed its blocks";
        EXPECT_EQ (h.getState(), KillState::Suspended) << c.name;

        h.removeTicket (ticket);
        EXPECT_EQ (h.getState(), KillState::Running) << c.name;
    }
}

/** A host whose blocks come at the gaps of a schedule, round and round, by
    the driven clock: a thread that waits for the voices sleeps while every
    block due in its sleep runs at its own time, as a host's thread runs
    beside it. A cycle of the schedule ends with its last gap. Records the
    kill state after each block. */
class ScheduledHost
{
public:
    ScheduledHost (TestController& c, std::vector<double> gapsOfACycle, int samplesPerBlock)
        : gaps (std::move (gapsOfACycle)), host (c, samplesPerBlock)
    {
        current.store (this);
        auto& h = c.getKillStateHandler();
        h.setClock (test::DrivenClock::read, sleep);
        h.setLongestHostBlock (samplesPerBlock, 44100.0);
        nextBlockSeconds = test::DrivenClock::read();
    }

    ~ScheduledHost() { current.store (nullptr); }

    /** Every block due until then; the clock stands there after. */
    void playUntil (double seconds)
    {
        while (nextBlockSeconds <= seconds + 1.0e-12)
            runTheNextBlock();

        moveClockTo (seconds);
    }

    void playFor (double seconds) { playUntil (test::DrivenClock::read() + seconds); }

    /** Until the block before a cycle's last gap has run, the clock at it. */
    void playToTheEndOfACycle()
    {
        do
            runTheNextBlock();
        while (numBlocks % gaps.size() != 0);
    }

    /** It calls no more: a sleep only lets the time pass. */
    void stop() { current.store (nullptr); }

    std::vector<int> getStates() { return host.getStates(); }
    size_t getNumHeapCalls() { return host.getNumHeapCalls(); }

private:
    void runTheNextBlock()
    {
        moveClockTo (nextBlockSeconds);
        host.runBlock();
        nextBlockSeconds += gaps[numBlocks++ % gaps.size()];
    }

    static void moveClockTo (double seconds) { test::DrivenClock::advance (seconds - test::DrivenClock::read()); }

    static void sleep (int milliseconds)
    {
        ++test::DrivenClock::sleeps;
        const auto end = test::DrivenClock::read() + milliseconds / 1000.0;

        if (auto* scheduled = current.load())
            scheduled->playUntil (end);
        else
            moveClockTo (end);
    }

    static inline std::atomic<ScheduledHost*> current { nullptr };

    const std::vector<double> gaps;
    double nextBlockSeconds = 0.0;
    size_t numBlocks = 0;
    test::BlockOnRequestHost host;
};

/** The gaps of a cycle: n short ones, then the rest of the period. */
std::vector<double> burst (int n, double shortGap, double period)
{
    std::vector<double> gaps ((size_t) n - 1, shortGap);
    gaps.push_back (period - (n - 1) * shortGap);
    return gaps;
}

// A host that calls, however unevenly, has not stopped: in bursts (a device
// period of 2048 samples rendered as 16 blocks of 128 at once, the wait for
// the next period between), or as an offline render whose blocks come at
// uneven gaps. A pick anywhere in its rhythm fades out, runs with the audio
// suspended and fades back in. One that truly stopped is suspended without a
// fade once it missed four of its blocks at the pace it kept over more than
// its last two gaps (the longest of them, 45 ms between two bursts: 11 waits)
// or once it is silent for the idle span of its pace (the uneven render:
// 0.25 s and four of its blocks, 15 waits), whichever comes first; a steady
// host after four of its blocks, as before.
TEST (KillStateHandler, AHostThatCallsUnevenlyIsFadedAtEveryPickAndSuspendedOnlyOnceItStopped)
{
    struct Case
    {
        const char* name;
        std::vector<double> gaps;
        int samplesPerBlock;
        int mostSleepsOnceStopped;
    };

    const Case cases[] = {
        { "a steady host of 512-sample blocks", { 512.0 / 44100.0 }, 512, 4 },
        { "16 blocks of 128 samples every 2048", burst (16, 0.0001, 2048.0 / 44100.0), 128, 11 },
        { "an offline render of uneven gaps", { 0.0004, 0.0006, 0.035, 0.0003, 0.0005, 0.0008, 0.06, 0.0004, 0.002, 0.0003, 0.0005, 0.107 }, 512, 15 },
    };

    constexpr int numPicks = 30;

    for (const auto& c : cases)
    {
        TestController mc;
        auto& h = mc.getKillStateHandler();
        ScheduledHost host (mc, c.gaps, c.samplesPerBlock);
        host.playFor (1.0);

        double period = 0.0;

        for (auto g : c.gaps)
            period += g;

        int numWithoutAFade = 0;

        for (int pick = 0; pick < numPicks; ++pick)
        {
            host.playToTheEndOfACycle();
            host.playFor (period * pick / numPicks);

            const auto blocksBefore = host.getStates().size();
            EXPECT_EQ (deferACallAndWait (mc).stateInCall, KillState::Suspended) << c.name << ", pick " << pick;
            host.playFor (0.25);

            auto states = host.getStates();
            states.erase (states.begin(), states.begin() + (std::ptrdiff_t) blocksBefore);
            const auto runs = test::collapseRuns (states);
            numWithoutAFade += runs == std::vector<int> { KillState::FadingOut, KillState::Suspended, KillState::FadingIn, KillState::Running } ? 0 : 1;
        }

        EXPECT_EQ (numWithoutAFade, 0) << c.name << ": picks of " << numPicks << " without a fade";
        EXPECT_EQ (host.getNumHeapCalls(), 0u) << c.name;

        // It stops right where its longest gap would begin.
        host.playToTheEndOfACycle();
        host.stop();
        test::DrivenClock::sleeps = 0;

        const auto ticket = h.tryTakeTicket();
        EXPECT_TRUE (test::runOnLoadingThread (mc, [&h] { return h.waitForVoicesKilled(); })) << c.name;
        EXPECT_LE (test::DrivenClock::sleeps.load(), c.mostSleepsOnceStopped) << c.name;
        EXPECT_GE (test::DrivenClock::sleeps.load(), c.mostSleepsOnceStopped - 1) << c.name << ": suspended before it missed its blocks";
        EXPECT_EQ (h.getState(), KillState::Suspended) << c.name;

        h.removeTicket (ticket);
        EXPECT_EQ (h.getState(), KillState::Running) << c.name;
    }
}

/** Records the kill state of every chunk that renders (a silent chunk of a
    suspension renders nothing), so a fade inside a host block of several
    chunks shows as well as one that fills a block. */
class ChunkRecordingController : public TestController
{
public:
    std::vector<int> getRenderedStates() const
    {
        std::vector<int> v;

        for (int i = 0; i < numRendered.load(); ++i)
            v.push_back (rendered[(size_t) i].load());

        return v;
    }

    int getNumRendered() const { return numRendered.load(); }

protected:
    void renderChunk (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) override
    {
        TestController::renderChunk (b, m);

        if (const auto i = numRendered.load(); i < (int) rendered.size())
        {
            rendered[(size_t) i].store ((int) getKillStateHandler().getState());
            numRendered.store (i + 1);
        }
    }

private:
    std::array<std::atomic<int>, 1024> rendered {};
    std::atomic<int> numRendered { 0 };
};

// Whatever its pace below the whole wait for the voices, and however many
// chunks its blocks make, a host that calls gets a fade-out before the change,
// a silent chunk and a fade-in after it, and the change runs with the audio
// suspended: a fade-out followed at once by full level, or a change made while
// the audio still fades, is what the suspension is there to prevent; and a
// host that called once in the wait has its silent chunk as a fast one has.
TEST (KillStateHandler, AHostThatCallsIsFadedOutAndBackInAtItsPaceWhateverItsBlocks)
{
    struct Case
    {
        const char* name;
        int samplesPerBlock;
        double gap, ticketAfter;
    };

    const Case cases[] = {
        { "256-sample blocks 400 ms apart", 256, 0.4, 0.0 },
        { "256-sample blocks 600 ms apart", 256, 0.6, 0.0 },
        { "256-sample blocks 800 ms apart", 256, 0.8, 0.0 },
        { "1024-sample blocks 20 ms apart", 1024, 0.02, 0.0 },
        { "1024-sample blocks 400 ms apart, the ticket late in a gap", 1024, 0.4, 0.38 },
        { "2048-sample blocks 600 ms apart, the ticket late in a gap", 2048, 0.6, 0.5 },
    };

    for (const auto& c : cases)
    {
        ChunkRecordingController mc;
        PacedHost host (mc, c.gap, c.samplesPerBlock, c.samplesPerBlock);
        host.play();

        test::DrivenClock::advance (c.ticketAfter);
        const auto renderedBefore = mc.getNumRendered();
        const auto blocksBefore = host.getStates().size();

        EXPECT_EQ (deferACallAndWait (mc).stateInCall, KillState::Suspended) << c.name;

        for (int i = 0; i < 3; ++i)
            host.callAfterAGap();

        auto states = mc.getRenderedStates();
        states.erase (states.begin(), states.begin() + renderedBefore);
        EXPECT_EQ (test::collapseRuns (states), (std::vector<int> { KillState::FadingOut, KillState::FadingIn, KillState::Running }))
            << c.name;

        // A silent chunk renders nothing, and lies between the two fades.
        const auto chunksPerBlock = (c.samplesPerBlock + MainController::maxChunkSize - 1) / MainController::maxChunkSize;
        const auto chunks = (int) (host.getStates().size() - blocksBefore) * chunksPerBlock;
        EXPECT_GE (chunks - (int) states.size(), 1) << c.name;
        EXPECT_EQ (host.getNumHeapCalls(), 0u) << c.name;
    }
}

// The pace is the host's, between its blocks: a block longer than a chunk is
// rendered in several chunks one right after the other, and the nothing
// between them is no pace of the host. Nor is a host that played and then,
// stopped, sent a stray block now and then (a locate, a change while
// stopped) one that calls at a pace of minutes: silent far past any idle
// span, it has stopped.
TEST (KillStateHandler, AHostWhoseBlocksSpanSeveralChunksIsTakenForStoppedAtItsOwnPace)
{
    struct Case
    {
        const char* name;
        int samplesPerBlock;
        double gap;
        std::vector<double> thenCallsAfter;
        double silence;
        bool stopped;
    };

    const Case cases[] = {
        { "1024-sample blocks 400 ms apart, late in a gap", 1024, 0.4, {}, 0.39, false },
        { "2048-sample blocks 600 ms apart, late in a gap", 2048, 0.6, {}, 0.55, false },
        { "4096-sample blocks 1 s apart, late in a gap", 4096, 1.0, {}, 0.95, false },
        { "1024-sample blocks 400 ms apart, silent since", 1024, 0.4, {}, 1.9, true },
        { "one stray block a minute after playing", 256, 0.02, { 60.0 }, test::DrivenClock::hostStoppedLongAgo, true },
        { "two stray blocks a minute apart after playing", 256, 0.02, { 60.0, 60.0 }, test::DrivenClock::hostStoppedLongAgo, true },
        { "two stray blocks a minute apart, a call soon after", 256, 0.02, { 60.0, 60.0 }, 0.35, true },
        { "two stray blocks 3 s apart, a call soon after", 256, 0.02, { 3.0, 3.0 }, 0.35, true },
    };

    for (const auto& c : cases)
    {
        TestController mc;
        auto& h = mc.getKillStateHandler();
        PacedHost host (mc, c.gap, c.samplesPerBlock, c.samplesPerBlock);

        host.play (c.thenCallsAfter);

        test::DrivenClock::advance (c.silence);
        EXPECT_EQ (h.hasHostStoppedCalling(), c.stopped) << c.name;
        EXPECT_EQ (h.isAudioRunning(), ! c.stopped) << c.name;

        if (! c.stopped)
            continue;

        // Stopped, it is suspended at once: nobody waits for its voices (a
        // wait would find the paced host calling again at its first sleep).
        test::DrivenClock::sleeps = 0;
        EXPECT_EQ (deferACallAndWait (mc).stateInCall, KillState::Suspended) << c.name;
        EXPECT_EQ (test::DrivenClock::sleeps.load(), 0) << c.name;
    }
}

TEST (KillStateHandler, TheJavascriptThreadIsTheScriptingThread)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();

    std::promise<int> role;
    mc.getJavascriptThreadPool().pushTask (JavascriptThreadPool::Task::LowPriority, nullptr, [&] (JavascriptProcessor*)
    {
        role.set_value ((int) h.getCurrentThread());
        return juce::Result::ok();
    });
    EXPECT_EQ (role.get_future().get(), KillState::ScriptingThread);
    EXPECT_EQ (h.getCurrentThread(), KillState::MessageThread);
}

TEST (KillStateHandler, ACallForTheScriptingThreadRunsThereWhileTheAudioIsSilent)
{
    TestController mc;
    test::FakeAudioThread audio (mc);

    const auto result = deferWhileTheAudioRuns (mc, KillState::ScriptingThread);
    EXPECT_EQ (result.first, KillState::ScriptingThread);
    EXPECT_EQ (result.second, KillState::Suspended);
}

TEST (KillStateHandler, AScriptCallFromAnAudioThreadIsDroppedWithoutATicket)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    step (h, 1);

    test::TestModule module (&mc);
    std::atomic<bool> ran { false };

    std::thread audio ([&]
    {
        h.registerAudioThread();
        EXPECT_FALSE (h.deferToThread (&module, [&] (Processor*) { ran = true; return SFC::Done; },
                                       KillState::ScriptingThread));
        EXPECT_EQ (h.getNumTickets(), 0);
        h.unregisterAudioThread();
    });

    audio.join();

    // Compile tasks run before high-priority ones: once this one ran, a posted call would have.
    std::promise<void> later;
    mc.getJavascriptThreadPool().pushTask (JavascriptThreadPool::Task::HighPriority, nullptr, [&] (JavascriptProcessor*)
    {
        later.set_value();
        return juce::Result::ok();
    });
    later.get_future().wait();
    EXPECT_FALSE (ran.load());
}

TEST (KillStateHandler, CallsForTheScriptingThreadGoToItsPoster)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    step (h, 1);
    int f = 0;
    auto function = [&] (Processor*) { ++f; return SFC::Done; };

    int posted = 0;
    h.setScriptingThread (nullptr, [&] (Processor* p, const SFC::Function& fn) { ++posted; fn (p); });
    EXPECT_FALSE (h.deferToThread (nullptr, function, KillState::ScriptingThread));
    EXPECT_EQ (posted, 1);
    EXPECT_EQ (f, 1);
}

TEST (KillStateHandler, ShuttingDownWaitsForSilenceThenResetsVoicesAndLeavesTheMessageLoopAlone)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    step (h, 1);

    mc.voicesOrTail = true;
    h.setState (KillState::ShuttingDown);
    EXPECT_EQ (step (h, 3), (std::vector<int> { 6, 6, 6 }));
    EXPECT_EQ (mc.numVoiceResets.load(), 0);

    mc.voicesOrTail = false;
    EXPECT_EQ (step (h, 3), (std::vector<int> { 7, 7, 7 }));
    EXPECT_EQ (mc.numVoiceResets.load(), 1);
    EXPECT_EQ (h.getLockOwner ((int) LockHelpers::Type::AudioLock), KillState::Free);
    EXPECT_FALSE (h.isActive());

    test::pumpMessages();
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());

    // Once finished the handler stops interfering.
    bool ran = false;
    EXPECT_TRUE (h.deferToThread (nullptr, [&] (Processor*) { ran = true; return SFC::Done; }, KillState::SampleLoadingThread));
    EXPECT_TRUE (ran);
}

TEST (KillStateHandler, AudioThreadGuard)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();

    const std::pair<int, const char*> names[] = {
        { 6, "" }, { 7, "Processor insertion" }, { 8, "Processor destructor" }, { 9, "ValueTree operation" },
        { 10, "Sample creation" }, { 11, "Sample deletion" }, { 12, "Iterator creation" },
        { 13, "Script compilation" }, { 14, "" },
    };

    for (const auto& [code, name] : names)
        EXPECT_EQ (h.getOperationName (code), juce::String (name)) << code;

    EXPECT_FALSE (h.isIllegalCallCheckActive());
    mc.onAir = true;
    EXPECT_FALSE (h.isIllegalCallCheckActive()); // no audio thread yet

    std::thread audio ([&h] { h.registerAudioThread(); });
    audio.join();
    EXPECT_TRUE (h.isIllegalCallCheckActive());

    EXPECT_EQ (h.getLastIllegalCallReport(), juce::String());
    h.reportIllegalCall (AudioThreadGuard::ScriptCompilation);
    EXPECT_EQ (h.getLastIllegalCallReport(), "Illegal call in audio thread detected: \nScript compilation");

    h.setReportIllegalCalls (false);
    h.reportIllegalCall (AudioThreadGuard::SampleCreation);
    EXPECT_TRUE (h.getLastIllegalCallReport().endsWith ("Script compilation"));
}

} // namespace
} // namespace taiv
