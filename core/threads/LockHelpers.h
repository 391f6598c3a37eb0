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

/** Takes the lock of one type for a scope. Free when the same kind of thread
    already holds the type; locks nothing (and never throws) when the request
    would break the order or comes from a thread that holds the message-manager
    lock. */
class ScopedLockByType
{
public:
    ScopedLockByType (MainControllerBase* mc, Type type, bool doLock = true);
    ~ScopedLockByType();

    bool holdsLock() const noexcept { return lockedMutex != nullptr; }

private:
    void check();

    MainControllerBase* controller;
    const Type type;
    juce::CriticalSection* lockedMutex = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ScopedLockByType)
};

/** Whether the calling kind of thread holds the type (type 0: the message
    thread or a thread that locked the message manager). */
bool ownsLockOfType (MainControllerBase* mc, Type type);

/** Whether the calling thread may change the module tree now (a debug check). */
bool isSafeToTouchModules (MainControllerBase* mc);

} // namespace LockHelpers

} // namespace taiv
