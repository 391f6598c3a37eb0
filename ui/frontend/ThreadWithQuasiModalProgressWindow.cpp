/*
 * Runs queued background jobs one at a time behind a dialog on an overlay. The holder takes the
 * first job of its queue, hands its window to the overlay, then starts the job's thread and timer.
 * A job's message is shared between threads under the job's own lock, while windows and queue
 * belong to the message thread. Cancelling empties the screen first, then stops the threads, then
 * deletes the jobs.
 */
#include "ui/frontend/ThreadWithQuasiModalProgressWindow.h"

#include "ui/frontend/PresetHandler.h"

namespace taiv
{

ThreadWithQuasiModalProgressWindow::ThreadWithQuasiModalProgressWindow (const juce::String& title)
    : juce::Thread (title),
      alertWindow (title)
{
}

ThreadWithQuasiModalProgressWindow::~ThreadWithQuasiModalProgressWindow()
{
    stopTimer();

    // A job polls its exit request; nothing is killed.
    signalThreadShouldExit();
    // Wakes a thread that sleeps in wait(), so it sees the exit request at once. The wait after it
    // has no time limit, because the thread must not outlive this object.
    notify();
    waitForThreadToExit (-1);
}

// Only stores the text and leaves the window alone, which is why a job may call it from its own
// thread.
void ThreadWithQuasiModalProgressWindow::setMessage (const juce::String& m)
{
    const juce::ScopedLock sl (messageLock);
    message = m;
}

juce::String ThreadWithQuasiModalProgressWindow::getMessage() const
{
    const juce::ScopedLock sl (messageLock);
    return message;
}

//==============================================================================
ThreadWithQuasiModalProgressWindow::Overlay::Overlay (MainControllerBase* mc)
    : laf (PresetHandler::getSharedDialogLookAndFeel (mc))
{
    setInterceptsMouseClicks (true, true);
    setLookAndFeel (laf.get());
    totalProgressBar.setOpaque (true);
    totalProgressBar.setLookAndFeel (laf.get());

    // Shown with the first dialog: a visible bar runs its own timer, even
    // while this overlay is hidden.
    addChildComponent (totalProgressBar);
}

// The look and feel is detached while it still exists, and the dialog is only removed, since its
// job owns it.
ThreadWithQuasiModalProgressWindow::Overlay::~Overlay()
{
    totalProgressBar.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    removeAllChildren();
}

void ThreadWithQuasiModalProgressWindow::Overlay::setDialog (juce::Component* window)
{
    toFront (false);
    setVisible (window != nullptr);
    currentWindow = window;

    if (window == nullptr)
    {
        totalProgressBar.setVisible (false);
        return;
    }

    window->toFront (false);
    // This also drops the progress bar, so it is added again below. The bar's place depends on the
    // new window, hence the direct call to resized() although the overlay's size is unchanged.
    removeAllChildren();
    addAndMakeVisible (window);
    addAndMakeVisible (totalProgressBar);
    resized();
}

void ThreadWithQuasiModalProgressWindow::Overlay::resized()
{
    if (auto* w = currentWindow.getComponent())
    {
        // In an 800 x 600 overlay a 400 x 200 window lands at (200, 200), and the bar at (200,
        // 420), 400 wide.
        w->setCentrePosition (getLocalBounds().getCentre());
        totalProgressBar.setBounds (w->getX(), w->getBottom() + 20, w->getWidth(), 24);
    }
}

//==============================================================================
ThreadWithQuasiModalProgressWindow::Holder::Holder() = default;

ThreadWithQuasiModalProgressWindow::Holder::~Holder()
{
    // Both deferred calls are stopped first, so neither can show or start a job while the queue is
    // torn down.
    delayer.stopTimer();
    cancelPendingUpdate();
    cancel();
}

void ThreadWithQuasiModalProgressWindow::Holder::handleAsyncUpdate()
{
    auto* job = queue.getFirst();

    if (job == nullptr)
        return;

    showNextWindow();
    job->startThread (juce::Thread::Priority::normal);
    job->startTimer (100);

    // getMessage() takes the same lock again, which works because a CriticalSection is re-entrant.
    const juce::ScopedLock sl (job->getMessageLock());
    job->getAlertWindow().setMessage (job->getMessage());
}

void ThreadWithQuasiModalProgressWindow::Holder::showNextWindow()
{
    auto* o = overlay.getComponent();
    auto* job = queue.getFirst();

    if (o == nullptr || job == nullptr)
        return;

    // The total keeps its highest value as the queue shrinks. With three jobs the first window
    // shows 0 / 3; if two remain at the next call, it shows 1 / 3.
    o->numTotalJobs = juce::jmax (o->numTotalJobs, queue.size());
    o->totalProgress = o->numTotalJobs > 0 ? (double) o->numFinishedJobs / (double) o->numTotalJobs : 0.0;
    o->numFinishedJobs++;

    auto& window = job->getAlertWindow();

    for (auto* c : window.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (c))
        {
            b->addListener (this);
            break;
        }

    o->setDialog (&window);
}

void ThreadWithQuasiModalProgressWindow::Holder::cancel()
{
    for (auto& l : listeners)
        if (auto* listener = l.get())
            listener->queueCancelled();

    if (auto* o = overlay.getComponent())
    {
        // The overlay must let go of the window before the job that contains it is deleted below.
        o->setDialog (nullptr);
        o->numTotalJobs = 0;
        o->numFinishedJobs = 0;
        o->totalProgress = 0.0;
    }

    // Every job ends before any is deleted: a job's own run() must not outlive its class.
    for (auto* job : queue)
    {
        // All jobs get the signal before the first wait, so they wind down side by side.
        job->stopTimer();
        job->signalThreadShouldExit();
        job->notify();
    }

    for (auto* job : queue)
        job->waitForThreadToExit (-1);

    for (int i = queue.size(); --i >= 0;)
        queue.remove (i);
}

} // namespace taiv
