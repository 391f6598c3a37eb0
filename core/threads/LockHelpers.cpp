#include "core/threads/LockHelpers.h"

#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/KillStateHandler.h"

#include <juce_events/juce_events.h>

#include <thread>
#include <utility>

namespace taiv::LockHelpers
{

namespace
{
bool callerHoldsMessageManagerLock()
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        return mm->currentThreadHasLockedMessageManager();

    return false;
}

bool isMessageThread()
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        return mm->isThisTheMessageThread();

    return false;
}

/** Whether the caller, not the message thread, holds the message-manager
    lock. The engine's own threads (audio, loading, scripting) never take it
    and are not asked: JUCE answers from the id of its message thread read
    without the guard under which a plug-in's wrapper moves it, when its
    window attaches to the host's loop while scripts run. */
bool otherThreadHoldsMessageManagerLock (MainControllerBase::KillStateHandler::TargetThread kind)
{
    using KSH = MainControllerBase::KillStateHandler;

    if (kind == KSH::AudioThread || kind == KSH::SampleLoadingThread || kind == KSH::ScriptingThread)
        return false;

    return ! isMessageThread() && callerHoldsMessageManagerLock();
}
} // namespace

std::atomic<ScopedLockByType::WaitSeen> ScopedLockByType::asItWaitsForTheScriptLock { nullptr };

ScopedLockByType::ScopedLockByType (MainControllerBase* mc, Type t, bool doLock)
    : controller (mc), type (t)
{
    if (doLock && controller != nullptr)
        take (true);
}

ScopedLockByType::ScopedLockByType (MainControllerBase* mc, Type t, TryOnly)
    : controller (mc), type (t)
{
    if (controller != nullptr)
        take (false);
}

void ScopedLockByType::take (bool wait)
{
    auto& handler = controller->getKillStateHandler();
    const auto thread = juce::Thread::getCurrentThreadId();

    // Only this thread writes its own id there: another thread of the same
    // kind is no owner and waits below.
    if (handler.getLockOwnerThread ((int) type) == thread)
        return;

    try
    {
        check();
    }
    catch (const BadLockException&)
    {
        refused = true;
        return;
    }

    auto* mutex = controller->getLockOfType ((int) type);
    jassert (mutex != nullptr);
    using KSH = MainControllerBase::KillStateHandler;
    const auto kind = handler.getCurrentThread();

    auto* waitSeen = type == Type::ScriptLock && kind != KSH::AudioThread ? asItWaitsForTheScriptLock.load() : nullptr;

    for (;;)
    {
        if (! wait)
        {
            if (! mutex->tryEnter())
                return;
        }
        else if (waitSeen == nullptr || ! mutex->tryEnter())
        {
            if (waitSeen != nullptr)
                waitSeen();

            mutex->enter();
        }

        // Told before the hold shows as this thread's: whoever finds another
        // thread the owner knows that the start of its hold is done.
        if (type == Type::ScriptLock && kind != KSH::AudioThread)
            controller->notifyScriptLockTaken();

        handler.setLockOwner ((int) type, kind, thread);

        // A road step that went on beside an audio thread's hold writes the
        // components' properties without the lock, which a hold taken after
        // that one would meet (the live face's wrappers join and leave those
        // trees): until the step ends, the lock is the step's. Looked at once
        // the hold shows as this thread's, while the step counts itself
        // before it looks at the owner again: one of the two sees the other.
        if (type != Type::ScriptLock || kind == KSH::AudioThread || controller->getNumStepsBesideAnAudioHold() == 0
            || controller->getJavascriptThreadPool().isRoadThread())
        {
            lockedMutex = mutex;
            return;
        }

        controller->notifyScriptLockReleasing();
        handler.setLockOwner ((int) type, KSH::Free, nullptr);
        mutex->exit();

        if (! wait)
            return;

        while (controller->getNumStepsBesideAnAudioHold() > 0)
            std::this_thread::yield();
    }
}

ScopedLockByType::~ScopedLockByType()
{
    if (lockedMutex == nullptr)
        return;

    using KSH = MainControllerBase::KillStateHandler;
    auto& handler = controller->getKillStateHandler();

    // The audio thread tells no one: a listener may allocate.
    if (type == Type::ScriptLock && handler.getCurrentThread() != KSH::AudioThread)
        controller->notifyScriptLockReleasing();

    handler.setLockOwner ((int) type, KSH::Free, nullptr);
    lockedMutex->exit();
}

void ScopedLockByType::check()
{
    if (ownsLockOfType (controller, type))
        throw BadLockException { type };

    if (type == Type::MessageThread)
        throw BadLockException { type };

    if (otherThreadHoldsMessageManagerLock (controller->getKillStateHandler().getCurrentThread()))
        throw BadLockException { type };

    for (int higher = (int) type + 1; higher < (int) Type::numLockTypes; ++higher)
        if (ownsLockOfType (controller, (Type) higher))
            throw BadLockException { type };

    if (type == Type::IteratorLock && ownsLockOfType (controller, Type::SampleLock))
        throw BadLockException { type };
}

ScopedScriptTryLock::ScopedScriptTryLock (MainControllerBase* mc) : controller (mc)
{
    auto& handler = controller->getKillStateHandler();
    const auto kind = handler.getCurrentThread();
    byAudio = kind == MainControllerBase::KillStateHandler::AudioThread;

    // A reader waits for the end of an audio hold: the next one is its turn.
    if (byAudio && controller->isScriptLockAwaited())
        return;

    if (! controller->getScriptLock().tryEnter())
        return;

    locked = true;
    const auto thread = juce::Thread::getCurrentThreadId();

    // Within the thread's own hold (through the helper or an outer callback)
    // the owner is named already and stays so at this hold's end.
    if (handler.getLockOwnerThread ((int) Type::ScriptLock) == thread)
        return;

    named = true;
    handler.setLockOwner ((int) Type::ScriptLock, kind, thread);
}

