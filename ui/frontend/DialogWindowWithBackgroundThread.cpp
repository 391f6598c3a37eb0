/*
 * Runs a dialog's job on a worker thread and brings its text, progress and end back to the message
 * thread. OK leads through startJob to runJob on the worker; its return triggers
 * handleAsyncUpdate, which ends the worker, calls jobFinished and closes the window. Status text
 * crosses under statusLock and progress as an atomic, both collected by updateFromWorker. Cancel
 * only requests the exit and takes the window away, while isSafeToDelete holds deletion back until
 * the thread has stopped.
 */
#include "ui/frontend/DialogWindowWithBackgroundThread.h"

#include "ui/frontend/PresetHandler.h"

namespace taiv
{

DialogWindowWithBackgroundThread::LoadingThread::LoadingThread (DialogWindowWithBackgroundThread& d)
    : juce::Thread (d.getName()),
      dialog (d)
{
}

void DialogWindowWithBackgroundThread::LoadingThread::run()
{
    dialog.runJob();
    // Posted after runJob has returned, so handleAsyncUpdate on the message thread only has to
    // wait for the thread's last few instructions.
    dialog.triggerAsyncUpdate();
}

//==============================================================================
DialogWindowWithBackgroundThread::DialogWindowWithBackgroundThread (const juce::String& title, MainControllerBase* mc)
    : DialogBox (title)
{
    // Made before a worker exists, because postStatusUpdate later copies this reference on the
    // worker thread.
    selfReference = this;
    laf = PresetHandler::makeDialogLookAndFeel (mc);
    setLookAndFeel (laf.get());

    setColour (backgroundColourId, juce::Colour (0xff222222));
    setColour (textColourId, juce::Colours::white);

    // Whatever grabbed the focus while the window was built lets go of it.
    juce::Component::SafePointer<juce::Component> safeThis (this);
    // The dialog may be gone before the 200 ms are over, hence the SafePointer instead of a
    // captured this.
    juce::Timer::callAfterDelay (200, [safeThis]
    {
        if (safeThis != nullptr)
            juce::Component::unfocusAllComponents();
    });
}

DialogWindowWithBackgroundThread::~DialogWindowWithBackgroundThread()
{
    // The timer and the pending update both call into this object, so they stop before anything is
    // taken apart.
    mirror.stopTimer();
    cancelPendingUpdate();

    if (worker != nullptr)
    {
        // Deletion goes through dispose, which waits for the job; a caller that
        // deleted directly gets the wait here rather than a killed thread.
        jassert (! worker->isThreadRunning());
        worker->signalThreadShouldExit();
        worker->notify();
        worker->waitForThreadToExit (-1);
        worker = nullptr;
    }

    finishCallback = nullptr;
    // The component must let go of the look-and-feel before laf destroys it.
    setLookAndFeel (nullptr);
    laf = nullptr;
}

void DialogWindowWithBackgroundThread::setWidgetColours (juce::Component& c)
{
    c.setColour (widgetBgColourId, juce::Colour (0x00000000));
    c.setColour (widgetItemColour1Id, juce::Colour (0x66333333));
    c.setColour (widgetItemColour2Id, juce::Colour (0xfb111111));
    c.setColour (widgetItemColour3Id, juce::Colour (0x4cffffff));
    c.setColour (widgetTextColourId, juce::Colours::white);

    for (auto* child : c.getChildren())
        setWidgetColours (*child);
}

// Colours the children twice: first those the subclass has added, then again to reach the editor,
// bar and buttons created in between. The name "state" is the key by which updateFromWorker finds
// the text box.
void DialogWindowWithBackgroundThread::addStandardControls (bool addOkButton)
{
    for (auto* child : getChildren())
        setWidgetColours (*child);

    addTextEditor ("state", {}, "Status", false);
    getTextEditor ("state")->setReadOnly (true);

    // The bar keeps a reference to this plain double, so it gets the message thread's copy and not
    // the atomic the worker writes.
    addProgressBarComponent (shownProgress);

    if (addOkButton)
    {
        addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
        getButton ("OK")->addListener (this);
    }

    addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    getButton ("Cancel")->addListener (this);

    for (auto* child : getChildren())
        setWidgetColours (*child);

    mirror.startTimer (30);
}

void DialogWindowWithBackgroundThread::buttonClicked (juce::Button* b)
{
    const auto name = b->getName();

    if (name == "OK")
    {
        startJob();
        return;
    }

    if (name == "Cancel")
    {
        prepareForDeletion();
        closeAndDelete();
        return;
    }

    otherButtonClicked (name);
}

// The worker stays set until handleAsyncUpdate or the destructor clears it, so a second OK is
// refused even when runJob has just returned.
bool DialogWindowWithBackgroundThread::startJob()
{
    if (worker != nullptr || ! canStartJob())
        return false;

    progress.store (0.0);
    // Assigned before the thread starts, so that threadShouldExit finds the worker from the job's
    // first line on.
    worker = std::make_unique<LoadingThread> (*this);
    worker->startThread();
    return true;
}

void DialogWindowWithBackgroundThread::prepareForDeletion()
{
    if (worker != nullptr && cancelTime == 0)
    {
        // Zero means "not cancelled", so a counter that reads 0 is stored as 1. A repeated call
        // keeps the first time.
        cancelTime = juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter());
        worker->signalThreadShouldExit();
        worker->notify();
    }

