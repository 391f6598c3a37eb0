#pragma once

#include "core/platform/WakeEvent.h"
#include "dsp/convolution/TwoStageConvolver.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace taiv
{

/** One channel's two-stage convolver whose tail task may run on its own
    "Convolution Background Thread". The audio thread hands a task over with an
    atomic flag and a futex wake, never a mutex; when the task is still waiting
    at the moment its output is needed (no thread, a thread just stopped, or one
    that has not woken) the audio thread takes it back and runs it itself, so it
    only waits for a task that the worker is running right then.
    enableBackgroundThread starts and stops the thread: never on the audio thread. */
class MultithreadedConvolver : public convolution::TwoStageConvolver
{
public:
    static constexpr int stopTimeoutMs = 1000;

    MultithreadedConvolver();
    ~MultithreadedConvolver() override;

    /** Starts (priority high) or stops the worker; the tail runs inline meanwhile. */
    void enableBackgroundThread (bool shouldBeEnabled);

    bool isUsingBackgroundThread() const noexcept { return useBackgroundThread.load (std::memory_order_acquire); }
    bool isThreadRunning() const noexcept;

    /** Tail tasks run by the worker so far (for tests). */
    int getNumTasksRunInBackground() const noexcept { return numBackgroundTasks.load(); }

protected:
    void startTailTask() noexcept override;
    void waitForTailTask() noexcept override;

private:
    enum TaskState : int
    {
        Idle = 0,
        Pending,
        Running
    };

    class BackgroundThread : public juce::Thread
    {
    public:
        explicit BackgroundThread (MultithreadedConvolver& c) : juce::Thread ("Convolution Background Thread"), owner (c) {}
        void run() override;

    private:
        MultithreadedConvolver& owner;
    };

    /** Runs a pending task when nobody took it yet; false otherwise. */
    bool claimAndRun() noexcept;
    void stopThread();

    std::atomic<bool> useBackgroundThread { false };
    std::atomic<int> taskState { Idle };
    std::atomic<int> numBackgroundTasks { 0 };
    platform::WakeEvent wakeEvent;
    std::unique_ptr<BackgroundThread> thread;
};

} // namespace taiv
