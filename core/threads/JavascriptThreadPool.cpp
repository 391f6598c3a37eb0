#include "core/threads/JavascriptThreadPool.h"

#include "core/threads/ThreadPriority.h"

namespace taiv
{

JavascriptThreadPool::JavascriptThreadPool()
    : juce::Thread ("Javascript Thread"),
      queues { MultiProducerQueue<Task> (queueCapacity), MultiProducerQueue<Task> (queueCapacity),
               MultiProducerQueue<Task> (queueCapacity), MultiProducerQueue<Task> (queueCapacity) }
{
    // The queues exist before the thread that drains them starts.
    startThread (toThreadPriority (6));
}

JavascriptThreadPool::~JavascriptThreadPool()
{
    signalThreadShouldExit();
    taskAdded.signal();
    stopThread (1000);
}

void JavascriptThreadPool::addTask (TaskKind kind, Task task)
{
    queues[(int) kind].push (std::move (task));
    taskAdded.signal();
}

void JavascriptThreadPool::stopAndDiscardTasks (juce::CriticalSection& scriptLock)
{
    const juce::ScopedLock sl (scriptLock);

    signalThreadShouldExit();
    taskAdded.signal();
    stopThread (1000);

    for (auto& q : queues)
        q.drain ([] (Task&) { return MultiProducerQueue<Task>::ReturnStatus::Continue; });
}

void JavascriptThreadPool::run()
{
    while (! threadShouldExit())
    {
        for (auto& q : queues)
        {
            q.drain ([this] (Task& t)
            {
                if (threadShouldExit())
                    return MultiProducerQueue<Task>::ReturnStatus::Stop;

                if (t)
                    t();

                return MultiProducerQueue<Task>::ReturnStatus::Continue;
            });
        }

        taskAdded.wait (-1);
    }
}

} // namespace taiv
