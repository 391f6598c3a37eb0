/*
 * Checks the list of watch entries that the script engine offers a debugger: order, kinds, names,
 * value texts and children, and what an entry answers once its source is gone. Some tests fill a
 * ScriptHarness engine by hand, rebuild the list and read it by index, so the expected indices
 * depend on everything listed before them. Others build single entries around a value without an
 * engine. The later tests check that tooltips refuse expressions that would run code, and that a
 * published breakpoint scope reaches the list, even while another thread is publishing.
 */
#include "tests/scripting/builtins/BuiltinsHarness.h"
#include "scripting/engine/builtins/ManualDebugObject.h"

#include <atomic>
#include <thread>

namespace taiv::test
{
namespace
{

// Has no constants or functions of its own. Its entry is listed under the text getObjectName()
// returns, not under the type's name.
struct NamedApi : public ApiClass
{
    NamedApi() : ApiClass (0) {}
    juce::Identifier getObjectName() const override { return "Engine2"; }
};

TEST (WatchEntries, OrderAndKindsAfterACompile)
{
    ScriptHarness h;
    auto& data = h.data();
    data.constObjects.set ("A", 1);
    data.constObjects.set ("B", 2);
    data.registers.addRegister ("r", 3);
    h.engine->addApiObject (new NamedApi());

    juce::DynamicObject::Ptr globals (new juce::DynamicObject());
    globals->setProperty ("shared", 4);
    h.engine->attachGlobals (globals.get());

    h.root().setProperty ("three", 3);
    h.root().setMethod ("visibleMethod", [] (const juce::var::NativeFunctionArgs&) { return juce::var(); });
    h.engine->rebuildDebugInformation();

    juce::StringArray names;
    juce::Array<int> kinds;

    for (int i = 0; i < h.engine->getNumWatchEntries(); ++i)
    {
        auto e = h.engine->getWatchEntry (i);
        names.add (e->getTextForName());
        kinds.add (e->getType());
    }

    // Constants come first, then the register, the API objects, the globals, the root's properties
    // and last g and event. Within the root, the names set above follow Array and String, and the
    // method has kind 1 where the values have kind 7. No callback is listed, as none has a body
    // yet.
    EXPECT_EQ (names.joinIntoString (","), "A,B,r,Math,Engine2,shared,Array,String,three,visibleMethod,g,event");
    EXPECT_EQ (kinds, juce::Array<int> ({ 2, 2, 0, 6, 6, 4, 7, 7, 7, 1, 0, 2 }));

    auto three = h.engine->getWatchEntry (8);
    EXPECT_EQ (three->getTextForValue(), "3");
    EXPECT_EQ (three->getTextForType(), "int");

    // Entries read the current value.
    h.data().registers.addRegister ("r", 9);
    // No rebuild comes before this read. Adding r again changes its value and leaves it at index
    // 2, and the entry built when r was 3 must answer 9.
    EXPECT_EQ (h.engine->getWatchEntry (2)->getTextForValue(), "9");

    // Held past the engine's end: the entry must then answer with the text of a void value instead
    // of reaching for registers that are gone.
    auto kept = h.engine->getWatchEntry (2);
    three = nullptr; // it keeps the root object alive
    h.engine.reset();
    EXPECT_EQ (kept->getTextForValue(), juce::var().toString());
}

TEST (WatchEntries, DefinedCallbacksOnly)
{
    ScriptHarness h;
    ASSERT_TRUE (h.compile ("return 1;").wasOk());
    h.engine->rebuildDebugInformation();

    DebugInformationBase::Ptr callbackEntry;

    for (int i = 0; i < h.engine->getNumWatchEntries(); ++i)
        if (h.engine->getWatchEntry (i)->getType() == 5)
        {
            // Holds for the first entry of kind 5 only, so a second one, such as the harness's
            // onInit without a body, fails here.
            EXPECT_EQ (callbackEntry, nullptr) << "only the defined callback";
            callbackEntry = h.engine->getWatchEntry (i);
        }

    ASSERT_NE (callbackEntry, nullptr);
    EXPECT_EQ (callbackEntry->getTextForName(), "test()");
    EXPECT_EQ (callbackEntry->getTextForType(), "Callback");
}

TEST (WatchEntries, ValueTexts)
{
    // Void and undefined share one text, and so do both integer widths.
    const std::pair<juce::var, const char*> types[] = {
        { 1.5, "double" }, { true, "bool" }, { makeArray ({}), "Array" }, { juce::var::undefined(), "undefined" },
        { juce::var(), "undefined" }, { 3, "int" }, { (juce::int64) 3, "int" }, { "t", "String" },
        { juce::var (new juce::DynamicObject()), "Object" }, { juce::var (new juce::VariantBuffer (4)), "Buffer" },
    };

    for (auto& t : types)
        EXPECT_EQ (varTypeText (t.first), t.second) << t.first.toString();

    // Five elements show as the first four and a mark for the rest. The inner array counts as one
    // element and is written out in full.
    EXPECT_EQ (varValueText (makeArray ({ 1, makeArray ({ 2 }), 3, 4, 5 })), "[1, [2], 3, 4, (...)]");
    EXPECT_EQ (varValueText (makeArray ({})), "[]");
}

TEST (WatchEntries, LambdaChildren)
{
    // The getter keeps its own var, so an object passed in stays alive as long as the entry does
    // and is shared with the test, not copied. Kind 7 is that of the root's values.
    auto entry = [] (const juce::var& v, const char* name)
    {
        return DebugInformationBase::Ptr (new LambdaValueInformation ([v] { return v; }, juce::Identifier (name), {}, 7, {}));
    };

    juce::Array<juce::var> big;
    big.resize (200);
    // A long array is cut, here from 200 elements to 128 children. A buffer is not: 1024 samples
    // give no children at all, while 512 give one each.
    EXPECT_EQ (entry (big, "x")->getNumChildElements(), 128);
    EXPECT_EQ (entry (juce::var (new juce::VariantBuffer (1024)), "x")->getNumChildElements(), 0);

    auto buffer = entry (juce::var (new juce::VariantBuffer (512)), "x");
    ASSERT_EQ (buffer->getNumChildElements(), 512);
    // An element's name carries a placeholder for the parent, unlike an object's property, which
    // is named with the entry's own name, as in x.a.
    EXPECT_EQ (buffer->getChildElement (511)->getTextForName(), "%PARENT%[511]");

    auto o = juce::var (new juce::DynamicObject());
    o.getDynamicObject()->setProperty ("a", 1);
    o.getDynamicObject()->setProperty ("b", 2);
    auto objectEntry = entry (o, "x");
    ASSERT_EQ (objectEntry->getNumChildElements(), 2);
    EXPECT_EQ (objectEntry->getChildElement (0)->getTextForName(), "x.a");
    auto childB = objectEntry->getChildElement (1);
    EXPECT_EQ (childB->getTextForName(), "x.b");
    EXPECT_EQ (childB->getTextForValue(), "2");

    // The variable o still holds the object, so the value is lost because the parent entry is
    // gone, not the data.
    objectEntry = nullptr;
    EXPECT_EQ (childB->getTextForValue(), juce::var().toString());

    // Asking a plain number for a child gives a stand-by entry with default texts, not null.
    auto plain = entry (5, "n")->getChildElement (0);
    EXPECT_EQ (plain->getTextForName(), "undefined");
    EXPECT_EQ (plain->getTextForValue(), "empty");
}

TEST (WatchEntries, GlobalsNamedBufferAreNotWatchable)
{
    juce::DynamicObject::Ptr g (new juce::DynamicObject());
    g->setProperty ("Buffer", 1);
    // The property exists and holds an ordinary number. Kind 4 is that of the globals in the first
    // test.
    DynamicObjectDebugInformation e (g.get(), "Buffer", 4);
    EXPECT_FALSE (e.isWatchable());
}

TEST (DocumentedObjects, EventAndGraphics)
{
    ManualEventObject event;
    EXPECT_EQ (event.getNumChildElements(), 19);
    auto first = event.getChildElement (0);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getTextForName(), "event.mouseDownX");
    EXPECT_EQ (first->getTextForType(), "int");
    EXPECT_EQ (first->getCategory(), "Event Callback property");
    EXPECT_EQ (first->getType(), 2);
    EXPECT_EQ (event.getChildElement (18)->getTextForName(), "event.ctrlDown");
    EXPECT_EQ (event.getChildElement (18)->getTextForType(), "bool");
    // One past the last of the 19 children, 0 to 18, gives null here.
    EXPECT_EQ (event.getChildElement (19), nullptr);

