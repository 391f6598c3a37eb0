#include "core/threads/LockHelpers.h"

#include "core/threads/KillStateHandler.h"

#include <juce_events/juce_events.h>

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
} // namespace

ScopedLockByType::ScopedLockByType (MainControllerBase* mc, Type t, bool doLock)
    : controller (mc), type (t)
{
    if (! doLock || controller == nullptr)
        return;

    auto& handler = controller->getKillStateHandler();
    const auto kind = handler.getCurrentThread();

    if (handler.getLockOwner ((int) type) == kind)
        return;

    try
    {
        check();
    }
    catch (const BadLockException&)
    {
        return;
    }

    auto* mutex = controller->getLockOfType ((int) type);
    jassert (mutex != nullptr);

    mutex->enter();
    handler.setLockOwner ((int) type, kind);
    lockedMutex = mutex;
}

ScopedLockByType::~ScopedLockByType()
{
    if (lockedMutex != nullptr)
    {
        controller->getKillStateHandler().setLockOwner ((int) type, MainControllerBase::KillStateHandler::Free);
        lockedMutex->exit();
    }
}

void ScopedLockByType::check()
{
    if (ownsLockOfType (controller, type))
        throw BadLockException { type };

    if (type == Type::MessageThread)
        throw BadLockException { type };

    if (! isMessageThread() && callerHoldsMessageManagerLock())
        throw BadLockException { type };

    for (int higher = (int) type + 1; higher < (int) Type::numLockTypes; ++higher)
        if (ownsLockOfType (controller, (Type) higher))
            throw BadLockException { type };

    if (type == Type::IteratorLock && ownsLockOfType (controller, Type::SampleLock))
        throw BadLockException { type };
}

bool ownsLockOfType (MainControllerBase* mc, Type type)
{
    if (type == Type::MessageThread)
        return isMessageThread() || callerHoldsMessageManagerLock();

    auto& handler = mc->getKillStateHandler();
    return handler.getLockOwner ((int) type) == handler.getCurrentThread();
}

bool isSafeToTouchModules (MainControllerBase* mc)
{
    auto& handler = mc->getKillStateHandler();

    if (mc->isNonRealtimeRequested() || ! handler.isActive())
        return true;

    if (isMessageThread() || callerHoldsMessageManagerLock())
        return false;

    return handler.getState() > MainControllerBase::KillStateHandler::FadingIn;
}

} // namespace taiv::LockHelpers
