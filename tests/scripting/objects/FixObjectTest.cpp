/*
 * Checks that a prototype such as {x: 0, gain: 0.5} becomes a fixed byte layout, and that the
 * objects, arrays and stacks made from it read, write, compare and copy those bytes as expected.
 * Some tests build fixobj::Factory in C++ and look at raw memory; the others compile a script that
 * makes a factory f and leaves its result in Globals.r for the C++ side to compare. Later tests
 * cover lifetime, with elements used after their array or factory is gone, and count heap calls
 * while stacks and members change. Many expected numbers rest on the worked example, whose members
 * fill 28 bytes.
 */
#include "tests/scripting/ScriptHarness.h"
#include "tests/scripting/api/ApiFixture.h"

#include "scripting/api/ScriptErrorReport.h"
#include "scripting/objects/FixLayoutObjects.h"
#include "tests/support/CountingAllocator.h"

namespace taiv::test
{
namespace
{
/** The worked example: x int at 0, gain float at 4, active bool at 8, steps int[4] at 12. */
constexpr auto workedExample = "{x: 0, gain: 0.5, active: false, steps: [0, 0, 0, 0]}";

// The worked example as JSON, to be kept in step with the script text above. Here false parses as
// a real boolean, so active becomes a Boolean member; in the script text it is the number 0 and
// active becomes an int.
const char* workedExampleJson() { return R"({"x": 0, "gain": 0.5, "active": false, "steps": [0, 0, 0, 0]})"; }

/** Runs `code` after making a factory `f` of the worked example and returns Globals.r. */
struct FixObjectScript : public ApiFixture
{
    // proto is script source pasted into the factory call, not JSON. The globals live in the
    // controller, not in the script, so what one case leaves there would be seen by the next
    // unless it is set again here.
    juce::var run (const juce::String& code, const juce::String& proto = workedExample)
    {
        reports.clear();
        // New buffers for each run, so samples written by an earlier case can't satisfy a later
        // one.
        mc.getGlobalVariableObject()->setProperty ("b4", juce::var (new juce::VariantBuffer (4)));
        mc.getGlobalVariableObject()->setProperty ("b2", juce::var (new juce::VariantBuffer (2)));
        // Emptied first: a script that stops before it assigns Globals.r then yields nothing,
        // rather than the result of the case before.
        mc.getGlobalVariableObject()->setProperty ("r", juce::var());

        // The factory is also put in Globals.f, as the C++ side can reach a global but not the
        // script's own const.
        runInit ("const var f = Engine.createFixObjectFactory(" + proto + ");\nGlobals.f = f;\n" + code);
        return global ("r");
    }

