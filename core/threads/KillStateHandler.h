#pragma once

#include "core/MainControllerBase.h"
#include "core/threads/AudioThreadGuard.h"
#include "core/threads/ReadWriteSpinLock.h"
#include "core/threads/SafeFunctionCall.h"

#include <array>
#include <atomic>
#include <functional>

namespace taiv
{

namespace SuspendHelpers
{
class ScopedTicket;
}

/** The controller's authority on threads: knows the role of every calling
    thread, and lets non-audio threads change the module tree while the audio
    thread fades out, stays silent while any ticket is held and fades back in.
    stepAudioBlock runs on the audio thread and never waits or allocates. */
class MainControllerBase::KillStateHandler : public AudioThreadGuard::Handler
{
public:
    enum TargetThread
    {
        MessageThread = 0,
        SampleLoadingThread = 1,
        AudioThread = 2,
        ScriptingThread = 4,
        OtherThread = 6,
        Free = 7
    };

    enum State
    {
        Uninitialised = 0,
        Running = 1,
        FadingOut = 2,
        FadingIn = 3,
        Suspended = 4,
        ShuttingDown = 6,
        ShutdownComplete = 7
    };

    static constexpr int numTicketSlots = 4096;
    static constexpr int maxNumTickets = numTicketSlots - 1;
    static constexpr int maxNumAudioThreads = 64;
    static constexpr int numLockTypes = 5;

    /** How long a thread waits for a free ticket slot before it is refused. */
    static constexpr int ticketWaitTimeoutMs = 1000;

    /** Hands a deferred call to the script thread pool, which runs it on the
        "Javascript Thread"; set by that pool when it exists. */
    using ScriptTaskPoster = std::function<void (Processor*, const SafeFunctionCall::Function&)>;

    explicit KillStateHandler (MainControllerBase& owner);
    ~KillStateHandler() override;

    TargetThread getCurrentThread() const noexcept;

    /** The calling thread is an audio thread until it unregisters (the
        offline renderer around its render loop). A host's thread is one only
        while it is inside one of its audio callbacks: see ScopedAudioCallback
        and ScopedHostAudioCallback. */
    void registerAudioThread() noexcept;
    void unregisterAudioThread() noexcept;
    int getNumAudioThreads() const noexcept;

    /** The calling thread is the audio thread for the scope of one of our
        blocks. Around the host's whole audio callback (VST3's process call,
        whose parameter changes come before the block) the client sets a
        ScopedHostAudioCallback, which counts the same. A thread that renders
        is no audio thread between two calls: a host that makes every call on
        one thread restores, asks for its state and changes parameters there
        as any other thread. The first block of a thread lists it (unless it
        is JUCE's message thread). Never allocates or waits. */
    class ScopedAudioCallback
    {
    public:
        explicit ScopedAudioCallback (KillStateHandler& h) noexcept;
        ~ScopedAudioCallback();

    private:
        KillStateHandler& handler;
        int slot = -1;

        JUCE_DECLARE_NON_COPYABLE (ScopedAudioCallback)
    };

    /** Audio thread, at the start of every chunk. The steady chunk (its
        thread listed, the audio running, no ticket taken or being taken)
        only looks; anything else steps the state out of line. */
    void stepAudioBlock() noexcept
    {
        if (juce::Thread::getCurrentThreadId() == lastListedAudioThread.load (std::memory_order_relaxed)
            && initialised.load() && state.load() == Running && ! ticketLock.isWriterBusy() && numTickets.load() == 0)
            return;

        stepChangingBlock();
    }

    /** Runs f with p on the target thread: at once when that is safe (returns
        true), else queued for the target (returns false). Never reports true
        for a call that did not run. */
    bool deferToThread (Processor* p, const SafeFunctionCall::Function& f, TargetThread target);

    /** Blocks a sample-loading or scripting thread until the audio is
        suspended; timeoutMs (optional) is the longest wait on entry and the
        time waited on return. With a ticket held the audio is suspended when
        the wait ends, cut where it plays if it must be; false when no ticket
        held it then, or on a thread that may not wait. A cut after a wait in
        which no block came is taken for a host that stopped: the last ticket
        ends it. */
    bool waitForVoicesKilled (int* timeoutMs = nullptr);