    // After Cancel the finish notification must not reach jobFinished.
    cancelPendingUpdate();
    mirror.stopTimer();
}

bool DialogWindowWithBackgroundThread::isSafeToDelete() const
{
    if (worker == nullptr || ! worker->isThreadRunning())
        return true;

    // The unsigned difference survives a wrap of the counter: cancelled at 4294967000 and asked at
    // 5000 gives 5296 ms, still below the default 6000.
    if (cancelTime != 0 && ! stuckLogged
        && juce::Time::getMillisecondCounter() - cancelTime > (juce::uint32) juce::jmax (0, stopTimeoutMs))
    {
        // Logged once; the window is deleted whenever the job returns after all.
        stuckLogged = true;
        juce::Logger::writeToLog ("The job of \"" + getName() + "\" did not stop within "
                                  + juce::String (stopTimeoutMs) + " ms; it is deleted once it returns");
    }

    return false;
}

bool DialogWindowWithBackgroundThread::threadShouldExit() const
{
    return worker != nullptr && worker->threadShouldExit();
}

void DialogWindowWithBackgroundThread::handleAsyncUpdate()
{
    // A job that returns after Cancel still triggers this update; it must neither report a finish
    // nor close the window a second time.
    if (cancelTime != 0)
        return;

    if (worker != nullptr)
    {
        worker->waitForThreadToExit (-1); // it has returned from runJob already
        worker = nullptr;
    }

    // Fetches the last text and progress now, as the window may close before the next timer tick.
    updateFromWorker();

    if (resetPending)
    {
        resetPending = false;
        return;
    }

    jobFinished();

    if (finishCallback)
        finishCallback();

    closeAndDelete();
}

// The flag makes handleAsyncUpdate drop the worker but skip jobFinished, finishCallback and
// closing, after which startJob accepts a new run.
void DialogWindowWithBackgroundThread::resetForRerun()
{
    resetPending = true;

    if (worker != nullptr)
        worker->signalThreadShouldExit();

    progress.store (0.0);
}

void DialogWindowWithBackgroundThread::showStatusMessage (const juce::String& message)
{
    {
        const juce::ScopedLock sl (statusLock);
        pendingStatus = message;
        statusPending = true;

        // One callback in flight is enough: if "a", "b" and "c" arrive before the message thread
        // runs, a single post shows "c".
        if (statusPosted)
            return;

        statusPosted = true;
    }

    postStatusUpdate();
}

void DialogWindowWithBackgroundThread::postStatusUpdate()
{
    // A copy of the reference made on the message thread: only its count is
    // touched here, and it is read on the message thread, where deletion happens.
    auto weak = selfReference;
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* d = weak.get())
            d->updateFromWorker();
    });
}

// Reached from the posted callback, the 30 ms timer and the finish. Whichever comes first takes
// the text; the others find statusPending false and leave the box alone.
void DialogWindowWithBackgroundThread::updateFromWorker()
{
    juce::String text;
    bool hasText = false;

    {
        const juce::ScopedLock sl (statusLock);
        statusPosted = false;

        if (statusPending)
        {
            text = pendingStatus;
            hasText = true;
            statusPending = false;
        }
    }

    // Set outside the lock, so a worker calling showStatusMessage never waits for the text editor.
    if (hasText)
        if (auto* state = getTextEditor ("state"))
            state->setText (text, juce::dontSendNotification);

    shownProgress = progress.load();
}

} // namespace taiv
