#pragma once

#include "core/MainControllerBase.h"

#include <atomic>
#include <optional>

namespace taiv
{

/** The controller's locks named by type, taken in ascending order only. The
    audio thread never takes them through these helpers except when shutting
    down; it try-locks the audio lock once per chunk. */
namespace LockHelpers
{

enum class Type
{
    MessageThread = 0, ///< stands for the message thread; never lockable
    ScriptLock,
    SampleLock,
    IteratorLock,
    AudioLock,
    numLockTypes
};

/** Thrown (and caught by ScopedLockByType itself) when a request breaks the lock order. */
struct BadLockException
{
    Type lockType;
};

/** Asks a ScopedLockByType to try its lock once instead of waiting for it. */
struct TryOnly
{
};

inline constexpr TryOnly tryOnly {};

/** Told by a thread other than the audio thread, while it holds the script
    lock, when it has taken it through ScopedLockByType (before the lock's
    owner names it) and when it ends that hold: what a hold gave is what other
    threads may read without the lock once it ends. Both must cost next to
    nothing when there is nothing to do: every task, timer and control
    callback is such a hold. */
class ScriptLockListener
{
public:
    virtual ~ScriptLockListener() = default;
    virtual void scriptLockTaken() = 0;
    virtual void scriptLockReleasing() = 0;
};

/** Takes the lock of one type for a scope. Ownership is by thread: free when
    the calling thread already holds the type, while another thread, of any
    kind, waits for it. Locks nothing (and never throws) when the request
    would break the order for the calling thread or comes from a thread that
    holds the message-manager lock. A thread that waits for the script lock
    holds no lock that its holder may wait for (see ThreadRoads.h). */
class ScopedLockByType
{
public:
    ScopedLockByType (MainControllerBase* mc, Type type, bool doLock = true);

    /** Holds nothing when another thread has the lock now. */
    ScopedLockByType (MainControllerBase* mc, Type type, TryOnly);

    ~ScopedLockByType();

    bool holdsLock() const noexcept { return lockedMutex != nullptr; }

    /** The request broke the lock order or came from a thread that may not
        take the lock: asked again, it would be refused again. */
    bool wasRefused() const noexcept { return refused; }

    /** Called, while set, on a thread other than the audio thread that found
        the script lock held by another thread and waits for it here, before
        it waits. Tests see there a thread that goes on only once the holder
        lets the lock go. */
    using WaitSeen = void (*)();
    static std::atomic<WaitSeen> asItWaitsForTheScriptLock;

private:
    void take (bool wait);
    void check();

    MainControllerBase* controller;
    const Type type;
    juce::CriticalSection* lockedMutex = nullptr;
    bool refused = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedLockByType)
};

/** The script lock tried once by a script callback that runs outside these
    helpers (a MIDI callback, a script effect's or modulator's block, host
    automation on the audio thread): the hold names the calling thread as the
    lock's owner, so that a thread that finds the lock taken knows whose hold
    it is, and the end of the audio thread's hold is counted. It tells no
    listener, calls no heap and never waits. The audio thread's try is
    refused while a reader waits for the lock (see ScopedScriptLockWait), so
    that callbacks back to back leave that reader a turn. */
class ScopedScriptTryLock
{
public:
    explicit ScopedScriptTryLock (MainControllerBase* mc);
    ~ScopedScriptTryLock();

    bool isLocked() const noexcept { return locked; }

private:
    MainControllerBase* controller;
    bool locked = false, named = false, byAudio = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedScriptTryLock)
};

/** Asks the audio thread's tries of the script lock to let a thread that
    waits for the end of an audio hold have its turn: the audio thread's
    callbacks skip, as they do while that thread then holds the lock, until
    the scope ends. Not the audio thread. */
class ScopedScriptLockWait
{
public:
    explicit ScopedScriptLockWait (MainControllerBase* mc) noexcept;
    ~ScopedScriptLockWait();

private:
    MainControllerBase* controller;

    JUCE_DECLARE_NON_COPYABLE (ScopedScriptLockWait)
};

/** A thread that only tries the script lock, for a while, before it gives
    up (a scripted paint), wants a turn for the scope: a long road task
    pauses between its steps meanwhile. */
class ScopedScriptLockTurn
{
public:
    explicit ScopedScriptLockTurn (MainControllerBase* mc) noexcept;
    ~ScopedScriptLockTurn();

private:
    MainControllerBase* controller;

    JUCE_DECLARE_NON_COPYABLE (ScopedScriptLockTurn)
};

/** One step of a long road task (a restore's component, a preset's module
    states): the script lock for the step, after a pause of at most the time
    a paint tries while one wants its turn, so that the message thread's
    paints meet the task only between its steps and draw as the script
    draws. Waited for behind any thread; on the road not behind the audio
    thread: a road step never waits for a MIDI callback's hold, which may
    outlast the restore, and goes on beside it, as a restore always went
    beside the audio thread's runs (no compile can take the lock meanwhile:
    compiles run on the road; a hold taken after that one off the road
    waits for the step to end). A step on any other thread waits for that
    hold too, since a compile could take the lock after it while the step
    still ran. Within a hold of the caller's own, nothing. */
class ScopedScriptStep
{
public:
    explicit ScopedScriptStep (MainControllerBase* mc);
    ~ScopedScriptStep();

    static constexpr double longestPauseMs = 20.0;

private:
    static MainControllerBase* pauseForATurn (MainControllerBase* mc);

    std::optional<ScopedLockByType> lock;
    MainControllerBase* besideAnAudioHold = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ScopedScriptStep)
};

/** Tries the script lock for at most this long, asking a road task's next
    step for its turn once it found the lock taken; true when the calling
    thread holds it then (or held it already), false when it stayed taken or
    was refused. A road step beside an audio thread's hold counts as a hold
    (it writes the components without the lock). For the message thread's
    short looks at the script's objects. */
bool holdScriptLockWithin (MainControllerBase* mc, std::optional<ScopedLockByType>& sl, double timeoutMs);

/** Whether the calling thread holds the type (type 0: the message thread or
    a thread that locked the message manager). */
bool ownsLockOfType (MainControllerBase* mc, Type type);

/** Whether the calling thread may change the module tree now (a debug check). */
bool isSafeToTouchModules (MainControllerBase* mc);

} // namespace LockHelpers

} // namespace taiv
