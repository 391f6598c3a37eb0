/*
 * Gives callers access to inline functions held in plain values, without exposing the function
 * class. Each entry point first tests the value's type and falls back to an empty result, or does
 * nothing, when it holds something else.
 */
#include "scripting/engine/InlineFunctionCalls.h"
#include "scripting/engine/InlineFunction.h"

#include <typeinfo>

namespace taiv::inlinecalls
{

using InlineObject = TaivJavascriptEngine::RootObject::InlineFunction::Object;

// The exact match misses no subclass, since the class is final.
static InlineObject* asInline (const juce::var& v)
{
    // An exact type test: much cheaper than a cast through the object's bases.
    if (auto* o = v.getObject())
        if (typeid (*o) == typeid (InlineObject))
            return static_cast<InlineObject*> (o);

    return nullptr;
}

bool isInlineFunction (const juce::var& v) { return asInline (v) != nullptr; }

int getNumParameters (const juce::var& v)
{
    auto* f = asInline (v);
    return f != nullptr ? f->parameterNames.size() : 0;
}

juce::var callDynamic (const TaivJavascriptEngine::RootObject::ExecutionScope& scope, const juce::var& function,
                       const juce::var* args, int numArgs)
{
    if (auto* f = asInline (function))
        return f->callWithValues (scope, args, numArgs);

    return {};
}

juce::Identifier getName (const juce::var& function)
{
    auto* f = asInline (function);
    return f != nullptr ? f->name : juce::Identifier();
}

juce::DynamicObject::Ptr getDebugScope (const juce::var& function)
{
    // The returned pointer takes its reference before the temporary value holding the scope is
    // destroyed.
    if (auto* f = asInline (function))
        return f->createDebugScope().getDynamicObject();

    return {};
}

// Needed because a call that throws leaves before its own reset.
void resetAfterFailure (const juce::var& function)
{
    if (auto* f = asInline (function))
        f->resetCallState();
}

} // namespace taiv::inlinecalls
