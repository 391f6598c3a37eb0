#pragma once

#include "core/MainControllerBase.h"
#include "widgets/DialogBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace taiv
{

/** A queued background job with its own dialog, shown one after the
    other on the editor's progress overlay. The job's thread runs run(); its
    timer (message thread) may update the window. */
class ThreadWithQuasiModalProgressWindow : public juce::Thread,
                                           public juce::Timer
{
public:
    class Overlay;
    class Holder;

    explicit ThreadWithQuasiModalProgressWindow (const juce::String& title);
    ~ThreadWithQuasiModalProgressWindow() override;

    void timerCallback() override {}

    DialogBox& getAlertWindow() noexcept { return alertWindow; }

    /** Any thread. */
    void setMessage (const juce::String& m);
    juce::String getMessage() const;

    juce::CriticalSection& getMessageLock() noexcept { return messageLock; }

private:
    DialogBox alertWindow;
    juce::CriticalSection messageLock;
    juce::String message;
};

/** Lies over the editor and shows the current job's window, centred, with a
    total progress bar 20 pixels below it. Takes every mouse click while
    shown. Message thread. */
class ThreadWithQuasiModalProgressWindow::Overlay : public juce::Component
{
public:
    explicit Overlay (MainControllerBase* mc = nullptr);
    ~Overlay() override;

    /** Shows the window (none hides the overlay). */
    void setDialog (juce::Component* window);

    void paint (juce::Graphics&) override {}
    void resized() override;

    juce::Component* getDialog() const noexcept { return currentWindow.getComponent(); }
    juce::ProgressBar& getTotalProgressBar() noexcept { return totalProgressBar; }

    int numTotalJobs = 0;
    int numFinishedJobs = 0;
    double totalProgress = 0.0;

private:
    std::shared_ptr<juce::LookAndFeel> laf;
    juce::Component::SafePointer<juce::Component> currentWindow;
    juce::ProgressBar totalProgressBar { totalProgress };
};

/** A queue of jobs whose windows the overlay shows in turn; the first text
    button of a job's window cancels the whole queue. Message thread. */
class ThreadWithQuasiModalProgressWindow::Holder : public juce::Button::Listener,
                                                   public juce::AsyncUpdater
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void queueCancelled() = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    Holder();
    ~Holder() override;

    void setOverlay (Overlay* o) { overlay = o; }
    void addJob (ThreadWithQuasiModalProgressWindow* job) { queue.add (job); }
    void addListener (Listener* l) { listeners.addIfNotAlreadyThere (l); }

    /** Shows the first job's window and starts its thread (priority 5) and timer (100 ms). */
    void handleAsyncUpdate() override;
    void showNextWindow();
    void cancel();
    void buttonClicked (juce::Button*) override { cancel(); }

    /** Runs showNextWindow later (once). */
    void showNextWindowLater (int milliseconds) { delayer.startTimer (milliseconds); }

    int getNumJobs() const noexcept { return queue.size(); }

private:
    struct WindowDelayer : public juce::Timer
    {
        explicit WindowDelayer (Holder& h) : holder (h) {}
        void timerCallback() override { holder.showNextWindow(); stopTimer(); }
        Holder& holder;
    };

    juce::OwnedArray<ThreadWithQuasiModalProgressWindow> queue;
    WindowDelayer delayer { *this };
    juce::Component::SafePointer<Overlay> overlay;
    juce::Array<juce::WeakReference<Listener>> listeners;
};

} // namespace taiv
