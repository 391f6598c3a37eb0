/*
 * Exercises the engine from outside: compiling snippets, running callbacks by index, composing
 * error and call stack reports, handling breakpoints, answering watch queries, running
 * optimisation passes and shutting down. Tests mostly compile through a ScriptHarness, which
 * registers the callbacks onInit and test, so test has index 1 and the first callback a test adds
 * has index 2. BreakApi lets script code throw a breakpoint with a known position, which then
 * comes back as a failed result, a listener call and values in the root object. The last tests
 * guard limits: allocations, parameter count and nesting depth.
 */
#include "tests/scripting/ScriptHarness.h"

namespace taiv::test
{
namespace
{

using Breakpoint = TaivJavascriptEngine::Breakpoint;

/** Throws a breakpoint with index 2 at line 5, column 3 when called. */
struct BreakApi : public ApiClass
{
    BreakApi() : ApiClass (0)
    {
        addFunction ("stop", [] (ApiClass*) -> juce::var
        {
            Breakpoint bp;
            // The index counts from 0 and the message from 1, so this one is reported as
            // Breakpoint 3.
            bp.index = 2;
            bp.lineNumber = 5;
            bp.columnNumber = 3;
            bp.charIndex = 40;
            throw bp;
        });
    }

    juce::Identifier getObjectName() const override { return "Debug"; }
};

struct CountingListener : public Breakpoint::Listener
{
    void notifyBreakpointHit (int index) override { hits.add (index); }
    juce::Array<int> hits;
};

TEST (Engine, HiddenWatchNamesAreBuiltOnce)
{
    TestEngineOwner owner;
    TaivJavascriptEngine first (&owner);
    auto names = TaivJavascriptEngine::getHiddenWatchNames();
    // Built between two reads of the names: a list that grew with each engine would differ from
    // the copy taken before.
    TaivJavascriptEngine second (&owner);

    EXPECT_EQ (TaivJavascriptEngine::getHiddenWatchNames(), names);
    EXPECT_EQ (names.size(), 18);
    EXPECT_EQ (names.getFirst().toString(), "exec");
    EXPECT_EQ (names.getLast().toString(), "include");
}

TEST (Engine, RunCallbackByIndex)
{
    ScriptHarness h;
    auto untouched = juce::Result::fail ("untouched");

    // The harness registers indices 0 and 1, so 2 is out of range. The call gives void and does
    // not touch the result, so a caller cannot take an ok result as proof that something ran.
    EXPECT_TRUE (h.engine->runCallbackByIndex (2, &untouched).isVoid());
    EXPECT_EQ (untouched.getErrorMessage(), "untouched");

    // Registered, never defined.
    EXPECT_TRUE (h.engine->runCallbackByIndex (1, &untouched).isVoid());
    EXPECT_EQ (untouched.getErrorMessage(), "untouched");

    ASSERT_TRUE (h.compile ("var x = 1;").wasOk());
    auto r = juce::Result::fail ("untouched");
    // A body that ran without a return gives undefined, whereas a callback that did not run gives
    // void. The run also replaces the earlier failure in r with ok.
    EXPECT_TRUE (h.engine->runCallbackByIndex (1, &r).isUndefined());
    EXPECT_TRUE (r.wasOk());

    ASSERT_TRUE (h.compile ("return 5;").wasOk());
    EXPECT_TRUE (sameValue (h.engine->runCallbackByIndex (1, nullptr), (juce::int64) 5));

    // A later definition with an empty body makes the callback undefined again.
    ASSERT_TRUE (h.compile ("").wasOk());
    EXPECT_FALSE (h.data().findCallback ("test")->defined);
    EXPECT_TRUE (h.engine->runCallbackByIndex (1, nullptr).isVoid());
}

TEST (Engine, TopLevelCodeRunsInTheRootScope)
{
    ScriptHarness h;
    ASSERT_TRUE (h.engine->executeSnippet ("var a = 1 + 2; var b = a * 2, c;", true, "onInit").wasOk());
    EXPECT_TRUE (sameValue (h.root().getProperty ("b"), (juce::int64) 6));
    EXPECT_TRUE (h.root().getProperty ("c").isUndefined());

    // A return at the top level has no slot and ends the program.
    ASSERT_TRUE (h.engine->executeSnippet ("var d = 1; return 7; d = 2;", true, "onInit").wasOk());
    EXPECT_TRUE (sameValue (h.root().getProperty ("d"), (juce::int64) 1));
}

TEST (Engine, CompileFailuresGiveTheBareMessage)
{
    ScriptHarness h;

    struct Case { const char* code; const char* message; };

    // The messages carry neither a line nor the callback's name, unlike the errors raised while a
    // callback runs.
    const Case cases[] = {
        { "var x = ;", "Found ';' when expecting an expression" },
        { "# x", "Found '#' when expecting a statement" },
        { "var x = new Foo();", "new is not supported anymore" },
        { "}", "Found '}' when expecting a statement" },
        { "var a = [1, 2", "Found eof when expecting ','" },
    };

    for (auto& c : cases)
        EXPECT_EQ (h.engine->executeSnippet (c.code, true, "onInit").getErrorMessage(), c.message) << c.code;
}

TEST (Engine, ConsoleExpressionsAreDropped)
{
    ScriptHarness h;
    // Console is an ordinary number here, so multiplying it by a text would raise an error if the
    // statement were evaluated. The run succeeds only because the statement is dropped.
    h.root().setProperty ("Console", 5);
    auto o = h.run ("var x = 1; Console * \"would fail\"; Console.x; return x;");
    ASSERT_FALSE (o.failed) << o.error;
    EXPECT_TRUE (sameValue (o.value, (juce::int64) 1));
}

TEST (Engine, ErrorReportTexts)
{
    ScriptHarness h;
    h.engine->addCallback ("onControl", 2, 11.6);

    RO::Error e;
    e.lineNumber = 2;
    e.columnNumber = 7;
    e.message = "bad";

    EXPECT_EQ (h.root().composeErrorText (e, "onControl"), "onControl() - Line 2, column 7: bad ");
    // onInit is a registered callback and still gets no prefix, just like a name that is no
    // callback at all.
    EXPECT_EQ (h.root().composeErrorText (e, "onInit"), "Line 2, column 7: bad ");
    EXPECT_EQ (h.root().composeErrorText (e, "notACallback"), "Line 2, column 7: bad ");

    // A position in another file replaces the callback's name, and the column is left out.
    auto inFile = e;
    inFile.externalLocation = "Scripts/helper.js";
    inFile.lineNumber = 12;
    EXPECT_EQ (inFile.getLocationText(), "Scripts/helper.js (12)");
    EXPECT_EQ (h.root().composeErrorText (inFile, "onControl"), "Scripts/helper.js (12): bad ");

    // An external location that names a callback is not taken for a file, so the line and column
    // are kept.
    auto inCallback = e;
    inCallback.externalLocation = "onNoteOn()";
    EXPECT_EQ (inCallback.getLocationText(), "Line 2, column 7");

    // With the call stack enabled the message comes first and the position moves to a line of its
    // own below it.
    h.root().callStackEnabled = true;
    EXPECT_EQ (h.root().composeErrorText (e, "onControl"), "bad \n:\t\t\tonControl() - Line 2, column 7\t\n");
}

TEST (Engine, CallStackReportWalksTheEntriesAndEmptiesThem)
{
    ScriptHarness h;
    h.root().callStackEnabled = true;

    RO::CallStackEntry entry;
    entry.functionName = "helper";
    entry.callLocation = RO::SourceLocation ("a\nb\n  helper();", {});
    entry.callLocation.location = entry.callLocation.program.getCharPointer() + 6;
    h.root().callStack.add (entry);

    RO::Error e;
    e.lineNumber = 9;
    e.columnNumber = 2;
    e.message = "bad";

    // Positions shift by one level. The error's own position goes with helper, the innermost
    // function, and the place where helper was called goes with test.
    EXPECT_EQ (h.root().composeErrorText (e, "test"),
               "bad \n:\t\t\thelper() - Line 9, column 2\t\n:\t\t\ttest() - Line 3, column 3\t\n");
    // Composing the report uses up the stack, so the entries do not turn up again in the next
    // error's report.
    EXPECT_TRUE (h.root().callStack.isEmpty());

    // An entry that names a callback ends the report there.
    RO::CallStackEntry cbEntry;
    cbEntry.functionName = "test";
    h.root().callStack.add (cbEntry);
    // The name test appears once: the entry for the callback closes the report, and the second
    // argument adds no further line.
    EXPECT_EQ (h.root().composeErrorText (e, "test"), "bad \n:\t\t\ttest() - Line 9, column 2\t\n");
}

TEST (Engine, RunTimeErrorsCarryTheReportText)
{
    ScriptHarness h;
    EXPECT_EQ (h.errorOf ("var a = 1;\n  a = a * \"x\";"), "test() - Line 3, column 14: '*' is not allowed on the String type ");

    h.root().callStackEnabled = true;
    EXPECT_EQ (h.errorOf ("var a = 1;\n  a = a * \"x\";"),
               "'*' is not allowed on the String type \n:\t\t\ttest() - Line 3, column 14\t\n");
}

TEST (Engine, BreakpointsInCallbacks)
{
    ScriptHarness h;
    juce::ReferenceCountedObjectPtr<BreakApi> api (new BreakApi());
    h.engine->addApiObject (api.get());
    h.engine->addCallback ("onControl", 2, 11.6);
    // Makes l a local of the callback, so that the script's plain assignment lands there and is
    // published under locals.
    h.data().findCallback ("onControl")->locals.set ("l", juce::var());

    CountingListener listener;
    h.engine->addBreakpointListener (&listener);

    {
        // Destroyed while still registered. The engine has to notice this by itself, since calling
        // it at the breakpoint would reach an object that no longer exists.
        CountingListener gone;
        h.engine->addBreakpointListener (&gone);
    }

    ASSERT_TRUE (h.engine->executeSnippet ("function onControl(c, v) { l = 3; Debug.stop(); }", false, "onControl").wasOk());

    auto* cb = h.data().findCallback ("onControl");
    // The host puts the arguments into the callback before the run. They are handed to the script
    // as c and v.
    cb->parameterValues[0] = "knob";
    cb->parameterValues[1] = 0.5;

    auto r = juce::Result::ok();
    EXPECT_TRUE (h.engine->runCallbackByIndex (2, &r).isVoid());
    // To the caller a breakpoint is a failed run: the value is void and the error text carries the
    // breakpoint's number and position.
    EXPECT_EQ (r.getErrorMessage(), "onControl() - Line 5, column 3: Breakpoint 3 was hit ");
    EXPECT_EQ (listener.hits, juce::Array<int> ({ 2 }));

    // The arguments and locals at the stop stay readable as two objects in the root, after the run
    // itself has ended.
    auto args = h.root().getProperty ("args");
    EXPECT_EQ (args["c"].toString(), "knob");
    EXPECT_TRUE (sameValue (args["v"], 0.5));
    EXPECT_TRUE (sameValue (h.root().getProperty ("locals")["l"], (juce::int64) 3));
    // The arguments are cleared even when a breakpoint cuts the run short, so the host must set
    // them again before the next run.
    EXPECT_TRUE (cb->parameterValues[0].isVoid());
}

TEST (Engine, BreakpointsWhileCompilingNameOnInit)
{
    ScriptHarness h;
    juce::ReferenceCountedObjectPtr<BreakApi> api (new BreakApi());
    h.engine->addApiObject (api.get());

    CountingListener listener;
    h.engine->addBreakpointListener (&listener);

    // Without a callback name the report starts at the line, as it does for onInit.
    auto r = h.engine->executeSnippet ("Debug.stop();", true, {});
    EXPECT_EQ (r.getErrorMessage(), "Line 5, column 3: Breakpoint 3 was hit ");
    EXPECT_EQ (listener.hits, juce::Array<int> ({ 2 }));
}

TEST (Engine, ABreakpointInAnInlineFunctionPublishesItsArguments)
{
    ScriptHarness h;
    juce::ReferenceCountedObjectPtr<BreakApi> api (new BreakApi());
    h.engine->addApiObject (api.get());

    // The function's scope is made when the breakpoint passes through it.
    auto r = h.engine->executeSnippet ("inline function f(a) { local l = a * 2; Debug.stop(); }\nf(7);", true, {});
    EXPECT_TRUE (r.getErrorMessage().contains ("Breakpoint 3 was hit")) << r.getErrorMessage();
    EXPECT_TRUE (sameValue (h.root().getProperty ("args")["a"], (juce::int64) 7)) << juce::JSON::toString (h.root().getProperty ("args"));
    // The local was set from the argument before the stop, 7 * 2 = 14, so the published value is
    // the one at the breakpoint.
    EXPECT_TRUE (sameValue (h.root().getProperty ("locals")["l"], (juce::int64) 14)) << juce::JSON::toString (h.root().getProperty ("locals"));
}

TEST (Engine, PublishingABreakpointScopeSkipsThis)
{
    ScriptHarness h;
    Breakpoint bp;
    bp.localScope = new juce::DynamicObject();
    bp.localScope->setProperty ("this", 1);
    bp.localScope->setProperty ("value", 2);

    h.root().publishBreakpointScope (bp);
    EXPECT_FALSE (h.root().hasProperty ("this"));
    EXPECT_TRUE (sameValue (h.root().getProperty ("value"), 2));
    // Publishing takes the scope away from the breakpoint. Code that still needs it afterwards has
    // to keep its own reference.
    EXPECT_EQ (bp.localScope, nullptr);

    Breakpoint first;
    first.index = 0;
    EXPECT_EQ (RO::Error::fromBreakpoint (first).message, "Breakpoint 1 was hit");
}

TEST (Engine, CallbackDebugDescription)
{
    ScriptHarness h;
    h.engine->addCallback ("onNoteOn", 0, 11.6);
    h.engine->addCallback ("onNoteOn", 1, 11.6);
    h.engine->addCallback ("onControl", 2, 11.6);

    auto* noteOn = h.data().findCallback ("onNoteOn");
    // The harness's two callbacks come first, so index 2 is the first onNoteOn. Adding the name
    // again must not change what a lookup finds.
    EXPECT_EQ (noteOn, h.data().callbacks[2].get());
    EXPECT_EQ (noteOn->getDebugName(), "onNoteOn()");
    EXPECT_EQ (noteOn->getDebugDataType(), "Callback");
    EXPECT_EQ (noteOn->getDebugValue(), "0.00%");
    EXPECT_EQ (noteOn->getObjectName().toString(), "onNoteOn");

    auto* control = h.data().findCallback ("onControl");
    for (auto* n : { "a", "b", "c" })
        control->locals.set (n, juce::var());

    // Two parameters and three locals make five children.
    EXPECT_EQ (control->getNumChildElements(), 5);

    // A third argument of zero must still give a proper percentage.
    h.engine->addCallback ("early", 0, 0.0);
    EXPECT_EQ (h.data().findCallback ("early")->getDebugValue(), "0.00%");
    // Before a first run a parameter is undefined. After a run it is void, as the breakpoint test
    // shows.
    EXPECT_TRUE (control->parameterValues[0].isUndefined());
}

TEST (Engine, WatchHelpers)
{
    ScriptHarness h;
    ASSERT_TRUE (h.engine->executeSnippet ("var x = 3;", true, "onInit").wasOk());

    EXPECT_EQ (h.engine->getWatchTooltip ("x"), "x: 3");
    EXPECT_EQ (h.engine->getWatchTooltip ("5"), "");
    // The expression fails when evaluated, and the failure shows only as an empty tooltip.
    EXPECT_EQ (h.engine->getWatchTooltip ("x * \"a\""), "");

    juce::Colour colour;
    char letter = 0;
    h.engine->getWatchTypeBadge (1, colour, letter);
    EXPECT_EQ (letter, 'V');
    // The cast picks the overload that takes the alpha as a byte; the other takes a float from 0
    // to 1. The change of brightness has to keep that alpha.
    EXPECT_EQ (colour, juce::Colours::cyan.withAlpha ((juce::uint8) 0x99).withBrightness (0.8f));
    EXPECT_EQ (colour.getAlpha(), 0x99);

    h.engine->getWatchTypeBadge (7, colour, letter);
    EXPECT_EQ (letter, 'F');
    // Kind 9 gets the same letter as kind 1.
    h.engine->getWatchTypeBadge (9, colour, letter);
    EXPECT_EQ (letter, 'V');
}

/** A watch entry that stands for one object under a name. */
struct NamedEntry : public DebugInformationBase
{
    NamedEntry (const juce::String& n, DebugableObjectBase* o) : name (n), object (o) {}
    juce::String getTextForName() const override { return name; }
    DebugableObjectBase* getObject() override { return object; }
    const DebugableObjectBase* getObjectConst() const override { return object; }

