/*
 * Drives two child listeners over small value trees and compares what their callbacks receive, and
 * in what order, with fixed texts. A recorder turns each delivery into a signed name, so a whole
 * sequence compares as one string. The table runs add, remove and deliver steps under four
 * delivery modes; the tests after it cover index and parent, destruction and filtering by type.
 * Setting a callback can itself report trees that are already there, so many expected texts begin
 * with those.
 */
#include "core/valuetree/ChildListener.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace taiv::valuetree;

namespace
{
const juce::Identifier root ("Root"), nodes ("Nodes"), node ("Node"), other ("Other");

// The name goes into the "ID" property, which the recorder reads back to tell trees of the same
// type apart.
juce::ValueTree named (const juce::Identifier& type, const juce::String& name)
{
    juce::ValueTree t (type);
    t.setProperty ("ID", name, nullptr);
    return t;
}

/** Records deliveries as "+name" / "-name". */
struct Recorder
{
    juce::StringArray got;

    auto callback()
    {
        // The callback holds a pointer to this recorder, so the recorder must outlive the
        // listener; the tests declare it first for that reason.
        return [this] (juce::ValueTree c, bool added) { got.add ((added ? "+" : "-") + c["ID"].toString()); };
    }
};

/** A tree "root" with children x, y, z; z has a child g. */
struct Fixture
{
    juce::ValueTree tree = named (root, "root");
    juce::ValueTree x = named (node, "x"), y = named (node, "y"), z = named (node, "z"), g = named (node, "g");

