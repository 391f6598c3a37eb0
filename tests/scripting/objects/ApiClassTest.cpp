/*
 * Drives the method and constant tables of ApiClass through a bare object, with no script engine
 * in between. The tests register free functions under names, look them up with findFunction, and
 * pass the slot and argument count it reports on to callFunction. Constants are stored up to a
 * capacity set at construction and read back directly or as debug entries. Allocation counters pin
 * down when a table is copied and how many blocks an object takes. The last test uses a real
 * processor to check what an object reports once that processor is gone.
 */
#include "tests/scripting/objects/ObjectsFixture.h"

#include "scripting/objects/ObjectDebugInformationWithCustomName.h"
#include "scripting/objects/TimerObject.h"
#include "tests/support/CountingAllocator.h"

#include <thread>

namespace taiv::test
{
namespace
{
/** A bare object with N constants whose methods answer their own names. */
struct TableObject : public ConstScriptingObject
{
    // The capacity is fixed here and storeConstant does not grow it. The owner defaults to null,
    // so the table tests need no processor.
    explicit TableObject (int numConstants, ProcessorWithScriptingContent* owner = nullptr)
        : ConstScriptingObject (owner, numConstants) {}

    juce::Identifier getObjectName() const override { return "TableObject"; }
};

// The number of var parameters decides which argument count addFunction files a function under.
// The returned text shows which function a call reached.
juce::var one (ApiClass*, const juce::var&) { return "one"; }
juce::var two (ApiClass*, const juce::var&, const juce::var&) { return "two"; }
juce::var none (ApiClass*) { return "none"; }

using ScriptObjectBases = ApiFixture;
} // namespace

TEST (ApiClassTables, SixtyFirstMethodOfOneCountIsDropped)
{
    TableObject o (0);

    // m0 to m59 take slots 0 to 59 of the one-argument functions. m60 finds no slot and is dropped
    // without an error.
    for (int i = 0; i < 61; ++i)
        o.addFunction (juce::Identifier ("m" + juce::String (i)), &one);

    int slot = -1, n = -1;
    EXPECT_TRUE (o.findFunction ("m59", slot, n));
    EXPECT_EQ (slot, 59);
    EXPECT_FALSE (o.findFunction ("m60", slot, n));
    // The lookup of m59 left 59 and 1 here, so a failed lookup must itself reset both outputs to
    // -1.
    EXPECT_EQ (slot, -1);
    EXPECT_EQ (n, -1);

    // Other counts keep their own 60 slots.
    o.addFunction ("zero", &none);
    EXPECT_TRUE (o.findFunction ("zero", slot, n));
    // With zero arguments the array is not needed, so null may be passed for it.
    EXPECT_EQ (o.callFunction (slot, nullptr, 0).toString(), "none");
}

TEST (ApiClassTables, LowerSlotWinsOverLowerArgumentCount)
{
    TableObject o (0);

    // Three fillers put the two-argument x into slot 3. The five fillers below put the
    // one-argument x into slot 5, so the search meets slot 3 first although its count is higher.
    for (int i = 0; i < 3; ++i)
        o.addFunction (juce::Identifier ("two" + juce::String (i)), &two);

    o.addFunction ("x", &two);

    for (int i = 0; i < 5; ++i)
        o.addFunction (juce::Identifier ("one" + juce::String (i)), &one);

    o.addFunction ("x", &one);

    int slot = -1, n = -1;
    ASSERT_TRUE (o.findFunction ("x", slot, n));
    EXPECT_EQ (slot, 3);
    EXPECT_EQ (n, 2);

    const juce::var args[] = { 1, 2 };
    EXPECT_EQ (o.callFunction (slot, args, n).toString(), "two");
    // An argument count of 6, the slot just past the last one (60) and a negative slot give a void
    // value instead of a call.
    EXPECT_TRUE (o.callFunction (slot, args, 6).isVoid());
    EXPECT_TRUE (o.callFunction (60, args, 1).isVoid());
    EXPECT_TRUE (o.callFunction (-1, args, 1).isVoid());
}

TEST (ApiClassTables, FunctionNamesSortCapitalsFirst)
{
    TableObject o (0);
    o.addFunction ("beta", &one);
    o.addFunction ("Zeta", &two);
    o.addFunction ("alpha", &none);
    o.addFunction ("Alpha", &one);

    juce::Array<juce::Identifier> names;
    // The functions lie under three different argument counts, so the sorted list has to merge
    // them. The order is by character code: Z (90) comes before a (97).
    o.getAllFunctionNames (names);

    juce::StringArray texts;

    for (auto& id : names)
        texts.add (id.toString());

    EXPECT_EQ (texts.joinIntoString (" "), "Alpha Zeta alpha beta");
}

TEST (ApiClassTables, SharedTableIsCopiedBeforeAnObjectAddsToIt)
{
    ApiClass::MethodTable::Ptr shared = new ApiClass::MethodTable();
    shared->addFunction ("one", &one);

    TableObject plain (0), extended (0);
    // Both objects now refer to the same table. A copy is due when one of them adds a function,
    // not here.
    plain.useMethods (shared);
    extended.useMethods (shared);

    // Both identifiers are made before counting starts, because creating one may allocate for its
    // text and would blur the count of table copies.
    const juce::Identifier noneId ("none"), twoId ("two");
    ScopedAllocationCounter counter;
    extended.addFunction (noneId, &none);
    EXPECT_EQ (counter.getNumAllocations(), 1) << "one copy of the table";
    extended.addFunction (twoId, &two);
    EXPECT_EQ (counter.getNumAllocations(), 1) << "the copy is the object's own";

    int slot = -1, n = -1;
    EXPECT_TRUE (extended.findFunction ("one", slot, n));
    // This lookup must stay last before the call, which uses the slot and count it leaves behind.
    EXPECT_TRUE (extended.findFunction ("none", slot, n));
    EXPECT_EQ (extended.callFunction (slot, nullptr, n).toString(), "none");

    // Neither the other object nor the shared table saw the additions.
    EXPECT_FALSE (plain.findFunction ("none", slot, n));
    EXPECT_FALSE (plain.findFunction ("two", slot, n));
    ASSERT_TRUE (plain.findFunction ("one", slot, n));
    const juce::var arg[] = { 1 };
    EXPECT_EQ (plain.callFunction (slot, arg, n).toString(), "one");

    // An object attached after the additions lists just the original function, which shows that
    // the shared table itself is unchanged.
    TableObject later (0);
    later.useMethods (shared);
    juce::Array<juce::Identifier> names;
    later.getAllFunctionNames (names);
    EXPECT_EQ (names, juce::Array<juce::Identifier> { "one" });
}

TEST (ApiClassTables, ConstantsAndTheirDebugEntries)
{
    struct Case
    {
        int capacity, stored;
    };

    // The cases cover no room at all (both constants are dropped), one place left empty, and two
    // tables filled to the last place.
    for (auto c : { Case { 0, 2 }, Case { 3, 2 }, Case { 8, 8 }, Case { 12, 12 } })
    {
        SCOPED_TRACE (c.capacity);
        TableObject o (c.capacity);

        for (int i = 0; i < c.stored; ++i)
            o.storeConstant ("C" + juce::String (i), i * 10);

        // Child elements count places, not stored constants: capacity 3 with two stored still
        // gives 3.
        EXPECT_EQ (o.getNumChildElements(), c.capacity);
        EXPECT_TRUE (o.getConstantValue (-1).isVoid());
        EXPECT_TRUE (o.getConstantValue (c.capacity).isVoid());

        juce::Array<juce::Identifier> names;
        o.getAllConstants (names);
        EXPECT_EQ (names.size(), juce::jmin (c.capacity, c.stored));

        for (int i = 0; i < juce::jmin (c.capacity, c.stored); ++i)
        {
            EXPECT_EQ ((int) o.getConstantValue (i), i * 10);
            EXPECT_EQ (o.getConstantIndex (juce::Identifier ("C" + juce::String (i))), i);
            auto entry = o.getChildElement (i);
            ASSERT_NE (entry, nullptr);
            EXPECT_EQ (entry->getTextForName(), "%PARENT%.C" + juce::String (i));
            EXPECT_EQ (entry->getTextForValue(), juce::String (i * 10));
        }
    }

    // Three places, two stored: the third entry has no name and a void value.
    TableObject three (3);
    three.storeConstant ("A", 1);
    three.storeConstant ("B", 2);
    EXPECT_EQ (three.getNumChildElements(), 3);
    auto third = three.getChildElement (2);
    EXPECT_EQ (third->getTextForName(), "%PARENT%.");
    EXPECT_EQ (third->getTextForValue(), "");
}

TEST (ApiClassTables, AConstantWithoutANameLeavesItsPlaceToTheNext)
{
    // A nameless constant is stored into the first free place but keeps it
    // free: the next named one takes it, and places fill in order.
    TableObject o (4);
    o.storeConstant ("A", 1);
    // After A in place 0, the value 99 goes into place 1. B then overwrites it there, C and D take
    // places 2 and 3, and E is dropped.
    o.storeConstant ({}, 99);
    o.storeConstant ("B", 2);
    o.storeConstant ("C", 3);
    o.storeConstant ("D", 4);
    o.storeConstant ("E", 5); // no place left

    const char* names[] = { "A", "B", "C", "D" };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (o.getConstant (i).id.toString(), names[i]);
        EXPECT_EQ ((int) o.getConstantValue (i), i + 1);
    }

