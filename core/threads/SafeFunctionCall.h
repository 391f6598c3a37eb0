#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace taiv
{

class Processor;

/** A module function to be run later on another thread, called only while its
    module still exists and is not marked for removal. */
struct SafeFunctionCall
{
    enum Status
    {
        Done = 0,
        StopDeferredCalls,
        NullProcessor,
        ProcessorDeleted
    };

    using Function = std::function<Status (Processor*)>;

    SafeFunctionCall() = default;
    SafeFunctionCall (Processor* p, Function f);

    /** Runs the function unless the module is gone (NullProcessor), was never
        given or is marked for removal (ProcessorDeleted). */
    Status call() const;

    Function function;
    juce::WeakReference<Processor> processor;
};

} // namespace taiv
