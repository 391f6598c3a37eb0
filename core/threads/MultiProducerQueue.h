#pragma once

#include "core/threads/BoundedMultiProducerQueue.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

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

/** The engine's queue from any thread to a consumer that works it off later
    (a timer on the message thread, the loading or the scripting thread). Its
    one rule: a push never loses what it is given, never locks or waits, and
    never allocates on the audio thread; the order is kept.

    A fixed ring, taken at construction, holds the common case. What does not
    fit waits behind it in a linked overflow:
    - an object that is queued at most once at a time (a broadcaster, an
      update listener, a panel, a loading job) keeps an Entry of its own,
      which waits there in its stead: pushing it never takes memory, from
      any thread;
    - any other element gets a node from the heap, so only threads that may
      allocate push such elements beyond the ring (the audio thread's queues
      carry entries, or keep within the ring).

    Order: one order for every producer. An element comes out after every
    element whose push had returned before its own push began; pushes that
    overlap may come out either way. (While the overflow holds anything every
    push goes behind it, and the consumer takes from the overflow only once
    the ring is empty.) Consumers, never the audio thread, take one element
    at a time under a short lock of their own, so several may drain at once. */
template <typename ElementType>
class MultiProducerQueue
{
    struct Node;

public:
    using ReturnStatus = MultithreadedQueueHelpers::ReturnStatus;
    using DrainFunction = std::function<ReturnStatus (ElementType&)>;

    /** What an object queued at most once at a time keeps: the element that
        stands for it (a weak reference to it), and the place where it waits
        when the ring is full. Made with the object, so off the audio thread;
        what waits lives on when the object goes first, and comes out as the
        element the object left (a weak reference then yields nothing). The
        element is copied each time it is queued and comes out: an element
        that cannot be copied in general (one owning what it holds) gives
        its copy through standInCopy(), which must take no memory. */
    class Entry
    {
    public:
        explicit Entry (ElementType standIn) : node (new Node (std::move (standIn), true))
        {
            static_assert (entriesCanBeCopied, "an entry's element is copied out each time it comes out");
        }

        ~Entry() { node->release(); }

    private:
        friend class MultiProducerQueue;
        Node* const node;

        JUCE_DECLARE_NON_COPYABLE (Entry)
    };

    /** Reserves the ring: this many elements fit before the overflow is used. */
    explicit MultiProducerQueue (int capacityToReserve)
        : capacity (capacityToReserve), ring (juce::jmax (1, capacityToReserve))
    {
    }

    ~MultiProducerQueue() { drain ({}); }

    /** Any thread. Beyond the ring the element takes a node from the heap:
        false only when there is no memory for it (the element is then not
        taken). */
    bool push (const ElementType& e) { return pushElement (e); }
    bool push (ElementType&& e) { return pushElement (std::move (e)); }

    /** Any thread, the audio thread included: into the ring alone, so it
        never takes memory; false (the element not taken) where the ring is
        full or anything waits beyond it. */
    bool pushIntoTheRingAlone (ElementType&& e)
    {
        used.store (true);
        return pushIntoRing (std::move (e));
    }

    /** Any thread, the audio thread included: takes no memory and never
        fails. Only an object queued again while its entry still waits beyond
        the ring needs a second place, which comes from the heap (as a push of
        its element would); owners queued at most once (by a pending flag)
        never get there. */
    bool push (Entry& entry)
    {
        used.store (true);
        auto* node = entry.node;

        if (pushIntoRing (copyOfStandIn (node->element)))
            return true;

        if (node->linked.exchange (true))
            return pushElement (copyOfStandIn (node->element));

        node->references.fetch_add (1);
        link (node);
        return true;
    }