    EXPECT_EQ (o.getConstantIndex ("E"), -1);
}

// Every node and parameter is an ApiClass: what the object carries inline
// spreads a network's blocks over more pages, so the constants take one block
// of their own (none without constants) and the lock is made on first use.
TEST (ApiClassTables, ConstantsTakeOneBlockAndTheLockIsMadeOnce)
{
    ScopedAllocationCounter counter;
    { TableObject o (0); }
    // What a bare object allocates is the baseline, so the checks below measure just the extra
    // cost of constants.
    const auto withoutConstants = counter.getNumAllocations();

    for (int capacity : { 1, 8, 40 })
    {
        counter.reset();
        { TableObject o (capacity); }
        EXPECT_EQ (counter.getNumAllocations(), withoutConstants + 1) << capacity;
    }

    TableObject o (0);
    juce::ReadWriteLock* seen[2] = {};
    // Two threads may race to make the lock. Each writes its own element of seen, and join comes
    // before the comparison, so the test adds no race of its own.
    std::thread other ([&] { seen[1] = &o.getApiLock(); });
    seen[0] = &o.getApiLock();
    other.join();
    EXPECT_EQ (seen[0], seen[1]);
    EXPECT_EQ (&o.getApiLock(), seen[0]);

    const juce::ScopedWriteLock sl (o.getApiLock());
    EXPECT_TRUE (seen[0]->tryEnterRead()) << "the writing thread may read";
    // The read entry is paired by hand, before sl releases the write lock.
    seen[0]->exitRead();
}

