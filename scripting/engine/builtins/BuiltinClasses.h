#pragma once

#include "scripting/engine/RootObject.h"

namespace taiv
{

/** Methods of script texts (`"abc".indexOf ("b")`). Read-only after
    construction; its methods only read their arguments. */
class TaivJavascriptEngine::RootObject::StringClass : public juce::DynamicObject
{
public:
    StringClass();
};

/** Methods of script arrays that take no script function. Methods that
    change an array do so in place, for every holder of it. */
class TaivJavascriptEngine::RootObject::ArrayClass : public juce::DynamicObject
{
public:
    ArrayClass();

    /** The element order of `sort`: throws for an array or object on the left. */
    static int compareElements (const juce::var& a, const juce::var& b);
};

/** `parseInt` and `parseFloat`, also reachable as global functions. */
class TaivJavascriptEngine::RootObject::IntegerClass : public juce::DynamicObject
{
public:
    IntegerClass();

    static juce::var parseInt (const juce::var::NativeFunctionArgs& a);
    static juce::var parseFloat (const juce::var::NativeFunctionArgs& a);
};

/** `JSON.stringify`, whose text `trace` gives too, but for a value holding a
    function: `trace` writes the function's source, which `stringify` refuses. */
class TaivJavascriptEngine::RootObject::JSONClass : public juce::DynamicObject
{
public:
    JSONClass();

    static juce::var stringify (const juce::var::NativeFunctionArgs& a);
    static juce::var trace (const juce::var::NativeFunctionArgs& a);
};

/** `dump` and `clone`, which every value has. */
class TaivJavascriptEngine::RootObject::ObjectClass : public juce::DynamicObject
{
public:
    ObjectClass();
};

namespace builtins
{
/** Sets exec, eval, trace, charToInt, parseInt, parseFloat and typeof as
    methods of a new root object. */
void registerGlobalFunctions (TaivJavascriptEngine::RootObject& root);

/** Creates Object, Array, String, Math, JSON and Integer for a new engine. */
void registerBuiltinClasses (TaivJavascriptEngine& engine);

/** Global `typeof`: the kind text of a value. */
juce::String typeOfValue (const juce::var& v);
} // namespace builtins

} // namespace taiv
