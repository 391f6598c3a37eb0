#include "scripting/objects/TimerObject.h"

#include "controller/MainController.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "core/util/CheckedNumber.h"
#include "core/valuetree/NumericProperty.h"
#include "modules/Processor.h"
#include "script_objects/DebugInformation.h"
#include "scripting/objects/ObjectDebugInformationWithCustomName.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv::ScriptingObjects
{

namespace
{
TimerObject* asTimer (ApiClass* o) { return static_cast<TimerObject*> (o); }

/** A script's interval: not a finite number gives 0, which is refused as too fast. */
int intervalOf (const juce::var& ms)
{
    return checkedInt (checkedDouble (ms, 0.0), 0);
}
} // namespace

TimerObject::TimerObject (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 0),
      ControllerDestructionListener (controllerOf (owner)),
      internalTimer (new InternalTimer (*this, controllerOf (owner))),
      tickCallback (owner, {}, 0)
{
    counterResetTime.store (readMillisecondCounter());

    // Every timer object has the same methods: their table is made once, from the first.
    static const auto methods = [this]
    {
        addFunction ("isTimerRunning", [] (ApiClass* o) -> juce::var { return asTimer (o)->isTimerRunning(); });
        addFunction ("startTimer", [] (ApiClass* o, const juce::var& ms) -> juce::var { asTimer (o)->startTimer (intervalOf (ms)); return {}; });
        addFunction ("stopTimer", [] (ApiClass* o) -> juce::var { asTimer (o)->stopTimer(); return {}; });
        addFunction ("setTimerCallback", [] (ApiClass* o, const juce::var& f) -> juce::var { asTimer (o)->setTimerCallback (f); return {}; });
        addFunction ("resetCounter", [] (ApiClass* o) -> juce::var { asTimer (o)->resetCounter(); return {}; });
        addFunction ("getMilliSecondsSinceCounterReset", [] (ApiClass* o) -> juce::var
        {
            return asTimer (o)->getMilliSecondsSinceCounterReset();
        });

        return copyMethods();
    }();

    useMethods (methods);
}

TimerObject::~TimerObject()
{
    unregisterFromController();
    release (internalTimer);
    masterReference.clear();
}

void TimerObject::release (InternalTimer* timer)
{
    timer->owner.store (nullptr);
    timer->stopTimer();

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        delete timer;
        return;
    }

    // A call of the message thread's timer list may be inside it now: it is
    // let go there, after that call. Without a message loop no call comes.
    // The last owner is the message thread's call, or this one when that
    // call has run already (and so has the timer's) or cannot be posted.
    const std::shared_ptr<InternalTimer> shared (timer);

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync ([shared] {});
}

void TimerObject::InternalTimer::timerCallback()
{
    if (mc == nullptr || owner.load() == nullptr)
    {
        stopTimer();
        return;
    }

    // A recompile destroys the owner, the engine and its functions under the
    // script lock; a busy lock skips this tick. Held by this thread already (a
    // tick within its own hold), the lock is no obstacle.
    const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock, LockHelpers::tryOnly);

    if (! LockHelpers::ownsLockOfType (mc, LockHelpers::Type::ScriptLock))
        return;

    if (auto* o = owner.load())
        o->timerCallback();
    else
        stopTimer();
}

juce::Identifier TimerObject::getObjectName() const
{
    static const juce::Identifier name ("Timer");
    return name;
}

void TimerObject::startTimer (int intervalMs)
{
    if (intervalMs < minimumIntervalMs)
        throw juce::String (tooFastMessage);

    internalTimer->startTimer (intervalMs);
    resetCounter();
}

void TimerObject::setTimerCallback (const juce::var& callback)
{
    tickCallback = WeakCallbackHolder (getScriptProcessor(), callback, 0);
    tickCallback.bindThisObject (this);
    tickCallback.keepFunctionAlive();
}

juce::uint32 TimerObject::readMillisecondCounter() const noexcept
{
    // The controller's clock: the system's monotonic one unless a test drives
    // its own, so that a script measuring time with it can be driven too.
    if (auto* mc = getScriptMainController())
        return (juce::uint32) (juce::int64) (mc->getKillStateHandler().getClockSeconds() * 1000.0);

    return juce::Time::getMillisecondCounter();
}

void TimerObject::resetCounter() noexcept
{
    counterResetTime.store (readMillisecondCounter());
}

juce::int64 TimerObject::getMilliSecondsSinceCounterReset() const noexcept
{
    const juce::uint32 elapsed = readMillisecondCounter() - counterResetTime.load();
    return (juce::int64) elapsed;
}

void TimerObject::timerCallback()
{
    // A recompile destroys the engine and its functions under the script lock;
    // looking at them while it runs would race, so a busy lock skips this tick.
    auto* mc = getScriptMainController();

    if (mc == nullptr)
    {
        stopTimer();
        return;
    }

    // Held by this thread already (a tick within its own hold), the lock is
    // no obstacle.
    const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock, LockHelpers::tryOnly);

    if (! LockHelpers::ownsLockOfType (mc, LockHelpers::Type::ScriptLock))
        return;

    if (tickCallback.isCallable())
        tickCallback.call (nullptr, 0);
    else
        stopTimer();
}

DebugInformationBase::Ptr TimerObject::getChildElement (int index)
{
    if (index == 0)
    {
        juce::WeakReference<TimerObject> weakThis (this);

        auto f = [weakThis]() -> juce::var
        {
            if (auto* t = weakThis.get())
                return t->getMilliSecondsSinceCounterReset();

            return 0;
        };

        return new LambdaValueInformation (f, juce::Identifier ("%PARENT%.durationSinceReset"), {}, 0, {});
    }

    if (index == 1)
        return ObjectDebugInformationWithCustomName::create (tickCallback.getFunction(), "timerCallback");

    return nullptr;
}

} // namespace taiv::ScriptingObjects
