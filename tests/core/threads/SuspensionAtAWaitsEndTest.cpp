#include "core/threads/JavascriptThreadPool.h"
#include "ThreadTestHelpers.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/DrivenClock.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace taiv
{
namespace
{

using test::DrivenClock;
using test::KillState;
using test::TestController;
using SFC = SafeFunctionCall;

/** A host whose blocks fall due at times of the driven clock, played on a
    thread of its own: a move of the clock from the test, or a 20 ms sleep
    of a thread that waits for the voices, runs each block that falls due in
    it before it returns, at the time it fell due. Records the kill state
    after each block and counts the blocks' heap calls. It may also call at
    the moment a waiting thread next looks at the clock. */
class ScheduledHost
{
public:
    explicit ScheduledHost (TestController& c, int announcedSamples = 512) : host (c)
    {
        current.store (this);
        auto& h = c.getKillStateHandler();
        h.setClock (read, sleep);
        h.setLongestHostBlock (announcedSamples, 44100.0);
    }

    ~ScheduledHost()
    {
        current.store (nullptr);
        stepsBeforeTheLook.store (0);
        lookingThread.store ({});
    }

    /** Once a thread has slept the given steps of 20 ms, a block comes the
        next time that thread reads the clock, before the reading. */
    void callAtTheLookAfter (int steps) { stepsBeforeTheLook.store (steps); }

    /** n blocks gap apart, the first one now. */
    void play (int n, double gap)
    {
        for (int i = 0; i < n; ++i)
        {
            if (i > 0)
                advance (gap);

            block();
        }
    }

    /** A block falls due this long from now. */
    void callIn (double seconds)
    {
        const std::lock_guard<std::mutex> sl (dueLock);
        due.push_back (DrivenClock::read() + seconds);
        std::sort (due.begin(), due.end());
    }

    /** The clock moves on, and every block due meanwhile runs. */
    void advance (double seconds) { moveOn (seconds); }

    void block() { host.runBlock(); }

    std::vector<int> getStates() { return host.getStates(); }
    size_t getNumHeapCalls() { return host.getNumHeapCalls(); }

private:
    static double read() noexcept
    {
        auto looking = std::this_thread::get_id();

        if (auto* scheduled = current.load(); scheduled != nullptr && lookingThread.compare_exchange_strong (looking, std::thread::id {}))
            scheduled->block();

        return DrivenClock::read();
    }

    static void sleep (int milliseconds)
    {
        ++DrivenClock::sleeps;

        if (auto* scheduled = current.load())
            scheduled->moveOn (milliseconds / 1000.0);
        else
            DrivenClock::advance (milliseconds / 1000.0);

        if (stepsBeforeTheLook.load() > 0 && stepsBeforeTheLook.fetch_sub (1) == 1)
            lookingThread.store (std::this_thread::get_id());
    }

    void moveOn (double seconds)
    {
        const auto end = DrivenClock::read() + seconds;

        for (;;)
        {
            double next = 0.0;

            {
                const std::lock_guard<std::mutex> sl (dueLock);

                if (due.empty() || due.front() > end)
                    break;

                next = due.front();
                due.pop_front();
            }

            DrivenClock::now.store (std::max (DrivenClock::read(), next));
            block();
        }

        DrivenClock::now.store (std::max (DrivenClock::read(), end));
    }

    static inline std::atomic<ScheduledHost*> current { nullptr };
    static inline std::atomic<int> stepsBeforeTheLook { 0 };
    static inline std::atomic<std::thread::id> lookingThread {};

    std::mutex dueLock;
    std::deque<double> due;
    test::BlockOnRequestHost host;
};

/** Returns once the condition holds; a condition that never comes ends the
    program with its name and, when given, what stood meanwhile. */
void waitUntil (const char* what, const std::function<bool()>& condition, std::function<std::string()> describe = {})
{
    const taiv::test::Watchdog watchdog (what, 120, std::move (describe));

    while (! condition())
        std::this_thread::yield();
}

/** What a job saw: the kill state in its call, and whether the message-thread
    call it posted from there (as a preset load posts its post-load step) ran. */
struct PostingJob
{
    int stateInCall = -1;
    std::shared_ptr<std::atomic<bool>> delivered = std::make_shared<std::atomic<bool>> (false);
};

/** Defers a call to the target thread from the message thread, which posts
    a call back to the message thread, and waits until the job and its
    ticket are gone. longCallSteps 20 ms sleeps of the clock in the call let
    the host's blocks that fall due in it run. */
PostingJob runAPostingJob (TestController& mc, test::TestModule& module, KillState::TargetThread target, int longCallSteps = 0)
{
    auto& h = mc.getKillStateHandler();
    PostingJob job;
    std::promise<int> stateInCall;
    auto delivered = job.delivered;

    h.deferToThread (&module, [&, delivered] (Processor*)
    {
        stateInCall.set_value ((int) h.getState());

        for (int i = 0; i < longCallSteps; ++i)
            h.sleepOnClock (KillState::waitStepMs);

        mc.getLockFreeDispatcher().postToMessageThread (&module, [delivered] (Dispatchable*)
        {
            delivered->store (true);
            return Dispatchable::Done;
        });

        return SFC::Done;
    }, target);

    job.stateInCall = stateInCall.get_future().get();
    test::waitUntilIdle (mc.getSampleManager().getPreloadJob());
    waitUntil ("the job's ticket to go and the pool to idle", [&] { return h.getNumTickets() == 0 && mc.getJavascriptThreadPool().isIdle(); });
    return job;
}

/** The message thread's dispatcher timer, a few ticks. */
void tickTheDispatcher (TestController& mc)
{
    for (int i = 0; i < 3; ++i)
        mc.getLockFreeDispatcher().timerCallback();
}

const char* nameOf (KillState::TargetThread target)
{
    return target == KillState::ScriptingThread ? "compile" : "loading call";
}

// A job suspends the audio; once its ticket is gone and the host has
// stopped calling, nothing but the host's next block would end that
// suspension, and the host does not call: the state must not stay
// suspended, or every call posted to the message thread meanwhile (a
// preset's post-load step, the host's parameter news) waits for a block
// that never comes. Whether the job's wait cut the audio at its end (a slow
// host that called once in the wait, or one whose announced block makes
// its idle span longer than the wait) or the host's own blocks faded it
// out before it stopped, the audio is free again once the host is silent.
TEST (SuspensionAtAWaitsEnd, AfterTheJobAHostThatStoppedCallingLeavesNoSuspensionBehind)
{
    struct Case
    {
        const char* name;
        int announcedSamples;
        std::function<void (ScheduledHost&, KillState&)> beforeTheJob;
    };

    const Case cases[] = {
        { "a host 800 ms apart that called once in the wait, while it faded in, and stopped", 512,
          [] (ScheduledHost& host, KillState& h)
          {
              host.play (4, 0.8);
              const auto t = h.tryTakeTicket();
              host.advance (0.8);
              host.block();
              host.advance (0.8);
              host.block();
              h.removeTicket (t);
              host.advance (0.8);
              host.block();
              ASSERT_EQ (h.getState(), KillState::FadingIn);
              host.callIn (0.3);
          } },
        { "a host that announced 16384-sample blocks, stopped 200 ms before the job", 16384,
          [] (ScheduledHost& host, KillState&)
          {
              host.play (20, 0.02);
              host.advance (0.2);
          } },
        { "a host 20 ms apart that faded out for the job and stopped", 512,
          [] (ScheduledHost& host, KillState&)
          {
              host.play (20, 0.02);
              host.callIn (0.02);
              host.callIn (0.04);
          } },
    };

    for (const auto target : { KillState::SampleLoadingThread, KillState::ScriptingThread })
    {
        for (const auto& c : cases)
        {
            const auto name = juce::String (nameOf (target)) + ", " + c.name;
            TestController mc;
            auto& h = mc.getKillStateHandler();
            test::TestModule module (&mc);
            ScheduledHost host (mc, c.announcedSamples);
            c.beforeTheJob (host, h);

            const auto job = runAPostingJob (mc, module, target);
            EXPECT_EQ (job.stateInCall, KillState::Suspended) << name;

            // The host stays silent.
            host.advance (DrivenClock::hostStoppedLongAgo);
            tickTheDispatcher (mc);

            EXPECT_TRUE (h.hasHostStoppedCalling()) << name;
            EXPECT_NE (h.getState(), KillState::Suspended) << name << ": the suspension stays with no ticket and no host";
            EXPECT_TRUE (job.delivered->load()) << name << ": the call posted from the job waits for a block";

            // When it calls again, it plays.
            host.play (3, 0.02);
            tickTheDispatcher (mc);
            EXPECT_EQ (h.getState(), KillState::Running) << name;
            EXPECT_TRUE (job.delivered->load()) << name;
            EXPECT_EQ (host.getNumHeapCalls(), 0u) << name;
        }
    }
}

// A slow host that is waited for but does not call in the wait, and then
// calls just as the wait ends, where the waiting thread next looks at the
// clock: its block fades out under the job's ticket while the wait decides
// how to suspend the audio. Whatever the cut finds, that fade-out is followed
// by the silent block, never straight by a fade-in, and the job runs with
// the audio suspended.
TEST (SuspensionAtAWaitsEnd, ABlockThatComesAsTheWaitEndsKeepsItsFadeOutWhole)
{
    for (const auto target : { KillState::SampleLoadingThread, KillState::ScriptingThread })
    {
        TestController mc;
        test::TestModule module (&mc);
        ScheduledHost host (mc);
        host.play (5, 1.2);

        const auto blocksBefore = host.getStates().size();
        host.callAtTheLookAfter (KillState::wholeWaitMs / KillState::waitStepMs);
        const auto job = runAPostingJob (mc, module, target);
        EXPECT_EQ (job.stateInCall, KillState::Suspended) << nameOf (target);

        for (int i = 0; i < 3; ++i)
        {
            host.advance (1.2);
            host.block();
        }

        auto states = host.getStates();
        states.erase (states.begin(), states.begin() + (std::ptrdiff_t) blocksBefore);
        states = test::collapseRuns (states);

        for (size_t i = 1; i < states.size(); ++i)
            if (states[i - 1] == KillState::FadingOut)
                EXPECT_EQ (states[i], KillState::Suspended) << nameOf (target) << ": block " << i << " after a fade-out";

        EXPECT_EQ (states.back(), KillState::Running) << nameOf (target);
        EXPECT_EQ (host.getNumHeapCalls(), 0u) << nameOf (target);
    }
}

// The same cut followed by a host that keeps stopping: a stray block now and
// then (a locate, a change while stopped) steps the audio out of the
// suspension, and the posted call runs.
TEST (SuspensionAtAWaitsEnd, AfterTheCutAStrayBlockOfAStoppedHostEndsTheSuspension)
{
    for (const auto target : { KillState::SampleLoadingThread, KillState::ScriptingThread })
    {
        TestController mc;
        auto& h = mc.getKillStateHandler();
        test::TestModule module (&mc);
        ScheduledHost host (mc);

        host.play (20, 0.02);
        host.advance (0.2);

        // Not stopped yet by its pace, so the job waits; no block comes in
        // the wait.
        const auto job = runAPostingJob (mc, module, target);
        EXPECT_EQ (job.stateInCall, KillState::Suspended) << nameOf (target);

        for (int stray = 0; stray < 3; ++stray)
        {
            host.advance (5.0);
            host.block();
        }

        tickTheDispatcher (mc);
        EXPECT_NE (h.getState(), KillState::Suspended) << nameOf (target);
        EXPECT_TRUE (job.delivered->load()) << nameOf (target);
        EXPECT_EQ (host.getNumHeapCalls(), 0u) << nameOf (target);
    }
}

/** A host bouncing a heavy session offline, more than a second between its
    blocks: from its first block, right after playing (a session grown too
    heavy, a bounce started from playback), or after playing and a stop. */
struct SlowBounce
{
    const char* name;
    std::function<void (ScheduledHost&)> before;
};

std::vector<SlowBounce> slowBounces()
{
    const auto bounce = [] (ScheduledHost& host)
    {
        for (int i = 0; i < 4; ++i)
        {
            host.advance (1.2);
            host.block();
        }
    };

    return {
        { "blocks 1.2 s apart from the start", [] (ScheduledHost& host) { host.play (5, 1.2); } },
        { "blocks 1.2 s apart right after playing", [bounce] (ScheduledHost& host)
          {
              host.play (20, 0.02);
              bounce (host);
          } },
        { "blocks 1.2 s apart after playing and a minute's stop", [bounce] (ScheduledHost& host)
          {
              host.play (20, 0.02);
              host.advance (60.0);
              host.block();
              bounce (host);
          } },
    };
}

/** A controller whose host bounced as the case says, half a second after
    its last block. */
struct BounceSession
{
    explicit BounceSession (const SlowBounce& c)
    {
        c.before (host);
        host.advance (0.5);
    }

    TestController mc;
    KillState& h = mc.getKillStateHandler();
    test::TestModule module { &mc };
    ScheduledHost host { mc };
};

// Such a host calls: the blocks of a job that outlasts the rest of a gap are
// a fade-out, silence and a fade-in, never full level followed by silence.
// And it is not taken for a host that stopped calling half a second after
// each block.
TEST (SuspensionAtAWaitsEnd, AHostThatBouncesSlowlyAfterPlayingOrAStopGetsItsFadeOut)
{
    for (const auto& c : slowBounces())
    {
        BounceSession s (c);
        auto& mc = s.mc;
        auto& h = s.h;
        auto& host = s.host;
        EXPECT_FALSE (h.hasHostStoppedCalling()) << c.name;
        EXPECT_TRUE (h.isAudioRunning()) << c.name;

        for (int i = 0; i < 4; ++i)
            host.callIn (0.7 + 1.2 * i);

        const auto blocksBefore = host.getStates().size();

        // The job: 1.5 s of loading.
        const auto job = runAPostingJob (mc, s.module, KillState::SampleLoadingThread, 75);
        EXPECT_EQ (job.stateInCall, KillState::Suspended) << c.name;
        host.advance (5.0);

        auto states = host.getStates();
        states.erase (states.begin(), states.begin() + (std::ptrdiff_t) blocksBefore);
        EXPECT_EQ (test::collapseRuns (states),
                   (std::vector<int> { KillState::FadingOut, KillState::Suspended, KillState::FadingIn, KillState::Running }))
            << c.name;
        EXPECT_EQ (host.getNumHeapCalls(), 0u) << c.name;
    }
}

// A slow bounce, and a compile asked for on the message thread half a
// second after a block: the pool runs it there at once, unsuspended, only
// for a host that stopped calling. This one calls again while the compile
// runs (400 ms of it), and that block must not render under the compile.
TEST (SuspensionAtAWaitsEnd, ACompileAskedForDuringASlowBounceNeverRunsUnderItsBlocks)
{
    for (const auto& c : slowBounces())
    {
        BounceSession s (c);
        auto& mc = s.mc;
        auto& h = s.h;
        auto& host = s.host;
        host.callIn (0.2);

        std::promise<std::pair<int, int>> seen;
        h.deferToThread (&s.module, [&] (Processor*)
        {
            const auto chunksBefore = mc.numRenderedChunks.load();

            for (int i = 0; i < 20; ++i)
                h.sleepOnClock (KillState::waitStepMs);

            seen.set_value ({ (int) h.getCurrentThread(), mc.numRenderedChunks.load() - chunksBefore });
            return SFC::Done;
        }, KillState::ScriptingThread);

        const auto [role, chunksInTheCompile] = seen.get_future().get();
        waitUntil ("the compile's ticket to go and the pool to idle in a slow bounce", [&]
        {
            return h.getNumTickets() == 0 && mc.getJavascriptThreadPool().isIdle();
        }, [&] { return std::string (c.name); });
        EXPECT_EQ (role, KillState::ScriptingThread) << c.name;
        EXPECT_EQ (chunksInTheCompile, 0) << c.name << ": chunks the host rendered while the compile ran";
    }
}

// A wait given no time at all ends at once, while the audio thread steps on
// its own: the cut at the wait's end races the thread's own moves (out,
// silent, in, running) from whatever it left. Each wait must end with the
// audio suspended and no chunk rendering while its ticket is held; and the
// audio thread's fades stay whole: a fade-out is followed by silence, never
// straight by a fade-in or full level.
TEST (SuspensionAtAWaitsEnd, AWaitOfNoTimeCutsTheAudioAgainstItsOwnSteps)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    test::FakeAudioThread audio (mc);

    const auto result = test::runOnLoadingThread (mc, [&]
    {
        int unsuspended = 0, renderedWhileHeld = 0;

        for (int i = 0; i < 2000; ++i)
        {
            {
                SuspendHelpers::ScopedTicket ticket (&mc);
                int noTime = 0;

                if (! h.waitForVoicesKilled (&noTime) || h.getState() != KillState::Suspended)
                    ++unsuspended;

                const auto chunks = mc.numRenderedChunks.load();

                for (int spin = 0; spin < 50; ++spin)
                    std::this_thread::yield();

                if (mc.numRenderedChunks.load() != chunks)
                    ++renderedWhileHeld;
            }

            // Now and then the audio is let back in before the next wait.
            if (i % 3 == 0)
                for (int spin = 0; spin < 200 && h.getState() != KillState::Running; ++spin)
                    std::this_thread::yield();
        }

        return std::make_pair (unsuspended, renderedWhileHeld);
    });

    audio.stop();
    EXPECT_EQ (result.first, 0) << "waits that ended with the audio not suspended";
    EXPECT_EQ (result.second, 0) << "waits after which a chunk rendered under the ticket";

    const auto states = test::collapseRuns (audio.getRecordedStates());
    int fadeOutsCut = 0;

    for (size_t i = 1; i < states.size(); ++i)
        if (states[i - 1] == KillState::FadingOut && states[i] != KillState::Suspended)
            ++fadeOutsCut;

    EXPECT_EQ (fadeOutsCut, 0) << "fade-outs followed by a fade-in or full level, of " << states.size() << " runs";
}

// The last ticket of a suspension goes and the next one comes at once, while
// the audio thread steps on its own: its step may have read the count before
// the new ticket. A wait that then finds the audio suspended must be right:
// no chunk renders while the new ticket is held.
TEST (SuspensionAtAWaitsEnd, ATicketTakenAsTheLastOneGoesFindsTheAudioHeld)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    test::FakeAudioThread audio (mc);

    const auto renderedWhileHeld = test::runOnLoadingThread (mc, [&]
    {
        int rendered = 0;
        SuspendHelpers::ScopedTicket held (&mc);
        h.waitUntilSuspended (held);

        for (int i = 0; i < 50000; ++i)
        {
            // Released, and taken again right away.
            held = SuspendHelpers::ScopedTicket();
            held = SuspendHelpers::ScopedTicket (&mc);

            int noTime = 0;

            if (h.waitForVoicesKilled (&noTime) && h.getState() == KillState::Suspended)
            {
                const auto chunks = mc.numRenderedChunks.load();

                for (int spin = 0; spin < 20; ++spin)
                    std::this_thread::yield();

                if (mc.numRenderedChunks.load() != chunks)
                    ++rendered;
            }
        }

        return rendered;
    });

    audio.stop();
    EXPECT_EQ (renderedWhileHeld, 0) << "waits that found the audio suspended, after which a chunk rendered under the ticket";
}