    /** For a sample-loading or scripting thread about to change the tree:
        waits for the voices, and when a wait ended with no ticket holding
        the audio (the caller's was refused from a full table and the others
        went since) takes the given one again and waits once more. False only
        on a thread that may not wait. */
    bool waitUntilSuspended (SuspendHelpers::ScopedTicket& ticket);

    /** Ends the shutdown: resets the voices under the audio lock and reaches
        ShutdownComplete. The message loop is left alone: inside a host it
        belongs to every plug-in. */
    void quit();

    State getState() const noexcept { return (State) state.load(); }

    /** Only the front end's destruction enters ShuttingDown from outside. */
    void setState (State newState) noexcept { state.exchange ((int) newState); }

    bool isInitialised() const noexcept { return initialised.load(); }
    bool isActive() const noexcept;

    /** Active, not suspended, and the host still calls: a host that stopped
        calling (a stopped transport) runs no audio. */
    bool isAudioRunning() const noexcept;

    /** Any thread: no block began for longer than a host that plays leaves
        between two: the idle span below plus four of its blocks, each the
        longer of the longest it announced and its pace between its blocks
        (a slow offline bounce, a heavy session), so that a host that calls
        slowly is not taken for one that stopped. */
    bool hasHostStoppedCalling() const noexcept;
    static constexpr double idleSpanSeconds = 0.25;
    static constexpr int idleSpanBlocks = 4;

    /** How long a thread waits for the voices unless it says, in steps. */
    static constexpr int waitStepMs = 20;
    static constexpr int wholeWaitMs = 1000;

    /** The slowest pace a host is waited for: one slower than a whole wait
        is suspended when the wait ends, so a longer one buys no fade. */
    static constexpr double longestPaceSeconds = wholeWaitMs / 1000.0;

    /** Message thread, when the host prepares: the longest block it announced. */
    void setLongestHostBlock (int numSamples, double sampleRate) noexcept;

    /** Audio thread, once in a chunk that renders or stays silent: the host
        still calls (the offline renderer's blocks are not the host's). The
        first such chunk of a host block also times the host's pace. */
    void noteBlockRendered() noexcept
    {
        if (exportThread.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId())
            return;

        const auto now = clock.now.load (std::memory_order_relaxed)();

        // The first block has no gap before it (its step noted it), and the
        // chunks of one host block follow each other at once: the nothing
        // between them is no pace of the host's.
        if (firstBlockUntimed.load (std::memory_order_relaxed))
            firstBlockUntimed.store (false, std::memory_order_relaxed);
        else if (! chunksOfOneHostBlock.load (std::memory_order_relaxed) || ! paceTimedInThisBlock.exchange (true, std::memory_order_relaxed))
            timeTheHostsPace (now, now - lastBlockSeconds.load (std::memory_order_relaxed));

        lastBlockSeconds.store (now, std::memory_order_relaxed);
    }

    /** Audio thread, around a host block rendered as several chunks: its
        pace is timed once. */
    void beginChunksOfOneHostBlock() noexcept
    {
        paceTimedInThisBlock.store (false, std::memory_order_relaxed);
        chunksOfOneHostBlock.store (true, std::memory_order_relaxed);
    }

    void endChunksOfOneHostBlock() noexcept { chunksOfOneHostBlock.store (false, std::memory_order_relaxed); }

    /** A thread that waits with tickets taken for a host that stopped calling
        suspends the audio itself: true once no block can render until the
        last ticket goes, when the audio runs again. */
    bool suspendForAHostThatStoppedCalling() noexcept;

    /** Any thread but an audio thread (the message thread's dispatcher asks
        on each of its ticks): a suspension that no ticket holds any more
        ends here once the host has stopped calling, as no block comes to end
        it, and its next block renders at once. True when it ended one. */
    bool resumeForAHostThatStoppedCalling() noexcept;

    /** Where the handler reads the time and waits for the voices: the
        system's clock and sleep unless a test drives its own. */
    struct Clock
    {
        using Now = double (*)() noexcept;
        using Sleep = void (*) (int milliseconds);

