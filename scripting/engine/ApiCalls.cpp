/*
 * Evaluates a native method call: the arguments run in order into a fixed array, then the bound
 * slot is called with them.
 */
#include "scripting/engine/ApiCalls.h"

namespace taiv
{

juce::var RO::ApiCall::evaluate (const ExecutionScope& s) const
{
    juce::var args[ApiClass::MaxArguments];

    for (int i = 0; i < numArguments; ++i)
        args[i] = results[i]->evaluate (s);

    if (apiClass == nullptr)
        location.throwError ("API class does not exist");

    try
    {
        return apiClass->callFunction (functionIndex, args, numArguments);
    }
    catch (const juce::String& message)
    {
        // Native methods throw a bare string; the source location is added here.
        throw Error::fromLocation (location, message);
    }
}

bool RO::ApiCall::isCompileTimeConstant() const
{
    // Folding needs a pure method and constant arguments, since the call then runs ahead of time.
    if (apiClass == nullptr || ! apiClass->isPureFunction (functionName))
        return false;

    for (int i = 0; i < numArguments; ++i)
        if (! results[i]->isCompileTimeConstant())
            return false;

    return true;
}

bool RO::ApiCall::swapChild (StatementPtr& holder, Statement* oldChild)
{
    for (auto& r : results)
        if (swapIf (r, holder, oldChild))
            return true;

    return false;
}

} // namespace taiv
