#pragma once

#include "scripting/engine/Parser.h"

#include <gtest/gtest.h>

namespace taiv::test
{

using RO = TaivJavascriptEngine::RootObject;

/** An owner without a module: no embedded scripts, keeps the report. */
struct TestEngineOwner : public JavascriptEngineOwner
{
    juce::String getEmbeddedScriptContent (const juce::String&) const override { return {}; }
};

/** Outcome of one snippet: the value of `test`, or the failure text. */
struct Outcome
{
    juce::var value;
    juce::String error;
    bool failed = false;
};

/** An engine with the callbacks "onInit" (index 0) and "test" (index 1). A
    snippet is the body of `test`; running it returns what `test` returns. */
struct ScriptHarness
{
    ScriptHarness() { reset(); }

    void reset()
    {
        engine.reset();
        engine = std::make_unique<TaivJavascriptEngine> (&owner);
        engine->addCallback ("onInit", 0, 11.6);
        engine->addCallback ("test", 0, 11.6);
    }

    RO& root() { return *engine->getRootObject(); }
    RO::TaivSpecialData& data() { return root().specialData; }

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

    TestEngineOwner owner;
    std::unique_ptr<TaivJavascriptEngine> engine;
};

/** Same kind and value, integers of 32 and 64 bits counting apart. */
inline ::testing::AssertionResult sameValue (const juce::var& actual, const juce::var& expected)
{
    const bool sameDouble = actual.isDouble() && expected.isDouble()
                         && (((double) actual == (double) expected)
                             || (std::isnan ((double) actual) && std::isnan ((double) expected)));

    if (sameDouble || RO::TypeEqualsOp::areTypeEqual (actual, expected))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "got " << actual.toString() << " ("
                                         << (actual.isInt() ? "int" : actual.isInt64() ? "int64" : actual.isDouble() ? "double"
                                             : actual.isBool() ? "bool" : actual.isString() ? "string" : actual.isVoid() ? "void"
                                             : actual.isUndefined() ? "undefined" : "other")
                                         << "), expected " << expected.toString();
}

} // namespace taiv::test