TEST (ApiClassTables, CustomNameEntriesHaveTypeFive)
{
    TableObject target (0);
    auto entry = ObjectDebugInformationWithCustomName::create (&target, "child");
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->getType(), 5);
    EXPECT_EQ (entry->getTextForName(), "%PARENT%.child");
    EXPECT_EQ (entry->getObject(), &target);

    EXPECT_EQ (ObjectDebugInformationWithCustomName::create (nullptr, "child"), nullptr);
}

TEST_F (ScriptObjectBases, ObjectOutlivingItsProcessorReadsNull)
{
    // The counted pointer keeps the object alive across the removal of its processor below.
    juce::ReferenceCountedObjectPtr<TableObject> o (new TableObject (0, processor));
    EXPECT_EQ (o->getScriptProcessor(), processor);
    EXPECT_EQ (o->getProcessor(), processor);
    EXPECT_EQ (o->getScriptMainController(), &mc);

    synth->getMidiProcessorChain()->getHandler()->remove (processor, true);
    // The fixture's pointer is cleared as well, so later code can't reach the removed processor
    // through it.
    processor = nullptr;

    EXPECT_EQ (o->getScriptProcessor(), nullptr);
    EXPECT_EQ (o->getScriptMainController(), nullptr);
}

} // namespace taiv::test
