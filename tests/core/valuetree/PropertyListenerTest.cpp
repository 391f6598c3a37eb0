/*
 * Plays scripted changes on small juce trees and compares the callbacks of the property listeners
 * with an exact expected sequence. Synchronous callbacks arrive inside the call that changes the
 * tree; the other delivering modes leave work pending until pumpMessages runs the message loop, so
 * where a test pumps decides which value it sees. PropertyListener also reports once at set-up,
 * which tests either list as expected or flush and clear first. RecursivePropertyListener reports
 * nothing at set-up and hears changes at any depth.
 */
#include "core/valuetree/PropertyListener.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace taiv::valuetree;

namespace
{
// The listeners watch a, or a and b; otherId stands for a property that nobody watches.
const juce::Identifier typeId ("Node"), a ("a"), b ("b"), otherId ("other");

/** One step of a change sequence. */
struct Step
{
    // Set and Remove act on the watched tree, SetOnChild on its child. Resend announces a property
    // without changing it, which Set cannot do because juce sends nothing when the new value
    // equals the old. Deliver runs the pending messages and needs neither id nor value.
    enum Kind { Set, Remove, SetOnChild, Resend, Deliver } kind;
    juce::Identifier id {};
    juce::var value {};
};

using Delivery = std::pair<juce::String, juce::var>;

struct PropertyCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    AsyncMode mode;
    // Put into the tree before the listener is attached, so these values are seen at set-up and
    // not as changes.
    juce::NamedValueSet initial;
    std::vector<Step> steps;
    // Includes the set-up callbacks, which come first.
    std::vector<Delivery> expected;
};

// Turns deliveries into one line of text, so a failure prints both sequences in full. Void is
// spelled out because its toString is empty: { b, void } becomes "b=void" and { b, "" } becomes
// "b=".
juce::String describe (const std::vector<Delivery>& d)
{
    juce::StringArray s;
    for (auto& x : d)
        s.add (x.first + "=" + (x.second.isVoid() ? juce::String ("void") : x.second.toString()));
    return s.joinIntoString (", ");
}

std::vector<PropertyCase> propertyCases()
{
    const auto coalesced = PropertyListener::getCoalescedId().toString();

    // Synchronous mode keeps one last value for all ids: after a = 5, setting b = 5 is dropped. In
    // asynchronous mode an id already queued is not queued again, and its value is read at
    // delivery. With set-up delivered first, the changes b = 1, a = 2, b = 3 leave the queue b, a
    // and arrive as b=3, a=2. Without that first Deliver, the set-up entries are still waiting and
    // absorb the changes. Coalesced mode gives one callback with its own id and a void value,
    // whatever changed.
    return {
        { "SyncReportsCurrentValuesAtSetUp", AsyncMode::Synchronous, { { a, 1 } }, {},
          { { "a", 1 }, { "b", {} } } },
        { "SyncDeliversEachAcceptedChange", AsyncMode::Synchronous, {},
          { { Step::Set, a, 1 }, { Step::Set, b, 2 }, { Step::Set, a, 3 } },
          { { "a", {} }, { "b", {} }, { "a", 1 }, { "b", 2 }, { "a", 3 } } },
        { "SyncIgnoresChangesOnChildren", AsyncMode::Synchronous, {},
          { { Step::SetOnChild, a, 7 } }, { { "a", {} }, { "b", {} } } },
        { "SyncIgnoresUnwatchedIds", AsyncMode::Synchronous, {},
          { { Step::Set, otherId, 7 } }, { { "a", {} }, { "b", {} } } },
        { "ResentValueEqualToLastIsDropped", AsyncMode::Synchronous, {},
          { { Step::Set, a, 5 }, { Step::Resend, a } }, { { "a", {} }, { "b", {} }, { "a", 5 } } },
        { "FirstChangeToAnEmptyLookingValueIsDelivered", AsyncMode::Synchronous, {},
          { { Step::Set, a, 0 }, { Step::Set, b, "" }, { Step::Resend, b } },
          { { "a", {} }, { "b", {} }, { "a", 0 }, { "b", "" } } },
        { "OneLastValueForAllIds", AsyncMode::Synchronous, {},
          { { Step::Set, a, 5 }, { Step::Set, b, 5 } }, { { "a", {} }, { "b", {} }, { "a", 5 } } },
        { "RemovalBeforeAnyAcceptedChangeIsDropped", AsyncMode::Synchronous, { { a, 1 } },
          { { Step::Remove, a } }, { { "a", 1 }, { "b", {} } } },
        { "AsyncOneCallbackPerIdWithValueAtDelivery", AsyncMode::Asynchronous, {},
          { { Step::Set, a, 1 }, { Step::Set, a, 2 }, { Step::Set, a, 3 }, { Step::Deliver } },
          { { "a", 3 }, { "b", {} } } },
        { "AsyncQueuesChangedIdsOnceInArrivalOrder", AsyncMode::Asynchronous, {},
          { { Step::Deliver }, { Step::Set, b, 1 }, { Step::Set, a, 2 }, { Step::Set, b, 3 }, { Step::Deliver } },
          { { "a", {} }, { "b", {} }, { "b", 3 }, { "a", 2 } } },
        { "CoalescedGivesOneCallbackForABurst", AsyncMode::Coalesced, {},
          { { Step::Deliver }, { Step::Set, a, 1 }, { Step::Set, b, 2 }, { Step::Set, a, 3 }, { Step::Deliver } },
          { { coalesced, {} }, { coalesced, {} } } },
        { "CoalescedSetUpAndChangesShareOneEntry", AsyncMode::Coalesced, {},
          { { Step::Set, a, 1 }, { Step::Set, a, 2 }, { Step::Deliver } }, { { coalesced, {} } } },
        { "OffDeliversNothing", AsyncMode::Off, {},
          { { Step::Set, a, 1 }, { Step::Deliver } }, {} },
    };
}

