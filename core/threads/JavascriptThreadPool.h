#pragma once

#include "core/threads/Dispatchable.h"
#include "core/threads/GlobalServer.h"
#include "core/threads/ThreadRoads.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/MultiProducerQueue.h"

#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

namespace taiv
{

class JavascriptProcessor;

/** What the script thread pool needs of a script processor, which lives in the
    scripting layer above this one: an identity for weak references and the
    engine whose deadline a compile's wait for the voices extends. The
    scripting layer's JavascriptProcessor is its one implementation. */
class ScriptTaskTarget
{
public:
    ScriptTaskTarget()
    {
        // Made before any thread can name it: made lazily by the first two
        // references at once, one would hold a pointer the target never clears.
        masterReference.getSharedPointer (this);
    }

    virtual ~ScriptTaskTarget()
    {
        if (! referencesCleared)
            masterReference.clear();
    }

    virtual JavascriptProcessor* asJavascriptProcessor() noexcept = 0;

    /** Adds time to the deadline of the engine's running call; nothing
        without an engine. */
    virtual void extendScriptTimeout (int milliseconds) = 0;

protected:
    /** A compile calls it once its new script holds the interface's values:
        what was asked of the road from here on is the new script's and runs
        after the compile (a knob moved as it ends), what was asked before
        went with the old script. Until called the compile's pass drops every
        task of the target it meets. */
    void markTasksAskedFromNowAsTheNewScripts (JavascriptThreadPool& pool) noexcept;

    /** Call under the script lock, where the pool looks at its tasks' targets;
        the destructor then leaves the references alone (clearing them again
        would write without that lock). */
    void clearScriptTaskReferences() noexcept
    {
        masterReference.clear();
        referencesCleared = true;
    }

private:
    // Not JUCE_DECLARE_WEAK_REFERENCEABLE: its master clears the references
    // again in its destructor, a write without the script lock that races
    // with the pool's look at a queued task.
    juce::WeakReference<ScriptTaskTarget>::Master masterReference;
    friend class juce::WeakReference<ScriptTaskTarget>;

    bool referencesCleared = false;

    // The first stamp of the new script's tasks (see above).
    friend class JavascriptThreadPool;
    std::atomic<juce::uint64> firstStampOfTheNewScript { 0 };
};

/** A panel whose repaint an audio thread asked for; repainted on the
    "Javascript Thread" in its next cycle. It waits there once: a repaint
    asked for while it waits is the one it waits for. */
class DeferredPaintTarget
{
public:
    virtual ~DeferredPaintTarget() { masterReference.clear(); }
    virtual void repaintFromAnyThread() = 0;

private:
    friend class JavascriptThreadPool;
    std::atomic<bool> repaintWaiting { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeferredPaintTarget)