    /** One element at a time, under the consumers' lock: every dequeued
        element is destroyed exactly once, whether or not it reached the
        function; an empty function just clears. */
    void drain (const DrainFunction& f)
    {
        if (! used.load())
            return;

        ElementType element;
        bool skipping = false;

        while (pop (element))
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

    /** As drain, for the elements the test takes: the first one it refuses
        ends the drain and stays first, for the next drain, as does a status
        other than Continue after its element. For queues of
        plain elements: an entry's element held back there could be pushed
        again meanwhile. */
    void drainWhile (const std::function<bool (const ElementType&)>& takes, const DrainFunction& f)
    {
        if (! used.load())
            return;

        ElementType element;

        while (popIf (takes, element))
        {
            const auto status = f ? callAndRelease (f, element) : ReturnStatus::Continue;
            element = ElementType();

            if (status != ReturnStatus::Continue)
                break;
        }
    }

    bool wasUsed() const noexcept { return used.load(); }
    int getCapacity() const noexcept { return capacity; }

    /** Elements pushed and not yet taken, the ring's and the overflow's; exact
        while no push is under way. */
    size_t getApproximateSize() const noexcept
    {
        return ring.getApproximateSize() + numWaitingBeyondRing.load() + (holdsFront.load() ? 1 : 0);
    }

private:
    template <typename E, typename = void>
    struct HasStandInCopy : std::false_type
    {
    };

    template <typename E>
    struct HasStandInCopy<E, std::void_t<decltype (std::declval<const E&>().standInCopy())>> : std::true_type
    {
    };

    static constexpr bool entriesCanBeCopied = std::is_copy_assignable_v<ElementType> || HasStandInCopy<ElementType>::value;

    static ElementType copyOfStandIn (const ElementType& e)
    {
        if constexpr (std::is_copy_assignable_v<ElementType>)
            return e;
        else
            return e.standInCopy();
    }

    struct Node
    {
        Node() = default;

        template <typename E>
        Node (E&& e, bool ofAnEntry) : element (std::forward<E> (e)), isEntry (ofAnEntry), references (ofAnEntry ? 1 : 0)
        {
        }

        void release() noexcept
        {
            if (references.fetch_sub (1, std::memory_order_acq_rel) == 1)
                delete this;
        }

        std::atomic<Node*> next { nullptr };
        ElementType element {};
        const bool isEntry = false;
        std::atomic<bool> linked { false };   // an entry's node: waiting in the overflow
        std::atomic<int> references { 0 };    // an entry's node: its owner's, and the overflow's while linked
    };

    template <typename E>
    bool pushIntoRing (E&& e)
    {
        // Behind whatever waits beyond the ring, so that the order holds.
        return numWaitingBeyondRing.load() == 0 && ring.push (std::forward<E> (e));
    }

    template <typename E>
    bool pushElement (E&& e)
    {
        used.store (true);

        // The ring moves from the element only when it takes it.
        if (pushIntoRing (std::forward<E> (e)))
            return true;

        Node* node = nullptr;

        try
        {
            node = new Node (std::forward<E> (e), false);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }

        link (node);
        return true;
    }

    void link (Node* node) noexcept
    {
        numWaitingBeyondRing.fetch_add (1);
        append (node);
    }

    /** Any number of producers at once (one exchange): an element is in the
        list once the one before it points to it. */
    void append (Node* node) noexcept
    {
        node->next.store (nullptr, std::memory_order_relaxed);
        auto* previous = tail.exchange (node, std::memory_order_acq_rel);
        previous->next.store (node, std::memory_order_release);
    }

    /** Consumers' lock held. Null when the list is empty, or while a push
        half way through hides what is behind it (it shows at the next look). */
    Node* unlinkOldest() noexcept
    {
        auto* oldest = head;
        auto* next = oldest->next.load (std::memory_order_acquire);

        if (oldest == &stub)
        {
            if (next == nullptr)
                return nullptr;

            head = oldest = next;
            next = next->next.load (std::memory_order_acquire);
        }

        if (next == nullptr)
        {
            if (oldest != tail.load (std::memory_order_acquire))
                return nullptr;

            // The last one is taken only with something behind it to become the head.
            append (&stub);
            next = oldest->next.load (std::memory_order_acquire);

            if (next == nullptr)
                return nullptr;
        }

        head = next;
        return oldest;
    }

    bool pop (ElementType& result)
    {
        const std::lock_guard<std::mutex> sl (consumerLock);
        return popLocked (result);
    }

    bool popIf (const std::function<bool (const ElementType&)>& takes, ElementType& result)
    {
        const std::lock_guard<std::mutex> sl (consumerLock);

        if (! popLocked (result))
            return false;

        if (takes (result))
            return true;

        front = std::move (result);
        result = ElementType();
        holdsFront.store (true);
        return false;
    }

    /** Consumers' lock held. */
    bool popLocked (ElementType& result)
    {
        // One a drainWhile held back is older than everything else.
        if (front.has_value())
        {
            result = std::move (*front);
            front.reset();
            holdsFront.store (false);
            return true;
        }

        if (ring.pop (result))
            return true;

        // The overflow is younger than all of the ring, a push into it under way included.
        if (numWaitingBeyondRing.load() == 0 || ring.getApproximateSize() != 0)
            return false;

        auto* node = unlinkOldest();

        if (node == nullptr)
            return false;

        if constexpr (entriesCanBeCopied)
        {
            if (node->isEntry)
            {
                result = copyOfStandIn (node->element);
                node->linked.store (false);
                node->release();
                numWaitingBeyondRing.fetch_sub (1);
                return true;
            }
        }

        result = std::move (node->element);
        delete node;
        numWaitingBeyondRing.fetch_sub (1);
        return true;
    }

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

    const int capacity;
    BoundedMultiProducerQueue<ElementType> ring;
    std::atomic<bool> used { false };

    // The overflow: producers append at the tail, consumers take at the head.
    Node stub;
    alignas (64) std::atomic<Node*> tail { &stub };
    std::atomic<size_t> numWaitingBeyondRing { 0 };
    Node* head = &stub;
    std::mutex consumerLock;

    // What drainWhile held back, under the consumers' lock.
    std::optional<ElementType> front;
    std::atomic<bool> holdsFront { false };

    JUCE_DECLARE_NON_COPYABLE (MultiProducerQueue)
};

} // namespace taiv
