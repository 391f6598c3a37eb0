#pragma once

#include "core/MainControllerBase.h"
#include "ui/frontend/ModalBaseWindow.h"
#include "widgets/DialogBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

namespace taiv
{

/** A dialog with a status line, a progress bar, OK and Cancel whose
    job runs on a worker thread of its own; the window closes and deletes
    itself when the job is done or cancelled. Built, clicked and deleted on
    the message thread; runJob runs on the worker, which may call
    showStatusMessage and setProgress. A cancelled window leaves the screen at
    once but is only deleted after its job returned: nothing kills the worker. */
class DialogWindowWithBackgroundThread : public DialogBox,
                                         public juce::Button::Listener,
                                         public QuasiModalComponent,
                                         public juce::AsyncUpdater
{
public:
    /** The engine's five widget colours that every child gets. */
    enum WidgetColourIds
    {
        widgetBgColourId = 0xff123532,
        widgetItemColour1Id = 0xff123533,
        widgetItemColour2Id = 0xff123534,
        widgetItemColour3Id = 0xff123535,
        widgetTextColourId = 0xff123536
    };

    class LoadingThread : public juce::Thread
    {
    public:
        explicit LoadingThread (DialogWindowWithBackgroundThread& d);
        void run() override;

    private:
        DialogWindowWithBackgroundThread& dialog;
    };

    /** mc picks the look-and-feel (the script's while it has one); may be null. */
    explicit DialogWindowWithBackgroundThread (const juce::String& title, MainControllerBase* mc = nullptr);
    ~DialogWindowWithBackgroundThread() override;

    virtual void runJob() = 0;
    virtual void jobFinished() = 0;
    void buttonClicked (juce::Button* b) override;
    virtual void otherButtonClicked (const juce::String& buttonName) { juce::ignoreUnused (buttonName); }
    virtual bool canStartJob() { return true; }
    void handleAsyncUpdate() override;

    /** Starts the job as OK does (dialogs without OK start themselves); false
        while a job runs or canStartJob says no. */
    bool startJob();

    /** Subclasses call this last in their constructor. */
    void addStandardControls (bool addOkButton = true);

    /** Any thread. The text reaches the "state" box on the message thread;
        texts sent faster than it runs are dropped but the latest. */
    void showStatusMessage (const juce::String& message);

    /** Any thread; shown by the progress bar at its next tick. */
    void setProgress (double p) noexcept { progress.store (p); }
    double getProgress() const noexcept { return progress.load(); }

    /** Where jobs that report through a pointer write (the bar reads it too). */
    std::atomic<double>& getProgressValue() noexcept { return progress; }

    /** The next finish keeps the window open; OK then runs the job again. */
    void resetForRerun();

    bool isRunning() const noexcept { return worker != nullptr; }
    juce::Thread* getCurrentThread() const noexcept { return worker.get(); }

    /** The thread's exit request, for jobs polling it. */
    bool threadShouldExit() const;

    /** Sets the five widget colours on c and, recursively, its children. */
    static void setWidgetColours (juce::Component& c);

    /** Message thread: takes texts and progress posted by the worker. */
    void updateFromWorker();

    bool isSafeToDelete() const override;
    void prepareForDeletion() override;

    std::function<void()> finishCallback;

    /** How long a cancelled job may take before it is logged as stuck. */
    int stopTimeoutMs = 6000;

protected:
    std::unique_ptr<juce::LookAndFeel> laf;

private:
    struct ProgressMirror : public juce::Timer
    {
        explicit ProgressMirror (DialogWindowWithBackgroundThread& d) : dialog (d) {}
        void timerCallback() override { dialog.updateFromWorker(); }
        DialogWindowWithBackgroundThread& dialog;
    };

    void postStatusUpdate();

    std::atomic<double> progress { 0.0 };
    double shownProgress = 0.0; // the bar's copy, message thread only

    juce::CriticalSection statusLock;
    juce::String pendingStatus;
    bool statusPending = false;
    bool statusPosted = false;

    bool resetPending = false;
    juce::uint32 cancelTime = 0;
    mutable bool stuckLogged = false;
    std::unique_ptr<LoadingThread> worker;
    ProgressMirror mirror { *this };
    juce::WeakReference<DialogWindowWithBackgroundThread> selfReference;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DialogWindowWithBackgroundThread)
    JUCE_DECLARE_NON_COPYABLE (DialogWindowWithBackgroundThread)
};

} // namespace taiv
