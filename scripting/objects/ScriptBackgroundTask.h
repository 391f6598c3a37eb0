#pragma once

#include "core/threads/PooledUIUpdater.h"
#include "core/threads/ReadWriteSpinLock.h"
#include "script_objects/ComponentForDebugInformation.h"
#include "scripting/objects/WeakCallbackHolder.h"
#include "widgets/look_and_feel/BlackTextButtonLookAndFeel.h"

#include <juce_core/juce_core.h>

#include <limits>

#include <atomic>

namespace taiv::ScriptingObjects
{

/** "BackgroundTask": runs a script function on a thread of its own (under
    the controller's script lock, as the interpreter runs one script at a
    time), with a cooperative abort, progress, a status text, properties and
    a finish callback told (false, false) at each start and (true, cancelled)
    at each end. Threads are only ever asked to stop, never killed: a thread
    that outlives the time-out is waited for with a logged warning, and the
    object goes only after its thread ended. */
class ScriptBackgroundTask : public ConstScriptingObject,
                             public juce::Thread
{
public:
    ScriptBackgroundTask (ProcessorWithScriptingContent* owner, const juce::String& name);
    ~ScriptBackgroundTask() override;

    juce::Identifier getObjectName() const override;

    /** The debugger's view of the task: its progress, name, state and status
        text, and a "Cancel" that asks the running function to stop (it ends
        when it next asks shouldAbort). Follows the task of the same
        expression across recompiles and shows "no object" while there is
        none. Repaints on the pooled interface timer. Message thread. */
    class TaskViewer : public juce::Component,
                       public ComponentForDebugInformation,
                       public PooledUIUpdater::SimpleTimer
    {
    public:
        TaskViewer (ScriptBackgroundTask& task, ApiProviderBase::Holder* holder, PooledUIUpdater* updater);
        ~TaskViewer() override;

        void timerCallback() override { updateDebugView(); }
        void paint (juce::Graphics& g) override;
        void resized() override;

        /** What "Cancel" does: signals the bound task's thread to exit, without waiting. */
        void cancelTask();

        /** The text under the bar. */
        static juce::String getMarkdownText (const ScriptBackgroundTask& task);

        juce::TextButton& getCancelButton() noexcept { return cancelButton; }

    private:
        BlackTextButtonLookAndFeel buttonLookAndFeel;
        juce::TextButton cancelButton { "Cancel" };
    };

    std::unique_ptr<juce::Component> createPopupComponent() override;

    /** With block, waits at most the time-out; never kills the thread. */
    void sendAbortSignal (bool block);
    bool shouldAbort();

    void setProperty (const juce::String& id, const juce::var& value);
    juce::var getProperty (const juce::String& id) const;

    void setFinishCallback (const juce::var& f);
    void callOnBackgroundThread (const juce::var& f);

    /** Runs the function on the sample-loading thread with the voices killed;
        true when it ran at once. */
    bool killVoicesAndCall (const juce::var& f);

    double getProgress() const noexcept { return progress.load(); }
    void setProgress (double p);
    /** The longest wait a script can ask for; the engine's own timeout adds to it. */
    static constexpr int maxTimeOutMs = std::numeric_limits<int>::max() - 1000;

    void setTimeOut (int ms) noexcept { timeOut.store (juce::jlimit (0, maxTimeOutMs, ms)); }
    int getTimeOut() const noexcept { return timeOut.load(); }
    void setStatusMessage (const juce::String& m);
    juce::String getStatusMessage() const;
    void setForwardStatusToLoadingThread (bool shouldForward) noexcept { forwardStatus.store (shouldForward); }

    void callFinishCallback (bool isFinished, bool wasCancelled);

    void run() override;

private:
    void extendEngineTimeOut();

    /** Asks the thread to stop and waits for it: the time-out first, then as
        long as it takes, with a warning. */
    void stopCooperatively();

    std::atomic<bool> forwardStatus { false };
    std::atomic<double> progress { 0.0 };
    juce::String statusMessage;
    std::atomic<int> timeOut { 500 };
    mutable ReadWriteSpinLock lock;
    juce::NamedValueSet properties;
    WeakCallbackHolder currentTask, finishCallback;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptBackgroundTask)
};

} // namespace taiv::ScriptingObjects
