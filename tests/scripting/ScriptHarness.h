#pragma once

#include "scripting/engine/Parser.h"

#include <gtest/gtest.h>
#include <map>

namespace taiv::test
{

using RO = TaivJavascriptEngine::RootObject;

/** An owner without a module: embedded scripts from a table by file name
    (empty unless a test fills it); keeps the optimisation report. */
struct TestEngineOwner : public JavascriptEngineOwner
{
    juce::String getEmbeddedScriptContent (const juce::String& name) const override
    {
        auto cleaned = name.replace ("{DEVICE}", "Desktop");
        auto it = scripts.find (cleaned);
        return it != scripts.end() ? it->second : juce::String();
    }

    std::map<juce::String, juce::String> scripts;
};

/** An engine with the callbacks "onInit" (index 0) and "test" (index 1). */
struct EngineHarness
{
    EngineHarness() { reset(); }

    void reset()
    {
        engine.reset();
        engine = std::make_unique<TaivJavascriptEngine> (&owner);
        engine->addCallback ("onInit", 0, 11.6);
        engine->addCallback ("test", 0, 11.6);
    }

    RO& root() { return *engine->getRootObject(); }
    RO::TaivSpecialData& data() { return root().specialData; }

    TestEngineOwner owner;
    std::unique_ptr<TaivJavascriptEngine> engine;
};

/** Outcome of one snippet: the value of `test`, or the failure text. */
struct Outcome
{
    juce::var value;
    juce::String error;
    bool failed = false;
};

/** Runs snippets as the body of `test`: running one returns what `test` returns. */
struct ScriptHarness : public EngineHarness
{
    /** Compiles `function test() { <body> }` after the top-level code. */
    juce::Result compile (const juce::String& body, const juce::String& topLevel = {})
    {
        return engine->executeSnippet (topLevel + "\nfunction test() {" + body + "}", true, "onInit");
    }

    Outcome run (const juce::String& body, const juce::String& topLevel = {})
    {
        Outcome o;
        auto r = compile (body, topLevel);

        if (r.failed())
        {
            o.failed = true;
            o.error = r.getErrorMessage();
            return o;
        }

        auto result = juce::Result::ok();
        o.value = engine->runCallbackByIndex (1, &result);
        o.failed = result.failed();
        o.error = result.getErrorMessage();
        return o;
    }

    /** The value of one expression returned from `test`. */
    juce::var eval (const juce::String& expression)
    {
        auto o = run ("return " + expression + ";");
        EXPECT_FALSE (o.failed) << expression << ": " << o.error;
        return o.value;
    }

    /** The failure text of a snippet (compile message or report text). */
    juce::String errorOf (const juce::String& body, const juce::String& topLevel = {})
    {
        auto o = run (body, topLevel);
        EXPECT_TRUE (o.failed) << body;
        return o.error;
    }
};

/** What a compile or a run gave: the value of `test()`, or the error with its place. */
struct ScriptResult
{
    juce::var value;
    juce::String error;
    int line = 0, column = 0;
    juce::String file;
    bool failed = false;
};

/** Compiles whole scripts; errors keep their position. */
struct ParserHarness : public EngineHarness
{
    /** Compiles `script` as the init snippet; the error keeps its position. */
    ScriptResult compile (const juce::String& script, bool runPreParse = true)
    {
        ScriptResult r;

        try
        {
            root().executeProgram (script, runPreParse);
        }
        catch (const RO::Error& e)
        {
            r.failed = true;
            r.error = e.message;
            r.line = e.lineNumber;
            r.column = e.columnNumber;
            r.file = e.externalLocation;
        }
        catch (const juce::String& s)
        {
            r.failed = true;
            r.error = s;
        }

        return r;
    }

    /** Compiles `script` in a fresh engine and runs the callback `test`. */
    ScriptResult run (const juce::String& script)
    {
        reset();
        auto r = compile (script);

        if (r.failed)
            return r;

        auto result = juce::Result::ok();
        r.value = engine->runCallbackByIndex (1, &result);
        r.failed = result.failed();
        r.error = result.getErrorMessage();
        return r;
    }
};

/** Same kind and value, integers of 32 and 64 bits counting apart. */
inline ::testing::AssertionResult sameValue (const juce::var& actual, const juce::var& expected)
{
    const bool sameDouble = actual.isDouble() && expected.isDouble()
                         && (((double) actual == (double) expected)
                             || (std::isnan ((double) actual) && std::isnan ((double) expected)));

    const bool sameWidth = actual.isInt() == expected.isInt() && actual.isInt64() == expected.isInt64();

    if (sameDouble || (sameWidth && RO::TypeEqualsOp::areTypeEqual (actual, expected)))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "got " << actual.toString() << " ("
                                         << (actual.isInt() ? "int" : actual.isInt64() ? "int64" : actual.isDouble() ? "double"
                                             : actual.isBool() ? "bool" : actual.isString() ? "string" : actual.isVoid() ? "void"
                                             : actual.isUndefined() ? "undefined" : "other")
                                         << "), expected " << expected.toString();
}

inline std::string describeValue (const juce::var& v)
{
    const char* kind = v.isInt() ? "int" : v.isInt64() ? "int64" : v.isDouble() ? "double" : v.isBool() ? "bool"
                     : v.isString() ? "string" : v.isVoid() ? "void" : v.isUndefined() ? "undefined" : "other";
    return (v.toString() + " (" + kind + ")").toStdString();
}

/** sameValue, element by element when an array is expected. */
inline ::testing::AssertionResult sameValues (const juce::var& actual, const juce::var& expected)
{
    auto* expectedArray = expected.getArray();

    if (expectedArray == nullptr)
        return sameValue (actual, expected);

    auto* actualArray = actual.getArray();

    if (actualArray == nullptr || actualArray->size() != expectedArray->size())
        return ::testing::AssertionFailure() << "got " << describeValue (actual) << ", expected " << expectedArray->size() << " values";

    for (int i = 0; i < expectedArray->size(); ++i)
    {
        auto same = sameValue (actualArray->getReference (i), expectedArray->getReference (i));

        if (! same)
            return ::testing::AssertionFailure() << "[" << i << "] " << same.message();
    }

    return ::testing::AssertionSuccess();
}

/** Same value, integers of both widths counting as one kind. */
inline ::testing::AssertionResult sameScriptValue (const juce::var& actual, const juce::var& expected)
{
    const bool bothInts = (actual.isInt() || actual.isInt64()) && (expected.isInt() || expected.isInt64());
    const bool ok = bothInts ? (juce::int64) actual == (juce::int64) expected
                  : (actual.isDouble() && expected.isDouble()) ? (double) actual == (double) expected
                  : (actual.isUndefined() == expected.isUndefined() && actual.isVoid() == expected.isVoid()
                     && (actual.isVoid() || actual.isUndefined() || (actual.isString() == expected.isString() && actual == expected)));

    if (ok)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "got " << describeValue (actual) << ", expected " << describeValue (expected);
}

/** A snippet run as the body of `test` after its top-level code, and what it returns. */
struct SnippetCase
{
    const char* body;
    const char* topLevel;
    juce::var expected;
};

/** Runs each case in a fresh engine; an expected array is compared value by value. */
template <size_t N>
void expectSnippetValues (const SnippetCase (&cases)[N])
{
    for (auto& c : cases)
    {
        ScriptHarness h;
        auto o = h.run (c.body, c.topLevel);
        EXPECT_FALSE (o.failed) << c.body << ": " << o.error;
        EXPECT_TRUE (sameValues (o.value, c.expected)) << c.body;
    }
}

} // namespace taiv::test