        std::atomic<Now> now;
        std::atomic<Sleep> sleep;
    };

    void setClock (Clock::Now now, Clock::Sleep sleep) noexcept;

    /** Seconds on that clock, and a wait on it, for a bounded wait elsewhere. */
    double getClockSeconds() const noexcept { return clock.now.load() (); }
    void sleepOnClock (int milliseconds) const { clock.sleep.load() (milliseconds); }

    /** A restore of a saved state runs on one thread: its own deferred calls
        run at once there, and its own waits for the voices end at once,
        while the audio road leaves every block untouched. Every other thread
        defers, waits and takes tickets as at any other time: the audio
        thread never runs a deferred call itself. true names the calling
        thread the restoring one, false ends the restore. */
    void setRestoringState (bool isRestoring) noexcept;

    /** Whether a restore runs now, on any thread. */
    bool isRestoringState() const noexcept { return restores.load() > 0; }

    /** Whether the calling thread is one that restores. */
    bool isRestoringOnThisThread() const noexcept;

    /** The calling thread restores for the scope. Each thread's scopes are
        its own: two threads' restores may overlap in any order (a host's on
        the road beside a key switch's load under the script lock), and one's
        end never ends the other's. */
    class ScopedRestore
    {
    public:
        explicit ScopedRestore (KillStateHandler& h) noexcept;
        ~ScopedRestore();

        /** Whether a scope of that handler is open on the calling thread. */
        static bool isOpenHereFor (const KillStateHandler& h) noexcept;

    private:
        KillStateHandler& handler;
        const ScopedRestore* const outer;
        static inline thread_local const ScopedRestore* innermost = nullptr;

        JUCE_DECLARE_NON_COPYABLE (ScopedRestore)
    };

    void setSampleLoadingThread (juce::Thread::ThreadID id) noexcept { sampleLoadingThread.store (id); }
    void setScriptingThread (juce::Thread::ThreadID id, ScriptTaskPoster poster);
    void setExportThread (juce::Thread::ThreadID id) noexcept { exportThread.store (id); }
    juce::Thread::ThreadID getExportThread() const noexcept { return exportThread.load(); }

    /** Audio thread, at the start of every block of the engine: false (and
        nothing counted) while an offline render holds the engine and the caller
        is not its thread, else the block counts as running until exitBlock. */
    bool enterBlock() noexcept
    {
        // Counted before the export thread is read, which the export thread
        // sets before it reads the count: one of them sees the other.
        blocksRunning.fetch_add (1);

        if (const auto exporter = exportThread.load(); exporter != nullptr && exporter != juce::Thread::getCurrentThreadId())
        {
            blocksRunning.fetch_sub (1);
            return false;
        }

        return true;
    }

    void exitBlock() noexcept { blocksRunning.fetch_sub (1); }

    /** The export thread, once it has set itself and between its own blocks:
        whether a block that began before it still runs. */
    bool isAnyBlockRunning() const noexcept { return blocksRunning.load() > 0; }

    /** The lock-owner table of the locks by type: the kind of the thread
        that holds each (7 = free) and the thread itself (none when free). */
    TargetThread getLockOwner (int lockType) const noexcept;
    juce::Thread::ThreadID getLockOwnerThread (int lockType) const noexcept;
    void setLockOwner (int lockType, TargetThread owner, juce::Thread::ThreadID thread) noexcept;

    /** The ends of the audio thread's holds of the script lock, counted: a
        reader of values that a script changes in place sees whether one ran
        since it last looked. One atomic step, no heap. */
    void countAudioScriptHold() noexcept { audioScriptHolds.fetch_add (1); }
    juce::uint32 getNumAudioScriptHolds() const noexcept { return audioScriptHolds.load(); }

    /** Takes a ticket without waiting; 0 when every slot is taken. */
    uint16_t tryTakeTicket() noexcept;

    /** Takes a ticket, waiting for a free slot when the table is full unless
        the caller is a thread that must not wait for others to return theirs
        (audio, sample loading); 0 when refused. */
    uint16_t takeTicket();

    /** False when the value was not an outstanding ticket. */
    bool removeTicket (uint16_t ticket) noexcept;

