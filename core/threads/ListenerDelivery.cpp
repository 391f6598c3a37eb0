#include "core/threads/ListenerDelivery.h"

namespace taiv
{

namespace
{
/** The list of the outermost delivery running on this thread. */
thread_local std::vector<std::function<void()>>* currentList = nullptr;
} // namespace

ListenerDelivery::ListenerDelivery()
    : outermost (currentList == nullptr)
{
    if (outermost)
        currentList = &handedOn;
}

ListenerDelivery::~ListenerDelivery()
{
    if (! outermost)
        return;

    currentList = nullptr;

    // Work that delivers again starts a delivery of its own.
    const auto work = std::move (handedOn);

    for (auto& f : work)
        f();
}

void ListenerDelivery::callAfterDelivery (std::function<void()> f)
{
    if (currentList != nullptr)
        currentList->push_back (std::move (f));
    else
        f();
}

} // namespace taiv
