// The script objects of one class take their methods from one table, made with
// the first object of the class: every later object, in any processor, has the
// same methods, and each method still acts on the object it is called on.

#include "tests/scripting/objects/ObjectsFixture.h"

#include "scripting/api/ScriptingApi.h"
#include "scripting/api/ScriptingApiFileSystem.h"
#include "scripting/engine/RootObject.h"
#include "scripting/objects/ScriptingEffect.h"
#include "scripting/objects/TimerObject.h"
#include "tests/support/CountingAllocator.h"

#include <vector>

namespace taiv::test
{
namespace
{
struct SharedMethodTables : public ObjectsFixture
{
    /** Compiles an onInit on a processor of its own; its results go to Globals too. */
    void compileOn (JavascriptMidiProcessor& p, const juce::String& onInit)
    {
        p.getSnippet (JMP::onInit)->replaceContentWithoutUndo (onInit);
        JavascriptProcessor::SnippetResult r { juce::Result::fail ("not completed"), -1 };
        p.compileScript ([&r] (const JavascriptProcessor::SnippetResult& result) { r = result; });
        pumpMessages();
        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    }

    ApiClass* object (const char* name) const { return globalObject<ApiClass> (name); }

    /** An API object that a processor's scripts reach by name ("Console"). */
    static ApiClass* apiObject (JavascriptMidiProcessor& p, const char* name)
    {
        auto& data = p.getScriptEngine()->getRootObject()->specialData;
        const auto index = data.getApiIndex (name);
        return index >= 0 ? data.apiObjects[index].get() : nullptr;
    }

    static juce::var call (ApiClass& o, const char* method, juce::Array<juce::var> args = {})
    {
        int slot = -1, numArgs = -1;
        EXPECT_TRUE (o.findFunction (method, slot, numArgs)) << method;
        return o.callFunction (slot, args.begin(), numArgs);
    }
};

TEST_F (SharedMethodTables, ObjectsOfAClassInTwoProcessorsHaveTheSameMethods)
{
    const char* made = "Globals.timer = Engine.createTimerObject();\n"
                       "Globals.laf = Content.createLocalLookAndFeel();\n"
                       "Globals.fx = Synth.getEffect(\"Seven\");\n";

    runInit (made);
    const ApiClass::Ptr firstTimer = object ("timer"), firstLaf = object ("laf"), firstFx = object ("fx");

    auto* other = addScriptProcessor<JavascriptMidiProcessor> ("Other");
    compileOn (*other, made);

    struct Pair { const char* name; ApiClass* first; ApiClass* second; };
    std::vector<Pair> pairs = { { "Timer", firstTimer.get(), object ("timer") },
                                { "LookAndFeel", firstLaf.get(), object ("laf") },
                                { "Effect", firstFx.get(), object ("fx") } };

    for (auto* name : { "Console", "Message", "Synth", "Settings", "Server", "FileSystem", "Math" })
        pairs.push_back ({ name, apiObject (*processor, name), apiObject (*other, name) });

    for (const auto& p : pairs)
    {
        SCOPED_TRACE (p.name);
        ASSERT_NE (p.first, nullptr);
        ASSERT_NE (p.second, nullptr);
        ASSERT_NE (p.first, p.second);

        juce::String all;

        for (int n = 0; n <= ApiClass::MaxArguments; ++n)
        {
            EXPECT_EQ (functionNames (*p.first, n), functionNames (*p.second, n)) << n << " arguments";
            all << functionNames (*p.first, n);
        }

        EXPECT_TRUE (all.isNotEmpty());
    }
}

TEST_F (SharedMethodTables, ALaterObjectMakesNoTableOfItsOwn)
{
    // The first object of each class made the table already (the interface's compile).
    compile();

    auto count = [] (auto make)
    {
        ScopedAllocationCounter counter;
        const ApiClass::Ptr o (make());
        return counter.getNumAllocations();
    };

    auto* owner = processor;
    const auto console = count ([owner] { return new ScriptingApi::Console (owner); });
    const auto message = count ([owner] { return new ScriptingApi::Message (owner); });
    const auto files = count ([owner] { return new ScriptingApi::FileSystem (owner); });

    // The object and its constants' block, if it has constants: a method table
    // of its own would be one block more.
    EXPECT_EQ (console, 1u);
    EXPECT_EQ (message, 2u);
    EXPECT_EQ (files, 2u);
}

TEST_F (SharedMethodTables, EachObjectsMethodsActOnItself)
{
    runInit ("Content.makeFrontInterface(600, 400);\n"
             "Globals.t1 = Engine.createTimerObject();\n"
             "Globals.t2 = Engine.createTimerObject();\n"
             "Globals.t1.startTimer(60000);\n"
             "Globals.i1 = Content.addImage(\"First\", 0, 0);\n"
             "Globals.i2 = Content.addImage(\"Second\", 0, 0);\n"
             "Globals.i1.setAlpha(0.25);\n"
             "Globals.b1 = Content.addButton(\"One\", 0, 0);\n"
             "Globals.b2 = Content.addButton(\"Two\", 0, 0);\n");

    // Not due while the test looks (a tick without a callback stops the
    // timer), however slow the machine.
    auto* t1 = globalObject<ScriptingObjects::TimerObject> ("t1");
    auto* t2 = globalObject<ScriptingObjects::TimerObject> ("t2");
    ASSERT_NE (t1, nullptr);
    ASSERT_NE (t2, nullptr);
    EXPECT_TRUE (t1->isTimerRunning());
    EXPECT_FALSE (t2->isTimerRunning());
    EXPECT_TRUE ((bool) call (*t1, "isTimerRunning"));
    EXPECT_FALSE ((bool) call (*t2, "isTimerRunning"));
    t1->stopTimer();

    auto* i1 = object ("i1");
    auto* i2 = object ("i2");
    ASSERT_NE (i1, nullptr);
    ASSERT_NE (i2, nullptr);
    EXPECT_EQ ((double) call (*i1, "get", { "alpha" }), 0.25);
    EXPECT_EQ ((double) call (*i2, "get", { "alpha" }), 1.0);
    call (*i2, "setAlpha", { 0.5 });
    EXPECT_EQ ((double) call (*i1, "get", { "alpha" }), 0.25);
    EXPECT_EQ ((double) call (*i2, "get", { "alpha" }), 0.5);

    // A method the class adds to its components' shared ones reaches each button.
    for (auto* name : { "b1", "b2" })
    {
        auto* b = object (name);
        ASSERT_NE (b, nullptr) << name;
        int slot = -1, numArgs = -1;
        EXPECT_TRUE (b->findFunction ("setPopupData", slot, numArgs)) << name;
        EXPECT_TRUE (b->findFunction ("setValue", slot, numArgs)) << name;
    }
}

} // namespace
} // namespace taiv::test
