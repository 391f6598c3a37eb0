#pragma once

#include "tests/scripting/ScriptHarness.h"
#include "scripting/engine/FunctionObject.h"
#include "scripting/engine/builtins/BuiltinClasses.h"
#include "script_objects/DebugInformation.h"
#include "scripting/VariantBuffer.h"

#include <initializer_list>

namespace taiv::test
{

/** Calls a method of one of the root's classes (or a global function when
    `className` is empty) with a this-object and arguments. */
inline juce::var callBuiltin (ScriptHarness& h, const char* className, const char* method, const juce::var& thisObject,
                              const juce::Array<juce::var>& args = {})
{
    juce::var holder = juce::String (className).isEmpty() ? juce::var (&h.root()) : h.root().getProperty (className);
    auto* o = holder.getDynamicObject();

    if (o == nullptr)
    {
        ADD_FAILURE() << "no class " << className;
        return {};
    }

    auto f = o->getProperty (method);

    if (! f.isMethod())
    {
        ADD_FAILURE() << "no method " << method;
        return {};
    }

    return f.getNativeFunction() (juce::var::NativeFunctionArgs (thisObject, args.begin(), args.size()));
}

inline juce::var makeArray (std::initializer_list<juce::var> items)
{
    return juce::var (juce::Array<juce::var> (items));
}

/** A script function parsed from "(params) { body }" against the harness's root. */
inline juce::var makeFunction (ScriptHarness& h, const juce::String& text)
{
    RO::FunctionObject::Ptr f (new RO::FunctionObject());
    RO::Parser p (text, {}, h.data());
    p.readParametersAndBody (*f);
    f->sourceText = text;
    f->rootData = &h.data();
    return juce::var (f.get());
}

} // namespace taiv::test
