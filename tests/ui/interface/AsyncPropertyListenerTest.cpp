/*
 * Checks that property changes of a value tree are collected, merged per property and handed over
 * only when the dispatcher's timer callback or a direct flush runs. The tests call those by hand,
 * so no message loop decides when a delivery happens. A recording listener turns every delivery
 * into a "name=value" string, which makes order and merging visible.
 */
#include "tests/support/MessageLoop.h"
#include "ui/interface/AsyncValueTreePropertyListener.h"

#include <gtest/gtest.h>

#include <thread>

namespace taiv::test
{
namespace
{

struct RecordingListener : public AsyncValueTreePropertyListener
{
    using AsyncValueTreePropertyListener::AsyncValueTreePropertyListener;

    void asyncValueTreePropertyChanged (juce::ValueTree& v, const juce::Identifier& id) override
    {
        // The value is read from the tree at delivery, not at the change, so merged changes show
        // the newest one.
        delivered.add (id.toString() + "=" + v.getProperty (id).toString());
    }

    bool shouldIgnorePropertyChanges() const override { return ignoring; }

    juce::StringArray delivered;
    bool ignoring = false;
};

TEST (AsyncPropertyListener, ChangesArriveOncePerPropertyInOrderWithTheNewestValue)
{
    UpdateDispatcher dispatcher (nullptr);
    juce::ValueTree tree ("Component");
    RecordingListener l (tree, &dispatcher);

    tree.setProperty ("x", 1, nullptr);
    tree.setProperty ("y", 5, nullptr);
    tree.setProperty ("x", 2, nullptr);
    tree.setProperty ("x", 3, nullptr);
    EXPECT_EQ (l.getNumPendingChanges(), 2);
    EXPECT_TRUE (l.delivered.isEmpty());

    dispatcher.timerCallback();
    // x was changed first and keeps that place although its last change came after y; the values 1
    // and 2 are never delivered.
    EXPECT_EQ (l.delivered.joinIntoString (" "), "x=3 y=5");
    EXPECT_EQ (l.getNumPendingChanges(), 0);

    // Silent stores are not heard.
    l.ignoring = true;
    tree.setProperty ("x", 4, nullptr);
    EXPECT_EQ (l.getNumPendingChanges(), 0);
}

TEST (AsyncPropertyListener, AGoneListenerLeavesNothingBehind)
{
    UpdateDispatcher dispatcher (nullptr);
    juce::ValueTree tree ("Component");

    {
        RecordingListener l (tree, &dispatcher);
        tree.setProperty ("x", 1, nullptr);
    }

    // The listener died with a change pending. Neither this flush nor the next property change may
    // reach it; getting to the end without a crash is the result.
    dispatcher.timerCallback();
    tree.setProperty ("x", 2, nullptr);
    SUCCEED();
}

TEST (AsyncPropertyListener, ChangesFromAnotherThreadAreRecordedUnderTheLock)
{
    UpdateDispatcher dispatcher (nullptr);
    juce::ValueTree tree ("Component");
    juce::ValueTree other ("Other");
    RecordingListener l (tree, &dispatcher);

    // The script thread records while the message thread delivers (each its own tree's properties).
    std::atomic<bool> done { false };
    std::thread writer ([&]
                        {
                            for (int i = 0; i < 2000; ++i)
                                l.valueTreePropertyChanged (other, juce::Identifier ("p" + juce::String (i % 16)));

                            done = true;
                        });

    while (! done)
        l.handlePendingChanges();

    writer.join();
    // The loop can end with changes recorded after its last flush, so one more is needed once the
    // writer has joined. The 2000 changes use 16 names, and merging may reduce them to no fewer
    // than one delivery per name.
    l.handlePendingChanges();
    EXPECT_EQ (l.getNumPendingChanges(), 0);
    EXPECT_GE (l.delivered.size(), 16);
}

} // namespace
} // namespace taiv::test