    // The lookup takes the bare name, while the child's own text has the prefix, as in
    // event.mouseDownX.
    auto result = event.getChildElementByName ("result");
    EXPECT_EQ (result->getTextForType(), "int");
    EXPECT_EQ (result->getDescription().getText(), "\nthe result of the popup menue");
    EXPECT_EQ (event.getChildElementByName ("nothing"), nullptr);

    juce::Array<juce::Identifier> constants;
    event.getAllConstants (constants);
    EXPECT_EQ (constants.size(), 19);
    EXPECT_EQ (constants[2].toString(), "x");

    ManualGraphicsObject graphics;
    juce::Array<juce::Identifier> functions;
    graphics.getAllFunctionNames (functions);
    EXPECT_TRUE (functions.isEmpty());

    ManualDebugObject::Holder gh (new ManualGraphicsObject());
    ManualDebugObject::Holder eh (new ManualEventObject());
    // The same kinds, 0 for g and 2 for event, close the list in the first test.
    EXPECT_EQ (gh.getType(), 0);
    EXPECT_EQ (eh.getType(), 2);
    EXPECT_EQ (gh.getTextForName(), "g");
    EXPECT_EQ (gh.getCodeToInsert(), "g");
    EXPECT_EQ (eh.getTextForName(), "event");
    EXPECT_EQ (eh.getTextForDataType(), "unknown");
    EXPECT_FALSE (gh.isWatchable());
    EXPECT_TRUE (eh.isAutocompleteable());
    EXPECT_EQ (eh.getNumChildElements(), 19);
}

} // namespace
} // namespace taiv::test