    MultiProducerQueue<juce::WeakReference<DeferredPaintTarget>>::Entry queueEntry { juce::WeakReference<DeferredPaintTarget> (this) };
};

/** The one scripting thread, "Javascript Thread", and the road that changes
    the interface and the module tree (see ThreadRoads.h): every compile, a
    host's restore and a user preset's load, every script callback that must
    not run where it was asked for, and every panel repaint asked for on an
    audio thread runs here, one task at a time, each under the controller's
    script lock (a restore and a preset's load one step at a time). A cycle
    runs compiles and road tasks, then high-priority tasks, then low-priority
    tasks and panel repaints, then waits at most 500 ms. addJob may be called
    from any thread and never blocks; an audio thread's tasks are dropped,
    and what it asks of the road waits in a store of its owner's (see
    audioThreadRequestWaiting). Owned by the controller for its lifetime. */
class JavascriptThreadPool : public juce::Thread,
                             private Dispatchable
{
public:
    /** One piece of script work for a processor it never keeps alive. */
    struct Task
    {
        enum Type
        {
            Compile = 0,
            HighPriority,
            LowPriority,
            numTypes
        };

        using Function = std::function<juce::Result (JavascriptProcessor*)>;

        /** Whom a task is for. A weak reference taken on the script's thread
            names the processor from any other thread without a look at it
            there, where the processor may be going. */
        struct Target
        {
            Target (ScriptTaskTarget* p) : processor (p), bound (p != nullptr) {}
            Target (juce::WeakReference<ScriptTaskTarget> p) : processor (std::move (p)), bound (true) {}

            juce::WeakReference<ScriptTaskTarget> processor;
            bool bound;
        };

        Task() = default;

        /** A null processor makes a task of the controller's own (a deferred
            call of a module without a script), which runs with null. */
        Task (Type t, const Target& p, Function f);

        /** Runs the function under the script lock, or fails with "Processor
            deleted", "Aborted" or "invalid function". Thrown juce::Result and
            juce::String values become the result. */
        juce::Result callWithResult (JavascriptThreadPool& pool);

        bool isProcessorDeleted() const noexcept { return boundToProcessor && processor.get() == nullptr; }
        ScriptTaskTarget* getProcessor() const noexcept { return processor.get(); }
        Type getType() const noexcept { return type; }
        bool hasFunction() const noexcept { return function != nullptr; }

        /** A change of the interface or the module tree that is no compile (a
            host's restore, a user preset's load): it runs in the compile
            pass, in turn with the compiles, but drops no queued task and runs
            without the script lock, which each of its steps takes itself. */
        static Task forRoad (std::function<void()> f);
        bool isRoadTask() const noexcept { return roadTask; }

        /** When it was queued (see stampRequest), or for a road task that
            sets control values when it was asked: the audio thread's requests
            and the script tasks asked before it run before it. 0 for a task
            never queued. */
        juce::uint64 getStamp() const noexcept { return stamp; }

        /** A road task's run: "Aborted" once the thread was told to exit. */
        juce::Result runOnRoad (JavascriptThreadPool& pool);

    private:
        /** The function with the task's type current; what it throws becomes the result. */
        juce::Result runFunction (JavascriptThreadPool& pool, JavascriptProcessor* p);

        Type type = Compile;
        juce::WeakReference<ScriptTaskTarget> processor;
        bool boundToProcessor = false;
        bool roadTask = false;
        juce::uint64 stamp = 0;
        Function function;

        friend class JavascriptThreadPool;
    };

    /** Compile tasks hold a kill-state ticket; the others hold none. */
    using CompileElement = SuspendHelpers::Suspended<Task>;

    /** The rings' room, touched on every instance's start-up. Only the panel
        queue is pushed to from audio threads (addJob drops an audio thread's
        task), and a panel beyond its ring waits in its own entry, so no push
        there allocates; the task queues' producers may allocate, so their
        rings hold 32 tasks before the rest take heap nodes. */
    static constexpr int compileQueueCapacity = 32;
    static constexpr int highPriorityQueueCapacity = 32;
    static constexpr int lowPriorityQueueCapacity = 32;
    static constexpr int deferredPanelCapacity = 1024;

    /** Builds the queues and the global server and starts the thread, unless
        told not to (tests drive the cycle by hand with runCycle). */
    explicit JavascriptThreadPool (MainControllerBase* mc, bool startThreadNow = true);
    ~JavascriptThreadPool() override;

    /** The one entry for script work: runs it now on the calling thread,
        queues it for this thread or drops it, by the caller's role and the
        task type. The caller learns nothing of the outcome. */
    void addJob (Task::Type type, const Task::Target& p, const Task::Function& f);

    /** Any thread, the audio thread included; never allocates, and does not
        wake the thread. */
    void addDeferredPaintJob (DeferredPaintTarget* panel);

    juce::Result runTaskNow (Task::Type type, const Task::Target& p, const Task::Function& f);

    /** Queues the task (a compile task with a new ticket) and wakes the thread. */
    void pushTask (Task::Type type, const Task::Target& p, const Task::Function& f);

    /** Any thread but an audio thread (the task comes from the heap; see
        audioThreadRequestWaiting): queues f as a road task (see
        Task::forRoad and ThreadRoads.h) and wakes the thread. With
        fadesAudio the task holds a ticket and waits for the voices, as a
        compile does; without, it runs at once in its turn. One that sets
        control values is on its way from here (see ControlValueTask). */
    void postToRoad (std::function<void()> f, bool fadesAudio, bool setsControlValues = false);

    /** Called, while set, on the thread that queues a task that sets control
        values on the road (a host's restore, a user preset's load): once the
        task is on its way, before it is queued (false), and once it is
        (true). Tests hold a thread at the first, as a busy machine may. */
    using QueueingHold = void (*) (bool queued);
    static std::atomic<QueueingHold> whileAControlValueTaskIsQueued;

    /** Called, while set, on the thread that asks a task that sets control
        values (a host's restore, a user preset's load, each on an audio
        thread too), once the task took its stamp and before it is stored
        where the order finds it (see ScopedControlValueTaskStamp). Tests
        hold a thread there, as a busy machine may. */
    using StampedHold = void (*)();
    static std::atomic<StampedHold> onceAControlValueTaskIsStamped;

    /** Called, while set, on the road's thread as it reaches for the next
        script task of a pass, before it takes the script lock to run it.
        Tests see the road there, as a thread that holds the lock may meet it. */
    using ReachingHold = void (*)();
    static std::atomic<ReachingHold> asTheRoadReachesForAScriptTask;

    /** Called, while set, on a thread other than the road's that waits for a
        road task (runOnRoadAndWait), once it found no stop begun and before
        it looks whether the road's thread runs. Tests hold it there while
        the stop runs to its end, as a busy machine may. */
    static std::atomic<ReachingHold> asAWaitLooksForTheRoadsThread;

    /** Called, while set, on the thread that looks for kept values to set,
        once the look has its bound and before it takes any: a task stamped
        here comes after the look began. Tests ask one there. */
    static std::atomic<ReachingHold> asALookForKeptValuesHasItsBound;

    //==============================================================================
    /** A task that sets control values (a user preset's load, a host's
        restore), on its way from its ask to its end: meanwhile a value set on
        any thread but the one that runs it (and the road's, whose tasks
        come in the order asked) waits in its module's list of kept values,
        and is set, its callback with it, once every such task asked before
        it has ended. So what was asked last holds. An audio thread's
        requests count from their store (see audioThreadRequestWaiting). */
    class ControlValueTask
    {
    public:
        /** Asked now. Any thread but an audio thread. */
        explicit ControlValueTask (JavascriptThreadPool& pool);

        /** A task that never ran ends unrun, setting nothing. */
        ~ControlValueTask();

        /** Runs f as the task on the calling thread, whose own values reach
            the components meanwhile; then ends it, and sets the values kept
            that no task asked before them still waits for. */
        void run (const std::function<void()>& f);

    private:
        friend class JavascriptThreadPool;
        void end() noexcept;

        JavascriptThreadPool& pool;
        juce::uint64 stamp = 0;
        std::atomic<bool> ended { false };

        JUCE_DECLARE_NON_COPYABLE (ControlValueTask)
    };

    /** The stamp of a task that sets control values (a ControlValueTask's,
        a request an audio thread leaves in a store), taken in one step with
        a mark of the task as on its way, which holds until the object goes,
        once the task is stored and marked where it waits: a value stamped
        after it finds a task on its way and is kept for it, and no look for
        kept values sets one meanwhile. Its stamp waits in a slot of its own
        meanwhile, where the road finds it, so that it runs no script task
        asked after it (getFirstControlValueTaskOnItsWay); the place is taken
        before the stamp, at a stamp no later than it. Any thread, the
        audio thread included: a few atomic steps each way, no heap, no lock. */
    class ScopedControlValueTaskStamp
    {
    public:
        explicit ScopedControlValueTaskStamp (JavascriptThreadPool& pool) noexcept;
        ~ScopedControlValueTaskStamp();

        JavascriptThreadPool& pool;

    private:
        // Its place, taken before the stamp (and so declared before it).
        const int slot;

    public:
        const juce::uint64 stamp;

    private:
        JUCE_DECLARE_NON_COPYABLE (ScopedControlValueTaskStamp)
    };

    /** Any thread, the audio thread included; never allocates, locks or
        waits: whether a control value set on the calling thread now waits
        for a task that sets control values. */
    bool keepsControlValuesSetHere() const noexcept;

    /** Whether a task that sets control values was asked and has not ended,
        or an audio thread's request waits. Any thread. */
    bool isAControlValueTaskOnItsWay() const noexcept;

    /** Whether the calling thread runs such a task of this pool now (its own
        sets are the task's). Any thread. */
    bool isAControlValueTaskRunningHere() const noexcept;

    /** The stamp such a task running here took as it was asked, 0 for none. */
    juce::uint64 getStampOfTheControlValueTaskRunningHere() const noexcept;

    /** The place a script task this thread runs at once off the road (the
        sample loading thread's, the message thread's while no audio runs)
        took as it began; 0 outside one, and in a compile. */
    juce::uint64 getPlaceOfTheRunAtOnceHere() const noexcept;

    /** Where a task that sets control values ends, or an audio thread's
        request ran: the values kept that were asked before every such task
        still on its way are set there, each with its callback. Where one
        begins, with its stamp: those asked before it as well, before its own
        (one may have reached its control after the task before ended). On
        the road, or on the thread that runs such a task at once. */
    void setKeptControlValues (juce::uint64 askedBefore = std::numeric_limits<juce::uint64>::max());

    /** Where a whole restore begins its steps: the values kept asked before
        it are set first, even those an older task still on its way keeps.
        That task gives way to the restore once it ran to its end (it begins
        later, or meets it between two steps), and ending then, it would set
        them over what the restore set. On the thread that runs the restore. */
    void setKeptControlValuesBeforeAWholeRestore (juce::uint64 askedAt);

    /** Inside such a task, once it set its values and before it tells
        anyone (a preset's post-load step reports its changes to the host):
        it ends here, and what was kept for it is set. Values set from here
        on reach the components. Where there is no task, only the setting. */
    void endControlValueTaskRunningHere();

    /** The stamp of the first task that sets control values still on its
        way (an audio thread's waiting request included), the largest stamp
        for none: values kept asked before it may be set. Under the script
        lock or on the road (the stores' taker side). */
    juce::uint64 getFirstControlValueTaskStamp();

    /** A look for the kept values to set: take is called with the bound
        below which they may be set (asked before askedBefore and before
        every such task on its way), which stops past the last stamp taken
        as the look began: a task stamped after that keeps what is asked
        after it, which the look would let go before the task. Off the
        audio thread. */
    void lookForKeptControlValues (juce::uint64 askedBefore, const std::function<void (juce::uint64)>& take);

    /** Where a task that sets control values begins to run, by its stamp (an
        audio thread's request as the road takes it from its store). Any
        thread; never allocates, locks or waits. */
    void noteControlValueTaskBegins (juce::uint64 stamp) noexcept;

    /** How many tasks that set control values began to run, on any thread,
        and on the calling one: where the two grew alike over a stretch, every
        task begun in it began here (one a callback run here began at once).
        Any thread; never allocates, locks or waits. */
    juce::uint32 getNumTasksBegun() const noexcept { return tasksBegun.load(); }
    static juce::uint32 getNumTasksBegunHere() noexcept;

    /** Whether a task that sets control values asked after the stamp has
        begun to run. Any thread; one atomic read. */
    bool hasATaskAskedAfterBegun (juce::uint64 stamp) const noexcept { return lastControlValueTaskBegun.load() > stamp; }

    /** Any thread: a value was kept for such a task (read and cleared where
        the kept values are set, which finds whose). Never allocates. */
    void noteControlValueKept() noexcept { controlValuesKept.store (true); }

    /** Any thread, the audio thread included; never allocates, locks or
        waits. An audio thread left a request for the road in a store made
        beforehand, stamped (stampRequest): the thread runs it through the
        controller's runAudioThreadRequests before the first task asked after
        it, or in its next cycle once no task waits. It wakes
        through the controller's dispatcher tick (one post at a time, kept
        in its ring), or at its next cycle while the dispatcher holds back
        or its ring is full. */
    void audioThreadRequestWaiting() noexcept;

    /** Any thread, the audio thread included (one atomic increment): the
        next place in the one order of everything asked of the road, taken by
        each queued task and by each request an audio thread leaves in a
        store, so that the road runs them in the order they were asked. */
    juce::uint64 stampRequest() noexcept { return (stampsTaken.fetch_add (oneStamp) >> stampsBeingStoredBits) + 1; }

    /** The last stamp taken, taking none. Any thread; one atomic read. */
    juce::uint64 getLastStamp() const noexcept { return stampsTaken.load() >> stampsBeingStoredBits; }

    /** Within its scope the tasks the calling thread queues take the stamp
        given (0: a new one each) instead of a new one: a script's change
        whose callback a later tick asks for keeps its place in the order, so
        a task that sets control values asked after it runs after it. */
    class ScopedAskedAt
    {
    public:
        explicit ScopedAskedAt (juce::uint64 stamp) noexcept;
        ~ScopedAskedAt();

        /** The stamp the calling thread's tasks take now, 0 for none. */
        static juce::uint64 current() noexcept;

    private:
        juce::uint64 previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedAskedAt)
    };

