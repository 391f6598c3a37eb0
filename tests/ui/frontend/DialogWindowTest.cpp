/*
 * Follows job dialogs from being shown on a modal window to their deletion, and queued jobs behind
 * a progress overlay. A test dialog's job holds on the worker thread until the test signals it,
 * which lets a test click OK or Cancel at a known moment of the run. Results come back through the
 * message loop, so tests pump messages until a condition holds. Dialogs are created with new and
 * delete themselves or are deleted by their window, so safe pointers tell whether one still
 * exists.
 */
#include "controller/MainController.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"
#include "ui/frontend/DialogWindowWithBackgroundThread.h"
#include "ui/frontend/ThreadWithQuasiModalProgressWindow.h"

#include <gtest/gtest.h>

namespace taiv::test
{

namespace
{
/** A window that can hold one quasi-modal child. */
struct TestModalWindow : public juce::Component,
                         public ModalBaseWindow
{
    TestModalWindow() { setSize (800, 600); }
    // A dialog still showing at the end of a test is removed here, while the window is a complete
    // object.
    ~TestModalWindow() override { clearModalComponent(); }
};

/** A job that runs until the test lets it go; it polls the exit request
    unless it is told to be stuck. */
struct TestJobDialog : public DialogWindowWithBackgroundThread
{
    // With ok false the dialog is built without its OK button.
    explicit TestJobDialog (std::atomic<int>& runsCounter, bool ok = true)
        : DialogWindowWithBackgroundThread ("Test Job"), runs (runsCounter)
    {
        addStandardControls (ok);
    }

    // Runs on the worker thread. It reports that it has started, waits for the release, then sends
    // a burst of 100 progress and status updates and may finally ask to be run again.
    void runJob() override
    {
        ++runs;
        started.signal();

        // The event resets itself when a wait succeeds, so one signal lets one run through and a
        // rerun needs another. The short timeout is what allows the exit request to be polled
        // between waits.
        while (! release.wait (1))
            if (! stuck && threadShouldExit())
                return;

        // The last pass leaves progress 0.99 and the text "step 99".
        for (int i = 0; i < 100; ++i)
        {
            setProgress (i / 100.0);
            showStatusMessage ("step " + juce::String (i));
        }

        if (rerun)
            resetForRerun();
    }

    void jobFinished() override
    {
        // This count dies with the dialog; finishedOut points to one that a test can still read
        // afterwards.
        ++finished;

        if (finishedOut != nullptr)
            ++*finishedOut;
    }

    // Calls the handler directly, so whatever a click does synchronously is done when this
    // returns.
    void clickButton (const char* name) { buttonClicked (getButton (name)); }