class PropertyListenerCases : public ::testing::TestWithParam<PropertyCase> {};

TEST_P (PropertyListenerCases, DeliversExactly)
{
    const auto& c = GetParam();

    juce::ValueTree tree (typeId), child (typeId);
    tree.appendChild (child, nullptr);

    for (auto& p : c.initial)
        tree.setProperty (p.name, p.value, nullptr);

    // Declared before the listener so that it is destroyed after it; the callback writes to it by
    // reference.
    std::vector<Delivery> got;
    PropertyListener l;
    l.setCallback (tree, { a, b }, c.mode, [&] (juce::Identifier id, juce::var v) { got.push_back ({ id.toString(), v }); });

    for (auto& s : c.steps)
    {
        switch (s.kind)
        {
            case Step::Set:        tree.setProperty (s.id, s.value, nullptr); break;
            case Step::Remove:     tree.removeProperty (s.id, nullptr); break;
            case Step::SetOnChild: child.setProperty (s.id, s.value, nullptr); break;
            case Step::Resend:     tree.sendPropertyChangeMessage (s.id); break;
            case Step::Deliver:    taiv::test::pumpMessages(); break;
        }
    }

    // Comparing the whole sequence catches missing, extra and misplaced callbacks alike.
    EXPECT_EQ (describe (got), describe (c.expected));
}

INSTANTIATE_TEST_SUITE_P (Sequences, PropertyListenerCases, ::testing::ValuesIn (propertyCases()),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (PropertyListener, RetargetingMovesTheRegistration)
{
    juce::ValueTree first (typeId), second (typeId);
    std::vector<Delivery> got;
    PropertyListener l;
    auto cb = [&] (juce::Identifier id, juce::var v) { got.push_back ({ id.toString(), v }); };

    l.setCallback (first, { a }, AsyncMode::Synchronous, cb);
    l.setCallback (second, { a }, AsyncMode::Synchronous, cb);
    // Drops the set-up reports of both calls, leaving only what the changes below cause.
    got.clear();

    // The two values differ, so the second change cannot be dropped as a repeat and a report from
    // the first tree would show as a=1.
    first.setProperty (a, 1, nullptr);
    second.setProperty (a, 2, nullptr);

    EXPECT_EQ (describe (got), describe ({ { "a", 2 } }));
}

TEST (PropertyListener, DestroyedWithDeliveryPendingCallsNothing)
{
    juce::ValueTree tree (typeId);
    int calls = 0;

    {
        // Leaves its scope with the set-up report and the change still undelivered.
        PropertyListener l;
        l.setCallback (tree, { a }, AsyncMode::Asynchronous, [&] (juce::Identifier, juce::var) { ++calls; });
        tree.setProperty (a, 1, nullptr);
    }

    // Gives a message posted before the destruction its chance to run, now that the listener is
    // gone.
    taiv::test::pumpMessages();
    EXPECT_EQ (calls, 0);
}

TEST (PropertyListener, CallbackChangingAWatchedIdOnTheMessageThreadDoesNotDeadlock)
{
    juce::ValueTree tree (typeId);
    std::vector<Delivery> got;
    PropertyListener l;

    l.setCallback (tree, { a }, AsyncMode::Asynchronous, [&] (juce::Identifier id, juce::var v)
    {
        got.push_back ({ id.toString(), v });
        // Only the value 1 triggers the nested change. The set-up report carries void, which
        // converts to 0, and the nested value 2 could not trigger another.
        if ((int) v == 1)
            tree.setProperty (a, 2, nullptr);
    });

    taiv::test::pumpMessages();
    tree.setProperty (a, 1, nullptr);
    taiv::test::pumpMessages();
    // A second run would bring out a delivery queued by the nested change, so its absence from the
    // result means something.
    taiv::test::pumpMessages();

    // The nested change found `a` still pending and was not queued again.
    EXPECT_EQ (describe (got), describe ({ { "a", {} }, { "a", 1 } }));
    // The tree did take the nested value, although no callback reported it.
    EXPECT_EQ ((int) tree[a], 2);
}

TEST (PropertyListener, AsyncChangesFromManyThreadsArriveAsOneDelivery)
{
    juce::ValueTree tree (typeId);
    int calls = 0;
    PropertyListener l;
    l.setCallback (tree, { a }, AsyncMode::Coalesced, [&] (juce::Identifier, juce::var) { ++calls; });
    // Gets the set-up callback out of the way, so the count below covers the threads' changes
    // alone.
    taiv::test::pumpMessages();
    calls = 0;

    // Each thread changes its own child tree, so the tree itself is only read by
    // the listener; the watched tree gets one change per thread.
    std::vector<std::thread> threads;
    // Held around each setProperty, as all four threads write the same property of the same tree
    // and juce trees do no locking of their own.
    juce::CriticalSection treeLock;

    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&, t]
        {
            for (int i = 0; i < 50; ++i)
            {
                const juce::ScopedLock sl (treeLock);
                // No two writes share a value: thread 2 writes 2000 to 2049, for example. Each of
                // the 200 writes is thus a real change that reaches the listener.
                tree.setProperty (a, t * 1000 + i, nullptr);
            }
        });

    for (auto& th : threads)
        th.join();

    // Runs after the joins, so all changes are already in when delivery starts and they must
    // collapse into one call.
    taiv::test::pumpMessages();
    EXPECT_EQ (calls, 1);
}

