#include "core/threads/ListenerDelivery.h"

#include <juce_core/juce_core.h>

#include <exception>

namespace taiv
{

namespace
{
/** The list of the outermost delivery running on this thread. */
thread_local std::vector<std::function<void()>>* currentList = nullptr;

void logFailedWork (const std::exception_ptr& e)
{
    juce::String what;

    try
    {
        std::rethrow_exception (e);
    }
    catch (const juce::String& s)
    {
        what = s;
    }
    catch (const std::exception& x)
    {
        what = x.what();
    }
    catch (...)
    {
        what = "an unknown exception";
    }

    juce::Logger::writeToLog ("Work handed on past a listener delivery failed: " + what);
}
} // namespace

ListenerDelivery::ListenerDelivery()
    : outermost (currentList == nullptr),
      exceptionsBefore (std::uncaught_exceptions())
{
    if (outermost)
        currentList = &handedOn;
}

ListenerDelivery::~ListenerDelivery() noexcept (false)
{
    if (! outermost)
        return;

    currentList = nullptr;

    // A listener's exception is on its way out: nothing may be thrown past it.
    const bool listenerThrew = std::uncaught_exceptions() > exceptionsBefore;
    std::exception_ptr first;

    // Work that delivers again starts a delivery of its own.
    const auto work = std::move (handedOn);

    for (auto& f : work)
    {
        try
        {
            f();
        }
        catch (...)
        {
            if (listenerThrew || first != nullptr)
                logFailedWork (std::current_exception());
            else
                first = std::current_exception();
        }
    }

    if (first != nullptr)
        std::rethrow_exception (first);
}

void ListenerDelivery::callAfterDelivery (std::function<void()> f)
{
    if (currentList != nullptr)
        currentList->push_back (std::move (f));
    else
        f();
}

} // namespace taiv
