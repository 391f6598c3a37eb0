/*
 * Runs script functions for native callers and turns what a script throws into a failed
 * juce::Result and a void var. A function value goes one of two ways: a function object is invoked
 * with the caller's whole argument record, this included, while an inline function gets just the
 * argument array. The two entry points that take a Result hold an ExecutionDeadline::ScopedRun
 * around the script; invokeWithThisObject has neither a deadline nor a catch and leaves both to
 * its caller.
 */
#include "scripting/engine/FunctionObject.h"
#include "scripting/engine/InlineFunctionCalls.h"

namespace taiv
{

juce::var TaivJavascriptEngine::invokeWithThisObject (const juce::var& function, const juce::var::NativeFunctionArgs& args)
{
    const RootObject::ExecutionScope scope (nullptr, root.get(), root.get());

    if (auto* fo = RootObject::FunctionObject::fromVar (function))
        return fo->invoke (scope, args);

    if (inlinecalls::isInlineFunction (function))
        return inlinecalls::callDynamic (scope, function, args.arguments, args.numArguments);

    // A value that is neither kind of function is not an error here: the call does nothing and
    // invokeFunctionObject still reports ok.
    return {};
}

juce::var TaivJavascriptEngine::invokeFunctionObject (const juce::var& function, const juce::var::NativeFunctionArgs& args, juce::Result* result)
{
    static const juce::Identifier functionId ("function");

    // Set before the call, because a successful return leaves from inside the try block and does
    // not touch the result again.
    if (result != nullptr)
        *result = juce::Result::ok();

    // Held for the whole call, so the function cannot go away while it runs.
    const juce::var keepAlive (function);
    const ExecutionDeadline::ScopedRun run (root->deadline, maximumExecutionTime, root->specialData.processor);

    try
    {
        return invokeWithThisObject (keepAlive, args);
    }
    catch (const juce::String& message)
    {
        if (result != nullptr)
            *result = juce::Result::fail (message);
    }
    catch (const RootObject::Error& e)
    {
        if (result != nullptr && root != nullptr)
            *result = juce::Result::fail (root->composeErrorText (e, functionId));
    }
    catch (Breakpoint& bp)
    {
        root->publishBreakpointScope (bp);
        sendBreakpointMessage (bp.index);

        if (result != nullptr && root != nullptr)
            *result = juce::Result::fail (root->composeErrorText (RootObject::Error::fromBreakpoint (bp), functionId));
    }

    return {};
}

juce::var TaivJavascriptEngine::callInlineFunction (const juce::var& function, const juce::var* args, juce::Result* result, int numArgsGiven)
{
    if (! inlinecalls::isInlineFunction (function))
    {
        if (result != nullptr)
            *result = juce::Result::fail ("No valid function");

        return {};
    }

    const int numParameters = inlinecalls::getNumParameters (function);

    // -1 means that the caller gives no count. Then args must hold at least as many values as the
    // function has parameters, since callDynamic is told that number. With a count, 3 values for 2
    // parameters fail before any script code runs.
    if (numArgsGiven != -1 && numArgsGiven != numParameters)
    {
        if (result != nullptr)
            *result = juce::Result::fail ("Argument amount mismatch.");

        return {};
    }

    if (result != nullptr)
        *result = juce::Result::ok();

    const juce::var keepAlive (function);
    const RootObject::ExecutionScope scope (nullptr, root.get(), root.get());
    const ExecutionDeadline::ScopedRun run (root->deadline, maximumExecutionTime, root->specialData.processor);

    try
    {
        return inlinecalls::callDynamic (scope, keepAlive, args, numParameters);
    }
    catch (const juce::String& message)
    {
        if (result != nullptr)
            *result = juce::Result::fail (message);
    }
    catch (const RootObject::Error& e)
    {
        if (result != nullptr)
            *result = juce::Result::fail (root->composeErrorText (e, inlinecalls::getName (keepAlive)));

        inlinecalls::resetAfterFailure (keepAlive);
    }
    catch (Breakpoint& bp)
    {
        // Must come before publishBreakpointScope, which is handed bp: a breakpoint that arrives
        // without a scope takes the debug scope of the called function.
        if (bp.localScope == nullptr)
            bp.localScope = inlinecalls::getDebugScope (keepAlive);

        root->publishBreakpointScope (bp);
        sendBreakpointMessage (bp.index);

        if (result != nullptr)
            *result = juce::Result::fail (root->composeErrorText (RootObject::Error::fromBreakpoint (bp), inlinecalls::getName (keepAlive)));

        inlinecalls::resetAfterFailure (keepAlive);
    }

    return {};
}

} // namespace taiv