    juce::String name;
    // Not owned: whoever makes the entry has to keep the object alive for as long as the entry is
    // used.
    DebugableObjectBase* object;
};

TEST (Engine, WatchObjects)
{
    ScriptHarness h;
    // Two callbacks serve as the objects behind the entries Array and String. Only their identity
    // matters, so that a query's answer can be traced to one entry.
    auto* arrayDoc = h.data().findCallback ("onInit");
    auto* stringDoc = h.data().findCallback ("test");
    juce::ReferenceCountedObjectPtr<RO::Callback> callbackObject (new RO::Callback ("held", 0, 1.0));
    h.root().setProperty ("cb", juce::var (callbackObject.get()));
    h.root().setProperty ("list", juce::var (juce::Array<juce::var> { 1 }));

    h.data().watchEntries.add (new NamedEntry ("Array", arrayDoc));
    h.data().watchEntries.add (new NamedEntry ("String", stringDoc));
    EXPECT_EQ (h.engine->getNumWatchEntries(), 2);
    EXPECT_EQ (h.engine->getWatchEntry (2), nullptr);

    EXPECT_EQ (h.engine->getWatchObject (""), nullptr);
    EXPECT_EQ (h.engine->getWatchObject ("String"), stringDoc);
    // An array or a text has no debug object of its own, so the entry named Array or String
    // answers for it. A value that is such an object, like cb, answers for itself, and a number
    // gives null.
    EXPECT_EQ (h.engine->getWatchObject ("list"), arrayDoc);
    EXPECT_EQ (h.engine->getWatchObject ("\"text\""), stringDoc);
    EXPECT_EQ (h.engine->getWatchObject ("cb"), callbackObject.get());
    EXPECT_EQ (h.engine->getWatchObject ("5"), nullptr);
    EXPECT_EQ (h.engine->getWatchObject ("1 * \"a\""), nullptr);

    // An entry that stands for nothing answers with its defaults.
    NamedEntry empty ("gone", nullptr);
    EXPECT_EQ (empty.getTextForValue(), "empty");
    EXPECT_EQ (empty.getTextForType(), "undefined");
    EXPECT_EQ (empty.getTextForDataType(), "unknown");
    EXPECT_EQ (empty.getNumChildElements(), 0);
    EXPECT_EQ (empty.getChildElement (0), nullptr);
    EXPECT_TRUE (empty.isWatchable());

    // With an object behind it, the entry takes its type and value texts from that object instead
    // of the defaults.
    NamedEntry callbackEntry ("held", callbackObject.get());
    EXPECT_EQ (callbackEntry.getTextForType(), "Callback");
    EXPECT_EQ (callbackEntry.getTextForValue(), "0.00%");

    h.engine->clearWatchEntries();
    EXPECT_EQ (h.engine->getNumWatchEntries(), 0);
}

/** Replaces every literal 1 by a literal 2. */
struct OnesToTwos : public RO::OptimizationPass
{
    juce::String getPassName() const override { return "Ones to twos"; }

