// The deferred module call is declared with the thread machinery in core/;
// running it asks the module whether it is marked for removal, so it is
// defined here, where the module type is known.

#include "core/threads/SafeFunctionCall.h"

#include "modules/Processor.h"

namespace taiv
{

SafeFunctionCall::SafeFunctionCall (Processor* p, Function f)
    : function (std::move (f)), processor (p)
{
}

SafeFunctionCall::Status SafeFunctionCall::call() const
{
    if (processor.wasObjectDeleted())
        return NullProcessor;

    auto* p = processor.get();

    if (p == nullptr || p->isWaitingForDeletion())
        return ProcessorDeleted;

    return function ? function (p) : Done;
}

} // namespace taiv