    // For scripts meant to fail: compiles on the worked example and returns the error text, which
    // is empty if the script ran through.
    juce::String errorOf (const juce::String& code)
    {
        processor->getScriptingContent()->setPropertyTree (juce::ValueTree ("ContentProperties"), false);
        return compileWith ("const var f = Engine.createFixObjectFactory(" + juce::String (workedExample) + ");\n" + code).r.getErrorMessage();
    }
};

// One script and what it must leave in Globals.r; a script that reports several values at once
// gives an array.
struct FixCase
{
    const char* code;
    juce::var expected;
};

juce::Array<juce::var> fixValues (std::initializer_list<juce::var> v) { return juce::Array<juce::var> (v); }
} // namespace

// Factories are made without a processor here: layout and creation need only the parsed prototype.
TEST (FixLayout, LayoutFromPrototypes)
{
    struct LayoutCase
    {
        // result is the whole error message, empty for a layout that is accepted. size is the
        // bytes laid out, which can be above 0 even when the layout is refused.
        const char* json;
        const char* result;
        int size;
    };

    // The worked example takes 4 + 4 + 4 + 4 * 4 = 28 bytes. In the case with "name" the refused
    // string does not end the layout: x after it still adds its 4 bytes, so a size above 0 is no
    // sign of success.
    const LayoutCase cases[] = {
        { "{}", "No data", 0 },
        { "{\"x\": 0, \"gain\": 0.5, \"active\": false, \"steps\": [0, 0, 0, 0]}", "", 28 },
        { "{\"name\": \"a\", \"x\": 1}", "illegal type", 4 },
        { "{\"o\": {\"a\": 1}}", "illegal type", 0 },
        { "{\"x\": null}", "illegal data type: \"\"", 0 },
        { "{\"t\": [\"a\", \"b\"]}", "illegal data type: \"a\"", 0 },
    };

    for (const auto& c : cases)
    {
        fixobj::Factory factory (nullptr, juce::JSON::parse (c.json));
        EXPECT_EQ (factory.getInitResult().getErrorMessage(), juce::String (c.result)) << c.json;
        EXPECT_EQ ((int) factory.getLayoutSize(), c.size) << c.json;
        // create() gives nothing exactly when the layout was refused, so a caller can test the
        // returned value alone.
        EXPECT_EQ (factory.create().isVoid(), factory.getInitResult().failed()) << c.json;
    }

    // An empty array has no first element to take a type from: the layout is refused.
    fixobj::Factory emptyArray (nullptr, juce::JSON::parse (R"({"x": 1, "e": []})"));
    // Only the start of the message is compared, as what follows the colon depends on how an empty
    // value is written out.
    EXPECT_TRUE (emptyArray.getInitResult().getErrorMessage().startsWith ("illegal data type: ")) << emptyArray.getInitResult().getErrorMessage();
    EXPECT_TRUE (emptyArray.createArray (2).isVoid());

    fixobj::Factory example (nullptr, juce::JSON::parse (workedExampleJson()));
    const auto& layout = example.getLayout();
    ASSERT_EQ (layout.size(), 4);

    // Every element takes 4 bytes, so the members stand at 0, 4, 8 and 12 with no gaps, in the
    // order of the prototype.
    const int offsets[] = { 0, 4, 8, 12 };
    // 0 is int, 1 is bool and 2 is float. steps has the same type as x: that it is an array shows
    // only in numElements.
    const int types[] = { 0, 2, 1, 0 };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (layout[i]->offset, offsets[i]);
        EXPECT_EQ (layout[i]->type, types[i]);
    }

    EXPECT_EQ (layout[3]->numElements, 4);
}

// The members stand at i 0, f 4, on 8 and off 12, the offsets used for the raw reads below. A bool
// fills a whole int32 of 0 or 1.
TEST (FixLayout, MemberStorageByType)
{
    // Script literals true and false are numbers here: Boolean members come from real booleans.
    fixobj::Factory factory (nullptr, juce::JSON::parse (R"({"i": 1, "f": 0.1, "on": true, "off": false})"));
    ASSERT_TRUE (factory.getInitResult().wasOk());
    auto v = factory.create();
    auto* o = fixobj::ObjectReference::fromVar (v);
    ASSERT_NE (o, nullptr);

    bool found = false;
    // 0.1 has no exact float, so the value read back is the float widened to double, not 0.1
    // itself. Values such as 0.5 and 0.25 are exact and need no such cast in the tests.
    EXPECT_EQ (o->getMember ("f", found), juce::var ((double) 0.1f));
    EXPECT_TRUE (o->getMember ("on", found).isBool());
    EXPECT_TRUE ((bool) o->getMember ("on", found));
    EXPECT_EQ (*reinterpret_cast<const int32_t*> (o->getData() + 8), 1);

    // A Boolean member stores whether the value is non-zero, so 7 arrives in memory as 1.
    o->setMember ("off", 7);
    EXPECT_EQ (*reinterpret_cast<const int32_t*> (o->getData() + 12), 1);
    // An int member cuts off the fraction and does not round: 3.7 becomes 3.
    o->setMember ("i", 3.7);
    EXPECT_EQ ((int) o->getMember ("i", found), 3);
    // found is what tells a member that isn't there from one that holds a value; setMember tells
    // the same by returning false.
    EXPECT_TRUE (o->getMember ("nope", found).isUndefined());
    EXPECT_FALSE (found);
    EXPECT_FALSE (o->setMember ("nope", 1));
}

