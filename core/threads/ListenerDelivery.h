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
    ends after the lock is released.

    Order: handed-on work runs in the order it was handed on, after every
    listener of the outermost delivery was told, also those told after a
    nested delivery ended; so what must follow the work of a nested
    delivery's listeners (a preset's post-load callback and host report) is
    handed on too, and runs at once when no delivery runs. A listener that throws ends the delivery: the work handed
    on before still runs, an exception from it is logged, and the listener's
    exception reaches the caller. Otherwise the first exception of the work
    reaches the caller once all the work has run; later ones are logged. */
class ListenerDelivery
{
public:
    ListenerDelivery();
    ~ListenerDelivery() noexcept (false);

    ListenerDelivery (const ListenerDelivery&) = delete;
    ListenerDelivery& operator= (const ListenerDelivery&) = delete;

    /** Hands f on to the delivery running on this thread; runs it at once
        when none runs. */
    static void callAfterDelivery (std::function<void()> f);

private:
    std::vector<std::function<void()>> handedOn;
    const bool outermost;
    const int exceptionsBefore;
};

} // namespace taiv