    // Kept outside the dialog so that it can be read after the dialog is gone. It is atomic
    // because the worker raises it.
    std::atomic<int>& runs;
    int finished = 0;
    int* finishedOut = nullptr; // outlives the dialog
    // Written by the test and read by the worker, hence atomic.
    std::atomic<bool> stuck { false }, rerun { false };
    juce::WaitableEvent started, release;
};

/** Lets the message loop run until the condition holds; a condition that
    never comes is named by the watchdog. */
template <class Fn>
bool pumpDialogsUntil (const char* what, Fn condition)
{
    const Watchdog watchdog (what, 60);

    while (! condition())
    {
        pumpMessages();
        // Gives the worker a chance to run between two looks at the condition.
        juce::Thread::yield();
    }

    // Reached only once the condition holds, so the result is never false; it lets callers wrap
    // the wait in an assertion.
    return true;
}
} // namespace

TEST (DialogWindow, BuildsItsControlsAndColours)
{
    std::atomic<int> runs { 0 };
    TestJobDialog d (runs);

    EXPECT_EQ (d.findColour (juce::AlertWindow::backgroundColourId), juce::Colour (0xff222222));
    EXPECT_EQ (d.findColour (juce::AlertWindow::textColourId), juce::Colours::white);

    auto* state = d.getTextEditor ("state");
    ASSERT_NE (state, nullptr);
    EXPECT_TRUE (state->isReadOnly());
    EXPECT_NE (d.getButton ("OK"), nullptr);
    EXPECT_NE (d.getButton ("Cancel"), nullptr);

    // Every child carries the five widget colours.
    for (auto* c : d.getChildren())
    {
        EXPECT_EQ (c->findColour (DialogWindowWithBackgroundThread::widgetItemColour1Id), juce::Colour (0x66333333));
        EXPECT_EQ (c->findColour (DialogWindowWithBackgroundThread::widgetTextColourId), juce::Colours::white);
    }

    TestJobDialog noOk (runs, false);
    EXPECT_EQ (noOk.getButton ("OK"), nullptr);
}

TEST (DialogWindow, OkTwiceStartsOneWorkerAndTheWindowGoesWhenDone)
{
    TestModalWindow window;
    std::atomic<int> runs { 0 };
    auto* d = new TestJobDialog (runs);
    d->showOnModalBaseWindow (&window);
    ASSERT_TRUE (d->isQuasiModal);
    EXPECT_EQ (window.getModalComponent(), d);

    // From the second click on the dialog may delete itself, so the test asks this pointer and no
    // longer relies on d.
    juce::Component::SafePointer<juce::Component> safe (d);
    auto finishes = 0;
    d->finishCallback = [&finishes] { ++finishes; };

    d->clickButton ("OK");
    // Waits without a time limit until the worker is inside the job. The second OK then surely
    // meets a running job, and must not start another.
    d->started.wait (-1);
    d->clickButton ("OK");
    d->release.signal();

    ASSERT_TRUE (pumpDialogsUntil ("the dialog's deletion after its job", [&] { return safe == nullptr; }));
    EXPECT_EQ (runs.load(), 1);
    EXPECT_EQ (finishes, 1);
    EXPECT_EQ (window.getModalComponent(), nullptr);
}

TEST (DialogWindow, CancelBeforeOkDeletesWithoutWorker)
{
    TestModalWindow window;
    std::atomic<int> runs { 0 };
    auto* d = new TestJobDialog (runs);
    d->showOnModalBaseWindow (&window);
    juce::Component::SafePointer<juce::Component> safe (d);

    d->clickButton ("Cancel");
    // Without a worker there is nothing to wait for: the dialog is gone before the click returns,
    // with no message pumped.
    EXPECT_EQ (safe, nullptr);
    EXPECT_EQ (runs.load(), 0);
    EXPECT_EQ (window.getModalComponent(), nullptr);
}

TEST (DialogWindow, RerunKeepsTheWindowAndRunsAgainFromZero)
{
    TestModalWindow window;
    std::atomic<int> runs { 0 };
    auto* d = new TestJobDialog (runs);
    d->showOnModalBaseWindow (&window);
    juce::Component::SafePointer<juce::Component> safe (d);

    d->rerun = true;
    d->clickButton ("OK");
    // The signal may come before the worker waits. The event stays set until a wait takes it, so
    // it is not lost.
    d->release.signal();
    // The safe pointer is tested first, because asking a deleted dialog whether it runs would be
    // invalid.
    ASSERT_TRUE (pumpDialogsUntil ("the end of the job that asked for a rerun", [&] { return safe != nullptr && ! d->isRunning(); }));
    // Delivers what the worker queued near its end, so that a late deletion or finish would show
    // up in the checks below.
    pumpMessages();

    ASSERT_NE (safe, nullptr);
    // A run that ends in a rerun request does not count as finished.
    EXPECT_EQ (d->finished, 0);
    // The job got as far as 0.99, so a plain zero shows that the reset took place.
    EXPECT_EQ (d->getProgress(), 0.0);

    d->rerun = false;
    d->clickButton ("OK");
    d->release.signal();
    ASSERT_TRUE (pumpDialogsUntil ("the dialog's deletion after the second run", [&] { return safe == nullptr; }));
    EXPECT_EQ (runs.load(), 2);
}

TEST (DialogWindow, StatusFromTheWorkerArrivesLatestLast)
{
    TestModalWindow window;
    std::atomic<int> runs { 0 };
    auto* d = new TestJobDialog (runs);
    d->showOnModalBaseWindow (&window);

    d->rerun = true; // keeps the window to read it afterwards
    d->clickButton ("OK");
    d->release.signal();
    ASSERT_TRUE (pumpDialogsUntil ("the end of the job", [&] { return ! d->isRunning(); }));
    pumpMessages();

    EXPECT_EQ (d->getTextEditorContents ("state"), "step 99");
    // The rerun request kept the dialog alive, so this test has to close it itself.
    d->closeAndDelete();
}

TEST (DialogWindow, CancelledStuckJobIsParkedUntilItReturns)
{
    TestModalWindow window;
    std::atomic<int> runs { 0 };
    auto* d = new TestJobDialog (runs);
    int finishes = 0;
    d->finishedOut = &finishes;
    d->stuck = true;
    // Cancel gives the worker no time to stop, which leads straight to the case of a job that is
    // still running.
    d->stopTimeoutMs = 0;
    d->showOnModalBaseWindow (&window);
    juce::Component::SafePointer<juce::Component> safe (d);

    d->clickButton ("OK");
    // Cancel has to meet a job that is already running; before that there would be no worker to
    // outlive the click.
    d->started.wait (-1);
    d->clickButton ("Cancel");

    // Off the window at once, but alive while its job still runs.
    EXPECT_EQ (window.getModalComponent(), nullptr);
    ASSERT_NE (safe, nullptr);
    EXPECT_EQ (d->getParentComponent(), nullptr);
    // The return value counts dialogs still parked. The function is static and not tied to this
    // window, hence a lower bound.
    EXPECT_GE (QuasiModalComponent::reapParkedComponents(), 1);
    ASSERT_NE (safe, nullptr);

    d->release.signal();
    // The condition itself calls the reaping, which deletes the dialog once its job has returned.
    ASSERT_TRUE (pumpDialogsUntil ("the parked dialog's deletion after its job", [&] { QuasiModalComponent::reapParkedComponents(); return safe == nullptr; }));
    EXPECT_EQ (finishes, 0); // no finish after Cancel
}

TEST (ModalBaseWindow, ASecondModalChildReplacesTheFirstCentredWithAShadow)
{
    TestModalWindow window;
    std::atomic<int> runs { 0 };
    auto* first = new TestJobDialog (runs);
    first->showOnModalBaseWindow (&window);
    juce::Component::SafePointer<juce::Component> safeFirst (first);
    auto* shadower = window.getShadower();
    EXPECT_NE (shadower, nullptr);

    auto* second = new TestJobDialog (runs);
    second->setSize (200, 100);
    second->showOnModalBaseWindow (&window);

    // Showing the second dialog deletes the first immediately.
    EXPECT_EQ (safeFirst, nullptr);
    EXPECT_EQ (window.getModalComponent(), second);
    EXPECT_EQ (second->getBounds().getCentre(), window.getLocalBounds().getCentre());
    EXPECT_EQ (window.getShadow().radius, 20);
    EXPECT_EQ (window.getShadow().colour, juce::Colours::black);

    // Outside any modal window nothing is shown.
    juce::Component loose;
    // This one can live on the stack: with no modal window above the component it is not shown,
    // and nothing takes it over.
    TestJobDialog third (runs);
    third.showOnModalBaseWindow (&loose);
    EXPECT_FALSE (third.isQuasiModal);
}

TEST (ProgressOverlay, ShowsTheWindowWithTheTotalBarBelow)
{
    ThreadWithQuasiModalProgressWindow::Overlay overlay;
    overlay.setSize (800, 600);

    // A visible bar ticks its own timer: it is shown only with a dialog.
    EXPECT_FALSE (overlay.getTotalProgressBar().isVisible());

    DialogBox w ("Job");
    // Centred in 800 by 600 this window covers x 250 to 550 and y 200 to 400, which puts the bar
    // at y 420 with a width of 300.
    w.setSize (300, 200);
    overlay.setDialog (&w);

    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (w.getBounds().getCentre(), overlay.getLocalBounds().getCentre());
    const auto bar = overlay.getTotalProgressBar().getBounds();
    EXPECT_EQ (bar, juce::Rectangle<int> (w.getX(), w.getBottom() + 20, w.getWidth(), 24));
    EXPECT_TRUE (overlay.getTotalProgressBar().isVisible());

    overlay.setDialog (nullptr);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.getTotalProgressBar().isVisible());
}

