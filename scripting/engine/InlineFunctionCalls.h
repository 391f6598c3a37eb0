#pragma once

#include "scripting/engine/Statements.h"

namespace taiv::inlinecalls
{

/** The few things function calls and native calls need of inline function
    values, in one place so the callers stay independent of their layout. */
bool isInlineFunction (const juce::var& v);

/** The inline function's parameter count, 0 for anything else. */
int getNumParameters (const juce::var& v);

/** Runs an inline function value's dynamic call in `scope`; void for other values. */
juce::var callDynamic (const TaivJavascriptEngine::RootObject::ExecutionScope& scope, const juce::var& function,
                       const juce::var* args, int numArgs);

/** The inline function's name, for error reports. */
juce::Identifier getName (const juce::var& function);

/** An object with "args" and "locals" of the current call, for a breakpoint. */
juce::DynamicObject::Ptr getDebugScope (const juce::var& function);

/** After a failed call: arguments undefined, locals void, no current call. */
void resetAfterFailure (const juce::var& function);

} // namespace taiv::inlinecalls