    /** The number of counted tickets; any thread, takes no lock. */
    int getNumTickets() const noexcept { return numTickets.load(); }

    bool shouldReportIllegalCalls() const noexcept { return reportIllegalCalls.load(); }
    void setReportIllegalCalls (bool shouldReport) noexcept { reportIllegalCalls.store (shouldReport); }

    bool isIllegalCallCheckActive() const override;
    void reportIllegalCall (int operationCode) override;
    juce::String getOperationName (int operationCode) const override;

    /** The text of the last reported illegal call, composed on demand so that
        reporting on the audio thread does not allocate; empty when none. */
    juce::String getLastIllegalCallReport() const;

private:
    void stepChangingBlock() noexcept;

    /** Audio thread, once per host block: the shorter of its last two gaps,
        at most a whole wait, so that neither one stall nor the first block
        after a stop sets the pace. A block that comes after the host counted
        as stopped (a stray one: a locate, a change while stopped) sets none,
        nor do the blocks after it until the host calls again: one block
        within a whole wait of the last, or as many in a row as the idle span
        counts (from the one that found it stopped), each before a host at the
        slowest pace would count as stopped. A few stray blocks, however
        regular, set no pace; a slow bounce after playing or a stop keeps
        calling, and gets its fades again. Each gap of a host that plays
        also counts towards the longest of its span (see below). */
    void timeTheHostsPace (double now, double gap) noexcept
    {
        // The first two gaps make the first pace: until then the host may be
        // a slow one, and only a silence past the slowest pace's span stops it.
        const auto firstGaps = gapsTimed.load (std::memory_order_relaxed) < 2;
        const auto pace = firstGaps ? longestPaceSeconds : hostPaceSeconds.load (std::memory_order_relaxed);
        const auto withinTheSlowestSpan = gap <= getIdleSpanAt (longestPaceSeconds);

        if (hostStopped.load (std::memory_order_relaxed))
        {
            const auto inARow = withinTheSlowestSpan ? slowBlocksInARow.load (std::memory_order_relaxed) + 1 : 0;
            slowBlocksInARow.store (inARow, std::memory_order_relaxed);

            if (gap <= longestPaceSeconds || inARow >= idleSpanBlocks)
                hostStopped.store (false, std::memory_order_relaxed);
        }
        else if (gap > getIdleSpanAt (pace))
        {
            hostStopped.store (true, std::memory_order_relaxed);
            slowBlocksInARow.store (withinTheSlowestSpan ? 1 : 0, std::memory_order_relaxed);
        }

        const auto stopped = hostStopped.load (std::memory_order_relaxed);
        const auto newPace = stopped ? 0.0 : juce::jmin (gap, lastGapSeconds.load (std::memory_order_relaxed), longestPaceSeconds);

        hostPaceSeconds.store (newPace, std::memory_order_relaxed);
        lastGapSeconds.store (gap, std::memory_order_relaxed);
        noteTheLongestGap (now, stopped ? 0.0 : juce::jmin (gap, longestPaceSeconds));

        if (firstGaps)
            gapsTimed.store (gapsTimed.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    /** Audio thread, once per host block: the longest gap of a host that
        plays (0 for one that stopped) within spans of the slowest pace, this
        one and the one before, so that the pace a host keeps over many of
        its blocks is known: a host in bursts (a device period rendered as
        many small blocks at once) or an uneven render leaves a silence
        between them that its last two gaps do not show. */
    void noteTheLongestGap (double now, double gap) noexcept
    {
        const auto start = gapSpanStartSeconds.load (std::memory_order_relaxed);
        const auto sinceStart = now - start;

        if (sinceStart < 0.0 || sinceStart >= longestPaceSeconds)
        {
            // A span that ended long ago (the host stopped since), or one
            // of another clock, says nothing of the pace now.
            const auto justEnded = sinceStart >= 0.0 && sinceStart < 2.0 * longestPaceSeconds;
            longestGapOfTheSpanBefore.store (justEnded ? longestGapOfThisSpan.load (std::memory_order_relaxed) : 0.0, std::memory_order_relaxed);
            longestGapOfThisSpan.store (0.0, std::memory_order_relaxed);
            gapSpanStartSeconds.store (now, std::memory_order_relaxed);
        }

        if (gap > longestGapOfThisSpan.load (std::memory_order_relaxed))
            longestGapOfThisSpan.store (gap, std::memory_order_relaxed);
    }

    /** The idle span plus four host blocks: the longest it announced, or
        its pace when that is longer. */
    double getIdleSpanAt (double pace) const noexcept;

    /** Any thread: no block came for four of the host's blocks and a wait's
        step: a host that calls would have played a fade-out and a silent
        block by then. A block here lasts the longest gap the host left while
        it played over the last span or two of the slowest pace (or the
        longest block it announced when that is longer): a host in bursts
        misses no block in the silence between two. */
    bool hasHostMissedItsBlocks() const noexcept;

    /** Suspends at once from any state that renders, while a ticket is held:
        a block that already renders ends first, the next one is silent. A
        fade-out that a block played is kept whole: its next block is the
        silent one its step would have made, before the one that fades in. */
    bool suspendWithoutAFade (bool forAHostThatStopped) noexcept;

    /** Under the tickets' write lock with none left: a suspension made for a
        host that stopped, or left while it stopped since, ends. */
    bool resumeWithNoTicketLeft() noexcept;

    /** Until no block that began before the call still renders (while
        andWhile holds): a block lasts a host block at most, and a slow one is
        waited for in sleeps of a millisecond rather than spun through. */
    template <typename Condition>
    void waitForTheRunningBlocks (Condition andWhile) const noexcept;

    bool queueForThread (Processor* p, const SafeFunctionCall::Function& f, TargetThread target);

    /** Lists the calling thread as one that renders; true when it is listed
        (false for JUCE's message thread and when every slot is taken). */
    bool listRenderingThread() noexcept;

    /** The slot that lists the calling thread, -1 for none. */
    int findOwnSlot() const noexcept;

    /** Whether the calling thread counts as an audio thread now: listed, and
        registered or inside one of our blocks; or inside one of the host's
        audio callbacks, unless it is the message thread a block found. */
    bool isAudioThreadNow (juce::Thread::ThreadID id) const noexcept;

    /** Whether the calling thread is active for the handler: the restoring
        thread is not, every other thread is as before. */
    bool isActiveFor (bool restoringHere) const noexcept;

    /** Whether the rendering thread is JUCE's message thread, as JUCE last said. */
    bool isRenderingOnMessageThread (juce::Thread::ThreadID id) noexcept;

    MainControllerBase& controller;

    std::array<std::atomic<int>, numLockTypes> lockOwner;
    std::array<std::atomic<juce::Thread::ThreadID>, numLockTypes> lockOwnerThread;
    std::atomic<juce::uint32> audioScriptHolds { 0 };
    std::atomic<bool> reportIllegalCalls { true };
    std::atomic<bool> initialised { false };
    std::atomic<juce::Thread::ThreadID> restoringThread { nullptr };

    // The restores running on any thread, the one setRestoringState names
    // among them: the audio road reads one word per block.
    std::atomic<int> restores { 0 };

    // Written under the write lock; atomic so that a look from another thread
    // needs no lock (a blocking read would make the audio thread's try-read
    // fail and fade out for nothing).
    std::atomic<int> numTickets { 0 };
    uint16_t ticketCounter = 0;
    mutable ReadWriteSpinLock ticketLock;

    std::atomic<int> state { Uninitialised };

    Clock clock;

    // The audio thread notes its blocks, the message thread the longest one
    // the host announced; any thread reads them to tell whether it still calls.
    std::atomic<double> lastBlockSeconds { 0.0 };
    std::atomic<double> longestHostBlockSeconds { 0.0 };
    std::atomic<double> lastGapSeconds { 0.0 };
    std::atomic<double> hostPaceSeconds { 0.0 };
    std::atomic<double> gapSpanStartSeconds { 0.0 };
    std::atomic<double> longestGapOfThisSpan { 0.0 };
    std::atomic<double> longestGapOfTheSpanBefore { 0.0 };
    std::atomic<bool> chunksOfOneHostBlock { false };
    std::atomic<bool> paceTimedInThisBlock { false };

    // Set by a block that came after the host counted as stopped; cleared
    // when it calls again. Only the audio thread touches them.
    std::atomic<bool> hostStopped { false };
    std::atomic<int> slowBlocksInARow { 0 };
    std::atomic<bool> firstBlockUntimed { false };
    std::atomic<int> gapsTimed { 0 };

    // Set by a suspension made after the fade-out with no block between: the
    // next block stays silent, as the step after a fade-out would have been.
    std::atomic<bool> silentBlockOwed { false };

    // Set while the audio is suspended for a host that stopped calling (or
    // did not call in a whole wait); the last ticket's release then lets it
    // run again, as no block comes to. A host block clears it.
    std::atomic<bool> suspendedForIdleHost { false };

    std::atomic<juce::Thread::ThreadID> sampleLoadingThread { nullptr };
    std::atomic<juce::Thread::ThreadID> exportThread { nullptr };
    std::atomic<int> blocksRunning { 0 };

    // The audio thread the last block found in the slots, beside the fields a
    // block reads: a block on it searches nothing. Only that thread writes its
    // own id here, and clears it when it leaves the slots.
    std::atomic<juce::Thread::ThreadID> lastListedAudioThread { nullptr };
    std::atomic<juce::Thread::ThreadID> scriptingThread { nullptr };
    ScriptTaskPoster scriptTaskPoster;

    // Fixed slots: a thread claims an empty one with a compare-and-swap, so
    // role queries on other threads never see the table move.
    std::array<std::atomic<juce::Thread::ThreadID>, maxNumAudioThreads> audioThreads;

    // Beside each slot, written and read only by the thread the slot lists:
    // whether it registered itself, and how deep it is in audio callbacks now.
    std::array<std::atomic<bool>, maxNumAudioThreads> registeredThreads;
    std::array<std::atomic<int>, maxNumAudioThreads> callbackDepths;
    std::atomic<int> lastListedSlot { -1 };

    // The rendering thread JUCE last named its message thread, under which
    // message manager, and how many blocks may pass before JUCE is asked again.
    std::atomic<juce::Thread::ThreadID> renderingMessageThread { nullptr };
    std::atomic<const juce::MessageManager*> renderingMessageManager { nullptr };
    std::atomic<int> blocksUntilMessageThreadAsked { 0 };

    std::atomic<int> lastIllegalCall { 0 };

    // Last: 8 KB that a block never reads, kept from splitting the fields a
    // block does read over two pages. Left unwritten: only the entries below
    // the count are read, and they stay packed from the start, so an instance
    // touches only the pages its most tickets at once reached.
    std::array<uint16_t, numTicketSlots> tickets;

    JUCE_DECLARE_NON_COPYABLE (KillStateHandler)
};

namespace SuspendHelpers
{

/** Keeps the audio suspended while it holds a ticket. Movable; the ticket is
    returned when the holder is destroyed. */
class ScopedTicket
{
public:
    ScopedTicket() noexcept = default;
    explicit ScopedTicket (MainControllerBase* mc);
    ~ScopedTicket();

    ScopedTicket (ScopedTicket&& other) noexcept;
    ScopedTicket& operator= (ScopedTicket&& other) noexcept;

    bool holdsTicket() const noexcept { return ticket != 0; }
    uint16_t getTicket() const noexcept { return ticket; }

    /** True when the controller's handler was active but the ticket was refused. */
    bool wasRefused() const noexcept { return refused; }

private:
    void release();

    MainControllerBase* controller = nullptr;
    uint16_t ticket = 0;
    bool refused = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedTicket)
};

/** Queued work that keeps the audio suspended until it is gone. */
template <typename CallType>
struct Suspended
{
    Suspended() = default;
    Suspended (CallType c, ScopedTicket&& t) : call (std::move (c)), ticket (std::move (t)) {}

    Suspended (Suspended&&) noexcept = default;
    Suspended& operator= (Suspended&&) noexcept = default;

    CallType call;
    ScopedTicket ticket;
};

} // namespace SuspendHelpers

} // namespace taiv