    Fixture()
    {
        tree.appendChild (x, nullptr);
        tree.appendChild (y, nullptr);
        tree.appendChild (z, nullptr);
        z.appendChild (g, nullptr);
    }
};

struct ChildStep
{
    // Deliver runs the message loop and uses no name; the other kinds change the tree at once, so
    // several changes can pile up before one delivery.
    enum Kind { AddToRoot, RemoveFromRoot, AddToGrandChild, Deliver } kind;
    const char* name = "";
};

struct ChildCase
{
    const char* name;
    AsyncMode mode;
    bool watchDescendants;
    std::vector<ChildStep> steps;
    // The whole record, starting report included, joined by commas.
    const char* expected;
};

std::vector<ChildCase> childCases()
{
    using S = ChildStep;
    // In the asynchronous and coalesced cases a first Deliver flushes the starting report, so that
    // it can't merge with the changes that follow. Two coalesced adds then list all five children
    // twice: 3 + 5 + 5 = 13 entries. The second removal of "y" finds it already gone and adds
    // nothing. Watching descendants does not put the existing grandchild g into the starting
    // report; only the later "n" shows up.
    return {
        { "SyncReportsExistingChildrenInOrder", AsyncMode::Synchronous, false, {}, "+x,+y,+z" },
        { "SyncAddAndRemove", AsyncMode::Synchronous, false,
          { { S::AddToRoot, "n" }, { S::RemoveFromRoot, "n" } }, "+x,+y,+z,+n,-n" },
        { "DirectOnlyIgnoresGrandChildren", AsyncMode::Synchronous, false,
          { { S::AddToGrandChild, "n" } }, "+x,+y,+z" },
        { "DescendantsReportsGrandChildren", AsyncMode::Synchronous, true,
          { { S::AddToGrandChild, "n" } }, "+x,+y,+z,+n" },
        { "AsyncReportsExistingChildren", AsyncMode::Asynchronous, false, { { S::Deliver } }, "+x,+y,+z" },
        { "AsyncAddRemoveAddGivesTwoEntries", AsyncMode::Asynchronous, false,
          { { S::Deliver }, { S::AddToRoot, "n" }, { S::RemoveFromRoot, "n" }, { S::AddToRoot, "n" }, { S::Deliver } },
          "+x,+y,+z,+n,-n" },
        { "CoalescedAddsExpandToEveryChildEachTime", AsyncMode::Coalesced, false,
          { { S::Deliver }, { S::AddToRoot, "n" }, { S::AddToRoot, "m" }, { S::Deliver } },
          "+x,+y,+z,+x,+y,+z,+n,+m,+x,+y,+z,+n,+m" },
        { "CoalescedRemovalNamesTheChild", AsyncMode::Coalesced, false,
          { { S::Deliver }, { S::RemoveFromRoot, "y" }, { S::RemoveFromRoot, "y" }, { S::Deliver } },
          "+x,+y,+z,-y" },
        { "OffReportsNothing", AsyncMode::Off, true,
          { { S::AddToRoot, "n" }, { S::Deliver } }, "" },
    };
}

class ChildListenerCases : public ::testing::TestWithParam<ChildCase> {};

TEST_P (ChildListenerCases, DeliversExactly)
{
    const auto& c = GetParam();
    Fixture f;
    Recorder r;
    ChildListener l;
    l.setWatchDescendants (c.watchDescendants);
    l.setCallback (f.tree, c.mode, r.callback());

    std::map<juce::String, juce::ValueTree> made;
    // Gives the same tree for the same name, as removeChild finds a child by identity and not by
    // equal content. "y" stands for the fixture's own child; other names are made on first use.
    auto get = [&] (const char* n) -> juce::ValueTree&
    {
        if (juce::String (n) == "y")
            return f.y;
        auto& t = made[n];
        // A new map entry is a default-made, invalid tree, which marks a name not seen before.
        if (! t.isValid())
            t = named (node, n);
        return t;
    };

    for (auto& s : c.steps)
    {
        switch (s.kind)
        {
            case ChildStep::AddToRoot:       f.tree.appendChild (get (s.name), nullptr); break;
            case ChildStep::RemoveFromRoot:  f.tree.removeChild (get (s.name), nullptr); break;
            case ChildStep::AddToGrandChild: f.z.appendChild (get (s.name), nullptr); break;
            case ChildStep::Deliver:         taiv::test::pumpMessages(); break;
        }
    }

    EXPECT_EQ (r.got.joinIntoString (","), juce::String (c.expected));
}

INSTANTIATE_TEST_SUITE_P (Sequences, ChildListenerCases, ::testing::ValuesIn (childCases()),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (ChildListener, SyncRemovalTellsParentAndIndex)
{
    Fixture f;
    Recorder r;
    ChildListener l;
    l.setCallback (f.tree, AsyncMode::Synchronous, r.callback());

    // -5 is neither a child's index nor the -1 of a starting report, so a callback that never ran
    // would show.
    int indexSeen = -5;
    juce::ValueTree parentSeen;
    // Takes the recorder's place as callback. The starting report arrives here with added true and
    // is passed over, leaving only the removal: x, y, z have indexes 0, 1, 2, so y gives 1.
    l.setCallback (f.tree, AsyncMode::Synchronous, [&] (juce::ValueTree, bool added)
    {
        if (! added)
        {
            indexSeen = l.getLastIndex();
            parentSeen = l.getLastParent();
        }
    });

    f.tree.removeChild (f.y, nullptr);
    EXPECT_EQ (indexSeen, 1);
    EXPECT_EQ (parentSeen, f.tree);
}

TEST (ChildListener, DestroyedWithDeliveryPendingCallsNothing)
{
    Fixture f;
    Recorder r;

    {
        // The inner scope ends the listener's life while both the starting report and the add of
        // "n" still wait for the message loop.
        ChildListener l;
        l.setCallback (f.tree, AsyncMode::Asynchronous, r.callback());
        f.tree.appendChild (named (node, "n"), nullptr);
    }

    taiv::test::pumpMessages();
    EXPECT_TRUE (r.got.isEmpty());
}

//==============================================================================
/** root(Root) > a(Nodes) > b(Node) > c(Nodes) and root > o(Other). */
struct TypedFixture
{
    // The top tree has the type nodes as well, so a listener watching that type counts it along
    // with a and c.
    juce::ValueTree tree = named (nodes, "root");
    juce::ValueTree a = named (nodes, "a"), b = named (node, "b"), c = named (nodes, "c"), o = named (other, "o");

    TypedFixture()
    {
        tree.appendChild (a, nullptr);
        a.appendChild (b, nullptr);
        b.appendChild (c, nullptr);
        tree.appendChild (o, nullptr);
    }
};

TEST (RecursiveTypedChildListener, ReportsChangesOnlyBelowTreesOfTheWatchedType)
{
    TypedFixture f;
    Recorder r;
    RecursiveTypedChildListener l;
    l.setTypeToWatch (nodes);
    l.setCallback (f.tree, AsyncMode::Synchronous, r.callback());
    // Drops the starting report, leaving only the changes made below.
    r.got.clear();

    // The parent's type decides, not the child's: "deep" is of type other but sits under c, while
    // the two ignored trees are of the watched type under parents that are not.
    f.c.appendChild (named (other, "deep"), nullptr); // two levels below, parent of the watched type
    f.o.appendChild (named (nodes, "ignored"), nullptr); // parent of another type
    f.b.appendChild (named (nodes, "ignored2"), nullptr);

    EXPECT_EQ (r.got.joinIntoString (","), "+deep");
}

TEST (RecursiveTypedChildListener, SyncRemovalSetsIndexAndParent)
{
    TypedFixture f;
    RecursiveTypedChildListener l;
    l.setTypeToWatch (nodes);

    // Added before the callback is set, so p, q and r are at indexes 0, 1 and 2 when r is removed.
    for (auto n : { "p", "q", "r" })
        f.c.appendChild (named (node, n), nullptr);

    int index = -5;
    juce::ValueTree parent;
    // Runs for starting reports too; the removal comes last and overwrites what they stored.
    l.setCallback (f.tree, AsyncMode::Synchronous, [&] (juce::ValueTree, bool added)
    {
        index = l.getLastIndex();
        parent = l.getLastParent();
    });

    f.c.removeChild (2, nullptr);
    EXPECT_EQ (index, 2);
    EXPECT_EQ (parent, f.c);
}

TEST (RecursiveTypedChildListener, SyncStartingReportNamesTheTypedTreesThemselves)
{
    TypedFixture f;
    RecursiveTypedChildListener l;
    l.setTypesToWatch ({ nodes });

    juce::StringArray got;
    juce::Array<int> indexes;
    l.setCallback (f.tree, AsyncMode::Synchronous, [&] (juce::ValueTree t, bool added)
    {
        got.add ((added ? "+" : "-") + t["ID"].toString());
        indexes.add (l.getLastIndex());
    });

    // Parents come before what they hold; b and o are left out for their types. No entry has a
    // child index, hence -1 for each.
    EXPECT_EQ (got.joinIntoString (","), "+root,+a,+c");
    EXPECT_EQ (indexes, juce::Array<int> ({ -1, -1, -1 }));
}

TEST (RecursiveTypedChildListener, AsyncStartingReportNamesEveryDirectChild)
{
    TypedFixture f;
    Recorder r;
    RecursiveTypedChildListener l;
    l.setTypeToWatch (node);
    l.setCallback (f.tree, AsyncMode::Asynchronous, r.callback());
    taiv::test::pumpMessages();

    // The watched type plays no part here: a and o are named though neither is a node, and b, the
    // only node, is not, as it lies one level deeper.
    EXPECT_EQ (r.got.joinIntoString (","), "+a,+o");
}

TEST (RecursiveTypedChildListener, EmptyTypeListReportsNothing)
{
    TypedFixture f;
    Recorder r;
    RecursiveTypedChildListener l;
    // No type was set, so the starting report, the add and the removal must all stay silent.
    l.setCallback (f.tree, AsyncMode::Synchronous, r.callback());
    f.a.appendChild (named (node, "n"), nullptr);
    f.tree.removeChild (f.o, nullptr);

    EXPECT_TRUE (r.got.isEmpty());
}

} // namespace