    // A pass answers with the node that is to stand in the tree: the same pointer keeps the
    // statement, another one replaces it and is counted in the report.
    RO::Statement* optimiseStatement (RO::Statement*, RO::Statement* s) override
    {
        // equals() compares the numbers and not their types, so it also matches a literal that is
        // held as a 64-bit integer.
        if (auto* l = dynamic_cast<RO::LiteralValue*> (s))
            if (l->value.equals (1))
                return new RO::LiteralValue (l->location, 2);

        return s;
    }
};

// Shows that a pass which replaces nothing still gets its line in the report, with a count of 0.
struct NoChange : public RO::OptimizationPass
{
    juce::String getPassName() const override { return "Nothing"; }
    RO::Statement* optimiseStatement (RO::Statement*, RO::Statement* s) override { return s; }
};

TEST (Engine, OptimisationReport)
{
    ScriptHarness h;
    // A text set beforehand shows that compiling without any passes leaves the report alone.
    h.owner.setOptimisationReport ("earlier");
    ASSERT_TRUE (h.compile ("return 1 + 1;").wasOk());
    EXPECT_EQ (h.owner.getOptimisationReport(), "earlier");

    h.data().optimizations.add (new OnesToTwos());
    h.data().optimizations.add (new NoChange());
    ASSERT_TRUE (h.compile ("return 1 + 1;").wasOk());

    auto lines = juce::StringArray::fromLines (h.owner.getOptimisationReport());
    // One line for each pass in the order they were added, then the duration, whose number varies
    // and is left unchecked.
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[0], "Ones to twos: 2");
    EXPECT_EQ (lines[1], "Nothing: 0");
    EXPECT_TRUE (lines[2].startsWith ("Optimization Duration: "));
    EXPECT_TRUE (lines[2].endsWith ("ms"));

