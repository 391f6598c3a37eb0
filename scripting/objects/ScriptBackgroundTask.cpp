#include "scripting/objects/ScriptBackgroundTask.h"

#include "controller/MainController.h"
#include "controller/SampleManager.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "core/util/CheckedNumber.h"
#include "modules/Processor.h"
#include "scripting/engine/TaivJavascriptEngine.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv::ScriptingObjects
{

namespace
{
using V = const juce::var&;

ScriptBackgroundTask* asTask (ApiClass* o) { return static_cast<ScriptBackgroundTask*> (o); }

bool isFunction (ProcessorWithScriptingContent* owner, const juce::var& f)
{
    return WeakCallbackHolder (owner, f, 0).getFunction() != nullptr;
}
} // namespace

ScriptBackgroundTask::ScriptBackgroundTask (ProcessorWithScriptingContent* owner, const juce::String& name)
    : ConstScriptingObject (owner, 0),
      juce::Thread (name),
      currentTask (owner, {}, 1),
      finishCallback (owner, {}, 2)
{
    if (auto* jp = dynamic_cast<JavascriptProcessor*> (owner))
        if (auto* engine = jp->getScriptEngine())
            engine->shutdownBroadcaster.addListener<ScriptBackgroundTask> (*this, [] (ScriptBackgroundTask& t, bool)
            {
                t.extendEngineTimeOut();
                t.stopCooperatively();
            }, false);

    addFunction ("sendAbortSignal", [] (ApiClass* o, V b) -> juce::var { asTask (o)->sendAbortSignal ((bool) b); return {}; });
    addFunction ("shouldAbort", [] (ApiClass* o) -> juce::var { return asTask (o)->shouldAbort(); });
    addFunction ("setProperty", [] (ApiClass* o, V id, V v) -> juce::var { asTask (o)->setProperty (numberText::toText (id), v); return {}; });
    addFunction ("getProperty", [] (ApiClass* o, V id) -> juce::var { return asTask (o)->getProperty (numberText::toText (id)); });
    addFunction ("setFinishCallback", [] (ApiClass* o, V f) -> juce::var { asTask (o)->setFinishCallback (f); return {}; });
    addFunction ("callOnBackgroundThread", [] (ApiClass* o, V f) -> juce::var { asTask (o)->callOnBackgroundThread (f); return {}; });
    addFunction ("killVoicesAndCall", [] (ApiClass* o, V f) -> juce::var { return asTask (o)->killVoicesAndCall (f); });
    addFunction ("getProgress", [] (ApiClass* o) -> juce::var { return asTask (o)->getProgress(); });
    addFunction ("setProgress", [] (ApiClass* o, V p) -> juce::var { if (isFiniteNumber (p)) asTask (o)->setProgress (checkedDouble (p, 0.0)); return {}; });
    addFunction ("setTimeOut", [] (ApiClass* o, V ms) -> juce::var { asTask (o)->setTimeOut (checkedInt (ms, asTask (o)->getTimeOut(), 0, maxTimeOutMs)); return {}; });
    addFunction ("setStatusMessage", [] (ApiClass* o, V m) -> juce::var { asTask (o)->setStatusMessage (numberText::toText (m)); return {}; });
    addFunction ("getStatusMessage", [] (ApiClass* o) -> juce::var { return asTask (o)->getStatusMessage(); });
    addFunction ("setForwardStatusToLoadingThread", [] (ApiClass* o, V b) -> juce::var
    {
        asTask (o)->setForwardStatusToLoadingThread ((bool) b);
        return {};
    });
}

ScriptBackgroundTask::~ScriptBackgroundTask()
{
    stopCooperatively();
    masterReference.clear();
}

juce::Identifier ScriptBackgroundTask::getObjectName() const
{
    static const juce::Identifier name ("BackgroundTask");
    return name;
}

void ScriptBackgroundTask::extendEngineTimeOut()
{
    if (auto* jp = dynamic_cast<JavascriptProcessor*> (getScriptProcessor()))
        if (auto* engine = jp->getScriptEngine())
            engine->extendTimeout (timeOut.load() + 10);
}

void ScriptBackgroundTask::stopCooperatively()
{
    if (! isThreadRunning())
        return;

    signalThreadShouldExit();

    if (waitForThreadToExit (timeOut.load()))
        return;

    // Killing a thread may leave the locks it holds taken for good: wait instead.
    juce::Logger::writeToLog ("BackgroundTask " + getThreadName() + " did not stop within "
                              + juce::String (timeOut.load()) + " ms; waiting for it");
    waitForThreadToExit (-1);
}

void ScriptBackgroundTask::sendAbortSignal (bool block)
{
    if (! isThreadRunning())
        return;

    signalThreadShouldExit();

    if (block)
    {
        extendEngineTimeOut();
        waitForThreadToExit (timeOut.load());
    }
}

bool ScriptBackgroundTask::shouldAbort()
{
    auto* jp = dynamic_cast<JavascriptProcessor*> (getScriptProcessor());

    if (jp != nullptr && jp->getScriptEngine() != nullptr)
        extendEngineTimeOut();
    else
        signalThreadShouldExit();

    return threadShouldExit();
}

void ScriptBackgroundTask::setProperty (const juce::String& id, const juce::var& value)
{
    if (id.isEmpty())
        return;

    ReadWriteSpinLock::ScopedWriteLock sl (lock);
    properties.set (juce::Identifier (id), value);
}

juce::var ScriptBackgroundTask::getProperty (const juce::String& id) const
{
    if (id.isEmpty())
        return {};

    ReadWriteSpinLock::ScopedReadLock sl (lock);

    if (auto* v = properties.getVarPointer (juce::Identifier (id)))
        return *v;

    return {};
}

void ScriptBackgroundTask::setFinishCallback (const juce::var& f)
{
    if (! isFunction (getScriptProcessor(), f))
        return;

    finishCallback = WeakCallbackHolder (getScriptProcessor(), f, 2);
    finishCallback.bindThisObject (this);
    finishCallback.keepFunctionAlive();
}

void ScriptBackgroundTask::callFinishCallback (bool isFinished, bool wasCancelled)
{
    if (! finishCallback.isCallable())
        return;

    juce::var args[2] = { isFinished, wasCancelled };
    finishCallback.call (args, 2);
}

void ScriptBackgroundTask::callOnBackgroundThread (const juce::var& f)
{
    if (! isFunction (getScriptProcessor(), f))
        return;

    // Told first: the finish call may need the script lock the old run holds.
    if (isThreadRunning())
        signalThreadShouldExit();

    callFinishCallback (false, false);
    stopCooperatively();

    currentTask = WeakCallbackHolder (getScriptProcessor(), f, 1);
    currentTask.keepFunctionAlive();
    startThread (juce::Thread::Priority::normal);
}

bool ScriptBackgroundTask::killVoicesAndCall (const juce::var& f)
{
    auto* p = getScriptProcessor() != nullptr ? getProcessor() : nullptr;

    if (p == nullptr || ! isFunction (getScriptProcessor(), f))
        return false;

    stopCooperatively();

    currentTask = WeakCallbackHolder (getScriptProcessor(), f, 0);
    currentTask.keepFunctionAlive();

    juce::WeakReference<ScriptBackgroundTask> weakThis (this);

    return p->getMainController()->getKillStateHandler().deferToThread (p, [weakThis] (Processor*)
    {
        if (auto* t = weakThis.get())
            t->currentTask.callSynchronously (nullptr, 0);

        return SafeFunctionCall::Done;
    }, MainControllerBase::KillStateHandler::SampleLoadingThread);
}

void ScriptBackgroundTask::setProgress (double p)
{
    progress.store (juce::jlimit (0.0, 1.0, p));

    if (forwardStatus.load())
        if (auto* mc = getScriptMainController())
            mc->getSampleManager().setPreloadProgress (p);
}

void ScriptBackgroundTask::setStatusMessage (const juce::String& m)
{
    {
        ReadWriteSpinLock::ScopedWriteLock sl (lock);
        statusMessage = m;
    }

    if (forwardStatus.load())
        if (auto* mc = getScriptMainController())
            mc->getSampleManager().setPreloadMessage (m);
}

juce::String ScriptBackgroundTask::getStatusMessage() const
{
    ReadWriteSpinLock::ScopedReadLock sl (lock);
    return statusMessage;
}

void ScriptBackgroundTask::run()
{
    auto* mc = getScriptMainController();

    if (currentTask.isCallable() && mc != nullptr)
    {
        // The interpreter runs one script at a time. The lock is only tried:
        // whoever holds it may be the thread waiting for this one to stop.
        auto& scriptLock = mc->getScriptLock();
        bool locked = false;

        while (! threadShouldExit() && ! (locked = scriptLock.tryEnter()))
            wait (1);

        if (locked)
        {
            auto& handler = mc->getKillStateHandler();
            const auto previousOwner = handler.getLockOwner ((int) LockHelpers::Type::ScriptLock);
            handler.setLockOwner ((int) LockHelpers::Type::ScriptLock, handler.getCurrentThread());

            juce::var self (this);
            currentTask.callSynchronously (&self, 1);

            handler.setLockOwner ((int) LockHelpers::Type::ScriptLock, previousOwner);
            scriptLock.exit();
        }

        if (forwardStatus.load())
            mc->getSampleManager().setPreloadProgress (0.0);
    }

    callFinishCallback (true, threadShouldExit());
}

} // namespace taiv::ScriptingObjects