ScopedScriptTryLock::~ScopedScriptTryLock()
{
    if (! locked)
        return;

    if (named)
    {
        auto& handler = controller->getKillStateHandler();

        // Counted before the lock is free: whoever takes it next sees this hold's end.
        if (byAudio)
            handler.countAudioScriptHold();

        handler.setLockOwner ((int) Type::ScriptLock, MainControllerBase::KillStateHandler::Free, nullptr);
    }

    controller->getScriptLock().exit();
}

ScopedScriptLockWait::ScopedScriptLockWait (MainControllerBase* mc) noexcept : controller (mc)
{
    if (controller != nullptr)
        controller->setScriptLockAwaited (true);
}

ScopedScriptLockWait::~ScopedScriptLockWait()
{
    if (controller != nullptr)
        controller->setScriptLockAwaited (false);
}

ScopedScriptLockTurn::ScopedScriptLockTurn (MainControllerBase* mc) noexcept : controller (mc)
{
    if (controller != nullptr)
        controller->setScriptLockTurnWanted (true);
}

ScopedScriptLockTurn::~ScopedScriptLockTurn()
{
    if (controller != nullptr)
        controller->setScriptLockTurnWanted (false);
}

MainControllerBase* ScopedScriptStep::pauseForATurn (MainControllerBase* mc)
{
    if (mc == nullptr || ownsLockOfType (mc, Type::ScriptLock) || ! mc->isScriptLockTurnWanted())
        return mc;

    // Bounded: a paint that still finds the lock taken gives up by then.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + longestPauseMs;

    while (mc->isScriptLockTurnWanted() && juce::Time::getMillisecondCounterHiRes() < deadline)
        std::this_thread::yield();

    return mc;
}

ScopedScriptStep::ScopedScriptStep (MainControllerBase* mc)
{
    mc = pauseForATurn (mc);

    if (mc == nullptr)
        return;

    using KSH = MainControllerBase::KillStateHandler;
    auto& handler = mc->getKillStateHandler();

    // A hold named a moment later than taken shows as free: looked at again a
    // few times, then waited for as any other thread's.
    constexpr int maxUnnamedLooks = 64;

    for (int unnamedLooks = 0;; ++unnamedLooks)
    {
        lock.emplace (mc, Type::ScriptLock, tryOnly);

        if (lock->holdsLock() || lock->wasRefused() || ownsLockOfType (mc, Type::ScriptLock))
            return;

        lock.reset();
        const auto owner = handler.getLockOwner ((int) Type::ScriptLock);

        // Beside a MIDI callback's hold, which may outlast a restore, only on
        // the road: a compile runs there too, so none can take the lock after
        // that hold while the step still runs. Elsewhere (a host's parameter
        // change between blocks) the hold is waited for: it ends with its
        // callback.
        if (owner == KSH::AudioThread && mc->getJavascriptThreadPool().isRoadThread())
        {
            // Counted before the owner is looked at again: a thread that takes
            // the lock after that hold sees the count, or this step sees it
            // as the owner and waits for it.
            mc->countStepBesideAnAudioHold (true);

            if (handler.getLockOwner ((int) Type::ScriptLock) == KSH::AudioThread)
            {
                besideAnAudioHold = mc;
                return;
            }

            mc->countStepBesideAnAudioHold (false);
            continue;
        }

        if (owner != KSH::Free || unnamedLooks >= maxUnnamedLooks)
        {
            lock.emplace (mc, Type::ScriptLock);
            return;
        }

        std::this_thread::yield();
    }
}

ScopedScriptStep::~ScopedScriptStep()
{
    if (besideAnAudioHold != nullptr)
        besideAnAudioHold->countStepBesideAnAudioHold (false);
}

bool holdScriptLockWithin (MainControllerBase* mc, std::optional<ScopedLockByType>& sl, double timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    // Once the lock was found taken: a restore's next step waits for this turn.
    std::optional<ScopedScriptLockTurn> turn;

    for (;;)
    {
        sl.emplace (mc, Type::ScriptLock, tryOnly);

        if (ownsLockOfType (mc, Type::ScriptLock))
            return true;

        const auto refused = sl->wasRefused();
        sl.reset();

        if (refused || juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;

        if (! turn.has_value())
            turn.emplace (mc);

        juce::Thread::yield();
    }
}

bool ownsLockOfType (MainControllerBase* mc, Type type)
{
    auto& handler = mc->getKillStateHandler();

    if (type == Type::MessageThread)
        return isMessageThread() || otherThreadHoldsMessageManagerLock (handler.getCurrentThread());

    return handler.getLockOwnerThread ((int) type) == juce::Thread::getCurrentThreadId();
}

bool isSafeToTouchModules (MainControllerBase* mc)
{
    auto& handler = mc->getKillStateHandler();

    if (mc->isNonRealtimeRequested() || ! handler.isActive())
        return true;

    if (isMessageThread() || otherThreadHoldsMessageManagerLock (handler.getCurrentThread()))
        return false;

    return handler.getState() > MainControllerBase::KillStateHandler::FadingIn;
}

} // namespace taiv::LockHelpers