    // The changed tree is what runs: both literals became 2, so the sum is 4.
    EXPECT_TRUE (sameValue (h.engine->runCallbackByIndex (1, nullptr), (juce::int64) 4));
}

TEST (Engine, DestructionReleasesApiObjectsAndWeakReferences)
{
    TestEngineOwner owner;
    auto engine = std::make_unique<TaivJavascriptEngine> (&owner);
    juce::ReferenceCountedObjectPtr<ApiClass> api (new BreakApi());
    engine->addApiObject (api.get());
    // One reference is the test's own pointer and the other is the engine's, which must be given
    // back when the engine goes.
    EXPECT_EQ (api->getReferenceCount(), 2);

    juce::WeakReference<TaivJavascriptEngine> weak (engine.get());
    engine.reset();

    EXPECT_EQ (api->getReferenceCount(), 1);
    EXPECT_EQ (weak.get(), nullptr);
}

} // namespace
} // namespace taiv::test

namespace taiv::test
{
namespace
{

/** Stands for a background task that must stop before the engine's data goes. */
struct ShutdownWatcher
{
    juce::Array<bool> received;
    JUCE_DECLARE_WEAK_REFERENCEABLE (ShutdownWatcher)
};

TEST (Engine, DestructorSendsTheShutdownFirst)
{
    TestEngineOwner owner;
    // Declared before the engine because the engine's destructor still calls it.
    ShutdownWatcher watcher;
    auto engine = std::make_unique<TaivJavascriptEngine> (&owner);

    engine->shutdownBroadcaster.addListener (watcher, [] (ShutdownWatcher& w, bool value) { w.received.add (value); });
    // Adding a listener calls it at once with the present state, so false arrives before any
    // shutdown.
    EXPECT_EQ (watcher.received, juce::Array<bool> ({ false }));

    engine.reset();
    EXPECT_EQ (watcher.received, juce::Array<bool> ({ false, true }));
}

} // namespace
} // namespace taiv::test

