#include "core/threads/JavascriptThreadPool.h"

#include "core/threads/CodeHandler.h"
#include "core/threads/LockFreeDispatcher.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/ThreadPriority.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace taiv
{

using KSH = MainControllerBase::KillStateHandler;

namespace
{
// The task that sets control values running on this thread, if any. A
// plain pointer: it needs no constructor on a thread's first touch.
thread_local JavascriptThreadPool::ControlValueTask* controlValueTaskRunHere = nullptr;

// The stamp the calling thread's queued tasks take (ScopedAskedAt); 0 for a new one.
thread_local juce::uint64 askedAtHere = 0;

// The pool whose script task this thread runs at once, placed before every
// task that sets control values on its way; and whether the tasks this
// thread asks now are (ScopedAskedBeforeEveryTaskOnItsWay).
thread_local const JavascriptThreadPool* runAtOnceBeforeEveryTaskHere = nullptr;
thread_local bool askedBeforeEveryTaskHere = false;

// How many tasks that set control values began on this thread (of any pool).
thread_local juce::uint32 tasksBegunHere = 0;

// The pool whose script task this thread runs at once off the road, and the
// place the run took as it began (0 for none).
thread_local const JavascriptThreadPool* runAtOnceHere = nullptr;
thread_local juce::uint64 runAtOnceAskedAt = 0;
} // namespace

//==============================================================================
JavascriptThreadPool::Task::Task (Type t, const Target& p, Function f)
    : type (t), processor (p.processor), boundToProcessor (p.bound), function (std::move (f))
{
}

juce::Result JavascriptThreadPool::Task::callWithResult (JavascriptThreadPool& pool)
{
    // Locked before the look at the processor: a processor detaches under
    // this lock when it goes, so one found here lives until the call ends.
    LockHelpers::ScopedLockByType sl (pool.mainController, LockHelpers::Type::ScriptLock);
    auto* p = processor.get();

    if (boundToProcessor && p == nullptr)
        return juce::Result::fail ("Processor deleted");

    if (pool.threadShouldExit())
        return juce::Result::fail ("Aborted");

    if (! function)
        return juce::Result::fail ("invalid function");

    return runFunction (pool, p != nullptr ? p->asJavascriptProcessor() : nullptr);
}

juce::Result JavascriptThreadPool::Task::runFunction (JavascriptThreadPool& pool, JavascriptProcessor* p)
{
    const auto previousType = pool.currentTaskType.exchange ((int) type);
    auto result = juce::Result::ok();

    try
    {
        result = function (p);
    }
    catch (const juce::Result& r)
    {
        result = r;
    }
    catch (const juce::String& message)
    {
        result = juce::Result::fail (message);
    }

    pool.currentTaskType.store (previousType);
    return result;
}

JavascriptThreadPool::Task JavascriptThreadPool::Task::forRoad (std::function<void()> f)
{
    Task t (Compile, nullptr, [f = std::move (f)] (JavascriptProcessor*)
    {
        if (f)
            f();

        return juce::Result::ok();
    });

    t.roadTask = true;
    return t;
}

juce::Result JavascriptThreadPool::Task::runOnRoad (JavascriptThreadPool& pool)
{
    if (pool.threadShouldExit())
        return juce::Result::fail ("Aborted");

    return runFunction (pool, nullptr);
}

//==============================================================================
JavascriptThreadPool::JavascriptThreadPool (MainControllerBase* mc, bool startThreadNow)
    : juce::Thread ("Javascript Thread"),
      mainController (mc),
      globalServer (std::make_unique<GlobalServer> (mc))
{
    // The queues exist before the thread that drains them starts.
    if (startThreadNow)
        startThread (toThreadPriority (6));
}

JavascriptThreadPool::~JavascriptThreadPool()
{
    stopAndDiscard();

    // Last: the controller deletes the pool once every thread that can reach
    // the server (the road, the sample loading thread) has ended.
    globalServer.reset();
}

void JavascriptThreadPool::stopAndDiscard()
{
    stopThreadAndServer();
    discardQueuedTasks();
}

void JavascriptThreadPool::stopThreadAndServer()
{
    signalThreadShouldExit();
    taskAdded.signal();

    // A script that waits for the network (Server.isOnline) is answered at
    // once, and every later request is refused, before the wait below.
    if (globalServer != nullptr)
        globalServer->endTransfers();

    // A task already running (a script call under its own time limit, a first
    // scan of the system's fonts) is waited for: a thread killed mid-task
    // leaves locks held and the heap half-changed, and takes the host down.
    stopThread (-1);

    // Then the web thread, which that task (a compile that sets the base
    // address) may have started. The server itself stays: the compile made
    // the script's server object with it, and the sample loading thread may
    // still run a script that reaches it.
    if (globalServer != nullptr)
        globalServer->stopWebThread();
}

void JavascriptThreadPool::discardPendingJobs()
{
    highPriorityQueue.drain ({});
    lowPriorityQueue.drain ({});
}

int JavascriptThreadPool::getNumPendingJobs() const noexcept
{
    return (int) (highPriorityQueue.getApproximateSize() + lowPriorityQueue.getApproximateSize());
}

bool JavascriptThreadPool::isIdle() const noexcept
{
    return ! cycleRunning.load() && getNumPendingJobs() == 0 && compileQueue.getApproximateSize() == 0
           && deferredPanels.getApproximateSize() == 0 && ! audioRequestsWaiting.load();
}

void JavascriptThreadPool::discardQueuedTasks()
{
    // Queued tasks go unrun and compile tasks give their tickets back.
    compileQueue.drain ({});
    highPriorityQueue.drain ({});
    lowPriorityQueue.drain ({});
    deferredPanels.drain ({});
}

KSH::TargetThread JavascriptThreadPool::getCallerRole() const
{
    const auto id = juce::Thread::getCurrentThreadId();

    if (id == consumerThread.load())
        return KSH::ScriptingThread;

    if (mainController == nullptr)
        return KSH::OtherThread;

    const auto role = mainController->getKillStateHandler().getCurrentThread();

    // Another pool's thread (a test drives this one by hand) is just a thread.
    if (role == KSH::ScriptingThread && id != getThreadId())
        return KSH::OtherThread;

    return role;
}

void JavascriptThreadPool::addJob (Task::Type type, const Task::Target& p, const Task::Function& f)
{
    const auto role = getCallerRole();

    if (type != Task::Compile && isSleeping.load())
        return;

    switch (role)
    {
        case KSH::AudioThread:
            return;

        case KSH::MessageThread:
        {
            const bool audioRunning = mainController != nullptr && mainController->getKillStateHandler().isAudioRunning();

            // Counted as those the short wait queues: once the audio stops, a
            // later task of this thread run at once would overtake it.
            if (audioRunning)
                pushCountedTask (queuedByThreadRunningAtOnce[0], type, p, f);
            else
                runNowUnlessHeldElsewhere (type, p, f);

            return;
        }

        case KSH::SampleLoadingThread:
        {
            if (type == Task::LowPriority)
            {
                pushCountedTask (queuedByThreadRunningAtOnce[1], type, p, f);
                return;
            }

            const auto r = runNowUnlessHeldElsewhere (type, p, f);

            if (r.failed() && mainController != nullptr)
                mainController->getCodeHandler().writeToConsole (r.getErrorMessage(), 1, {});

            return;
        }

        case KSH::ScriptingThread:
        {
            // A low-priority task asked for outside a low-priority pass waits for it.
            if (type == Task::LowPriority && currentTaskType.load() != (int) Task::LowPriority)
                pushTask (type, p, f);
            else
                runTaskNow (type, p, f);

            return;
        }

        case KSH::OtherThread:
        case KSH::Free:
        default:
            pushTask (type, p, f);
            return;
    }
}

void JavascriptThreadPool::addDeferredPaintJob (DeferredPaintTarget* panel)
{
    if (panel != nullptr && ! panel->repaintWaiting.exchange (true))
        deferredPanels.push (panel->queueEntry);
}

juce::Result JavascriptThreadPool::runTaskNow (Task::Type type, const Task::Target& p, const Task::Function& f)
{
    Task t (type, p, f);
    return t.callWithResult (*this);
}

juce::Result JavascriptThreadPool::runNowUnlessHeldElsewhere (Task::Type type, const Task::Target& p, const Task::Function& f)
{
    // Once one of this thread's tasks waits in a queue, the later ones queue
    // behind it: run at once they would overtake it.
    auto& queuedHere = queuedByThreadRunningAtOnce[getCallerRole() == KSH::MessageThread ? 0 : 1];

    if (queuedHere.load() > 0)
    {
        pushCountedTask (queuedHere, type, p, f);
        return juce::Result::ok();
    }

    // Tried for a short while: a hold of this thread's own costs nothing, a
    // refused request runs as it always did, without the lock, and a short
    // hold elsewhere (an audio callback's) is waited out.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + longestWaitForAHoldElsewhereMs;
    std::optional<LockHelpers::ScopedLockByType> sl;

    for (;;)
    {
        sl.emplace (mainController, LockHelpers::Type::ScriptLock, LockHelpers::tryOnly);

        if (mainController == nullptr || sl->wasRefused() || LockHelpers::ownsLockOfType (mainController, LockHelpers::Type::ScriptLock)
            || ! isThreadRunning())
            break;

        sl.reset();

        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
        {
            pushCountedTask (queuedHere, type, p, f);
            return juce::Result::ok();
        }

        juce::Thread::yield();
    }

    // A road step that went on beside an audio thread's hold may still run
    // without the lock this thread took after that hold: the task waits for
    // the road instead (which a compile, above all, relies on).
    if (mainController != nullptr && mainController->getNumStepsBesideAnAudioHold() > 0)
    {
        sl.reset();
        pushCountedTask (queuedHere, type, p, f);
        return juce::Result::ok();
    }

    // Begun under the lock before any task that sets control values was
    // asked, or asked at a place before every such task on its way (a
    // control's callback at its value's place): such a task asked meanwhile
    // comes after it, and what it sets (a knob's callback moving its
    // follower) reaches the components as the road's sets do. Kept, it would
    // be set after that task, over the task's own moves.
    struct RunAtOnce
    {
        explicit RunAtOnce (const JavascriptThreadPool* pool) : previous (std::exchange (runAtOnceBeforeEveryTaskHere, pool)) {}
        ~RunAtOnce() { runAtOnceBeforeEveryTaskHere = previous; }
        const JavascriptThreadPool* previous;
    };

    // So does a compile: it holds the lock from the export of the values to
    // their restore, before such a task asked before it, whose steps wait
    // for that lock. What it gives back (the values the components held, and
    // what their callbacks move) kept, was set after that task, over its own
    // moves and those of the values asked after it.
    // A run whose try was refused (the caller holds a lock below the script
    // lock) runs without it: a task asked meanwhile runs its steps beside it,
    // and what the run sets once that task is on its way waits for its end.
    // Set at once it would land between the task's steps, some of the
    // task's values over it and some under.
    const auto refused = sl.has_value() && sl->wasRefused();
    const auto beforeEveryTask = type == Task::Compile || askedBeforeEveryTaskHere || (! refused && ! isAControlValueTaskOnItsWay());
    const RunAtOnce atOnce (beforeEveryTask ? this : runAtOnceBeforeEveryTaskHere);

    // Asked as it begins: what it sets at once comes after a value kept for
    // a task that ended meanwhile and is not yet set, which gives way to it.
    struct PlaceOfTheRun
    {
        PlaceOfTheRun (const JavascriptThreadPool* pool, juce::uint64 stamp)
            : previousPool (std::exchange (runAtOnceHere, pool)), previousStamp (std::exchange (runAtOnceAskedAt, stamp))
        {
        }

        ~PlaceOfTheRun()
        {
            runAtOnceHere = previousPool;
            runAtOnceAskedAt = previousStamp;
        }

        const JavascriptThreadPool* previousPool;
        const juce::uint64 previousStamp;
    };

    const PlaceOfTheRun place (this, type == Task::Compile ? 0 : stampRequest());
    return runTaskNow (type, p, f);
}

juce::uint64 JavascriptThreadPool::getPlaceOfTheRunAtOnceHere() const noexcept
{
    return runAtOnceHere == this ? runAtOnceAskedAt : 0;
}

void JavascriptThreadPool::pushCountedTask (std::atomic<int>& count, Task::Type type, const Task::Target& p, const Task::Function& f)
{
    // Counted down when the task's last copy goes: after its run, or when a
    // compile, a breakpoint's end or the pool's stop drops it unrun.
    struct Counted
    {
        explicit Counted (std::atomic<int>& c) : count (c) { count.fetch_add (1); }
        ~Counted() { count.fetch_sub (1); }
        std::atomic<int>& count;
    };

    auto counted = std::make_shared<Counted> (count);
    pushTask (type, p, [counted, f] (JavascriptProcessor* jp) { return f (jp); });
}

std::atomic<JavascriptThreadPool::QueueingHold> JavascriptThreadPool::whileAControlValueTaskIsQueued { nullptr };
std::atomic<JavascriptThreadPool::StampedHold> JavascriptThreadPool::onceAControlValueTaskIsStamped { nullptr };
std::atomic<JavascriptThreadPool::ReachingHold> JavascriptThreadPool::asTheRoadReachesForAScriptTask { nullptr };
std::atomic<JavascriptThreadPool::ReachingHold> JavascriptThreadPool::asAWaitLooksForTheRoadsThread { nullptr };
std::atomic<JavascriptThreadPool::ReachingHold> JavascriptThreadPool::asALookForKeptValuesHasItsBound { nullptr };

void JavascriptThreadPool::postToRoad (std::function<void()> f, bool fadesAudio, bool setsControlValues)
{
    juce::uint64 askedAt = 0;

    if (setsControlValues)
        f = asControlValueTask (std::move (f), askedAt);

    queueRoadTask (std::move (f), fadesAudio, askedAt);
}

void JavascriptThreadPool::queueRoadTask (std::function<void()> f, bool fadesAudio, juce::uint64 askedAt)
{
    auto* hold = askedAt != 0 ? whileAControlValueTaskIsQueued.load() : nullptr;

    if (hold != nullptr)
        hold (false);

    // A task that sets control values keeps the place it took as it was
    // asked, where values set meanwhile wait for it: a script task another
    // thread queues before this one is (a panel's timer while the host
    // plays) was asked after it, and runs after it.
    auto task = Task::forRoad (std::move (f));
    task.stamp = askedAt != 0 ? askedAt : stampRequest();
    compileQueue.push (CompileElement (std::move (task),
                                       fadesAudio ? SuspendHelpers::ScopedTicket (mainController) : SuspendHelpers::ScopedTicket()));
    taskAdded.signal();

    if (hold != nullptr)
        hold (true);
}

bool JavascriptThreadPool::isRoadThread() const
{
    const auto id = juce::Thread::getCurrentThreadId();
    return id == getThreadId() || id == consumerThread.load();
}

void JavascriptThreadPool::runScriptTasksAskedBefore (juce::uint64 stamp)
{
    // The road's own pass may be on its way here: a task run inside it would
    // run inside that pass's task.
    if (stamp == 0 || isRoadThread())
        return;

    juce::Array<juce::WeakReference<ScriptTaskTarget>> noneCompiled;
    runBothPasses (noneCompiled, stamp, true);
}

void JavascriptThreadPool::audioThreadRequestWaiting() noexcept
{
    audioRequestsWaiting.store (true);

    // WaitableEvent::signal takes a mutex: the message thread signals for
    // the audio thread. The post keeps its one-pointer function inline, in
    // the dispatcher's ring alone: past a full ring it would take memory.
    // Where the ring is full (the message thread far behind) the road finds
    // the request at its next look, within its longest wait.
    if (mainController != nullptr && ! audioWakePosted.exchange (true))
    {
        const auto queued = mainController->getLockFreeDispatcher().queueInTheRingAlone (this, [] (Dispatchable* d)
        {
            auto* pool = static_cast<JavascriptThreadPool*> (d);
            pool->audioWakePosted.store (false);
            pool->taskAdded.signal();
            return Dispatchable::Done;
        });

        if (! queued)
            audioWakePosted.store (false);
    }
}

void JavascriptThreadPool::runAudioThreadRequests (juce::uint64 askedBefore)
{
    // As a road task: nothing once the thread was told to exit, and what a
    // load throws stays inside it. Counted as running before the flag goes:
    // a value set meanwhile waits for them all the same.
    if (mainController == nullptr || ! audioRequestsWaiting.load())
        return;

    ++audioRequestsRunning;

    if (audioRequestsWaiting.exchange (false))
    {
        bool laterOnesWait = false;
        Task::forRoad ([&] { laterOnesWait = mainController->runAudioThreadRequests (askedBefore); }).runOnRoad (*this);

        if (laterOnesWait)
            audioRequestsWaiting.store (true);
    }

    --audioRequestsRunning;
    setKeptControlValues();
}

//==============================================================================
int JavascriptThreadPool::takeAStampSlot() noexcept
{
    // Where the road finds it before it is listed or stored: a script task
    // asked after it would run before it, and the task set over its values.
    // Taken before the stamp, at one no later: a look that finds the mark
    // finds the place too, and a script task asked before it (a road task's
    // own, run first) is not held back behind it.
    const auto atLeast = getLastStamp() + 1;

    for (int i = 0; i < numStampSlots; ++i)
        if (auto free = juce::uint64 (0); stampsBeingStored[(size_t) i].compare_exchange_strong (free, atLeast))
            return i;

    for (auto counted = stampsWithoutASlot.load();;)
    {
        const auto count = counted & (oneStamp - 1);
        const auto first = count == 0 ? atLeast : juce::jmin (counted >> stampsBeingStoredBits, atLeast);

        if (stampsWithoutASlot.compare_exchange_weak (counted, (first << stampsBeingStoredBits) | (count + 1)))
            return -1;
    }
}

JavascriptThreadPool::ScopedControlValueTaskStamp::ScopedControlValueTaskStamp (JavascriptThreadPool& p) noexcept
    : pool (p), slot (p.takeAStampSlot()), stamp ((p.stampsTaken.fetch_add (oneStamp + 1) >> stampsBeingStoredBits) + 1)
{
    if (slot >= 0)
        pool.stampsBeingStored[(size_t) slot].store (stamp);

    if (auto* hold = onceAControlValueTaskIsStamped.load())
        hold();
}

JavascriptThreadPool::ScopedControlValueTaskStamp::~ScopedControlValueTaskStamp()
{
    // Its place goes before the mark: a look that finds the mark and not the
    // place finds it stored.
    if (slot >= 0)
        pool.stampsBeingStored[(size_t) slot].store (0);
    else
        for (auto counted = pool.stampsWithoutASlot.load();;)
            if (pool.stampsWithoutASlot.compare_exchange_weak (counted, (counted & (oneStamp - 1)) == 1 ? 0 : counted - 1))
                break;

    // Counted stored before the mark goes: a look at the stores that missed
    // it sees the count change, where it would miss the mark.
    pool.stampsStored.fetch_add (1);
    pool.stampsTaken.fetch_sub (1);
}

juce::uint64 JavascriptThreadPool::getFirstStampBeingStored() const noexcept
{
    // The mark first: one stamped after the read has a later stamp, and one
    // marked then took its place before, which it leaves only once stored,
    // where the caller's later look at the list (or the road's at the
    // stores) finds it. Taken for any stamp, one not in its place would
    // hold back the script tasks a road task runs first, and the road task
    // would run before them.
    const auto taken = stampsTaken.load();

    if ((taken & (oneStamp - 1)) == 0)
        return 0;

    const auto last = taken >> stampsBeingStoredBits;
    auto first = std::numeric_limits<juce::uint64>::max();

    for (const auto& s : stampsBeingStored)
        if (const auto stamp = s.load(); stamp != 0 && stamp <= last)
            first = juce::jmin (first, stamp);

    if (const auto counted = stampsWithoutASlot.load(); (counted & (oneStamp - 1)) != 0)
        first = juce::jmin (first, counted >> stampsBeingStoredBits);

    return first != std::numeric_limits<juce::uint64>::max() ? first : 0;
}

JavascriptThreadPool::ControlValueTask::ControlValueTask (JavascriptThreadPool& p)
    : pool (p)
{
    // Marked as it is stamped: a value stamped after it, before it is
    // listed and counted, would be set at once and the task's own set,
    // placed at its stamp, over it.
    const ScopedControlValueTaskStamp stamped (pool);
    stamp = stamped.stamp;

    {
        const std::lock_guard<std::mutex> sl (pool.controlValueTaskLock);
        pool.controlValueTaskStamps.push_back (stamp);
    }

    ++pool.numControlValueTasks;
}

JavascriptThreadPool::ControlValueTask::~ControlValueTask()
{
    end();
}

void JavascriptThreadPool::ControlValueTask::end() noexcept
{
    if (ended.exchange (true))
        return;

    {
        const std::lock_guard<std::mutex> sl (pool.controlValueTaskLock);
        auto& stamps = pool.controlValueTaskStamps;
        stamps.erase (std::remove (stamps.begin(), stamps.end(), stamp), stamps.end());
    }

    --pool.numControlValueTasks;
}

void JavascriptThreadPool::ControlValueTask::run (const std::function<void()>& f)
{
    struct RunHere
    {
        explicit RunHere (ControlValueTask& t) : previous (std::exchange (controlValueTaskRunHere, &t)) {}
        ~RunHere() { controlValueTaskRunHere = previous; }
        ControlValueTask* previous;
    };

    // The values kept that are set as it begins and ends count as its own
    // here too: what their callbacks move (a linked knob's follower) comes
    // at their place, before a task asked after them that waits meanwhile,
    // and is not kept to be set after that one, over its own moves.
    const RunHere here (*this);

    pool.noteControlValueTaskBegins (stamp);
    pool.setKeptControlValues (stamp);

    // Whichever way f ends, the task ends with it and what waited for it is set.
    try
    {
        if (f)
            f();
    }
    catch (...)
    {
        end();
        pool.setKeptControlValues();
        throw;
    }

    end();
    pool.setKeptControlValues();
}

std::function<void()> JavascriptThreadPool::asControlValueTask (std::function<void()> f, juce::uint64& askedAt)
{
    auto task = std::make_shared<ControlValueTask> (*this);
    askedAt = task->stamp;
    return [task, f = std::move (f)] { task->run (f); };
}

bool JavascriptThreadPool::isAControlValueTaskOnItsWay() const noexcept
{
    return numControlValueTasks.load() > 0 || audioRequestsRunning.load() > 0 || audioRequestsWaiting.load()
           || (stampsTaken.load() & (oneStamp - 1)) != 0;
}

bool JavascriptThreadPool::isAControlValueTaskRunningHere() const noexcept
{
    return controlValueTaskRunHere != nullptr && &controlValueTaskRunHere->pool == this;
}

juce::uint64 JavascriptThreadPool::getStampOfTheControlValueTaskRunningHere() const noexcept
{
    return isAControlValueTaskRunningHere() ? controlValueTaskRunHere->stamp : 0;
}

bool JavascriptThreadPool::keepsControlValuesSetHere() const noexcept
{
    // The atomics first: with nothing on its way, the audio thread reads no
    // more. The road runs what it takes in the order asked.
    return isAControlValueTaskOnItsWay() && (controlValueTaskRunHere == nullptr || &controlValueTaskRunHere->pool != this)
           && runAtOnceBeforeEveryTaskHere != this && ! isRoadThread();
}

void JavascriptThreadPool::endControlValueTaskRunningHere()
{
    if (auto* task = controlValueTaskRunHere; task != nullptr && &task->pool == this)
        task->end();

    setKeptControlValues();
}

juce::uint64 JavascriptThreadPool::getFirstControlValueTaskStamp()
{
    // A task stamped and not yet stored is in neither look below: while one
    // is, or one was stored as they looked, every kept value waits, as one
    // asked after it would be set before it, and the task's own set over it.
    const auto storedBefore = stampsStored.load();
    auto first = std::numeric_limits<juce::uint64>::max();

    if (mainController != nullptr)
        if (const auto stored = mainController->getFirstAudioThreadRequestStamp(); stored != 0)
            first = stored;

    const std::lock_guard<std::mutex> sl (controlValueTaskLock);

    for (auto stamp : controlValueTaskStamps)
        first = juce::jmin (first, stamp);

    if ((stampsTaken.load() & (oneStamp - 1)) != 0 || stampsStored.load() != storedBefore)
        return 0;

    return first;
}

juce::uint64 JavascriptThreadPool::getFirstControlValueTaskOnItsWay()
{
    // The slots before the list: one listed meanwhile left its slot after.
    const auto beingStored = getFirstStampBeingStored();
    const std::lock_guard<std::mutex> sl (controlValueTaskLock);
    const auto first = std::min_element (controlValueTaskStamps.begin(), controlValueTaskStamps.end());
    const auto listed = first != controlValueTaskStamps.end() ? *first : 0;

    if (beingStored == 0 || listed == 0)
        return juce::jmax (beingStored, listed);

    return juce::jmin (beingStored, listed);
}

namespace
{
/** Counted before the flag goes, and until the modules that keep what the
    take leaves were passed (each sets the flag again): another thread's
    take that finds the flag cleared meanwhile looks all the same, as its
    bound may take what this one leaves. */
bool countAndLook (std::atomic<int>& takesRunning, std::atomic<bool>& kept) noexcept
{
    const auto others = takesRunning.fetch_add (1) > 0;
    const auto wasKept = kept.exchange (false);
    return others || wasKept;
}
} // namespace

JavascriptThreadPool::TakeOfKeptValues::TakeOfKeptValues (JavascriptThreadPool& p) noexcept
    : pool (p), looks (countAndLook (pool.keptValueTakesRunning, pool.controlValuesKept))
{
}

JavascriptThreadPool::TakeOfKeptValues::~TakeOfKeptValues()
{
    pool.keptValueTakesRunning.fetch_sub (1);
}

void JavascriptThreadPool::lookForKeptControlValues (juce::uint64 askedBefore, const std::function<void (juce::uint64)>& take)
{
    // The last stamp read first: a task stamped after it, which the look
    // below may miss, has a later stamp, and so has every value kept for
    // it. One kept past that read for another task still on its way waits
    // for that one's end, whose look reads a later stamp.
    const auto last = getLastStamp();
    const auto first = juce::jmin (askedBefore, getFirstControlValueTaskStamp());

    if (auto* hold = asALookForKeptValuesHasItsBound.load())
        hold();

    take (juce::jmin (first, last + 1));
}

void JavascriptThreadPool::setKeptControlValues (juce::uint64 askedBefore)
{
    if (mainController == nullptr)
        return;

    if (const TakeOfKeptValues take (*this); take.looks)
        lookForKeptControlValues (askedBefore, [this] (juce::uint64 bound) { mainController->setKeptControlValues (bound); });
}

void JavascriptThreadPool::setKeptControlValuesBeforeAWholeRestore (juce::uint64 askedAt)
{
    if (mainController == nullptr || askedAt == 0)
        return;

    if (const TakeOfKeptValues take (*this); take.looks)
        mainController->setKeptControlValues (askedAt);
}

bool JavascriptThreadPool::runOnRoadAndWait (std::function<void()> f, bool setsControlValues)
{
    // A stop that began drops what it has not run: two threads asking now
    // must not run their tasks beside each other.
    if (threadShouldExit() && ! isRoadThread())
        return false;

    // Ended, and what was kept behind it set, before the caller hears of it.
    juce::uint64 askedAt = 0;

    if (setsControlValues)
        f = asControlValueTask (std::move (f), askedAt);

    if (auto* hold = asAWaitLooksForTheRoadsThread.load(); hold != nullptr && ! isRoadThread())
        hold();

    if (isRoadThread() || ! isThreadRunning())
    {
        // A thread gone because a stop began after the look above is no
        // pool driven by hand: its task, asked before, goes unrun as well.
        if (! isRoadThread() && threadShouldExit())
            return false;

        if (f)
            f();

        return true;
    }

    // Signalled once the task is run, or when it goes unrun as the pool stops.
    struct Signaller
    {
        explicit Signaller (std::shared_ptr<juce::WaitableEvent> e) : event (std::move (e)) {}
        ~Signaller() { event->signal(); }
        std::shared_ptr<juce::WaitableEvent> event;
    };

    auto done = std::make_shared<juce::WaitableEvent> (true);
    auto signaller = std::make_shared<Signaller> (done);
    auto ran = std::make_shared<std::atomic<bool>> (false);

    queueRoadTask ([signaller, ran, f = std::move (f)]
    {
        if (f)
            f();

        ran->store (true);
        signaller->event->signal();
    }, false, askedAt);

    signaller.reset();

    // A stop that began after the look above may have emptied the queues
    // before this task reached them, and nothing drains them again: once the
    // thread ended, what it left goes unrun here, this task with it.
    if (threadShouldExit())
    {
        waitForThreadToExit (-1);

        if (mainController != nullptr)
        {
            const juce::ScopedLock sl (mainController->getScriptLock());
            discardQueuedTasks();
        }
        else
        {
            discardQueuedTasks();
        }
    }

    done->wait (-1);
    return ran->load();
}

JavascriptThreadPool::ScopedAskedAt::ScopedAskedAt (juce::uint64 stamp) noexcept : previous (std::exchange (askedAtHere, stamp)) {}

JavascriptThreadPool::ScopedAskedAt::~ScopedAskedAt()
{
    askedAtHere = previous;
}

juce::uint64 JavascriptThreadPool::ScopedAskedAt::current() noexcept
{
    return askedAtHere;
}

JavascriptThreadPool::ScopedAskedBeforeEveryTaskOnItsWay::ScopedAskedBeforeEveryTaskOnItsWay() noexcept
    : previous (std::exchange (askedBeforeEveryTaskHere, true))
{
}

JavascriptThreadPool::ScopedAskedBeforeEveryTaskOnItsWay::~ScopedAskedBeforeEveryTaskOnItsWay()
{
    askedBeforeEveryTaskHere = previous;
}

JavascriptThreadPool::ScopedRunBeforeEveryTaskOnItsWay::ScopedRunBeforeEveryTaskOnItsWay (const JavascriptThreadPool& pool) noexcept
    : previous (std::exchange (runAtOnceBeforeEveryTaskHere, &pool))
{
}

JavascriptThreadPool::ScopedRunBeforeEveryTaskOnItsWay::~ScopedRunBeforeEveryTaskOnItsWay()
{
    runAtOnceBeforeEveryTaskHere = previous;
}

namespace
{
thread_local const JavascriptThreadPool::ScopedWholeRestore* wholeRestoreHere = nullptr;
}

JavascriptThreadPool::ScopedWholeRestore::ScopedWholeRestore (JavascriptThreadPool& p, Kind k, juce::uint64 askedAt) noexcept
    : pool (p),
      begun (askedAt != 0 ? askedAt : p.stampRequest()),
      previous (std::exchange (wholeRestoreHere, this)),
      kind (k),
      // One inside another is a part of the outermost, whose place it keeps.
      aNewerLoadRanFirst (previous != nullptr ? previous->aNewerLoadRanFirst : p.lastPresetLoadRun.load() > begun),
      restored (k == Kind::restore)
{
}

JavascriptThreadPool::ScopedWholeRestore::~ScopedWholeRestore()
{
    wholeRestoreHere = previous;

    // One inside another on this thread is a part of it.
    if (previous != nullptr || ! restored)
        return;

    for (auto last = pool.lastWholeRestoreEnded.load(); last < begun && ! pool.lastWholeRestoreEnded.compare_exchange_weak (last, begun);)
    {
    }
}

bool JavascriptThreadPool::ScopedWholeRestore::isOvertaken() noexcept
{
    return isOvertakenByARestore()
           || (wholeRestoreHere != nullptr && (wholeRestoreHere->aNewerLoadRanFirst || wholeRestoreHere->aLoadInsideRan));
}

void JavascriptThreadPool::ScopedWholeRestore::aLoadInsideRanToItsEnd() noexcept
{
    for (const auto* r = wholeRestoreHere; r != nullptr; r = r->previous)
        r->aLoadInsideRan = true;
}

bool JavascriptThreadPool::ScopedWholeRestore::isOvertakenByARestore() noexcept
{
    return wholeRestoreHere != nullptr && wholeRestoreHere->pool.lastWholeRestoreEnded.load() > wholeRestoreHere->begun;
}

void JavascriptThreadPool::ScopedWholeRestore::markThePresetLoadHereRun() noexcept
{
    // One inside another is a part of the outermost: a load within a
    // restore's own run is that restore's.
    const auto* outermost = wholeRestoreHere;

    while (outermost != nullptr && outermost->previous != nullptr)
        outermost = outermost->previous;

    if (outermost == nullptr || outermost->kind != Kind::presetLoad)
        return;

    auto& last = outermost->pool.lastPresetLoadRun;

    for (auto seen = last.load(); seen < outermost->begun && ! last.compare_exchange_weak (seen, outermost->begun);)
    {
    }
}

juce::uint64 JavascriptThreadPool::ScopedWholeRestore::askedAtHere() noexcept
{
    return wholeRestoreHere != nullptr ? wholeRestoreHere->begun : 0;
}

bool JavascriptThreadPool::ScopedWholeRestore::isAPresetLoadHere() noexcept
{
    // One inside another is a part of the outermost.
    const auto* outermost = wholeRestoreHere;

    while (outermost != nullptr && outermost->previous != nullptr)
        outermost = outermost->previous;

    return outermost != nullptr && outermost->kind == Kind::presetLoad;
}

juce::uint32 JavascriptThreadPool::getNumTasksBegunHere() noexcept
{
    return tasksBegunHere;
}

void JavascriptThreadPool::noteControlValueTaskBegins (juce::uint64 stamp) noexcept
{
    ++tasksBegunHere;
    tasksBegun.fetch_add (1);

    for (auto last = lastControlValueTaskBegun.load(); last < stamp && ! lastControlValueTaskBegun.compare_exchange_weak (last, stamp);)
    {
    }
}

void JavascriptThreadPool::pushTask (Task::Type type, const Task::Target& p, const Task::Function& f)
{
    Task task (type, p, f);
    task.stamp = askedAtHere != 0 && type != Task::Compile ? askedAtHere : stampRequest();

    switch (type)
    {
        case Task::Compile:
            compileQueue.push (CompileElement (std::move (task), SuspendHelpers::ScopedTicket (mainController)));
            break;
        case Task::HighPriority:
            highPriorityQueue.push (std::move (task));
            break;
        case Task::LowPriority:
        case Task::numTypes:
        default:
            lowPriorityQueue.push (std::move (task));
            break;
    }

    taskAdded.signal();
}

bool JavascriptThreadPool::contains (const juce::Array<juce::WeakReference<ScriptTaskTarget>>& list, const Task& t)
{
    // A task of a deleted processor matches an entry whose processor is gone too.
    auto* p = t.getProcessor();

    for (auto& entry : list)
        if (entry.get() == p)
            return true;

    return false;
}

void ScriptTaskTarget::markTasksAskedFromNowAsTheNewScripts (JavascriptThreadPool& pool) noexcept
{
    firstStampOfTheNewScript.store (pool.stampRequest());
}

juce::uint64 JavascriptThreadPool::getFirstStampInTheCompileQueue()
{
    // Looked at and left first in the queue, as a pass looks at its next task.
    juce::uint64 stamp = 0;
    compileQueue.drainWhile ([&stamp] (const CompileElement& e) { stamp = e.call.getStamp(); return false; }, {});
    return stamp;
}

bool JavascriptThreadPool::isForTheOldScript (const juce::Array<juce::WeakReference<ScriptTaskTarget>>& compiled, const Task& t)
{
    if (! contains (compiled, t))
        return false;

    auto* p = t.getProcessor();
    return p == nullptr || t.getStamp() < p->firstStampOfTheNewScript.load();
}

juce::uint64 JavascriptThreadPool::getFirstStampIn (MultiProducerQueue<Task>& queue)
{
    juce::uint64 stamp = 0;
    queue.drainWhile ([&stamp] (const Task& t) { stamp = t.getStamp(); return false; }, {});
    return stamp;
}

juce::Result JavascriptThreadPool::runBothPasses (juce::Array<juce::WeakReference<ScriptTaskTarget>>& compiled, juce::uint64 askedBefore,
                                                  bool pastTheTasksOnTheirWay)
{
    for (;;)
    {
        bool left = false;
        int ran = 0;
        runPass (highPriorityQueue, compiled, false, askedBefore, pastTheTasksOnTheirWay, &left, &ran);
        const auto result = runPass (lowPriorityQueue, compiled, true, askedBefore, pastTheTasksOnTheirWay, &left, &ran);

        // Nothing ran: what waits is held by a compile or a task on its way,
        // and the next cycle takes it.
        if (! left || ran == 0)
            return result;
    }
}

juce::Result JavascriptThreadPool::runPass (MultiProducerQueue<Task>& queue,
                                            juce::Array<juce::WeakReference<ScriptTaskTarget>>& compiled, bool lowPriority,
                                            juce::uint64 askedBefore, bool pastTheTasksOnTheirWay, bool* leftForTheOtherQueue,
                                            int* ran)
{
    auto result = juce::Result::ok();

    // A pass of its own (no stamp given) ends at the first task asked after
    // a compile or a road task waiting in theirs: tasks that keep coming (a
    // host moving a parameter faster than the road runs its callbacks) would
    // hold those back for as long as they come, a compile's callback and a
    // host's wait for its restore with them.
    const auto beforeTheCompileQueue = askedBefore == 0;

    // Nor one asked after a task that sets control values still on its way:
    // its asking thread may not have queued it yet, and it would set its
    // values over what such a task moved.
    if (const auto firstOnItsWay = getFirstControlValueTaskOnItsWay(); firstOnItsWay != 0 && ! pastTheTasksOnTheirWay)
        askedBefore = askedBefore == 0 ? firstOnItsWay : juce::jmin (askedBefore, firstOnItsWay);

    for (;;)
    {
        // The next task looked at, left in its queue: what an audio thread
        // asked before it runs first, without the script lock.
        std::optional<juce::uint64> next;
        queue.drainWhile ([&next] (const Task& t) { next = t.getStamp(); return false; }, {});

        if (! next.has_value() || (askedBefore != 0 && *next >= askedBefore))
            return result;

        // Looked at again for each: one stamped since the pass began, asked
        // before this task and not yet listed or stored, runs before it too.
        if (! pastTheTasksOnTheirWay)
            if (const auto firstOnItsWay = getFirstControlValueTaskOnItsWay(); firstOnItsWay != 0 && *next >= firstOnItsWay)
                return result;

        if (beforeTheCompileQueue)
            if (const auto waiting = getFirstStampInTheCompileQueue(); waiting != 0 && *next >= waiting)
                return result;

        // A high-priority task asked after a request an audio thread left (a
        // host's restore inside its callback) that was itself asked after a
        // low-priority task still waiting (a script timer's tick the message
        // thread queued while the host played) waits for that task: the
        // request would run first and the older tick set its values over it.
        // A low-priority task waits for a high-priority one asked before it.
        if (leftForTheOtherQueue != nullptr)
        {
            const auto older = getFirstStampIn (lowPriority ? highPriorityQueue : lowPriorityQueue);
            const auto request = older != 0 && older < *next && ! lowPriority && mainController != nullptr
                                     ? mainController->getFirstAudioThreadRequestStamp()
                                     : 0;

            if (older != 0 && older < *next && (lowPriority || (request != 0 && older < request && request < *next)))
            {
                *leftForTheOtherQueue = true;
                return result;
            }
        }

        runAudioThreadRequests (*next);

        if (auto* hold = asTheRoadReachesForAScriptTask.load(); hold != nullptr && isRoadThread())
            hold();

        // Taken from its queue only under the script lock (a processor
        // detaches under it, so its task is looked at under it too): a
        // restore within a hold of the lock runs the tasks asked before it
        // first, and one taken out here before that hold began would run
        // after the restore, over it. One another thread took meanwhile, or
        // a newer one in its place, is looked at again.
        LockHelpers::ScopedLockByType sl (mainController, LockHelpers::Type::ScriptLock);
        const auto stamp = *next;

        queue.drainWhile ([stamp] (const Task& t) { return t.getStamp() == stamp; }, [&] (Task& t)
        {
            if (isForTheOldScript (compiled, t))
                return MultiProducerQueue<Task>::ReturnStatus::Stop;

            if (ran != nullptr)
                ++*ran;

            if (lowPriority)
            {
                const juce::ScopedLock sl (lowPriorityLock);
                result = t.hasFunction() ? t.callWithResult (*this) : juce::Result::fail ("Invalid function call");
            }
            else
            {
                result = t.hasFunction() ? t.callWithResult (*this) : juce::Result::fail ("Invalid function call");
            }

            return MultiProducerQueue<Task>::ReturnStatus::Stop;
        });
    }
}

juce::Result JavascriptThreadPool::executeQueue (Task::Type type, juce::Array<juce::WeakReference<ScriptTaskTarget>>& compiled)
{
    auto result = juce::Result::ok();

    switch (type)
    {
        case Task::Compile:
        {
            allowSleep.store (true);

            // What an audio thread left for the road runs before every task
            // asked after it and after every task asked before it: all of it
            // when nothing waits in the queues (the stamp read first, so a task
            // asked before the look is among those seen), else before each task.
            const auto askedSoFar = getLastStamp() + 1;

            if (compileQueue.getApproximateSize() == 0 && getNumPendingJobs() == 0)
                runAudioThreadRequests (askedSoFar);

            // A ticket fades the audio out, and the thread runs a cycle at
            // least every 500 ms: a cycle without compile work takes none.
            if (compileQueue.getApproximateSize() == 0)
                return result;

            // Taken at the first element that fades the audio (a compile, a
            // road task with a ticket) and held across the ones that follow it,
            // so the audio stays suspended between compiles in a row; given
            // back at the first that fades nothing (a host's restore), since
            // such tasks may keep coming and would hold the audio back for as
            // long as they do.
            SuspendHelpers::ScopedTicket passTicket;
            bool passTicketAsked = false;

            compileQueue.drain ([&] (CompileElement& e)
            {
                const auto onRoad = e.call.isRoadTask();

                // A compile drops the script tasks asked before it; a road
                // task runs them first, each after what an audio thread
                // asked before it (below).
                if (! onRoad)
                    runAudioThreadRequests (e.call.getStamp());

                const auto fadesAudio = ! onRoad || e.ticket.holdsTicket();

                if (fadesAudio && ! std::exchange (passTicketAsked, true))
                    passTicket = SuspendHelpers::ScopedTicket (mainController);
                else if (! fadesAudio && std::exchange (passTicketAsked, false))
                    passTicket = {};

                // A compile builds the script anew: what was queued for the old one goes.
                if (! onRoad)
                {
                    highPriorityQueue.drain ({});
                    lowPriorityQueue.drain ({});
                }

                int waited = -1;

                // Not only while the host calls: one that stopped is suspended
                // by the wait at once, and a compile never runs under audio that
                // plays or comes back meanwhile. A pool driven on a thread the
                // handler does not wait on (a test's) cannot suspend it by
                // waiting: it compiles as it comes. A road task without a
                // ticket (a host's restore) leaves the blocks untouched while
                // it runs instead.
                if (mainController != nullptr && fadesAudio && mainController->getKillStateHandler().isActive()
                    && mainController->getKillStateHandler().getState() <= KSH::FadingIn)
                {
                    const auto start = juce::Time::getMillisecondCounter();
                    mainController->getKillStateHandler().waitUntilSuspended (passTicket);
                    waited = (int) (juce::Time::getMillisecondCounter() - start);
                }

                // Its steps take the script lock themselves: a paint or a
                // callback elsewhere gets its turn between them. The tasks
                // asked before it run first (a knob's moves queued while the
                // audio played, before a host's restore): what was asked
                // last holds.
                if (onRoad)
                {
                    runBothPasses (compiled, e.call.getStamp());
                    runAudioThreadRequests (e.call.getStamp());

                    result = e.call.runOnRoad (*this);
                    return MultiProducerQueue<CompileElement>::ReturnStatus::Continue;
                }

                // A processor detaches under the script lock: its task is looked at under it too.
                LockHelpers::ScopedLockByType sl (mainController, LockHelpers::Type::ScriptLock);

                if (waited >= 0)
                    if (auto* p = e.call.getProcessor())
                        p->extendScriptTimeout (waited);

                // Every task of the target goes until the compile says where its new script's begin.
                if (auto* p = e.call.getProcessor())
                    p->firstStampOfTheNewScript.store (std::numeric_limits<juce::uint64>::max());

                result = e.call.hasFunction() ? e.call.callWithResult (*this) : juce::Result::fail ("Invalid function call");

                juce::WeakReference<ScriptTaskTarget> ref (e.call.getProcessor());

                if (! contains (compiled, e.call))
                    compiled.add (ref);

                return MultiProducerQueue<CompileElement>::ReturnStatus::Continue;
            });

            return result;
        }

        case Task::HighPriority:
            executeQueue (Task::Compile, compiled);
            return runPass (highPriorityQueue, compiled, false);

        case Task::LowPriority:
        case Task::numTypes:
        default:
        {
            executeQueue (Task::Compile, compiled);
            result = runBothPasses (compiled);

            deferredPanels.drain ([this] (juce::WeakReference<DeferredPaintTarget>& panel)
            {
                // A panel goes under the script lock (a compile at once off
                // the road destroys the old engine's): looked at under it too.
                const LockHelpers::ScopedLockByType sl (mainController, LockHelpers::Type::ScriptLock);

                if (auto* p = panel.get())
                {
                    p->repaintWaiting.store (false);
                    p->repaintFromAnyThread();
                }

                return MultiProducerQueue<juce::WeakReference<DeferredPaintTarget>>::ReturnStatus::Continue;
            });

            return result;
        }
    }
}

void JavascriptThreadPool::runCycle()
{
    // A task taken from its queue is not counted there any more: the flag
    // covers it until it has run.
    cycleRunning.store (true);

    struct CycleEnd
    {
        ~CycleEnd() { flag.store (false); }
        std::atomic<bool>& flag;
    } cycleEnd { cycleRunning };

    juce::Array<juce::WeakReference<ScriptTaskTarget>> compiledProcessors;
    compiledProcessors.ensureStorageAllocated (32);
    executeQueue (Task::LowPriority, compiledProcessors);
}

void JavascriptThreadPool::run()
{
    while (! threadShouldExit())
    {
        runCycle();

        if (threadShouldExit())
            break;

        // A compile or a road task a pass left waiting runs in the next
        // cycle, at once.
        if (! audioRequestsWaiting.load() && compileQueue.getApproximateSize() == 0)
            taskAdded.wait (500);
    }
}

void JavascriptThreadPool::stopAndDiscardTasks (juce::CriticalSection& scriptLock)
{
    // Not under the script lock: the thread takes it for every task, so one
    // waiting for it could not see the exit request and would be killed by
    // force. Once told to exit, the thread runs no task that has not begun.
    stopThreadAndServer();

    const juce::ScopedLock sl (scriptLock);
    discardQueuedTasks();
}

} // namespace taiv
