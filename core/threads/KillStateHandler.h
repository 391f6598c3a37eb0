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
        while it is inside a block: see ScopedAudioCallback. */
    void registerAudioThread() noexcept;
    void unregisterAudioThread() noexcept;
    int getNumAudioThreads() const noexcept;

    /** The calling thread is the audio thread for the scope of one of the
        host's audio callbacks: a block, or a parameter change a host makes
        from its audio callback (VST3 hosts apply automation there, before
        the block). A thread that renders is no audio thread between its
        blocks: a host that makes every call on one thread restores, asks for
        its state and changes parameters there as any other thread. The
        first block of a thread lists it (unless it is JUCE's message
        thread); a parameter change lists none. Never allocates or waits. */
    class ScopedAudioCallback
    {
    public:
        enum class Listing { listThisThread, onlyIfListed };

        ScopedAudioCallback (KillStateHandler& h, Listing listing) noexcept;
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
        time waited on return. False when the voices were not killed in time. */
    bool waitForVoicesKilled (int* timeoutMs = nullptr);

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

        // The chunks of one host block follow each other at once: the nothing
        // between them is no pace of the host's.
        if (! chunksOfOneHostBlock.load (std::memory_order_relaxed) || ! paceTimedInThisBlock.exchange (true, std::memory_order_relaxed))
        {
            const auto gap = now - lastBlockSeconds.load (std::memory_order_relaxed);

            // The shorter of the last two gaps, at most a whole wait: neither
            // one stall, nor the first block after a stop, nor stray blocks
            // minutes apart from a host that stopped set the pace.
            hostPaceSeconds.store (juce::jmin (gap, lastGapSeconds.load (std::memory_order_relaxed), longestPaceSeconds), std::memory_order_relaxed);
            lastGapSeconds.store (gap, std::memory_order_relaxed);
        }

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
    bool isRestoringState() const noexcept { return restoringThread.load() != nullptr; }

    /** Whether the calling thread is the one that restores. */
    bool isRestoringOnThisThread() const noexcept;

    /** The calling thread restores for the scope; the previous setting comes
        back at its end. */
    class ScopedRestore
    {
    public:
        explicit ScopedRestore (KillStateHandler& h) noexcept;
        ~ScopedRestore();

    private:
        KillStateHandler& handler;
        juce::Thread::ThreadID previous;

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

    /** The idle span plus four host blocks: the longest it announced, or
        its pace when that is longer and counts. */
    double getIdleSpan (bool withThePace) const noexcept;
    bool isSilentLongerThan (double span) const noexcept;

    /** Suspends without a fade when no block began for longer than span. */
    bool suspendForASilenceOf (double span) noexcept;

    /** At the end of a wait: suspends a host that played its fade-out but
        did not call again in time, so that its next block is the silent one
        and the one after it fades in. */
    bool suspendAfterTheFadeOut() noexcept;

    bool queueForThread (Processor* p, const SafeFunctionCall::Function& f, TargetThread target);

    /** Lists the calling thread as one that renders; true when it is listed
        (false for JUCE's message thread and when every slot is taken). */
    bool listRenderingThread() noexcept;

    /** The slot that lists the calling thread, -1 for none. */
    int findOwnSlot() const noexcept;

    /** Whether the calling thread counts as an audio thread now: listed, and
        registered or inside one of the host's audio callbacks. */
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
    std::atomic<bool> chunksOfOneHostBlock { false };
    std::atomic<bool> paceTimedInThisBlock { false };

    // Set by a suspension made after the fade-out with no block between: the
    // next block stays silent, as the step after a fade-out would have been.
    std::atomic<bool> silentBlockOwed { false };

    // Set while the audio is suspended for a host that stopped calling; the
    // last ticket's release then lets it run again, as no block comes to.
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
