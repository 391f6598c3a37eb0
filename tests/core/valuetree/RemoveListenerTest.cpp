/*
 * Removes nodes from a small nested document and checks which removals reach a RemoveListener and
 * which tree it hands over. A synchronous callback gets the node that was taken out, which may be
 * an ancestor of the watched one; an asynchronous callback gets the watched tree, once for all
 * removals since the last delivery. If the watched tree has no parent when setCallback is called,
 * set-up itself waits for the message loop, so the order of attaching, pumping and removing
 * matters.
 */
#include "core/valuetree/RemoveListener.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace taiv::valuetree;

namespace
{
/** doc > top > grand > parent > watched, and parent > sibling. */
struct Document
{
    // Holding each node as a member keeps a removed subtree alive, so a test can put it back or
    // compare with it.
    juce::ValueTree doc { "Doc" }, top { "Top" }, grand { "Grand" }, parent { "Parent" },
        watched { "Watched" }, sibling { "Sibling" };

    Document()
    {
        doc.appendChild (top, nullptr);
        top.appendChild (grand, nullptr);
        grand.appendChild (parent, nullptr);
        parent.appendChild (watched, nullptr);
        parent.appendChild (sibling, nullptr);
    }
};

struct RemoveCase
{
    const char* name;
    // False listens for the watched tree leaving its direct parent only; true also covers removals
    // further up.
    bool watchAncestors;
    AsyncMode mode;
    int removal; // 0 watched from parent, 1 sibling, 2 grand from top, 3 top from doc (the root)
    int expectedCalls;
    // Read only when a call is expected, so rows without one leave it empty.
    const char* expectedType;
};

class RemoveListenerCases : public ::testing::TestWithParam<RemoveCase> {};

TEST_P (RemoveListenerCases, ReportsTheRemovedTree)
{
    const auto& c = GetParam();
    Document d;
    juce::StringArray got;
    RemoveListener l;
    l.setCallback (d.watched, c.mode, c.watchAncestors, [&] (juce::ValueTree& t) { got.add (t.getType().toString()); });

    switch (c.removal)
    {
        case 0: d.parent.removeChild (d.watched, nullptr); break;
        case 1: d.parent.removeChild (d.sibling, nullptr); break;
        case 2: d.top.removeChild (d.grand, nullptr); break;
        case 3: d.doc.removeChild (d.top, nullptr); break;
    }

    // Needed for the asynchronous row, and harmless for the synchronous ones, whose callbacks have
    // already run.
    taiv::test::pumpMessages();
    // Stops the test on a wrong count, so the first entry is read only when it exists.
    ASSERT_EQ (got.size(), c.expectedCalls);

    if (c.expectedCalls > 0)
    {
        EXPECT_EQ (got[0], juce::String (c.expectedType));
    }
}

// Taking out grand carries the watched tree with it. With ancestors watched, the synchronous row
// reports "Grand" and the asynchronous row "Watched" for that same removal; with the parent only,
// nothing is reported. A sibling leaving does not count in either setting.
INSTANTIATE_TEST_SUITE_P (Removals, RemoveListenerCases,
    ::testing::Values (RemoveCase { "ParentOnlyWatchedRemoved", false, AsyncMode::Synchronous, 0, 1, "Watched" },
                       RemoveCase { "ParentOnlySiblingRemoved", false, AsyncMode::Synchronous, 1, 0, "" },
                       RemoveCase { "ParentOnlyAncestorRemoved", false, AsyncMode::Synchronous, 2, 0, "" },
                       RemoveCase { "AncestorsGrandParentRemoved", true, AsyncMode::Synchronous, 2, 1, "Grand" },
                       RemoveCase { "AncestorsWatchedRemoved", true, AsyncMode::Synchronous, 0, 1, "Watched" },
                       RemoveCase { "AncestorsSiblingRemoved", true, AsyncMode::Synchronous, 1, 0, "" },
                       RemoveCase { "AncestorsRemovalFromTheRootIsNotReported", true, AsyncMode::Synchronous, 3, 0, "" },
                       RemoveCase { "AsyncGivesTheWatchedTree", true, AsyncMode::Asynchronous, 2, 1, "Watched" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (RemoveListener, AsyncCollapsesSeveralRemovalsIntoOneCall)
{
    Document d;
    int calls = 0;
    RemoveListener l;
    l.setCallback (d.watched, AsyncMode::Asynchronous, true, [&] (juce::ValueTree& t)
    {
        ++calls;
        EXPECT_EQ (t, d.watched);
    });

    d.parent.removeChild (d.watched, nullptr);
    // Moves the tree to another parent while the first removal is still undelivered, so the second
    // removal happens at a different place in the document.
    d.grand.appendChild (d.watched, nullptr);
    d.grand.removeChild (d.watched, nullptr);
    EXPECT_EQ (calls, 0);

    taiv::test::pumpMessages();
    EXPECT_EQ (calls, 1);
}

TEST (RemoveListener, TreeWithoutParentIsSetUpOnTheMessageThread)
{
    juce::ValueTree doc ("Doc"), top ("Top"), watched ("Watched");
    int calls = 0;
    RemoveListener l;
    // The tree has no parent yet, so there is nothing to listen to and set-up is put off.
    l.setCallback (watched, AsyncMode::Synchronous, true, [&] (juce::ValueTree&) { ++calls; });

    EXPECT_FALSE (l.getWatchedTree().isValid());
    EXPECT_FALSE (l.getListenedTree().isValid());

    // The caller puts the tree into its document before the message thread runs.
    doc.appendChild (top, nullptr);
    top.appendChild (watched, nullptr);
    taiv::test::pumpMessages();

    // After the deferred set-up the listener sits on the topmost tree, found from where the
    // watched tree is by then.
    EXPECT_EQ (l.getListenedTree(), doc);
    top.removeChild (watched, nullptr);
    // No pump in between: once set up, the listener calls back synchronously as asked.
    EXPECT_EQ (calls, 1);
}

TEST (RemoveListener, DestroyedBeforeTheDeferredSetUpNothingHappens)
{
    juce::ValueTree watched ("Watched");
    int calls = 0;

    {
        // Destroyed with its set-up still waiting for the message loop.
        RemoveListener l;
        l.setCallback (watched, AsyncMode::Synchronous, true, [&] (juce::ValueTree&) { ++calls; });
    }

    juce::ValueTree doc ("Doc");
    doc.appendChild (watched, nullptr);
    // A set-up that outlived the listener would run here, with a parent now in place, and the
    // removal after it would then be counted.
    taiv::test::pumpMessages();
    doc.removeChild (watched, nullptr);
    EXPECT_EQ (calls, 0);
}

} // namespace
