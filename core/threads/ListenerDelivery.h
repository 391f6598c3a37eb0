#pragma once

#include <functional>
#include <vector>

namespace taiv
{

/** Marks a delivery to listeners on this thread. Work a listener hands on
    with callAfterDelivery runs on the same thread when the outermost delivery
    here ends, after its listeners' lock is free: for work a listener must not
    do while it is told, because it takes a lock held elsewhere while
    listeners join or leave. Declared before the listeners' lock, so that it
    ends after the lock is released. */
class ListenerDelivery
{
public:
    ListenerDelivery();
    ~ListenerDelivery();

    ListenerDelivery (const ListenerDelivery&) = delete;
    ListenerDelivery& operator= (const ListenerDelivery&) = delete;

    /** Hands f on to the delivery running on this thread; runs it at once
        when none runs. */
    static void callAfterDelivery (std::function<void()> f);

private:
    std::vector<std::function<void()>> handedOn;
    const bool outermost;
};

} // namespace taiv