namespace taiv::test
{
namespace
{

TEST (WatchTooltips, NeverRunScriptCode)
{
    ScriptHarness h;
    // The counter tells whether f ran, and n whether an assignment went through.
    ASSERT_TRUE (h.compile ("return 0;", "var calls = 0; var f = function() { calls = calls + 1; return 5; }; var n = 3;").wasOk());

    EXPECT_EQ (h.engine->getWatchTooltip ("n"), "n: 3");
    EXPECT_EQ (h.engine->getWatchTooltip ("n + 1"), "n + 1: 4");
    EXPECT_EQ (h.engine->getWatchTooltip ("3"), "");

    for (auto* e : { "f()", "n = 7", "n++", "--n", "n += 1", "Math.random()", "(function() { return 1; })" })
    {
        EXPECT_EQ (h.engine->getWatchTooltip (e), "") << e;
        EXPECT_EQ (h.engine->getWatchObject (e), nullptr) << e;
    }

    // An empty tooltip could also come from an expression that ran and then failed, so the values
    // themselves have to be checked.
    EXPECT_TRUE (sameValue (h.root().getProperty ("calls"), (juce::int64) 0));
    EXPECT_TRUE (sameValue (h.root().getProperty ("n"), (juce::int64) 3));
}

} // namespace
} // namespace taiv::test

namespace taiv::test
{
namespace
{

TEST (WatchEntries, RebuiltWhenABreakpointPublishesItsScope)
{
    ScriptHarness h;
    TaivJavascriptEngine::Breakpoint bp;
    bp.localScope = new juce::DynamicObject();
    bp.localScope->setProperty ("stoppedValue", 2);

    // There is no call to rebuildDebugInformation() in this test: publishing has to bring the list
    // up to date by itself.
    h.root().publishBreakpointScope (bp);

    bool found = false;

    for (int i = 0; i < h.engine->getNumWatchEntries(); ++i)
        found = found || h.engine->getWatchEntry (i)->getTextForName() == "stoppedValue";

    EXPECT_TRUE (found);
}

// The script thread stops at breakpoints while the debugger reads the watch
// list and the published values on the message thread, under the owner's
// debug lock.
TEST (WatchEntries, ABreakpointPublishesWhileTheDebuggerReads)
{
    struct DebugOwner : public TestEngineOwner,
                        public ApiProviderBase::Holder
    {
        // Detaches here because the override of getProviderBase() is out of reach once this
        // destructor has ended and the bases' destructors run.
        ~DebugOwner() override { detachDebugViews(); }
        ApiProviderBase* getProviderBase() override { return engine; }
        ApiProviderBase* engine = nullptr;
    } owner;

    TaivJavascriptEngine engine (&owner);
    owner.engine = &engine;
    std::atomic<bool> done { false };

    std::thread script ([&]
    {
        for (int i = 0; i < 300; ++i)
        {
            TaivJavascriptEngine::Breakpoint bp;
            bp.localScope = new juce::DynamicObject();
            // The first 40 rounds add new names, which changes the size of the property set under
            // the reader. The other 260 write to names that exist.
            bp.localScope->setProperty ("stopped" + juce::String (i % 40), i);
            engine.getRootObject()->publishBreakpointScope (bp);
        }

        done.store (true);
    });

    int names = 0;

    while (! done.load())
    {
        // Held across both loops, so that neither the number of entries nor the property set
        // changes between a bound check and the read that follows.
        const juce::ScopedReadLock dl (owner.getDebugLock());

        for (int i = 0; i < engine.getNumWatchEntries(); ++i)
            if (auto entry = engine.getWatchEntry (i))
                names += entry->getTextForName().isNotEmpty() ? 1 : 0;

        for (auto& nv : engine.getRootObject()->getProperties())
            names += nv.name.isValid() ? 1 : 0;
    }

    script.join();
    // The count depends on how the threads interleave and is 0 if the writer ends before the first
    // pass. The test is about the reads themselves getting through.
    EXPECT_GE (names, 0);
    EXPECT_TRUE (engine.getRootObject()->hasProperty ("stopped39"));
}

} // namespace
} // namespace taiv::test