#include "tests/support/CountingAllocator.h"

namespace taiv::test
{
namespace
{

struct AddApi : public ApiClass
{
    AddApi() : ApiClass (0)
    {
        addFunction ("add", [] (ApiClass*, const juce::var& a, const juce::var& b) -> juce::var { return (int) a + (int) b; });
    }

    juce::Identifier getObjectName() const override { return "Maths"; }
};

TEST (Engine, RunningACallbackOnNumbersNeverAllocates)
{
    ScriptHarness h;
    juce::ReferenceCountedObjectPtr<AddApi> api (new AddApi());
    h.engine->addApiObject (api.get());
    h.engine->addCallback ("onNoteOn", 2, 11.6);
    h.data().registers.addRegister ("r", 0);
    h.data().constObjects.set ("K", 3);

    ASSERT_TRUE (h.engine->executeSnippet ("function onNoteOn(a, b) { r = Maths.add(r, a * b + K); if (r > 100) return -1; return r; }",
                                           false, "onNoteOn").wasOk());

    // The lookup and the result variables stand outside the counted block, so that only setting
    // the arguments and running the callback are measured.
    auto* cb = h.data().findCallback ("onNoteOn");
    auto r = juce::Result::ok();
    juce::var result;

    {
        ScopedAllocationCounter counter;

        // With b = 2 and K = 3, each round adds 2 * i + 3 to the register: 3, 8, 15 and at last
        // 24. The register keeps its value between runs, and the limit of 100 is not reached.
        for (int i = 0; i < 4; ++i)
        {
            cb->parameterValues[0] = i;
            cb->parameterValues[1] = 2;
            result = h.engine->runCallbackByIndex (2, &r);
        }

        EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    }

    EXPECT_TRUE (r.wasOk());
    EXPECT_TRUE (sameValue (result, 24));
}

TEST (Engine, CallbacksHaveAtMostFourParameters)
{
    ScriptHarness h;
    h.engine->addCallback ("wide", 6, 11.6);
    // Six parameters were asked for and four are kept, so a definition with four has to match.
    EXPECT_EQ (h.data().findCallback ("wide")->numParameters, 4);
    EXPECT_TRUE (h.engine->executeSnippet ("function wide(a, b, c, d) { return d; }", false, "wide").wasOk());
}

TEST (Engine, DeepNestingFailsInsteadOfExhaustingTheStack)
{
    ScriptHarness h;
    const auto expected = "Script nested too deeply: more than 500 levels";

    // The parentheses are left open on purpose: the depth limit has to stop the parser long before
    // it reaches the end and misses them.
    EXPECT_EQ (h.engine->executeSnippet ("var x = " + juce::String::repeatedString ("(", 100000) + "1;", true, {}).getErrorMessage(), expected);
    // The space keeps two signs from being read as one decrement operator.
    EXPECT_EQ (h.engine->executeSnippet ("var x = " + juce::String::repeatedString ("- ", 100000) + "1;", true, {}).getErrorMessage(), expected);
    EXPECT_EQ (h.engine->executeSnippet (juce::String::repeatedString ("{", 100000), true, {}).getErrorMessage(), expected);
    // A chain of operators opens no bracket, yet it has to count towards the same limit.
    EXPECT_EQ (h.engine->executeSnippet ("var x = 1" + juce::String::repeatedString (" << 1", 100000) + ";", true, {}).getErrorMessage(), expected);

    // Ordinary nesting is untouched.
    EXPECT_TRUE (h.engine->executeSnippet ("var x = " + juce::String::repeatedString ("(", 100) + "1"
                                           + juce::String::repeatedString (")", 100) + ";", true, {}).wasOk());
}

} // namespace
} // namespace taiv::test
