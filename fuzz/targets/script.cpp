// Script text as a project carries it: compiled by the engine, then its
// callback run.
#include "fuzz/ScriptInput.h"

#include "scripting/engine/JavascriptEngineOwner.h"

#include <cstring>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_script
{
struct Owner : public taiv::JavascriptEngineOwner
{
    // Only "lib.js", which the third seed includes, has content here; any other name gives an
    // empty text.
    juce::String getEmbeddedScriptContent (const juce::String& name) const override
    {
        return name == "lib.js" ? "const var LIB = 3;\ninline function twice(x) { return x * 2; }" : "";
    }
};

int run (const uint8_t* data, size_t size)
{
    juce::String text;

    if (! taiv::fuzz::readScriptText (data, size, text))
        return 0;

    static Owner owner;
    // Built anew for each input, so the variables of one script do not reach the next. It takes a
    // pointer to the owner, which is static and so outlives it.
    taiv::TaivJavascriptEngine engine (&owner);
    // Comes before executeSnippet, which already runs the script's top-level code. The callback
    // depends on it too: test() in the last seed loops on while (true) with no exit of its own.
    taiv::fuzz::limitForFuzzing (engine);
    engine.addCallback ("test", 0, 11.6);

    if (engine.executeSnippet (text, true, "onInit").wasOk())
    {
        // Nothing reads this result afterwards, so a script error inside the callback does not
        // fail the run.
        auto result = juce::Result::ok();
        engine.runCallbackByIndex (1, &result);
    }

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    // By JavaScript's rules the third script returns twice(3) + 2 + 12 = 20, and the seventh maps
    // 5, 3, 4 to 120, 6, 24 and finds 6 at index 1.
    const char* scripts[] = {
        "var a = [1, 2.5, \"three\", {four: 4}];\nfunction test() { return a.clone()[3].four + a.length; }",
        "namespace N { const var k = 017; inline function f(x) { local y = x * 2; return y + k; } }\n"
        "function test() { return N.f(3) === 36 ? \"yes\" : 0x1F; }",
        "include(\"lib.js\");\nreg r = twice(LIB);\nfunction test() { return r + Math.max(1, 2) + parseInt(\"12\"); }",
        "var s = \"text\".toUpperCase() + String.fromCharCode(65);\nvar e = s.encrypt(\"key\");\n"
        "function test() { return e.decrypt(\"key\") == s && true === 1; }",
        "var b = Buffer.create(8);\nb[2] = 0.5;\nvar t = b.toBase64();\nfunction test() { return b.fromBase64(t); }",
        "var o = {a: 1, b: [1, {c: 2}]};\nvar j = JSON.stringify(o);\nfunction test() { return trace(o) == j ? 1.5e3 : .25; }",
        "const var f = function(x) { return x > 1 ? x * f(x - 1) : 1; };\nfunction test() { return [5, 3, 4].map(f).indexOf(6); }",
        "var n = 0;\nfor (i = 0; i < 4; i++) n += i;\nfunction test() { while (true) { n++; } }",
    };

    int index = 0;

    for (auto* s : scripts)
        sink ("script_" + juce::String (index++) + ".js", juce::MemoryBlock (s, std::strlen (s)));
}

TAIV_FUZZ_TARGET ("script", run, writeSeeds)
} // namespace fuzz_script