//==============================================================================
struct RecursiveCase
{
    const char* name;
    AsyncMode mode;
    juce::Array<juce::Identifier> ids;
    // The grandchild's changes are made first, then the root's; the check of the reported trees
    // relies on this order.
    int numChildChanges, numRootChanges;
    int expectedCalls;
};

class RecursivePropertyListenerCases : public ::testing::TestWithParam<RecursiveCase> {};

TEST_P (RecursivePropertyListenerCases, DeliversOncePerChange)
{
    const auto& c = GetParam();
    juce::ValueTree tree (typeId), child (typeId), grandChild (typeId);
    tree.appendChild (child, nullptr);
    child.appendChild (grandChild, nullptr);

    juce::Array<juce::ValueTree> changed;
    RecursivePropertyListener l;
    l.setCallback (tree, c.ids, c.mode, [&] (juce::ValueTree t, juce::Identifier id)
    {
        // Checked inside the callback, which is not told in any other way that the change to
        // otherId got through.
        EXPECT_EQ (id, a);
        changed.add (t);
    });

    // Pumped before the check, so that a report queued at set-up would be seen too.
    taiv::test::pumpMessages();
    EXPECT_TRUE (changed.isEmpty()) << "nothing is reported at set-up";

    for (int i = 0; i < c.numChildChanges; ++i)
        grandChild.setProperty (a, i + 1, nullptr);

    for (int i = 0; i < c.numRootChanges; ++i)
        tree.setProperty (a, i + 1, nullptr);

    tree.setProperty (otherId, 1, nullptr);
    taiv::test::pumpMessages();

    ASSERT_EQ (changed.size(), c.expectedCalls);

    // With two child changes and one root change, entries 0 and 1 must be the grandchild and entry
    // 2 the root. Comparing ValueTrees tests whether they refer to the same node, not whether
    // their contents match.
    for (int i = 0; i < changed.size(); ++i)
        EXPECT_EQ (changed[i], i < c.numChildChanges ? grandChild : tree);
}

// Unlike PropertyListener, the asynchronous mode keeps one entry per change, so two changes of the
// same property on the same node give two calls. An empty id list means no ids rather than all of
// them, and Coalesced delivers nothing here.
INSTANTIATE_TEST_SUITE_P (Sequences, RecursivePropertyListenerCases,
                          ::testing::Values (RecursiveCase { "SyncAtAnyDepth", AsyncMode::Synchronous, { a }, 2, 1, 3 },
                                             RecursiveCase { "AsyncKeepsRepeatedPairs", AsyncMode::Asynchronous, { a }, 2, 1, 3 },
                                             RecursiveCase { "EmptyIdsNeverCallBack", AsyncMode::Synchronous, {}, 2, 1, 0 },
                                             RecursiveCase { "CoalescedIsIgnored", AsyncMode::Coalesced, { a }, 2, 1, 0 },
                                             RecursiveCase { "Off", AsyncMode::Off, { a }, 2, 1, 0 }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