TEST (FixLayout, AllocatorAlignsAndZeroes)
{
    fixobj::Allocator::Ptr a (new fixobj::Allocator());

    // 112 is four worked examples of 28 bytes. A size of 0 still gives an aligned, non-null
    // pointer, so a null result means failure and not an empty request.
    for (int size : { 0, 1, 28, 112 })
    {
        auto* p = a->allocate (size);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (reinterpret_cast<uintptr_t> (p) % 16, 0u);

        for (int i = 0; i < size; ++i)
            EXPECT_EQ (p[i], 0);
    }

    EXPECT_EQ (a->allocate (-1), nullptr);
}

// Indexing a member array out of range is no error: reading gives undefined and writing does
// nothing. Assigning a number to the whole of steps is ignored too.
TEST_F (FixObjectScript, ObjectsAndMembers)
{
    // active reads back as 2 in the second case because the script's false made it an int member;
    // as a Boolean it would hold 1. In the case with a and b, a.x stays 5 after b.x is set, so the
    // two objects share no memory.
    const FixCase cases[] = {
        { "var o = f.create(); Globals.r = [o.x, o.gain, o.active, o.steps[0], o.steps[3]];", fixValues ({ 0, 0.5, 0, 0, 0 }) },
        { "var o = f.create(); o.x = 3.7; o.gain = 0.1; o.active = 2; Globals.r = [o.x, o.gain, o.active];",
          fixValues ({ 3, (double) 0.1f, 2 }) },
        { "var o = f.create(); o.steps[2] = 9; Globals.r = [o.steps[2], o.steps[-1], o.steps[4]];", fixValues ({ 9, juce::var(), juce::var() }) },
        { "var o = f.create(); o.steps[7] = 9; o.steps = 5; Globals.r = [o.steps[0], o.steps[3]];", fixValues ({ 0, 0 }) },
        { "var a = f.create(); var b = f.create(); b.x = 4; a.x = 5; Globals.r = [f.createArray(2).indexOf(a), a.x];", fixValues ({ -1, 5 }) },
        { "Globals.r = typeof f.create().steps;", "object" },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (sameValues (run (c.code), c.expected)) << c.code;

    EXPECT_TRUE (sameValues (run ("Globals.r = [f.create().a];", "{a: [1]}"), fixValues ({ 0 })))
        << "an array of one element is a single value whose default stays 0";
    // A prototype array of one element gives a plain member, read as a number without an index.
    // Its 7 is not taken as the default, while the 1.5 beside it is.
    EXPECT_TRUE (sameValues (run ("var o = f.create(); Globals.r = [o.a, o.on];", "{a: [7], on: 1.5}"), fixValues ({ 0, 1.5 })));
    EXPECT_TRUE (run ("Globals.r = f.create();", "{}").isVoid());
    // A refused layout makes every create function return undefined, without stopping the script.
    EXPECT_TRUE (sameValues (run ("Globals.r = [f.createArray(2), f.createStack(1)];", "{t: 'x'}"), fixValues ({ juce::var(), juce::var() })));
}

// In a script an unknown member is an error, unlike the quiet false from getMember and setMember
// in C++. Reading and writing have messages that differ in their first letter, and contains()
// heeds case, so each line pins its own path.
TEST_F (FixObjectScript, UnknownMembersRaise)
{
    EXPECT_TRUE (errorOf ("var o = f.create(); var v = o.nope;").contains ("can't find property nope"));
    EXPECT_TRUE (errorOf ("var o = f.create(); o.nope = 1;").contains ("Can't find property nope"));
}

// Assigning to an element copies the object's values into the array's memory, and searches compare
// values: the object o is found at index 2 after a[2] = o.
TEST_F (FixObjectScript, Arrays)
{
    // fill with something that is no object resets the elements to the prototype's defaults, so
    // gain is 0.5 again and not 0. copy overwrites only as many entries as the array has elements:
    // of six entries in t, 'e' and 'f' stay. A loop variable stands for the element itself, so o =
    // p writes into the array. An array of length 0 is allowed, but a stack of capacity 0 is not.
    const FixCase cases[] = {
        { "var a = f.createArray(4); Globals.r = [a.length, a[3].gain, a[4], a[-1]];", fixValues ({ 4, 0.5, juce::var(), juce::var() }) },
        { "var a = f.createArray(4); var o = f.create(); o.x = 7; a[2] = o; Globals.r = [a[2].x, a.indexOf(o), a.indexOf(5)];",
          fixValues ({ 7, 2, -1 }) },
        { "var a = f.createArray(3); var o = f.create(); o.x = 2; a.fill(o); Globals.r = [a[0].x, a[2].x];", fixValues ({ 2, 2 }) },
        { "var a = f.createArray(3); a[1].x = 8; a.fill(0); Globals.r = [a[1].x, a[1].gain];", fixValues ({ 0, 0.5 }) },
        { "var a = f.createArray(3); a[1].x = 8; a.clear(); Globals.r = a[1].x;", 0 },
        { "var a = f.createArray(4); for (i = 0; i < 4; i++) a[i].gain = i; var b = Globals.b4;"
          " Globals.r = [a.copy('gain', b), b[0], b[3]];",
          fixValues ({ true, 0.0, 3.0 }) },
        { "var a = f.createArray(4); a[3].x = 5; var t = [1, 2, 3, 4, 'e', 'f']; a.copy('x', t); Globals.r = t;",
          fixValues ({ 0, 0, 0, 5, "e", "f" }) },
        { "var a = f.createArray(2); Globals.r = [a.copy('x', 5), a.copy('nope', [])];", fixValues ({ false, true }) },
        { "var a = f.createArray(3); a[1].x = 1; a[2].x = 1; var o = f.create(); o.x = 1; Globals.r = a.indexOf(o);", 1 },
        { "f.setCompareFunction(function(a, b) { return 0; }); var a = f.createArray(3); Globals.r = a.indexOf(f.create());", 0 },
        { "var a = f.createArray(3); var n = 0; for (o in a) { o.x = n++; } Globals.r = [a[0].x, a[2].x, n];", fixValues ({ 0, 2, (juce::int64) 3 }) },
        { "var a = f.createArray(2); var p = f.create(); p.x = 6; for (o in a) { o = p; } Globals.r = [a[0].x, a[1].x];", fixValues ({ 6, 6 }) },
        { "Globals.r = [f.createArray(0).length, f.createArray(-1), f.createStack(0)];", fixValues ({ 0, juce::var(), juce::var() }) },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (sameValues (run (c.code), c.expected)) << c.code;

    // A buffer of two samples takes two values, then its own index error stops the copy.
    processor->getScriptingContent()->setPropertyTree (juce::ValueTree ("ContentProperties"), false);
    mc.getGlobalVariableObject()->setProperty ("b2", juce::var (new juce::VariantBuffer (2)));
    // Compiled here and not through run(), since the compile result is needed. Indices 0 and 1 are
    // written before index 2 raises the error, and what was written is not undone: sample 1 holds
    // a[1].gain, 3.
    auto r = compileWith ("const var f = Engine.createFixObjectFactory(" + juce::String (workedExample) + ");\n"
                          "var a = f.createArray(4); a[1].gain = 3; Globals.b2[0] = 0; a.copy('gain', Globals.b2);");
    EXPECT_TRUE (r.r.failed());
    auto* b2 = juce::VariantBuffer::fromVar (global ("b2"));
    ASSERT_NE (b2, nullptr);
    EXPECT_EQ ((double) b2->getSample (1), 3.0);
}

// The elements lie 28 bytes apart, not rounded up to 32, so not every element can start on a
// 16-byte boundary even when the block does.
TEST_F (FixObjectScript, ArrayOfWorkedExampleIsOneBlock)
{
    // Globals.r holds the array for the rest of the test, which keeps the raw pointer below valid.
    run ("Globals.r = f.createArray(4);");
    auto* a = fixobj::Array::fromVar (global ("r"));
    ASSERT_NE (a, nullptr);
    ASSERT_EQ (a->getNumAllocated(), 4);

    for (int i = 1; i < 4; ++i)
        EXPECT_EQ (a->getObject (i)->getData() - a->getObject (i - 1)->getData(), 28);

    EXPECT_EQ (a->getObject (0)->getElementSize(), 28u);
}

// A stack has a fixed capacity and holds no two matching objects: insert returns false when it is
// full, when a match is already held and when the value is no object.
TEST_F (FixObjectScript, Stacks)
{
    // mk makes a new object on every call, so contains and remove can succeed only by comparing
    // values, not by identity.
    const char* make = "function mk(v) { var o = f.create(); o.x = v; return o; }\n";

    // Removing index 0 from 1, 2, 3 moves the last object into the hole, giving 3, 2: order is not
    // kept, and the slot set free goes back to its defaults. removeElement is bounded by the
    // objects held, not by the capacity, so index 1 fails with one object held. Indexing is not
    // bounded so: s[2] can be read with two held. A loop visits only the held objects, 5 + 6 = 11.
    const FixCase cases[] = {
        { "var s = f.createStack(3); Globals.r = [s.isEmpty(), s.insert(mk(1)), s.insert(mk(2)), s.insert(mk(3)), s.size(), s.insert(mk(4))];",
          fixValues ({ true, true, true, true, 3, false }) },
        { "var s = f.createStack(3); s.insert(mk(1)); Globals.r = [s.insert(mk(1)), s.contains(mk(1)), s.contains(mk(9)), s.insert(5)];",
          fixValues ({ false, true, false, false }) },
        { "var s = f.createStack(3); s.insert(mk(1)); s.insert(mk(2)); s.insert(mk(3));"
          " Globals.r = [s.removeElement(0), s.size(), s[0].x, s[1].x, s[2].x, s[2].gain];",
          fixValues ({ true, 2, 3, 2, 0, 0.5 }) },
        { "var s = f.createStack(3); s.insert(mk(1)); Globals.r = [s.removeElement(1), s.removeElement(-1), s.remove(mk(1)), s.size()];",
          fixValues ({ false, false, true, 0 }) },
        { "var s = f.createStack(4); s.insert(mk(5)); s.insert(mk(6)); var n = 0; for (o in s) { n += o.x; } Globals.r = n;", (juce::int64) 11 },
        { "var s = f.createStack(4); s.insert(mk(5)); s.clear(); Globals.r = [s.size(), s[0].x];", fixValues ({ 0, 0 }) },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (sameValues (run (make + juce::String (c.code)), c.expected)) << c.code;
}

// The script's function returns 0 for a match. It also decides which objects a stack counts as
// duplicates: with x compared alone, (1, 0.2) is refused once (1, 0.1) is held.
TEST_F (FixObjectScript, ScriptCompareFunctionDecidesSearches)
{
    const char* compareByX = "f.setCompareFunction(function(a, b) { return a.x == b.x ? 0 : 1; });\n"
                             "function mk(v, g) { var o = f.create(); o.x = v; o.gain = g; return o; }\n";

    const FixCase cases[] = {
        { "var s = f.createStack(4); s.insert(mk(1, 0.1)); Globals.r = [s.insert(mk(1, 0.2)), s.contains(mk(1, 0.9)), s.indexOf(mk(2, 0.1))];",
          fixValues ({ false, true, -1 }) },
        // Arrays made before the function was set use it too.
        { "var a = f.createArray(2); f.setCompareFunction(function(a, b) { return 0; }); Globals.r = a.indexOf(mk(5, 0.5));", 0 },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (sameValues (run (compareByX + juce::String (c.code)), c.expected)) << c.code;

    // What is no function keeps the previous one (by x, so index 1 matches) and is reported.
    for (const auto* notAFunction : { "5", "{ a: 1 }", "\"text\"", "undefined" })
    {
        // Hides the fixture's recorder of the same name, so the exact comparison below sees the
        // reports of this one value only.
        ScriptingApi::ScopedSoftReportRecorder reports;
        // The search must come before setCompareFunction(mk), which installs a real function that
        // is not meant for comparing. That second call shows that a valid function adds no report
        // and that the method returns undefined.
        const auto code = juce::String ("f.setCompareFunction(") + notAFunction + "); var a = f.createArray(2); a[1].x = 3; Globals.r = [a.indexOf(mk(3, 0.5)), typeof f.setCompareFunction(mk)];";
        EXPECT_TRUE (sameValues (run (compareByX + code), fixValues ({ 1, "undefined" }))) << notAFunction;
        EXPECT_EQ (reports.getReports().joinIntoString ("|"), "setCompareFunction needs a function") << notAFunction;
    }
}

// The number given to functionNames is the argument count of the methods listed, so copy, which
// takes two, appears in none of these lists.
TEST_F (FixObjectScript, MethodTablesAndDebugEntries)
{
    run ("Globals.r = [f.createArray(2), f.createStack(2), f.create()];");
    // Array::fromVar also accepts a stack, as Stack is a kind of Array. This is why a stack lists
    // the array's methods before its own, has indexOf twice, and bears the array's object name.
    auto* a = fixobj::Array::fromVar (global ("r")[0]);
    auto* stack = fixobj::Array::fromVar (global ("r")[1]);
    auto* o = fixobj::ObjectReference::fromVar (global ("r")[2]);
    auto* factory = dynamic_cast<fixobj::Factory*> (global ("f").getObject());
    ASSERT_TRUE (a != nullptr && stack != nullptr && o != nullptr && factory != nullptr);

    EXPECT_EQ (functionNames (*factory, 0), "create");
    EXPECT_EQ (functionNames (*factory, 1), "createArray createStack setCompareFunction");
    EXPECT_EQ (functionNames (*a, 1), "indexOf fill");
    EXPECT_EQ (functionNames (*stack, 1), "indexOf fill insert remove removeElement indexOf contains");
    EXPECT_EQ (functionNames (*stack, 0), "clear size isEmpty");
    EXPECT_EQ (a->getObjectName().toString(), "FixObjectArray");
    EXPECT_EQ (stack->getObjectName().toString(), "FixObjectArray");
    EXPECT_EQ (o->getObjectName().toString(), "FixObject");

    // An object shows one child for each member, and an index past the last gives null rather than
    // an empty entry.
    ASSERT_EQ (o->getNumChildElements(), 4);
    EXPECT_EQ (o->getChildElement (4), nullptr);
    EXPECT_EQ (o->getChildElement (1)->getTextForName(), "%PARENT%gain");

    auto stepsEntry = o->getChildElement (3);
    auto* member = dynamic_cast<fixobj::ObjectReference::MemberReference*> (stepsEntry->getObject());
    ASSERT_NE (member, nullptr);
    EXPECT_EQ (member->getObjectName().toString(), "FixObjectMember");
    EXPECT_EQ (member->getDebugName(), "%PARENT%.steps");
    EXPECT_EQ (member->getDebugDataType(), "int[4]");
    EXPECT_EQ (member->getDebugValue(), "");
    EXPECT_EQ (a->getNumChildElements(), 2);
    EXPECT_EQ (a->getChildElement (2), nullptr);
}

TEST (FixLayout, AnArrayOutlivingItsFactorySearchesWithoutIt)
{
    // Held in a var so that the factory can be destroyed by clearing that var while the array is
    // still in use.
    juce::var factory (new fixobj::Factory (nullptr, juce::JSON::parse (workedExampleJson())));
    auto arrayValue = dynamic_cast<fixobj::Factory*> (factory.getObject())->createArray (3);
    auto* array = fixobj::Array::fromVar (arrayValue);
    // This refers to the element in place, so a change made through it is seen by searches of the
    // array.
    auto searched = array->getAssignedValue (2);
    bool found = false;
    fixobj::ObjectReference::fromVar (searched)->setMember ("x", 4);
    fixobj::ObjectReference::fromVar (array->getAssignedValue (1))->setMember ("x", 4);

    factory = juce::var();

    // Elements 1 and 2 both have x = 4. The search returns 1, the first match by value, although
    // the object searched for is element 2 itself.
    EXPECT_EQ (array->indexOf (searched), 1);
    EXPECT_EQ ((int) fixobj::ObjectReference::fromVar (searched)->getMember ("x", found), 4);
}

// Assignment between layouts copies raw bytes up to the smaller size and takes no notice of member
// names. With 4 and 28 bytes only the first 4 are copied, so big.x arrives in a.
TEST_F (FixObjectScript, AssignmentAcrossFactoriesCopiesOnlyCommonBytes)
{
    run ("var small = Engine.createFixObjectFactory({a: 1});\n"
         "var big = f.create(); big.x = 4; big.gain = 0.25;\n"
         "var s = small.create(); s.a = 9;\n"
         "var arr = small.createArray(2);\n"
         "arr[0] = big; arr[1] = s;\n"
         "Globals.r = [arr[0].a, arr[1].a, big.gain];");
    EXPECT_TRUE (sameValues (global ("r"), fixValues ({ 4, 9, 0.25 })));

    fixobj::Factory small (nullptr, juce::JSON::parse ("{\"a\": 1}"));
    fixobj::Factory big (nullptr, juce::JSON::parse (workedExampleJson()));
    auto s = small.create();
    auto b = big.create();
    auto* so = fixobj::ObjectReference::fromVar (s);
    auto* bo = fixobj::ObjectReference::fromVar (b);
    bool found = false;
    // gain lies at offset 4, just past the 4 bytes of the smaller object. The assignment below
    // therefore replaces x with the default 1 of a and leaves gain alone.
    bo->setMember ("gain", 0.75);
    *bo = *so;
    EXPECT_EQ ((int) bo->getMember ("x", found), 1);
    EXPECT_EQ ((double) bo->getMember ("gain", found), 0.75) << "bytes past the smaller object stay";
}

// An element taken from an array shares ownership of the memory but not of the array: once the
// array is gone it is no longer live, yet its bytes can still be read.
TEST_F (FixObjectScript, ObjectsOfADeadArrayKeepTheirMemory)
{
    juce::var kept;

    {
        fixobj::Factory factory (nullptr, juce::JSON::parse (workedExampleJson()));
        auto a = factory.createArray (2);
        kept = fixobj::Array::fromVar (a)->getAssignedValue (1);
        bool found = false;
        fixobj::ObjectReference::fromVar (kept)->setMember ("x", 12);
        EXPECT_EQ ((int) fixobj::ObjectReference::fromVar (kept)->getMember ("x", found), 12);
    }

    auto* o = fixobj::ObjectReference::fromVar (kept);
    bool found = false;
    EXPECT_FALSE (o->isLive());
    EXPECT_EQ ((int) o->getMember ("x", found), 12);

    // An uninitialised object assigned from a live one refers to its memory and keeps it alive.
    juce::var adopted (new fixobj::ObjectReference());
    {
        fixobj::Factory source (nullptr, juce::JSON::parse (workedExampleJson()));
        auto live = source.create();
        fixobj::ObjectReference::fromVar (live)->setMember ("x", 21);
        *fixobj::ObjectReference::fromVar (adopted) = *fixobj::ObjectReference::fromVar (live);
        // The same address, not just equal bytes: an object without memory takes on the source's,
        // whereas an object that has its own gets a copy.
        EXPECT_EQ (fixobj::ObjectReference::fromVar (adopted)->getData(), fixobj::ObjectReference::fromVar (live)->getData());
    }

    auto* a = fixobj::ObjectReference::fromVar (adopted);
    ASSERT_EQ (a->getElementSize(), 28u);
    EXPECT_EQ (*reinterpret_cast<const int32_t*> (a->getData()), 21) << "the memory outlives the source's factory";

    // A live object assigned from it becomes uninitialised, its members still read their bytes.
    fixobj::Factory other (nullptr, juce::JSON::parse (workedExampleJson()));
    auto live = other.create();
    auto* lo = fixobj::ObjectReference::fromVar (live);
    lo->setMember ("x", 3);
    *lo = *o;
    EXPECT_FALSE (lo->isLive());
    // Still its own 3 and not the 12 of the source: assigning from an object that is not live
    // copies no bytes.
    EXPECT_EQ ((int) lo->getMember ("x", found), 3);
}

// What may allocate, such as creating the objects and the Identifier, is done before the counter
// starts, so only the changes themselves are counted.
TEST_F (FixObjectScript, StackAndMemberChangesDoNotAllocate)
{
    fixobj::Factory factory (nullptr, juce::JSON::parse (workedExampleJson()));
    auto stackValue = factory.createStack (8);
    auto* stack = dynamic_cast<fixobj::Stack*> (fixobj::Array::fromVar (stackValue));
    ASSERT_NE (stack, nullptr);

    juce::Array<juce::var> objects;

    for (int i = 0; i < 4; ++i)
    {
        objects.add (factory.create());
        fixobj::ObjectReference::fromVar (objects.getLast())->setMember ("x", i + 1);
    }

    const juce::Identifier gain ("gain");
    ScopedAllocationCounter counter;

    // The stack goes from 1, 2, 3, 4 to 1, 4, 3 when index 1 is removed, then to 3, 4 when the
    // object with x = 1 is removed.
    for (auto& o : objects)
        stack->insert (o);

    stack->removeElement (1);
    stack->remove (objects[0]);

    auto* member = fixobj::ObjectReference::fromVar (objects[2]);
    member->setMember (gain, 0.25);
    stack->fill (objects[2]);
    stack->clear();

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

} // namespace taiv::test

namespace taiv::test
{

TEST_F (FixObjectScript, NoteCallbacksFillStacksWithoutAllocating)
{
    setCallback (JavascriptMidiProcessor::onInit,
                 "const var f = Engine.createFixObjectFactory({note: 0, gain: 0.5, active: 0});\n"
                 "const var s = f.createStack(16);\n"
                 "const var p = f.create();\n"
                 "reg count = 0;\n");
    setCallback (JavascriptMidiProcessor::onNoteOn,
                 "function onNoteOn()\n{\n"
                 "    p.note = Message.getNoteNumber();\n"
                 "    p.active = 1;\n"
                 "    s.insert(p);\n"
                 "    count = 0;\n"
                 "    for (o in s) { o.gain = 0.25; count += o.active; }\n"
                 "    Globals.seen = count;\n"
                 "    if (s.size() > 8) s.removeElement(0);\n"
                 "    // The loop changed the gain of the stored copy: p no longer matches it.\n"
                 "    Globals.removed = s.remove(p);\n"
                 "}\n");
    const auto r = compile();
    ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();

    // The first pass fills the interpreter's caches; the next ones are counted.
    TaivEvent first (TaivEvent::Type::NoteOn, 1, 60, 100);
    // This event also creates Globals.seen and Globals.removed, so the counted events only
    // overwrite them.
    processor->processEvent (first);
    ASSERT_TRUE (processor->getLastResult().wasOk()) << processor->getLastResult().getErrorMessage();

    ScopedAllocationCounter counter;

    // Ten more notes make eleven inserts. From the ninth on, the stack reaches 9, the loop counts
    // 9 and index 0 is removed, leaving 8; so seen ends at 9 and the capacity of 16 is not
    // reached.
    for (int n = 61; n < 71; ++n)
    {
        TaivEvent e (TaivEvent::Type::NoteOn, 1, n, 100);
        processor->processEvent (e);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    EXPECT_EQ ((int) global ("seen"), 9) << "the loop saw every held object";
    // p still has gain 0.5 while the stored copy was set to 0.25, so nothing matches. Had remove
    // succeeded, each note would have taken its own object out again and seen would not reach 9.
    EXPECT_FALSE ((bool) global ("removed"));
    EXPECT_TRUE (processor->getLastResult().wasOk()) << processor->getLastResult().getErrorMessage();
}

} // namespace taiv::test