    /** Within its scope a script task the calling thread runs at once (the
        message thread's while no audio runs, the sample loading thread's)
        was asked at a place before every task that sets control values now
        on its way (a control's callback, at its value's place): what it
        sets reaches the components, as a task begun before any such task
        was asked does, instead of waiting to be set after them. */
    class ScopedAskedBeforeEveryTaskOnItsWay
    {
    public:
        ScopedAskedBeforeEveryTaskOnItsWay() noexcept;
        ~ScopedAskedBeforeEveryTaskOnItsWay();

    private:
        const bool previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedAskedBeforeEveryTaskOnItsWay)
    };

    /** Within its scope the calling thread runs a script under the script
        lock it took before any task that sets control values was asked (a
        control's callback run at once on a host's thread or inside its
        process call, which looked under that hold and found none on its
        way): such a task asked meanwhile waits for the hold for its steps,
        so what the run sets (a linked knob's follower) reaches the
        components at once, as a road task's sets do. Kept, it would be set
        after that task, over the task's own moves. */
    class ScopedRunBeforeEveryTaskOnItsWay
    {
    public:
        explicit ScopedRunBeforeEveryTaskOnItsWay (const JavascriptThreadPool& pool) noexcept;
        ~ScopedRunBeforeEveryTaskOnItsWay();

    private:
        const JavascriptThreadPool* previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedRunBeforeEveryTaskOnItsWay)
    };

    /** A whole restore of the plug-in's state, from its first step to its
        end on the calling thread, in its place in the road's order (its
        stamp as it was asked). One within a hold of the script lock runs at
        once between two steps of an older one the road runs (which waits
        for that hold), or before an older one in the road's queue begins,
        and sets everything the older one would set after: the older one's
        steps give way from there, or they would set older values over the
        newer ones. */
    class ScopedWholeRestore
    {
    public:
        /** A user preset's load marks its run too, so that its steps give way
            as a restore's do; once it ended on the road an older one that
            begins after it gives way to it (see markThePresetLoadHereRun). */
        enum class Kind { restore, presetLoad };

        /** Asked at that stamp; 0 for one asked as it begins. */
        explicit ScopedWholeRestore (JavascriptThreadPool& pool, Kind kind = Kind::restore, juce::uint64 askedAt = 0) noexcept;
        ~ScopedWholeRestore();

        /** Whether a whole restore asked after the one running on the
            calling thread ran to its end meanwhile, or the road ran a user
            preset's load asked after it to its end before it began (its
            steps give way from there); false where none runs. */
        static bool isOvertaken() noexcept;

        /** Whether a whole restore asked after the one running here ran to
            its end meanwhile: it set all this one would. A newer load set
            less (no program, tempo, channel filter or expansion), which an
            older restore still sets where only a load overtook it. */
        static bool isOvertakenByARestore() noexcept;

        /** Where a user preset's load the road ran in its order (the
            outermost whole load here, not a part of a restore) ended: an
            older restore or load that begins after it (it reached the road's
            queue or its store after this one, as a busy machine may hold its
            asking thread) gives way to it, as to a newer restore. One
            already running goes on; a load run at once off the road's order
            (while no audio runs) marks nothing. */
        static void markThePresetLoadHereRun() noexcept;

        /** Where a user preset's load asked inside the whole restore or
            load running on the calling thread (a callback of its steps
            loads a preset at once) ran to its end: it was asked last, and
            the outer ones' later steps give way to it (isOvertaken). */
        static void aLoadInsideRanToItsEnd() noexcept;

        /** The stamp the whole restore or load running on the calling thread
            was asked at; 0 where none runs. */
        static juce::uint64 askedAtHere() noexcept;

        /** Whether what runs on the calling thread is a user preset's load
            (not a part of a restore); false where none runs. */
        static bool isAPresetLoadHere() noexcept;

        /** A block refused before any step (no state in it): it set nothing,
            and the older one's steps go on. */
        void restoredNothing() noexcept { restored = false; }

    private:
        JavascriptThreadPool& pool;
        const juce::uint64 begun;
        const ScopedWholeRestore* previous;
        const Kind kind;
        const bool aNewerLoadRanFirst;
        bool restored = true;

        // Read and written on its own thread alone.
        mutable bool aLoadInsideRan = false;
        JUCE_DECLARE_NON_COPYABLE (ScopedWholeRestore)
    };

    /** Runs f as a road task and returns once it ran (true) or was dropped
        (false). At once on this thread when the caller is it, or when the
        thread was never started (a pool driven by hand); dropped without a
        run once the pool began to stop, and when the stop drops it queued,
        so that nothing asked during the shutdown runs beside another. The
        caller must hold no lock that a road task may wait for: the script
        lock above all. Not the audio thread. One that sets control values
        is on its way from here, and has set what was kept behind it by the
        time this returns. */
    bool runOnRoadAndWait (std::function<void()> f, bool setsControlValues = false);

    /** Whether the calling thread is the one that runs the road. */
    bool isRoadThread() const;

    /** Runs here the script tasks queued before that stamp, each after what
        an audio thread asked before it, as the road runs them before a task
        of its own: for a whole restore run at once within a hold of the
        script lock, which the calling thread holds (a script timer's tick
        queued before it would set its values over the restore). Those asked
        after an older task still on its way run too: that task gives way to
        the restore, and they would wait for its end. Nothing on the road's
        own thread; the caller runs no script's call. */
    void runScriptTasksAskedBefore (juce::uint64 stamp);

    /** Runs the passes up to the given type once (a LowPriority call runs all
        four), as the thread does in each cycle. Only the thread that consumes
        the queues may call it. */
    juce::Result executeQueue (Task::Type type, juce::Array<juce::WeakReference<ScriptTaskTarget>>& compiledProcessors);

    /** One cycle without the wait; for a pool whose thread was not started. */
    void runCycle();

    void run() override;

    /** Stops the thread (waiting for the task it runs) and then the server's
        web thread, then, holding the script lock, drops every queued task
        without running it. The server stays until the pool goes. */
    void stopAndDiscardTasks (juce::CriticalSection& scriptLock);

    /** The type of the task being run on this thread, -1 for none. */
    int getCurrentTaskType() const noexcept { return currentTaskType.load(); }

    GlobalServer* getGlobalServer() noexcept { return globalServer.get(); }
    MainControllerBase* getMainController() const noexcept { return mainController; }

    /** The sleep flags of the console's stop and breakpoints: while the
        script thread sleeps every non-compile task is dropped. */
    std::atomic<bool> isSleeping { false }, resumeRequested { false }, allowSleep { true };

    /** Set when tasks are driven by hand: that thread then counts as the
        scripting thread for the choice of run, queue or drop. */
    void setConsumerThread (juce::Thread::ThreadID id) noexcept { consumerThread.store (id); }

    /** Serialises the drawing functions of every scripted look-and-feel with
        one another; only they take it (recursive), the pool itself never. */
    juce::CriticalSection& getLookAndFeelCallLock() noexcept { return lookAndFeelCallLock; }

    /** Drops the queued high- and low-priority jobs unrun, as a breakpoint
        does when it ends; compile tasks stay. */
    void discardPendingJobs();

    int getNumPendingJobs() const noexcept;

    /** Nothing queued and no cycle running: every task pushed before this call has run. */
    bool isIdle() const noexcept;