TEST (ProgressOverlay, HolderShowsJobsInTurnAndCancelEmptiesTheQueue)
{
    ThreadWithQuasiModalProgressWindow::Overlay overlay;
    overlay.setSize (800, 600);
    ThreadWithQuasiModalProgressWindow::Holder holder;
    holder.setOverlay (&overlay);

    // A job that ends only when it is told to, so the first one is certainly still running while
    // the overlay is checked.
    struct Job : public ThreadWithQuasiModalProgressWindow
    {
        Job() : ThreadWithQuasiModalProgressWindow ("Job")
        {
            getAlertWindow().addButton ("Cancel", 0);
            setMessage ("working");
        }

        void run() override
        {
            // The wait between polls keeps the loop from spinning.
            while (! threadShouldExit())
                wait (5);
        }
    };

    struct Told : public ThreadWithQuasiModalProgressWindow::Holder::Listener
    {
        void queueCancelled() override { ++count; }
        int count = 0;
    } told;

    holder.addListener (&told);
    holder.addJob (new Job());
    holder.addJob (new Job());
    // Called by hand in place of the message loop, so the first job is on display when this
    // returns.
    holder.handleAsyncUpdate();

    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.numTotalJobs, 2);
    // The first job cannot have ended yet, so this number includes the one on display.
    EXPECT_EQ (overlay.numFinishedJobs, 1);
    ASSERT_NE (overlay.getDialog(), nullptr);
    EXPECT_EQ (dynamic_cast<DialogBox*> (overlay.getDialog())->getMessage(), "working");

    // The job window's first button cancels everything.
    juce::Button* cancel = nullptr;

    // Takes the first button among the dialog's children; the job added just the one.
    for (auto* c : overlay.getDialog()->getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (c); b != nullptr && cancel == nullptr)
            cancel = b;

    ASSERT_NE (cancel, nullptr);
    holder.buttonClicked (cancel);

    EXPECT_EQ (told.count, 1);
    // Both jobs are gone, the running one and the one that had not had its turn.
    EXPECT_EQ (holder.getNumJobs(), 0);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (overlay.numTotalJobs, 0);
}

} // namespace taiv::test
