/*
 * Runs a script function away from the thread that asked for it, either on the task's own thread
 * or, through killVoicesAndCall, deferred to the sample loading thread. Both ways end a running
 * thread first and then store the function in currentTask, which run reads without a lock; that is
 * why the stop must come before the assignment. Stopping is a request the running function has to
 * notice by polling shouldAbort. The read-write lock covers only the properties and the status
 * message. TaskViewer shows the state in a popup and can ask for an abort.
 */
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
#include "widgets/markdown/MarkdownParser.h"

#include <optional>

namespace taiv::ScriptingObjects
{

namespace
{
using V = const juce::var&;

ScriptBackgroundTask* asTask (ApiClass* o) { return static_cast<ScriptBackgroundTask*> (o); }

// Builds a temporary holder just to see whether it finds a function in the value.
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
    // The function runs inside this engine, so the thread has to be finished before the engine
    // shuts down. The engine's time limit is extended first because the stop can block for the
    // whole timeOut.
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
    // The current timeout is the fallback, so a value that is no number changes nothing.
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
    // The thread uses the callbacks and other members, so it must have ended before they are
    // destroyed. Clearing the weak references afterwards makes a deferred killVoicesAndCall find
    // no task and do nothing.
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
    // Adds 10 on top of timeOut, so the engine's limit lies beyond a wait of full length: 510 for
    // a timeOut of 500.
    if (auto* jp = dynamic_cast<JavascriptProcessor*> (getScriptProcessor()))
        if (auto* engine = jp->getScriptEngine())
            engine->extendTimeout (timeOut.load() + 10);
}

void ScriptBackgroundTask::stopCooperatively()
{
    // On return the thread has ended, however long that took; callers depend on this when they
    // replace currentTask or destroy the task.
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

    // Unlike stopCooperatively this waits once, for timeOut at most, so the thread may still be
    // running on return. The calling script is blocked meanwhile, hence the extension before the
    // wait.
    if (block)
    {
        extendEngineTimeOut();
        waitForThreadToExit (timeOut.load());
    }
}

bool ScriptBackgroundTask::shouldAbort()
{
    auto* jp = dynamic_cast<JavascriptProcessor*> (getScriptProcessor());

    // Each poll also pushes the engine's time limit back, so a long loop that keeps asking is not
    // cut off by it. With no engine left the task signals itself, and the loop gets true.
    if (jp != nullptr && jp->getScriptEngine() != nullptr)
        extendEngineTimeOut();
    else
        signalThreadShouldExit();

    return threadShouldExit();
}

void ScriptBackgroundTask::setProperty (const juce::String& id, const juce::var& value)
{
    // An Identifier must not be made from empty text.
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

    // The pointer leads into the set, so the value is copied out while the read lock is still
    // held.
    if (auto* v = properties.getVarPointer (juce::Identifier (id)))
        return *v;

    return {};
}

void ScriptBackgroundTask::setFinishCallback (const juce::var& f)
{
    // A value that is no function leaves the earlier callback in place.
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

    // The pair tells the stage: false, false at the start of a run, true, false at its end, and
    // true, true when a stop was requested.
    juce::var args[2] = { isFinished, wasCancelled };
    finishCallback.call (args, 2);
}

void ScriptBackgroundTask::callOnBackgroundThread (const juce::var& f)
{
    if (! isFunction (getScriptProcessor(), f))
        return;

    // The new run's start is told before the old run is asked to end, so
    // that its end, told from its thread, comes after it. Where the old run
    // holds the script lock the start waits its place in the queue.
    callFinishCallback (false, false);
    stopCooperatively();

    // Declared with one argument because run passes the task itself to the function.
    currentTask = WeakCallbackHolder (getScriptProcessor(), f, 1);
    currentTask.keepFunctionAlive();
    startThread (juce::Thread::Priority::normal);
}

bool ScriptBackgroundTask::killVoicesAndCall (const juce::var& f)
{
    auto* p = getScriptProcessor() != nullptr ? getProcessor() : nullptr;

    if (p == nullptr || ! isFunction (getScriptProcessor(), f))
        return false;

    // currentTask serves both ways of running, so a thread still using it has to end before it is
    // replaced.
    stopCooperatively();

    currentTask = WeakCallbackHolder (getScriptProcessor(), f, 0);
    currentTask.keepFunctionAlive();

    // The task may be gone by the time the deferred call is made, so the lambda holds no owning
    // reference. This path passes the function no argument and does not call the finish callback;
    // the returned value is that of deferToThread.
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
    // Kept within 0 to 1: a script's 1.7 is stored as 1.0.
    progress.store (juce::jlimit (0.0, 1.0, p));

    if (forwardStatus.load())
        if (auto* mc = getScriptMainController())
            mc->getSampleManager().setPreloadProgress (p);
}

void ScriptBackgroundTask::setStatusMessage (const juce::String& m)
{
    {
        // The lock ends with this inner block, so the sample manager below is not called while it
        // is held.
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
        std::optional<LockHelpers::ScopedLockByType> sl;

        // Tries again after a pause of about a millisecond until the lock is taken or an exit is
        // requested. A failed attempt is reset, so the optional has a value after the loop only if
        // the lock is held.
        while (! threadShouldExit())
        {
            sl.emplace (mc, LockHelpers::Type::ScriptLock, LockHelpers::tryOnly);

            if (sl->holdsLock())
                break;

            sl.reset();
            wait (1);
        }

        // Empty when the exit request came before the lock: the function is then not run at all,
        // but the finish callback below still is.
        if (sl.has_value())
        {
            juce::var self (this);
            currentTask.callSynchronously (&self, 1);
            // Gives the script lock back before the progress reset and the finish callback.
            sl.reset();
        }

        // Only the forwarded display returns to 0; the task's own progress keeps its last value.
        if (forwardStatus.load())
            mc->getSampleManager().setPreloadProgress (0.0);
    }

    // The second argument says that a stop was requested, even if the function had already run to
    // its end.
    callFinishCallback (true, threadShouldExit());
}

//==============================================================================
std::unique_ptr<juce::Component> ScriptBackgroundTask::createPopupComponent()
{
    auto* mc = getScriptMainController();
    return std::make_unique<TaskViewer> (*this, getDebugHolder(), mc != nullptr ? mc->getGlobalUIUpdater() : nullptr);
}

ScriptBackgroundTask::TaskViewer::TaskViewer (ScriptBackgroundTask& t, ApiProviderBase::Holder* h, PooledUIUpdater* updater)
    : ComponentForDebugInformation (&t, h),
      SimpleTimer (updater, false)
{
    setName ("Task Viewer");
    cancelButton.setLookAndFeel (&buttonLookAndFeel);
    cancelButton.onClick = [this] { cancelTask(); };
    addAndMakeVisible (cancelButton);
    setSize (500, 200);
    start();
}

ScriptBackgroundTask::TaskViewer::~TaskViewer()
{
    detach();
    // The button must not keep pointing to a look-and-feel object that is destroyed along with
    // this component.
    cancelButton.setLookAndFeel (nullptr);
}

void ScriptBackgroundTask::TaskViewer::cancelTask()
{
    searchDebugObject();

    const juce::ScopedTryReadLock sl (getDebugLock());

    // Without the lock a recompile is destroying the task, which stops it anyway.
    if (! sl.isLocked())
        return;

    // Only signals and does not wait, so the user interface is not blocked while the task winds
    // down.
    if (auto* task = getObject<ScriptBackgroundTask>())
        task->signalThreadShouldExit();
}

juce::String ScriptBackgroundTask::TaskViewer::getMarkdownText (const ScriptBackgroundTask& task)
{
    juce::String text;
    // The two spaces before each newline are Markdown's line break; without them the entries would
    // flow into one paragraph.
    text << "**Name: ** " << task.getThreadName() << "  \n";
    text << "**Active: ** " << (task.isThreadRunning() ? "Yes" : "No") << "  \n";

    const auto status = task.getStatusMessage();

    if (status.isNotEmpty())
        text << "**Status: ** " << status << "  \n";

    return text;
}

void ScriptBackgroundTask::TaskViewer::resized()
{
    cancelButton.setBounds (getLocalBounds().removeFromBottom (juce::jmin (getHeight(), 24)));
}

void ScriptBackgroundTask::TaskViewer::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x33000000));

    // Tried: a recompile holds the lock while it destroys the task; the next tick draws.
    const juce::ScopedTryReadLock sl (getDebugLock());

    if (! sl.isLocked())
        return;

    auto* task = getObject<ScriptBackgroundTask>();

    if (task == nullptr)
    {
        paintNoObject (g, getLocalBounds().withTrimmedBottom (cancelButton.getHeight()));
        return;
    }

    const auto w = (float) getWidth(), h = (float) getHeight();
    // From a height of 24 up the bar is 16 high; below that it shrinks, and under 8 it is 0
    // instead of negative.
    const auto barHeight = juce::jmax (juce::jmin (h, 24.0f) - 8.0f, 0.0f);

    g.setColour (juce::Colour (0xffdddddd));
    g.drawRoundedRectangle (4.0f, 4.0f, juce::jmax (w - 8.0f, 0.0f), barHeight, barHeight * 0.5f, 2.0f);

    const auto iw = juce::jmax (w - 16.0f, 0.0f), ih = juce::jmax (barHeight - 8.0f, 0.0f);
    // The fill is never narrower than it is high, so its rounded ends stay whole. At a width of
    // 500 there are 484 to fill at a height of 8: progress 0.5 gives 242, progress 0 gives 8.
    const auto fillWidth = juce::jmax (ih, juce::jmin (iw, iw * (float) task->getProgress()));
    g.fillRoundedRectangle (8.0f, 8.0f, fillWidth, ih, ih * 0.5f);

    // The text gets what remains between bar and button. At 500 by 200 that is 200 - 24 - 10 - 24
    // = 142 high, and 480 by 122 after the margin; a small window may leave nothing, and no text
    // is drawn.
    auto area = getLocalBounds();
    area.removeFromTop (juce::jmin (area.getHeight(), 24));
    area.removeFromTop (juce::jmin (area.getHeight(), 10));
    area.removeFromBottom (cancelButton.getHeight());
    area = area.reduced (10);

    if (area.isEmpty())
        return;

    MarkdownRenderer renderer (getMarkdownText (*task));
    renderer.getHeightForWidth ((float) area.getWidth());
    renderer.draw (g, area.toFloat());
}

} // namespace taiv::ScriptingObjects