private:
    void stopAndDiscard();
    void stopThreadAndServer();
    void discardQueuedTasks();
    MainControllerBase::KillStateHandler::TargetThread getCallerRole() const;

    /** The message thread's and the sample loading thread's run at once,
        which never waits long for another thread's hold of the script lock:
        that hold may wait for this very thread (a compile that drops a
        listener this thread is telling, a removal waits for that call). The
        task is queued once the hold outlasts the short wait. */
    juce::Result runNowUnlessHeldElsewhere (Task::Type type, const Task::Target& p, const Task::Function& f);
    static constexpr double longestWaitForAHoldElsewhereMs = 20.0;

    /** The tasks of the message thread ([0]) and the sample loading thread
        ([1]) that such a run queued and that have not run or been dropped. */
    std::array<std::atomic<int>, 2> queuedByThreadRunningAtOnce {};
    void pushCountedTask (std::atomic<int>& count, Task::Type type, const Task::Target& p, const Task::Function& f);
    /** With a stamp, only the tasks asked before it, and before every task
        that sets control values on its way; the first asked later stays
        first in its queue. */
    juce::Result runPass (MultiProducerQueue<Task>& queue, juce::Array<juce::WeakReference<ScriptTaskTarget>>& compiled, bool lowPriority,
                          juce::uint64 askedBefore = 0, bool pastTheTasksOnTheirWay = false, bool* leftForTheOtherQueue = nullptr,
                          int* ran = nullptr);
    /** The high-priority pass, then the low-priority one, again while one
        left its next task for an older one of the other and either ran a
        task: so a request an audio thread left runs after every script
        task asked before it, of either queue. */
    juce::Result runBothPasses (juce::Array<juce::WeakReference<ScriptTaskTarget>>& compiled, juce::uint64 askedBefore = 0,
                                bool pastTheTasksOnTheirWay = false);
    /** The stamp of the task first in the queue, left there; 0 when none waits. */
    static juce::uint64 getFirstStampIn (MultiProducerQueue<Task>& queue);
    static bool contains (const juce::Array<juce::WeakReference<ScriptTaskTarget>>& list, const Task& t);

    /** The road's thread: the stamp of the compile or road task first in its
        queue, 0 when none waits. */
    juce::uint64 getFirstStampInTheCompileQueue();

    /** A task of a target compiled in this pass asked before its new script held its values. */
    static bool isForTheOldScript (const juce::Array<juce::WeakReference<ScriptTaskTarget>>& compiled, const Task& t);

    MainControllerBase* mainController;
    std::unique_ptr<GlobalServer> globalServer;
    std::atomic<int> currentTaskType { -1 };
    std::atomic<bool> cycleRunning { false };
    std::atomic<juce::Thread::ThreadID> consumerThread { nullptr };
    juce::CriticalSection lowPriorityLock;
    juce::CriticalSection lookAndFeelCallLock;

    MultiProducerQueue<CompileElement> compileQueue { compileQueueCapacity };
    MultiProducerQueue<Task> lowPriorityQueue { lowPriorityQueueCapacity };
    MultiProducerQueue<Task> highPriorityQueue { highPriorityQueueCapacity };
    MultiProducerQueue<juce::WeakReference<DeferredPaintTarget>> deferredPanels { deferredPanelCapacity };

    juce::WaitableEvent taskAdded;

    /** An audio thread's request waits in a store (see
        audioThreadRequestWaiting); a wake for it is on its way. */
    std::atomic<bool> audioRequestsWaiting { false }, audioWakePosted { false };

    /** The stamps taken, above the count of tasks that set control values
        stamped and not yet stored (ScopedControlValueTaskStamp), so that a
        stamp and its task's mark are one step; and how many such were
        stored, so that a look at the stores sees one stored meanwhile. */
    static constexpr int stampsBeingStoredBits = 16;
    static constexpr juce::uint64 oneStamp = juce::uint64 (1) << stampsBeingStoredBits;
    std::atomic<juce::uint64> stampsTaken { 0 };
    std::atomic<juce::uint64> stampsStored { 0 };

    /** The stamps of those stamped and not yet stored, each in the slot it
        took before its stamp (0: free), which holds the stamp after the
        last taken then until its own is there; those that found none free,
        counted beneath the first of theirs (the same bits as above), which
        stays until none is left. */
    static constexpr int numStampSlots = 16;
    std::array<std::atomic<juce::uint64>, numStampSlots> stampsBeingStored {};
    std::atomic<juce::uint64> stampsWithoutASlot { 0 };

    /** Before a stamp is taken: its slot, or -1 where it counts among those
        that found none free. */
    int takeAStampSlot() noexcept;

    /** No later than the first of those stamped and not yet stored (a
        stamp taken just before, as the slot of one about to take its own
        reads), 0 for none. */
    juce::uint64 getFirstStampBeingStored() const noexcept;

    /** Those asked before the stamp; the flag stays set while later ones wait. */
    void runAudioThreadRequests (juce::uint64 askedBefore);

    /** f as a task that sets control values, on its way from now; askedAt
        is its place in the road's order. */
    std::function<void()> asControlValueTask (std::function<void()> f, juce::uint64& askedAt);

    /** Queues f as a road task: one that sets control values at the place
        it was asked at, any other at a place of its own (0). */
    void queueRoadTask (std::function<void()> f, bool fadesAudio, juce::uint64 askedAt);

    /** The stamp of the first task that sets control values still on its
        way, 0 for none (the audio thread's stores left out): listed, or
        stamped and not yet listed or stored. */
    juce::uint64 getFirstControlValueTaskOnItsWay();

    // The stamps of the tasks that set control values on their way (a leaf
    // lock: nothing is called while it is held), their number, the audio
    // thread's requests being run, and whether a value was kept for them.
    std::mutex controlValueTaskLock;
    std::vector<juce::uint64> controlValueTaskStamps;
    std::atomic<int> numControlValueTasks { 0 }, audioRequestsRunning { 0 };
    std::atomic<bool> controlValuesKept { false };

    /** A look for kept values to set (see setKeptControlValues): it looks
        where the flag says some were kept, or where another thread's take
        runs, which cleared the flag and may leave what this one takes. */
    struct TakeOfKeptValues
    {
        explicit TakeOfKeptValues (JavascriptThreadPool& pool) noexcept;
        ~TakeOfKeptValues();

        JavascriptThreadPool& pool;
        const bool looks;
    };

    std::atomic<int> keptValueTakesRunning { 0 };
    std::atomic<juce::uint64> lastControlValueTaskBegun { 0 };
    std::atomic<juce::uint32> tasksBegun { 0 };

    // Where the last whole restore that ran to its end began, and the last
    // user preset's load the road ran to its end.
    std::atomic<juce::uint64> lastWholeRestoreEnded { 0 }, lastPresetLoadRun { 0 };

    JUCE_DECLARE_NON_COPYABLE (JavascriptThreadPool)
};

} // namespace taiv