// Every road at once, on the system's clock, for a few seconds: a host whose
// pace changes (bursts, gaps of up to a second, stops with stray blocks),
// loading calls and compiles asked for from the message thread and from
// another thread, tickets taken and returned by a third, the host's pace
// read by a fourth, and the message thread's dispatcher ticking. No job's
// call may see a chunk render while it runs or find the audio unsuspended;
// the host's blocks never touch the heap; and once the host plays again,
// every call has run, every posted call arrived, and the audio runs.
TEST (SuspensionAtAWaitsEnd, TrafficOfJobsTicketsAndAHostOfChangingPace)
{
    const taiv::test::Watchdog watchdog ("the kill state's traffic", 120);

    TestController mc;
    auto& h = mc.getKillStateHandler();
    h.setLongestHostBlock (512, 44100.0);
    test::TestModule module (&mc);

    std::atomic<bool> stopTraffic { false }, stopHost { false };
    std::atomic<int> callsAsked { 0 }, callsRun { 0 }, postsArrived { 0 };
    std::atomic<int> callsUnsuspended { 0 }, callsUnderAudio { 0 }, callsAtOnce { 0 };
    std::atomic<size_t> hostHeapCalls { 0 };
    std::atomic<int> hostBlocks { 0 }, hostPhasesPlayed { 0 };

    const auto call = [&] (Processor*)
    {
        const auto chunksBefore = mc.numRenderedChunks.load();

        // A compile asked for on the message thread of a host taken for
        // stopped runs there at once, unsuspended, by design: only the jobs
        // that wait for the voices are held to the suspension here.
        const auto waited = h.getCurrentThread() != KillState::MessageThread;

        if (! waited)
            ++callsAtOnce;
        else if (h.isActive() && h.getState() != KillState::Suspended)
            ++callsUnsuspended;

        // A change of the tree takes a while.
        std::this_thread::sleep_for (std::chrono::milliseconds (2));

        if (waited && mc.numRenderedChunks.load() != chunksBefore)
            ++callsUnderAudio;

        mc.getLockFreeDispatcher().postToMessageThread (&module, [&] (Dispatchable*)
        {
            ++postsArrived;
            return Dispatchable::Done;
        });

        ++callsRun;
        return SFC::Done;
    };

    const auto ask = [&] (KillState::TargetThread target)
    {
        ++callsAsked;
        h.deferToThread (&module, call, target);
    };

    std::thread host ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        std::mt19937 random (7);
        int phase = 0;

        const auto blockAndWait = [&] (int milliseconds)
        {
            size_t calls = 0;

            {
                test::ScopedAllocationCounter counter;
                mc.processBlockCommon (buffer, midi);
                calls = counter.getNumHeapCalls();
            }

            hostHeapCalls += calls;
            ++hostBlocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
        };

        while (! stopHost.load())
        {
            switch (phase++ % 5)
            {
                case 0: for (int i = 0; i < 60 && ! stopHost.load(); ++i) blockAndWait (2); break;
                case 1: for (int i = 0; i < 3 && ! stopHost.load(); ++i) blockAndWait (600 + (int) (random() % 400)); break;
                case 2: blockAndWait (1500); blockAndWait (1500); break; // stopped, with stray blocks
                case 3: for (int i = 0; i < 20 && ! stopHost.load(); ++i) blockAndWait (10 + (int) (random() % 40)); break;
                default: blockAndWait (300); blockAndWait (900); break;
            }

            ++hostPhasesPlayed;
        }
    });

    // Before the first block every call runs at once where it is asked for.
    waitUntil ("the host's first block", [&] { return hostBlocks.load() > 0; });

    std::thread other ([&]
    {
        std::mt19937 random (11);

        while (! stopTraffic.load())
        {
            ask (random() % 2 == 0 ? KillState::SampleLoadingThread : KillState::ScriptingThread);
            std::this_thread::sleep_for (std::chrono::milliseconds (150 + (int) (random() % 300)));
        }
    });

    std::thread tickets ([&]
    {
        std::mt19937 random (13);

        while (! stopTraffic.load())
        {
            {
                SuspendHelpers::ScopedTicket t (&mc);
                std::this_thread::sleep_for (std::chrono::milliseconds ((int) (random() % 5)));
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (50 + (int) (random() % 200)));
        }
    });

    // Reads the pace the audio thread writes, as the message thread's
    // decisions do.
    std::atomic<int> seenStopped { 0 };
    std::thread reader ([&]
    {
        while (! stopTraffic.load())
        {
            if (h.hasHostStoppedCalling() || ! h.isAudioRunning())
                ++seenStopped;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // The message thread: asks for jobs and ticks its timers until the host
    // played each of its paces once.
    std::mt19937 random (17);

    while (hostPhasesPlayed.load() < 5)
    {
        if (random() % 40 == 0)
            ask (random() % 2 == 0 ? KillState::SampleLoadingThread : KillState::ScriptingThread);

        mc.getLockFreeDispatcher().timerCallback();
        test::pumpMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    stopTraffic.store (true);
    other.join();
    tickets.join();
    reader.join();

    // The host plays on until every call has run.
    waitUntil ("every call asked to run", [&] { return callsRun.load() == callsAsked.load(); }, [&]
    {
        return std::to_string (callsRun.load()) + " of " + std::to_string (callsAsked.load()) + " ran";
    });
    test::waitUntilIdle (mc.getSampleManager().getPreloadJob());
    waitUntil ("the tickets to go, the pool to idle and the audio to run", [&]
    {
        return h.getNumTickets() == 0 && mc.getJavascriptThreadPool().isIdle() && h.getState() == KillState::Running;
    }, [&]
    {
        return "state " + std::to_string ((int) h.getState()) + ", tickets " + std::to_string (h.getNumTickets());
    });

    waitUntil ("every posted call to arrive", [&]
    {
        mc.getLockFreeDispatcher().timerCallback();
        return postsArrived.load() == callsRun.load();
    }, [&] { return std::to_string (postsArrived.load()) + " of " + std::to_string (callsRun.load()) + " arrived"; });

    stopHost.store (true);
    host.join();

    EXPECT_GT (callsAsked.load(), 10) << callsAtOnce.load() << " ran at once on the message thread";
    EXPECT_GT (seenStopped.load(), 0) << "the host's stops went unseen";
    EXPECT_EQ (callsUnsuspended.load(), 0);
    EXPECT_EQ (callsUnderAudio.load(), 0);
    EXPECT_EQ (hostHeapCalls.load(), 0u) << "over " << hostBlocks.load() << " blocks";
}

} // namespace
} // namespace taiv
