#pragma once

#include "core/MainControllerBase.h"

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
    holds the message-manager lock. The script lock comes with the
    controller's interface lock on every thread but the audio thread, taken
    before it (tried, for a try). */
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

private:
    void take (bool wait);
    void check();
    void releaseInterfaceLock();

    MainControllerBase* controller;
    const Type type;
    juce::CriticalSection* lockedMutex = nullptr;
    juce::CriticalSection* interfaceLock = nullptr;
    bool refused = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedLockByType)
};

/** The script lock tried once by a script callback that runs outside these
    helpers (a MIDI callback, a script effect's or modulator's block, host
    automation on the audio thread): the hold names the calling thread as the
    lock's owner, so that a thread that finds the lock taken knows whose hold
    it is, and the end of the audio thread's hold is counted. It tells no
    listener, calls no heap and never waits; on another thread it tries the
    interface lock first. */
class ScopedScriptTryLock
{
public:
    explicit ScopedScriptTryLock (MainControllerBase* mc);
    ~ScopedScriptTryLock();

    bool isLocked() const noexcept { return locked; }

private:
    void releaseInterfaceLock();

    MainControllerBase* controller;
    bool locked = false, named = false, byAudio = false, interfaceLocked = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedScriptTryLock)
};

/** The controller's interface lock for a scope (see
    MainControllerBase::getInterfaceLock): before the script lock, never on
    the audio thread; nothing without a controller. */
class ScopedInterfaceLock
{
public:
    explicit ScopedInterfaceLock (MainControllerBase* mc);
    ~ScopedInterfaceLock();

private:
    juce::CriticalSection* lock = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ScopedInterfaceLock)
};

/** Whether the calling thread holds the type (type 0: the message thread or
    a thread that locked the message manager). */
bool ownsLockOfType (MainControllerBase* mc, Type type);

/** Whether the calling thread may change the module tree now (a debug check). */
bool isSafeToTouchModules (MainControllerBase* mc);

} // namespace LockHelpers

} // namespace taiv
