#pragma once

#include <juce_core/juce_core.h>

#include <concurrentqueue.h>

#include <atomic>
#include <functional>
#include <vector>

namespace taiv
{

namespace MultithreadedQueueHelpers
{
/** What the per-element function of a drain wants done with the rest. */
enum class ReturnStatus
{
    Continue = 0, ///< go on with the next element
    SkipRest,     ///< drop every further element of this drain without a call
    Stop          ///< end the drain now; later elements stay queued
};
} // namespace MultithreadedQueueHelpers

/** First-in first-out queue that any thread (the audio thread included) pushes
    into without a lock and one consumer drains. A push allocates only for a
    thread's first push and when the room reserved at construction runs out;
    a queue that was never pushed to drains for the cost of one load. */
template <typename ElementType>
class MultiProducerQueue
{
public:
    using ReturnStatus = MultithreadedQueueHelpers::ReturnStatus;
    using DrainFunction = std::function<ReturnStatus (ElementType&)>;

    explicit MultiProducerQueue (int capacityToReserve)
        : capacity (capacityToReserve),
          queue ((size_t) juce::jmax (1, capacityToReserve)),
          defaultConsumer (queue),
          defaultProducer (queue)
    {
    }

    ~MultiProducerQueue()
    {
        threadTokens.clear();
    }

    /** Any thread, lock-free. Elements of one thread come out in push order.
        False when the element could not be queued (no memory for a further
        block); the element is then not taken. */
    bool push (const ElementType& e)
    {
        used.exchange (true);

        if (tokenMode)
            return queue.enqueue (getProducerToken(), e);

        return queue.enqueue (e);
    }

    bool push (ElementType&& e)
    {
        used.exchange (true);

        if (tokenMode)
            return queue.enqueue (getProducerToken(), std::move (e));

        return queue.enqueue (std::move (e));
    }

    /** One thread at a time. Every dequeued element is destroyed exactly once,
        whether or not it reached the function; an empty function just clears. */
    void drain (const DrainFunction& f)
    {
        if (! used.load())
            return;

        auto* consumer = tokenMode ? &getConsumerToken() : nullptr;
        ElementType element;
        bool skipping = false;

        while (consumer != nullptr ? queue.try_dequeue (*consumer, element) : queue.try_dequeue (element))
        {
            if (skipping || ! f)
            {
                element = ElementType();
                continue;
            }

            const auto status = callAndRelease (f, element);

            if (status == ReturnStatus::Stop)
                break;

            if (status == ReturnStatus::SkipRest)
                skipping = true;
        }
    }

    /** Registers tokens for a group of threads. Call before the queue is shared. */
    void addThreadTokens (const juce::String& name, const juce::Array<juce::Thread::ThreadID>& threadIds)
    {
        threadTokens.emplace_back (new ThreadToken (queue, name, threadIds));
    }

    /** Switches token mode; only before the queue is shared between threads. */
    void setTokenMode (bool shouldUseTokens) noexcept { tokenMode = shouldUseTokens; }

    bool wasUsed() const noexcept { return used.load(); }
    int getCapacity() const noexcept { return capacity; }

    /** A rough count, for diagnostics and for a consumer deciding whether to look again. */
    size_t getApproximateSize() const noexcept { return queue.size_approx(); }

private:
    struct ThreadToken
    {
        ThreadToken (moodycamel::ConcurrentQueue<ElementType>& q, const juce::String& n,
                     const juce::Array<juce::Thread::ThreadID>& ids)
            : threadIds (ids), name (n), producer (q), consumer (q)
        {
        }

        juce::Array<juce::Thread::ThreadID> threadIds;
        juce::String name;
        moodycamel::ProducerToken producer;
        moodycamel::ConsumerToken consumer;
    };

    static ReturnStatus callAndRelease (const DrainFunction& f, ElementType& element)
    {
        // The element in hand is destroyed even when the function throws.
        struct Releaser
        {
            ElementType& e;
            ~Releaser() { e = ElementType(); }
        } releaser { element };

        return f (element);
    }

    ThreadToken* findToken() const noexcept
    {
        const auto id = juce::Thread::getCurrentThreadId();

        for (auto& t : threadTokens)
            if (t->threadIds.contains (id))
                return t.get();

        return nullptr;
    }

    moodycamel::ProducerToken& getProducerToken() noexcept
    {
        if (auto* t = findToken())
            return t->producer;

        return defaultProducer;
    }

    moodycamel::ConsumerToken& getConsumerToken() noexcept
    {
        if (auto* t = findToken())
            return t->consumer;

        return defaultConsumer;
    }

    const int capacity;
    moodycamel::ConcurrentQueue<ElementType> queue;
    moodycamel::ConsumerToken defaultConsumer;
    moodycamel::ProducerToken defaultProducer;
    std::vector<std::unique_ptr<ThreadToken>> threadTokens;
    bool tokenMode = false;
    std::atomic<bool> used { false };

    JUCE_DECLARE_NON_COPYABLE (MultiProducerQueue)
};

} // namespace taiv
