#include "scripting/engine/builtins/BuiltinClasses.h"

#include "core/util/JsonParser.h"
#include "core/util/NumberText.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/engine/builtins/MathClass.h"
#include "scripting/engine/builtins/NativeArgs.h"
#include "scripting/engine/FunctionObject.h"
#include "scripting/engine/InlineFunction.h"

#include <algorithm>
#include <cstdlib>

namespace taiv
{

using RO = TaivJavascriptEngine::RootObject;
using Args = const juce::var::NativeFunctionArgs&;
using namespace builtins;

//==============================================================================
juce::var RO::IntegerClass::parseInt (Args a)
{
    const auto v = arg (a, 0);

    if (v.isDouble())
        return checkedInt (v, 0);

    const auto s = v.toString().trim();

    if (s[0] == '0' && s[1] == 'x')
        return s.substring (2).getHexValue64();

    if (s[0] == '0')
    {
        // Octal: every other character is skipped; the top bit is dropped.
        juce::uint64 result = 0;

        for (auto p = s.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (c >= '0' && c <= '7')
                result = (result << 3) | (juce::uint64) (c - '0');
        }

        return (juce::int64) (result & 0x7fffffffffffffffull);
    }

    // strtoll saturates where atoll would overflow.
    return (juce::int64) std::strtoll (s.toRawUTF8(), nullptr, 10);
}

juce::var RO::IntegerClass::parseFloat (Args a)
{
    const auto v = arg (a, 0);

    if (v.isInt() || v.isInt64() || v.isDouble())
        return (double) v;

    // Not JUCE's reader: it keeps the exponent in an int, which a long one overflows.
    return numberText::readDouble (v.toString());
}

RO::IntegerClass::IntegerClass()
{
    setMethod ("parseInt", parseInt);
    setMethod ("parseFloat", parseFloat);
}

//==============================================================================
/** Whether a value that JUCE's writer may be given holds a function, which
    it writes as the function's source or description: no reader takes that
    back. */
static bool holdsAFunction (const juce::var& v)
{
    if (v.isMethod() || RO::FunctionObject::fromVar (v) != nullptr
        || dynamic_cast<RO::InlineFunction::Object*> (v.getObject()) != nullptr)
        return true;

    if (auto* items = v.getArray())
        return std::any_of (items->begin(), items->end(), [] (const juce::var& item) { return holdsAFunction (item); });

    if (auto* object = v.getDynamicObject())
        for (const auto& property : object->getProperties())
            if (holdsAFunction (property.value))
                return true;

    return false;
}

/** JUCE's text of the value, or undefined and a script error where the
    engine would not read the text back. Of a value holding a function,
    trace, whose text a person reads, gives JUCE's text. */
static juce::var jsonTextOf (Args a, bool refuseFunctions)
{
    const auto value = arg (a, 0);
    juce::String text;

    if (const auto r = json::write (value, text, false, 15); r.failed())
    {
        // What else JSON has no text for (undefined, an object of the engine)
        // is written as before.
        if (r.getErrorMessage().startsWith ("The JSON text "))
        {
            ScriptingApi::reportScriptError ("JSON.stringify: " + r.getErrorMessage() + ", which the engine would not read back");
            return juce::var::undefined();
        }

        // Walked only past the writer's check: the value holds not itself
        // and is nested within its bound.
        if (refuseFunctions && holdsAFunction (value))
        {
            ScriptingApi::reportScriptError ("JSON.stringify: The value holds a function, whose text the engine would not read back");
            return juce::var::undefined();
        }

        return juce::JSON::toString (value, false, 15);
    }

    return text;
}

juce::var RO::JSONClass::stringify (Args a)
{
    return jsonTextOf (a, true);
}

juce::var RO::JSONClass::trace (Args a)
{
    return jsonTextOf (a, false);
}

RO::JSONClass::JSONClass()
{
    setMethod ("stringify", stringify);
}

//==============================================================================
static juce::var dump (Args) { return juce::var::undefined(); }

static juce::var cloneOf (const juce::var& v)
{
    // An array is an object to juce::var, but one without a dynamic object.
    if (auto* items = v.getArray())
    {
        juce::Array<juce::var> copy;
        copy.ensureStorageAllocated (items->size());

        for (auto& item : *items)
            copy.add (cloneOf (item));

        return copy;
    }

    // juce::var refuses (and asserts on) objects that cannot copy themselves.
    if (v.isObject() && v.getDynamicObject() == nullptr)
        return {};

    return v.clone();
}

static juce::var cloneValue (Args a)
{
    return cloneOf (a.thisObject);
}

RO::ObjectClass::ObjectClass()
{
    setMethod ("dump", dump);
    setMethod ("clone", cloneValue);
}

//==============================================================================
namespace builtins
{

juce::String typeOfValue (const juce::var& v)
{
    if (v.isVoid())    return "void";
    if (v.isString())  return "string";
    if (v.isInt() || v.isInt64() || v.isBool() || v.isDouble()) return "number";
    if (v.isMethod() || dynamic_cast<RO::FunctionObject*> (v.getObject()) != nullptr) return "function";
    if (v.isObject() || v.isArray()) return "object";
    return "undefined";
}

static juce::var exec (Args a)
{
    if (auto* root = dynamic_cast<RO*> (a.thisObject.getObject()))
        root->executeProgram (argText (a, 0), false);

    return juce::var::undefined();
}

static juce::var eval (Args a)
{
    if (auto* root = dynamic_cast<RO*> (a.thisObject.getObject()))
        return root->evaluateExpression (argText (a, 0));

    return juce::var::undefined();
}

static juce::var charToInt (Args a)
{
    const auto t = argText (a, 0);
    return (int) *t.getCharPointer();
}

static juce::var typeOf (Args a) { return typeOfValue (arg (a, 0)); }

void registerGlobalFunctions (RO& root)
{
    root.setMethod ("exec", exec);
    root.setMethod ("eval", eval);
    root.setMethod ("trace", RO::JSONClass::trace);
    root.setMethod ("charToInt", charToInt);
    root.setMethod ("parseInt", RO::IntegerClass::parseInt);
    root.setMethod ("parseFloat", RO::IntegerClass::parseFloat);
    root.setMethod ("typeof", typeOf);
}

void registerBuiltinClasses (TaivJavascriptEngine& engine)
{
    auto* root = engine.getRootObject();
    root->setProperty ("Object", new RO::ObjectClass());
    root->setProperty ("Array", new RO::ArrayClass());
    root->setProperty ("String", new RO::StringClass());
    engine.addApiObject (new RO::MathClass());
    root->setProperty ("JSON", new RO::JSONClass());
    root->setProperty ("Integer", new RO::IntegerClass());
}

} // namespace builtins

} // namespace taiv
