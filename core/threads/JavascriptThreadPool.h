#pragma once

#include "core/threads/MultiProducerQueue.h"

#include <functional>

namespace taiv
{

/** The "Javascript Thread": runs script work (compiles, callbacks, panel
    repaints) one task after the other, started with the controller and
    stopped before it goes. addTask may be called from any thread; the
    tasks run on the pool's own thread only. */
class JavascriptThreadPool : public juce::Thread
{
public:
    using Task = std::function<void()>;

    /** Queues of the four task kinds; each drains in the order of its pushes. */
    enum class TaskKind { Compilation = 0, HighPriorityCallback, LowPriorityCallback, PanelRepaint, numKinds };

    static constexpr int queueCapacity = 1024;

    /** Starts the thread. */
    JavascriptThreadPool();
    ~JavascriptThreadPool() override;

    void addTask (TaskKind kind, Task task);

    /** Holding the script lock, stops the thread (waiting at most 1000 ms)
        and drops every queued task without running it. */
    void stopAndDiscardTasks (juce::CriticalSection& scriptLock);

    void run() override;

private:
    MultiProducerQueue<Task> queues[(int) TaskKind::numKinds];
    juce::WaitableEvent taskAdded;

    JUCE_DECLARE_NON_COPYABLE (JavascriptThreadPool)
};

} // namespace taiv
